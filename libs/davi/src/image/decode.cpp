#include "davi/image/decode.h"

// [Detection] [Limits] [PNG] [JPEG] [GIF] [WebP] [stb_image] [farbfeld] [QOI] [Entry]

#include <gif_lib.h>
#include <png.h>
#include <stb/stb_image.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

namespace davi::image {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes bytes, std::string_view magic) noexcept {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

xstd::Error decode_error(DetectedFormat format, std::string_view what) {
  return xstd::make_error(fmt::format("{}: {}", format_name(format), what));
}

// [Limits]

// Checks one more frame of `width` × `height` against the budget; answers its byte count.
xstd::Result<std::size_t> reserve_pixels(DetectedFormat format, std::uint64_t width,
                                         std::uint64_t height, std::uint64_t& used,
                                         const DecodeLimits& limits) {
  if (width == 0 || height == 0) return decode_error(format, "image has a zero dimension");
  // Each side is at most 32 bits wide, so the product cannot overflow 64 bits.
  const std::uint64_t pixels = width * height;
  if (pixels > limits.max_pixels || used + pixels > limits.max_pixels) {
    return decode_error(format, fmt::format("image of {}x{} pixels exceeds the limit of {} pixels",
                                            width, height, limits.max_pixels));
  }
  used += pixels;
  return static_cast<std::size_t>(pixels * 4);
}

Frame still_frame(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.pixels = std::move(rgba);
  return frame;
}

// [PNG]

xstd::Result<Frame> decode_png(Bytes bytes, const DecodeLimits& limits) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    return decode_error(DetectedFormat::Png, image.message);
  }
  // Frees libpng's state on every path out.
  struct Guard {
    png_image* image;
    ~Guard() { png_image_free(image); }
  } guard{&image};
  std::uint64_t used = 0;
  const std::size_t size =
      TRY(reserve_pixels(DetectedFormat::Png, image.width, image.height, used, limits));
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(size);
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    return decode_error(DetectedFormat::Png, image.message);
  }
  // A warning (a bad CRC in an ancillary chunk, a truncated stream libpng padded) is not a
  // picture we can trust.
  if (image.warning_or_error != 0) return decode_error(DetectedFormat::Png, image.message);
  return still_frame(image.width, image.height, std::move(rgba));
}

// [JPEG]

xstd::Result<Frame> decode_jpeg(Bytes bytes, const DecodeLimits& limits) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
  if (!handle) return decode_error(DetectedFormat::Jpeg, "cannot start the decoder");
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (bytes.size() > ULONG_MAX ||
      tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                          &width, &height, &subsampling, &colorspace) != 0) {
    return decode_error(DetectedFormat::Jpeg, tjGetErrorStr2(handle.get()));
  }
  if (width <= 0 || height <= 0) return decode_error(DetectedFormat::Jpeg, "image has a zero dimension");
  std::uint64_t used = 0;
  const std::size_t size = TRY(reserve_pixels(DetectedFormat::Jpeg, static_cast<std::uint64_t>(width),
                                              static_cast<std::uint64_t>(height), used, limits));
  std::vector<std::uint8_t> rgba(size);
  // Warnings (a truncated scan the library would fill with grey) stop the decode too.
  if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                    rgba.data(), width, 0, height, TJPF_RGBA, TJFLAG_STOPONWARNING) != 0) {
    return decode_error(DetectedFormat::Jpeg, tjGetErrorStr2(handle.get()));
  }
  return still_frame(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     std::move(rgba));
}

// [GIF]

struct GifSource {
  Bytes bytes;
  std::size_t position = 0;
};

int read_gif(GifFileType* gif, GifByteType* out, int length) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const std::size_t n =
      std::min(static_cast<std::size_t>(std::max(length, 0)), source->bytes.size() - source->position);
  if (n > 0) std::memcpy(out, source->bytes.data() + source->position, n);
  source->position += n;
  return static_cast<int>(n);
}

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text ? text : fmt::format("error {}", code);
}

// One frame's graphic control: disposal, delay (centiseconds) and transparent index.
struct GifControl {
  int disposal = DISPOSAL_UNSPECIFIED;
  std::uint32_t delay_cs = 0;
  int transparent = NO_TRANSPARENT_COLOR;
};

xstd::Result<std::vector<Frame>> decode_gif(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Gif;
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(
      DGifOpen(&source, read_gif, &error), [](GifFileType* g) { DGifCloseFile(g, nullptr); });
  if (!gif) return decode_error(kFormat, gif_error(error));
  const std::uint32_t canvas_w = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
  const std::uint32_t canvas_h = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
  if (canvas_w == 0 || canvas_h == 0) return decode_error(kFormat, "image has a zero dimension");
  if (std::uint64_t{canvas_w} * canvas_h > limits.max_pixels) {
    return decode_error(kFormat, fmt::format("image of {}x{} pixels exceeds the limit of {} pixels",
                                             canvas_w, canvas_h, limits.max_pixels));
  }
  std::vector<Frame> frames;
  std::uint64_t used = 0;
  std::vector<std::uint8_t> canvas(std::size_t{canvas_w} * canvas_h * 4, 0);
  std::vector<std::uint8_t> indices;
  GifControl control;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return decode_error(kFormat, gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return decode_error(kFormat, gif_error(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock gcb;
        DGifExtensionToGCB(block[0], block + 1, &gcb);
        control = {gcb.DisposalMode, static_cast<std::uint32_t>(std::max(gcb.DelayTime, 0)),
                   gcb.TransparentColor};
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return decode_error(kFormat, gif_error(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) return decode_error(kFormat, "unexpected record");
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return decode_error(kFormat, gif_error(gif->Error));
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) {
      return decode_error(kFormat, "frame has an invalid size");
    }
    // Every frame becomes a whole canvas: that is what the budget pays for.
    TRY(reserve_pixels(kFormat, canvas_w, canvas_h, used, limits));
    const auto fw = static_cast<std::size_t>(desc.Width);
    const auto fh = static_cast<std::size_t>(desc.Height);
    // The frame's own rows can be larger than the canvas; they are read and clipped.
    if (std::uint64_t{fw} * fh > limits.max_pixels) return decode_error(kFormat, "frame exceeds the pixel limit");
    indices.assign(fw * fh, 0);
    if (desc.Interlace) {
      constexpr std::array<std::size_t, 4> kStart = {0, 4, 2, 1};
      constexpr std::array<std::size_t, 4> kStep = {8, 8, 4, 2};
      for (std::size_t pass = 0; pass < 4; ++pass) {
        for (std::size_t y = kStart[pass]; y < fh; y += kStep[pass]) {
          if (DGifGetLine(gif.get(), indices.data() + y * fw, desc.Width) == GIF_ERROR) {
            return decode_error(kFormat, gif_error(gif->Error));
          }
        }
      }
    } else {
      for (std::size_t y = 0; y < fh; ++y) {
        if (DGifGetLine(gif.get(), indices.data() + y * fw, desc.Width) == GIF_ERROR) {
          return decode_error(kFormat, gif_error(gif->Error));
        }
      }
    }
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr) return decode_error(kFormat, "frame has no colour map");
    // Disposal 3 restores the canvas as it was before this frame.
    std::vector<std::uint8_t> previous;
    if (control.disposal == DISPOSE_PREVIOUS) previous = canvas;
    const std::size_t x0 = static_cast<std::size_t>(desc.Left);
    const std::size_t y0 = static_cast<std::size_t>(desc.Top);
    const std::size_t x1 = std::min<std::size_t>(x0 + fw, canvas_w);
    const std::size_t y1 = std::min<std::size_t>(y0 + fh, canvas_h);
    for (std::size_t y = y0; y < y1; ++y) {
      for (std::size_t x = x0; x < x1; ++x) {
        const int index = indices[(y - y0) * fw + (x - x0)];
        if (index == control.transparent || index >= map->ColorCount) continue;
        const GifColorType c = map->Colors[index];
        std::uint8_t* px = &canvas[(y * canvas_w + x) * 4];
        px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
      }
    }
    Frame frame = still_frame(canvas_w, canvas_h, canvas);
    frame.delay = FrameDelay::from_millis(control.delay_cs * 10);
    frames.push_back(std::move(frame));
    if (control.disposal == DISPOSE_BACKGROUND) {
      // Back to transparent, as browsers do, rather than the background colour.
      for (std::size_t y = y0; y < y1; ++y) {
        std::fill_n(&canvas[(y * canvas_w + x0) * 4], (x1 - x0) * 4, std::uint8_t{0});
      }
    } else if (control.disposal == DISPOSE_PREVIOUS) {
      canvas = std::move(previous);
    }
    control = {};
  }
  if (frames.empty()) return decode_error(kFormat, "no image data");
  return frames;
}

// [WebP]

xstd::Result<std::vector<Frame>> decode_webp(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Webp;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return decode_error(kFormat, "invalid header");
  }
  std::uint64_t used = 0;
  if (!features.has_animation) {
    const std::size_t size = TRY(reserve_pixels(kFormat, static_cast<std::uint64_t>(features.width),
                                                static_cast<std::uint64_t>(features.height), used, limits));
    std::vector<std::uint8_t> rgba(size);
    if (WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(),
                           features.width * 4) == nullptr) {
      return decode_error(kFormat, "corrupt image data");
    }
    std::vector<Frame> frames;
    frames.push_back(still_frame(static_cast<std::uint32_t>(features.width),
                                 static_cast<std::uint32_t>(features.height), std::move(rgba)));
    return frames;
  }
  // The animation decoder allocates its whole canvas up front: check it first.
  if (std::uint64_t(std::max(features.width, 0)) * std::uint64_t(std::max(features.height, 0)) >
      limits.max_pixels) {
    return decode_error(kFormat, fmt::format("image of {}x{} pixels exceeds the limit of {} pixels",
                                             features.width, features.height, limits.max_pixels));
  }
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return decode_error(kFormat, "cannot start the decoder");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes.data(), bytes.size()};
  // Disposal clears to transparent black; the file's background colour is not used.
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  if (!decoder) return decode_error(kFormat, "corrupt animation");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return decode_error(kFormat, "corrupt animation");
  std::vector<Frame> frames;
  int previous_timestamp = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    const std::size_t size =
        TRY(reserve_pixels(kFormat, info.canvas_width, info.canvas_height, used, limits));
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp)) {
      return decode_error(kFormat, "corrupt animation frame");
    }
    Frame frame = still_frame(info.canvas_width, info.canvas_height,
                              std::vector<std::uint8_t>(pixels, pixels + size));
    frame.delay = FrameDelay::from_millis(
        static_cast<std::uint32_t>(std::max(timestamp - previous_timestamp, 0)));
    previous_timestamp = timestamp;
    frames.push_back(std::move(frame));
  }
  if (frames.empty()) return decode_error(kFormat, "no image data");
  return frames;
}

// [stb_image]

xstd::Result<Frame> decode_with_stb(Bytes bytes, DetectedFormat format, const DecodeLimits& limits) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return decode_error(format, "file too large");
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    return decode_error(format, stbi_failure_reason());
  }
  std::uint64_t used = 0;
  TRY(reserve_pixels(format, static_cast<std::uint64_t>(std::max(width, 0)),
                     static_cast<std::uint64_t>(std::max(height, 0)), used, limits));
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4), stbi_image_free);
  if (!pixels) return decode_error(format, stbi_failure_reason());
  const std::size_t size = std::size_t{static_cast<std::uint32_t>(width)} * static_cast<std::uint32_t>(height) * 4;
  return still_frame(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     std::vector<std::uint8_t>(pixels.get(), pixels.get() + size));
}

std::uint32_t read_be32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// [farbfeld] "farbfeld", width and height (big-endian 32-bit), then 16-bit big-endian RGBA.

xstd::Result<Frame> decode_farbfeld(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Farbfeld;
  if (bytes.size() < 16) return decode_error(kFormat, "truncated header");
  const std::uint32_t width = read_be32(&bytes[8]);
  const std::uint32_t height = read_be32(&bytes[12]);
  std::uint64_t used = 0;
  const std::size_t size = TRY(reserve_pixels(kFormat, width, height, used, limits));
  if ((bytes.size() - 16) / 8 < size / 4) return decode_error(kFormat, "truncated image data");
  std::vector<std::uint8_t> rgba(size);
  // The high byte of each 16-bit channel: the nearest 8-bit value would round, the format's own
  // tools truncate.
  for (std::size_t i = 0; i < size; ++i) rgba[i] = bytes[16 + i * 2];
  return still_frame(width, height, std::move(rgba));
}

// [QOI] The "Quite OK Image" format: a 14-byte header, chunks, an 8-byte end marker.

xstd::Result<Frame> decode_qoi(Bytes bytes, const DecodeLimits& limits) {
  constexpr auto kFormat = DetectedFormat::Qoi;
  constexpr std::size_t kHeader = 14;
  constexpr std::size_t kPadding = 8;
  if (bytes.size() < kHeader + kPadding) return decode_error(kFormat, "truncated header");
  const std::uint32_t width = read_be32(&bytes[4]);
  const std::uint32_t height = read_be32(&bytes[8]);
  const std::uint8_t channels = bytes[12];
  if (channels != 3 && channels != 4) return decode_error(kFormat, "invalid channel count");
  std::uint64_t used = 0;
  const std::size_t size = TRY(reserve_pixels(kFormat, width, height, used, limits));
  std::vector<std::uint8_t> rgba(size);
  std::array<std::array<std::uint8_t, 4>, 64> seen{};
  std::array<std::uint8_t, 4> px = {0, 0, 0, 255};
  std::size_t p = kHeader;
  const std::size_t end = bytes.size() - kPadding;
  std::size_t run = 0;
  for (std::size_t out = 0; out < size; out += 4) {
    if (run > 0) {
      --run;
    } else {
      if (p >= end) return decode_error(kFormat, "truncated image data");
      const std::uint8_t b = bytes[p++];
      if (b == 0xfe || b == 0xff) {
        const std::size_t n = b == 0xfe ? 3 : 4;
        if (end - p < n) return decode_error(kFormat, "truncated image data");
        for (std::size_t c = 0; c < n; ++c) px[c] = bytes[p++];
      } else if ((b & 0xc0) == 0x00) {
        px = seen[b];
      } else if ((b & 0xc0) == 0x40) {
        px[0] = static_cast<std::uint8_t>(px[0] + ((b >> 4) & 3) - 2);
        px[1] = static_cast<std::uint8_t>(px[1] + ((b >> 2) & 3) - 2);
        px[2] = static_cast<std::uint8_t>(px[2] + (b & 3) - 2);
      } else if ((b & 0xc0) == 0x80) {
        if (p >= end) return decode_error(kFormat, "truncated image data");
        const std::uint8_t b2 = bytes[p++];
        const int vg = (b & 0x3f) - 32;
        px[0] = static_cast<std::uint8_t>(px[0] + vg - 8 + ((b2 >> 4) & 0x0f));
        px[1] = static_cast<std::uint8_t>(px[1] + vg);
        px[2] = static_cast<std::uint8_t>(px[2] + vg - 8 + (b2 & 0x0f));
      } else {
        run = b & 0x3f;
      }
      seen[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64] = px;
    }
    std::memcpy(&rgba[out], px.data(), 4);
  }
  return still_frame(width, height, std::move(rgba));
}

xstd::Result<std::vector<Frame>> one(xstd::Result<Frame> frame) {
  if (!frame.is_ok()) return std::move(frame).error();
  std::vector<Frame> frames;
  frames.push_back(std::move(frame).value());
  return frames;
}

}  // namespace

// [Detection]

std::string_view format_name(DetectedFormat format) noexcept {
  switch (format) {
    case DetectedFormat::Png: return "PNG";
    case DetectedFormat::Jpeg: return "JPEG";
    case DetectedFormat::Gif: return "GIF";
    case DetectedFormat::Webp: return "WebP";
    case DetectedFormat::Pnm: return "PNM";
    case DetectedFormat::Tiff: return "TIFF";
    case DetectedFormat::Tga: return "TGA";
    case DetectedFormat::Dds: return "DDS";
    case DetectedFormat::Bmp: return "BMP";
    case DetectedFormat::Ico: return "ICO";
    case DetectedFormat::Hdr: return "HDR";
    case DetectedFormat::OpenExr: return "OpenEXR";
    case DetectedFormat::Farbfeld: return "Farbfeld";
    case DetectedFormat::Qoi: return "QOI";
  }
  return "unknown";
}

std::optional<DetectedFormat> detect_format(std::span<const std::uint8_t> bytes) noexcept {
  using std::string_view_literals::operator""sv;
  struct Signature {
    std::string_view magic;
    DetectedFormat format;
  };
  static constexpr Signature kSignatures[] = {
      {"\x89PNG\r\n\x1a\n"sv, DetectedFormat::Png},
      {"\xff\xd8\xff"sv, DetectedFormat::Jpeg},
      {"GIF87a"sv, DetectedFormat::Gif},
      {"GIF89a"sv, DetectedFormat::Gif},
      {"MM\x00*"sv, DetectedFormat::Tiff},
      {"II*\x00"sv, DetectedFormat::Tiff},
      {"DDS "sv, DetectedFormat::Dds},
      {"BM"sv, DetectedFormat::Bmp},
      {"\x00\x00\x01\x00"sv, DetectedFormat::Ico},
      {"#?RADIANCE"sv, DetectedFormat::Hdr},
      {"#?RGBE"sv, DetectedFormat::Hdr},
      {"\x76\x2f\x31\x01"sv, DetectedFormat::OpenExr},
      {"farbfeld"sv, DetectedFormat::Farbfeld},
      {"qoif"sv, DetectedFormat::Qoi},
  };
  for (const Signature& s : kSignatures) {
    if (starts_with(bytes, s.magic)) return s.format;
  }
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") &&
      std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    return DetectedFormat::Webp;
  }
  // "P1" to "P7": the netpbm family.
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
    return DetectedFormat::Pnm;
  }
  return std::nullopt;
}

// [Entry]

xstd::Result<std::vector<Frame>> decode_frames(std::span<const std::uint8_t> bytes,
                                               DetectedFormat format, const DecodeLimits& limits) {
  xstd::Result<std::vector<Frame>> frames = [&]() -> xstd::Result<std::vector<Frame>> {
    switch (format) {
      case DetectedFormat::Png: return one(decode_png(bytes, limits));
      case DetectedFormat::Jpeg: return one(decode_jpeg(bytes, limits));
      case DetectedFormat::Gif: return decode_gif(bytes, limits);
      case DetectedFormat::Webp: return decode_webp(bytes, limits);
      case DetectedFormat::Bmp:
      case DetectedFormat::Pnm:
      case DetectedFormat::Hdr: return one(decode_with_stb(bytes, format, limits));
      case DetectedFormat::Farbfeld: return one(decode_farbfeld(bytes, limits));
      case DetectedFormat::Qoi: return one(decode_qoi(bytes, limits));
      case DetectedFormat::Tiff:
      case DetectedFormat::Tga:
      case DetectedFormat::Dds:
      case DetectedFormat::Ico:
      case DetectedFormat::OpenExr: break;
    }
    return xstd::make_error(fmt::format("image format unsupported: {}", format_name(format)));
  }();
  if (!frames.is_ok()) return frames;
  for (Frame& frame : frames.value()) TRY(swap_r_and_b(frame.pixels));
  return frames;
}

xstd::Result<void> swap_r_and_b(std::span<std::uint8_t> pixels) {
  if (pixels.size() % 4 != 0) return xstd::make_error("swap_r_and_b value must be a multiple of 4");
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return {};
}

xstd::Result<void> swap_r_and_b_pa(std::span<std::uint8_t> pixels) {
  if (pixels.size() % 4 != 0) return xstd::make_error("swap_r_and_b_pa color must be a multiple of 4");
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    std::swap(pixels[i], pixels[i + 2]);
    const std::uint8_t a = pixels[i + 3];
    if (a == 0) continue;
    const float scale = static_cast<float>(a) / 255.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = static_cast<float>(pixels[i + c]) / scale;
      pixels[i + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
  return {};
}

}  // namespace davi::image
