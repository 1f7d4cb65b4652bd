/*
 * Holds an image as rows of RGBA bytes without padding and saves it as PNG. Colours count as
 * premultiplied by alpha, so write_png divides alpha out into a copy and leaves the target
 * unchanged.
 */
#include "davi-linux/render/render_target.h"

#include <stb/stb_image_write.h>

#include <algorithm>

#include <fmt/format.h>

namespace davi_linux::render {

xstd::Result<RenderTarget> RenderTarget::create(std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    return xstd::make_error(fmt::format("render target: size {}x{} out of range", width, height));
  }
  return RenderTarget(width, height);
}

// Both sides are widened before multiplying, so the byte count is not computed in 32 bits.
RenderTarget::RenderTarget(std::int32_t width, std::int32_t height)
    : width_(width),
      height_(height),
      pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0) {}

// Bytes are stored as given, so the colour must already be premultiplied.
void RenderTarget::clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
  if (r == g && g == b && b == a) {
    std::fill(pixels_.begin(), pixels_.end(), r);
    return;
  }
  for (std::size_t i = 0; i < pixels_.size(); i += 4) {
    pixels_[i] = r;
    pixels_[i + 1] = g;
    pixels_[i + 2] = b;
    pixels_[i + 3] = a;
  }
}

xstd::Result<void> RenderTarget::write_png(const std::string& path) const {
  std::vector<std::uint8_t> straight(pixels_.size());
  for (std::size_t i = 0; i < pixels_.size(); i += 4) {
    const unsigned a = pixels_[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      // Adding a / 2 rounds to nearest: 64 at alpha 128 gives 16384 / 128 = 128. The cap stops a
      // colour above its alpha from wrapping in the cast.
      straight[i + c] =
          a == 0 ? 0
                 : static_cast<std::uint8_t>(std::min(255u, (pixels_[i + c] * 255u + a / 2) / a));
    }
    straight[i + 3] = static_cast<std::uint8_t>(a);
  }
  if (stbi_write_png(path.c_str(), width_, height_, 4, straight.data(), width_ * 4) == 0) {
    return xstd::make_error(fmt::format("render target: cannot write PNG \"{}\"", path));
  }
  return {};
}

}  // namespace davi_linux::render
