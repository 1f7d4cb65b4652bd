/*
 * Packs images into textures held in ordinary memory and finds them again by key. The atlas hands
 * its store two callbacks: one makes a zero-filled texture with its own shelf allocator, the other
 * copies an upload's rows to the allocated spot. The allocator cuts a texture into horizontal
 * shelves, opened top to bottom and filled left to right. Every atlas method holds mutex_ while it
 * uses the store or the release count, as the renderer's band threads look up textures
 * concurrently.
 */
#include "davi-linux/render/cpu_atlas.h"

#include <algorithm>
#include <cstring>

namespace davi_linux::render {

namespace {

constexpr std::int32_t kMaxAllocationSide = 65535;
constexpr std::int32_t kShelfBucket = 8;

}  // namespace

std::optional<ShelfAllocator::Allocation> ShelfAllocator::allocate(std::int32_t width,
                                                                   std::int32_t height) {
  if (width < 1 || height < 1 || width > kMaxAllocationSide || height > kMaxAllocationSide) {
    return std::nullopt;
  }
  if (width > width_ || height > height_) return std::nullopt;
  // Rounds up to a multiple of 8: height 10 gives 17 / 8 * 8 = 16. The side limit above keeps the
  // sum from overflowing.
  const std::int32_t bucket = (height + kShelfBucket - 1) / kShelfBucket * kShelfBucket;
  // Best fit among shelves tall enough but not wasting more than a bucket's height.
  Shelf* best = nullptr;
  for (Shelf& shelf : shelves_) {
    // For height 10, shelves from 10 to 24 high qualify.
    if (shelf.height < height || shelf.height > bucket + kShelfBucket) continue;
    if (width_ - shelf.used < width) continue;
    if (best == nullptr || shelf.height < best->height) best = &shelf;
  }
  if (best == nullptr) {
    const std::int32_t room = height_ - next_y_;
    if (room < height) return std::nullopt;
    // The last shelf may be lower than its bucket: with 4 rows left, a height of 3 opens a shelf
    // of 4, not 8.
    shelves_.push_back({next_y_, std::min(bucket, room), 0});
    next_y_ += shelves_.back().height;
    best = &shelves_.back();
  }
  const Allocation allocation{best->used, best->y, next_id_++};
  best->used += width;
  return allocation;
}

xstd::Result<std::optional<davi::scene::AtlasTile>> CpuAtlas::get_or_insert_with(
    const davi::scene::AtlasKey& key, davi::platform::AtlasBuilder build) {
  std::lock_guard lock(mutex_);
  const auto make = [](davi::scene::AtlasTextureKind kind, std::int32_t width, std::int32_t height) {
    const std::uint8_t bpp = davi::platform::atlas_bytes_per_pixel(kind);
    return xstd::Result<std::unique_ptr<AtlasTexture>>(std::make_unique<AtlasTexture>(AtlasTexture{
        {0, kind},
        width,
        height,
        bpp,
        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bpp),
        0,
        ShelfAllocator(width, height)}));
  };
  const auto write = [](AtlasTexture& texture, const ShelfAllocator::Allocation& at,
                        const davi::platform::AtlasUpload& upload) {
    // Upload rows are read as tightly packed, while texture rows are texture.width texels apart,
    // hence one copy per row.
    const std::size_t row_bytes = static_cast<std::size_t>(upload.size.width.value) * texture.bytes_per_pixel;
    const auto bytes = upload.bytes.view();
    for (std::int32_t row = 0; row < upload.size.height.value; ++row) {
      std::memcpy(texture.pixels.data() +
                      (static_cast<std::size_t>(at.y + row) * static_cast<std::size_t>(texture.width) +
                       static_cast<std::size_t>(at.x)) * texture.bytes_per_pixel,
                  bytes.data() + static_cast<std::size_t>(row) * row_bytes, row_bytes);
    }
  };
  return store_.get_or_insert_with(key, build, make, write);
}

void CpuAtlas::remove(const davi::scene::AtlasKey& key) {
  std::lock_guard lock(mutex_);
  // Counts only removals the store reports as true. CpuRenderer redraws the whole frame when this
  // count differs from the one saved with its last frame.
  if (store_.remove(key)) ++releases_;
}

std::uint64_t CpuAtlas::releases() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

const AtlasTexture* CpuAtlas::texture(davi::scene::AtlasTextureId id) const {
  std::lock_guard lock(mutex_);
  return store_.texture(id);
}

std::size_t CpuAtlas::slot_count(davi::scene::AtlasTextureKind kind) const {
  std::lock_guard lock(mutex_);
  return store_.slot_count(kind);
}

}  // namespace davi_linux::render
