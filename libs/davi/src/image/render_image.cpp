/*
 * Hands out image ids and gives bounds-checked access to a RenderImage's frames. Size, delay and
 * bytes all go through frame(), so a bad index ends in the same fatal error whichever is asked.
 */
#include "davi/image/render_image.h"

#include <atomic>

#include <fmt/format.h>

#include "xstd/fatal.h"

namespace davi::image {

std::uint64_t next_image_id() noexcept {
  // Relaxed: ids need only be unique, not ordered with anything else.
  static std::atomic<std::uint64_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

const Frame& RenderImage::frame(std::size_t index) const {
  if (index >= frames_.size()) [[unlikely]] {
    xstd::fatal(fmt::format("index out of bounds: the len is {} but the index is {}",
                            frames_.size(), index));
  }
  return frames_[index];
}

std::pair<std::uint32_t, std::uint32_t> RenderImage::size(std::size_t index) const {
  const Frame& f = frame(index);
  return {f.width, f.height};
}

FrameDelay RenderImage::delay(std::size_t index) const { return frame(index).delay; }

// The span views the frame's own pixels, so it must not outlive the image.
std::span<const std::uint8_t> RenderImage::as_bytes(std::size_t index) const {
  return frame(index).pixels;
}

}  // namespace davi::image
