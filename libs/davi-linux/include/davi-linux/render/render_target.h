#pragma once
// RenderTarget: the CPU stand-in for a swap chain's back buffer. Premultiplied RGBA8, rows top
// to bottom without padding.

#include <cstdint>
#include <string>
#include <vector>

#include "xstd/result.h"

namespace davi_linux::render {

class RenderTarget {
 public:
  // Sides above this are refused by `create`: a frame larger than any display is a caller bug
  // or hostile input, and 16384² × 4 bytes is already a gigabyte.
  static constexpr std::int32_t kMaxSide = 16384;

  static xstd::Result<RenderTarget> create(std::int32_t width, std::int32_t height);

  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }
  // Premultiplied r, g, b, a per pixel.
  const std::vector<std::uint8_t>& pixels() const noexcept { return pixels_; }
  std::vector<std::uint8_t>& pixels() noexcept { return pixels_; }
  std::uint8_t* row(std::int32_t y) noexcept {
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
  }
  const std::uint8_t* row(std::int32_t y) const noexcept {
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
  }

  // Every pixel set to one premultiplied colour.
  void clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept;

  // The pixels un-premultiplied into a straight-alpha RGBA PNG.
  xstd::Result<void> write_png(const std::string& path) const;

 private:
  RenderTarget(std::int32_t width, std::int32_t height);

  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace davi_linux::render
