#pragma once
// RectPacker: places rectangles in a fixed-size bin, for the texels of atlas textures.
//
// Rectangles go into horizontal shelves stacked from the top of the bin, filled left to right (one
// column, alignment 1 × 1). A new shelf is as tall as its first rectangle rounded up to a height
// bucket, so tiles of similar heights (glyphs of one font size) share shelves, and a rectangle goes
// to the lowest shelf that holds it without wasting more than a bucket. Once no shelf can be
// opened, any shelf tall and wide enough takes it. Space is never given back: the atlas releases
// whole textures.
//
// Not supported: freeing single rectangles, rotation, growing the bin.

#include <cstdint>
#include <optional>
#include <vector>

namespace davi_windows {

class RectPacker {
 public:
  // Larger sides are refused whatever the bin.
  static constexpr std::int32_t kMaxSide = 65535;

  struct Allocation {
    std::int32_t x = 0;  // origin, texels from the bin's top-left corner
    std::int32_t y = 0;
    std::uint32_t id = 0;  // distinct for each allocation of this packer
  };

  // A bin of `width` × `height`; a side below 1 makes a bin that holds nothing.
  RectPacker(std::int32_t width, std::int32_t height);

  // Nothing when a side is not in 1..kMaxSide or the rectangle does not fit in the space left.
  std::optional<Allocation> allocate(std::int32_t width, std::int32_t height);

  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }

 private:
  struct Shelf {
    std::int32_t y = 0;
    std::int32_t height = 0;
    std::int32_t used = 0;  // width taken from the left
  };

  std::int32_t width_;
  std::int32_t height_;
  std::int32_t next_shelf_y_ = 0;
  std::uint32_t next_id_ = 0;
  std::vector<Shelf> shelves_;
};

// The shelf height opened for a rectangle of `height` (before capping at the bin's room).
std::int32_t shelf_bucket(std::int32_t height) noexcept;

}  // namespace davi_windows
