#pragma once
// RenderImage: a decoded image, ready for a window's sprite atlas. Immutable once built and
// shared through a counted handle; frames in B, G, R, A byte order (straight alpha for raster
// images), rows top to bottom without padding.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace davi::image {

// A duration in milliseconds, numerator / denominator; the denominator is never 0.
struct FrameDelay {
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 1;
  static FrameDelay from_millis(std::uint32_t ms) { return {ms, 1}; }
  friend bool operator==(const FrameDelay&, const FrameDelay&) = default;
};

struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height × 4
  FrameDelay delay;                   // 0/1 for a still image
  std::uint32_t left = 0;             // offset in the canvas, as the decoder gives it
  std::uint32_t top = 0;
};

// The next id of the process-wide counter shared by every loader (0 first).
std::uint64_t next_image_id() noexcept;

class RenderImage {
 public:
  RenderImage(std::vector<Frame> frames, float scale_factor = 1.0f)
      : id_(next_image_id()), scale_factor_(scale_factor), frames_(std::move(frames)) {}

  std::uint64_t id() const noexcept { return id_; }
  // Image pixels per logical pixel: 1 for decoded raster images, 2 for rasterised SVG.
  float scale_factor() const noexcept { return scale_factor_; }
  std::size_t frame_count() const noexcept { return frames_.size(); }
  // Indices past the last frame stop the program: callers reduce them modulo frame_count().
  std::pair<std::uint32_t, std::uint32_t> size(std::size_t frame) const;
  FrameDelay delay(std::size_t frame) const;
  std::span<const std::uint8_t> as_bytes(std::size_t frame) const;
  const Frame& frame(std::size_t index) const;

 private:
  std::uint64_t id_;
  float scale_factor_;
  std::vector<Frame> frames_;
};

using SharedRenderImage = std::shared_ptr<const RenderImage>;

}  // namespace davi::image
