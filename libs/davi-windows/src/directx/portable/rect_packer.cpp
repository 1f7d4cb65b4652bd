#include "directx/portable/rect_packer.h"

#include <algorithm>

namespace davi_windows {

namespace {

std::int32_t round_up(std::int32_t value, std::int32_t step) noexcept {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(value) + step - 1) / step * step);
}

}  // namespace

// Finer buckets for small heights, where a few rows of waste are a large share of the shelf.
std::int32_t shelf_bucket(std::int32_t height) noexcept {
  if (height <= 32) return round_up(height, 4);
  if (height <= 128) return round_up(height, 8);
  return round_up(height, 32);
}

RectPacker::RectPacker(std::int32_t width, std::int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {}

std::optional<RectPacker::Allocation> RectPacker::allocate(std::int32_t width,
                                                           std::int32_t height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  if (width > width_ || height > height_) return std::nullopt;

  const std::int32_t bucket = shelf_bucket(height);
  // Best fit among the open shelves: the lowest shelf of the rectangle's bucket (or one bucket
  // step taller) with room.
  Shelf* best = nullptr;
  for (Shelf& shelf : shelves_) {
    if (shelf.height < height || shelf.height > shelf_bucket(bucket + 1)) continue;
    if (width_ - shelf.used < width) continue;
    if (best == nullptr || shelf.height < best->height) best = &shelf;
  }
  // Opening a shelf: a new shelf below the last one; the bottom shelf takes what room is left.
  if (best == nullptr && height_ - next_shelf_y_ >= height) {
    shelves_.push_back({next_shelf_y_, std::min(bucket, height_ - next_shelf_y_), 0});
    next_shelf_y_ += shelves_.back().height;
    best = &shelves_.back();
  }
  // Fallback once the bin is full of shelves: any shelf tall enough, the least wasteful first.
  if (best == nullptr) {
    for (Shelf& shelf : shelves_) {
      if (shelf.height < height || width_ - shelf.used < width) continue;
      if (best == nullptr || shelf.height < best->height) best = &shelf;
    }
  }
  if (best == nullptr) return std::nullopt;

  const Allocation allocation{best->used, best->y, next_id_++};
  best->used += width;
  return allocation;
}

}  // namespace davi_windows
