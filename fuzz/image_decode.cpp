// Every image decoder path over arbitrary bytes: the first byte picks the format (0: detect it
// as the loader does, falling back to SVG), the rest is the file. Decoding must end in frames
// or an error, within the pixel cap, never in a crash or a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "davi/asset/asset_source.h"
#include "davi/image/decode.h"
#include "davi/svg/svg_renderer.h"

namespace {

constexpr davi::image::DetectedFormat kFormats[] = {
    davi::image::DetectedFormat::Png,     davi::image::DetectedFormat::Jpeg,
    davi::image::DetectedFormat::Gif,     davi::image::DetectedFormat::Webp,
    davi::image::DetectedFormat::Pnm,     davi::image::DetectedFormat::Bmp,
    davi::image::DetectedFormat::Hdr,     davi::image::DetectedFormat::Farbfeld,
    davi::image::DetectedFormat::Qoi,     davi::image::DetectedFormat::Tiff,
    davi::image::DetectedFormat::Tga,     davi::image::DetectedFormat::Dds,
    davi::image::DetectedFormat::Ico,     davi::image::DetectedFormat::OpenExr,
};

// A small cap keeps each run fast; the checks are the same at any cap.
constexpr davi::image::DecodeLimits kLimits{.max_pixels = std::uint64_t{1} << 22};

void check(const xstd::Result<std::vector<davi::image::Frame>>& frames) {
  if (!frames.is_ok()) return;
  std::uint64_t pixels = 0;
  for (const auto& f : frames.value()) {
    if (f.pixels.size() != std::size_t{f.width} * f.height * 4 || f.delay.denominator == 0) __builtin_trap();
    pixels += std::uint64_t{f.width} * f.height;
  }
  if (pixels > kLimits.max_pixels) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const std::size_t choice = data[0] % (std::size(kFormats) + 1);
  if (choice > 0) {
    check(davi::image::decode_frames(bytes, kFormats[choice - 1], kLimits));
    return 0;
  }
  if (const auto format = davi::image::detect_format(bytes)) {
    check(davi::image::decode_frames(bytes, *format, kLimits));
    return 0;
  }
  static const davi::svg::SvgRenderer renderer(std::make_shared<davi::asset::NoAssets>());
  (void)renderer.render_pixmap(bytes, davi::svg::SvgSizeScale{1.0f});
  return 0;
}
