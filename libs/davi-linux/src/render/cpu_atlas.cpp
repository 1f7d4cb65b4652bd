#include "davi-linux/render/cpu_atlas.h"

#include <algorithm>
#include <cstring>
#include <variant>

namespace davi_linux::render {

namespace {

constexpr std::int32_t kMaxAllocationSide = 65535;
constexpr std::int32_t kShelfBucket = 8;

std::uint8_t bytes_per_pixel(davi::scene::AtlasTextureKind kind) noexcept {
  return kind == davi::scene::AtlasTextureKind::Monochrome ? 1 : 4;
}

}  // namespace

davi::scene::AtlasTextureKind atlas_kind_of(const davi::scene::AtlasKey& key) noexcept {
  using davi::scene::AtlasTextureKind;
  if (const auto* glyph = std::get_if<davi::scene::RenderGlyphParams>(&key)) {
    if (glyph->is_emoji) return AtlasTextureKind::Polychrome;
    return glyph->subpixel ? AtlasTextureKind::Subpixel : AtlasTextureKind::Monochrome;
  }
  if (std::holds_alternative<davi::scene::RenderSvgParams>(key)) return AtlasTextureKind::Monochrome;
  return AtlasTextureKind::Polychrome;
}

std::optional<ShelfAllocator::Allocation> ShelfAllocator::allocate(std::int32_t width,
                                                                   std::int32_t height) {
  if (width < 1 || height < 1 || width > kMaxAllocationSide || height > kMaxAllocationSide) {
    return std::nullopt;
  }
  if (width > width_ || height > height_) return std::nullopt;
  const std::int32_t bucket = (height + kShelfBucket - 1) / kShelfBucket * kShelfBucket;
  // Best fit among shelves tall enough but not wasting more than a bucket's height.
  Shelf* best = nullptr;
  for (Shelf& shelf : shelves_) {
    if (shelf.height < height || shelf.height > bucket + kShelfBucket) continue;
    if (width_ - shelf.used < width) continue;
    if (best == nullptr || shelf.height < best->height) best = &shelf;
  }
  if (best == nullptr) {
    const std::int32_t room = height_ - next_y_;
    if (room < height) return std::nullopt;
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
  if (const auto found = tiles_.find(key); found != tiles_.end()) return found->second;

  auto built = build();
  if (built.is_err()) return std::move(built).error();
  if (!built->has_value()) return std::optional<davi::scene::AtlasTile>{};
  const davi::platform::AtlasUpload& upload = **built;
  const std::int32_t width = upload.size.width.value;
  const std::int32_t height = upload.size.height.value;

  const davi::scene::AtlasTextureKind kind = atlas_kind_of(key);
  const std::uint8_t bpp = bytes_per_pixel(kind);
  if (auto checked = davi::platform::check_atlas_tile(width, height, upload.bytes.size(), bpp); !checked) {
    return std::move(checked).error();
  }
  auto placed = list(kind).place(width, height, kind, [&](std::int32_t texture_width,
                                                           std::int32_t texture_height) {
    return xstd::Result<std::unique_ptr<AtlasTexture>>(std::make_unique<AtlasTexture>(AtlasTexture{
        {0, kind},
        texture_width,
        texture_height,
        bpp,
        std::vector<std::uint8_t>(static_cast<std::size_t>(texture_width) *
                                  static_cast<std::size_t>(texture_height) * bpp),
        0,
        ShelfAllocator(texture_width, texture_height)}));
  });
  if (!placed) return std::move(placed).error();
  AtlasTexture* const texture = placed->texture;
  const ShelfAllocator::Allocation& allocation = placed->allocation;

  const std::size_t row_bytes = static_cast<std::size_t>(width) * bpp;
  const auto bytes = upload.bytes.view();
  for (std::int32_t row = 0; row < height; ++row) {
    std::memcpy(texture->pixels.data() +
                    (static_cast<std::size_t>(allocation.y + row) * static_cast<std::size_t>(texture->width) +
                     static_cast<std::size_t>(allocation.x)) * bpp,
                bytes.data() + static_cast<std::size_t>(row) * row_bytes, row_bytes);
  }

  davi::scene::AtlasTile tile;
  tile.texture_id = texture->id;
  tile.tile_id = allocation.id;
  tile.bounds = {{{allocation.x}, {allocation.y}}, {{width}, {height}}};
  tiles_.emplace(key, tile);
  return std::optional<davi::scene::AtlasTile>(tile);
}

void CpuAtlas::remove(const davi::scene::AtlasKey& key) {
  std::lock_guard lock(mutex_);
  const auto found = tiles_.find(key);
  if (found == tiles_.end()) return;
  const davi::scene::AtlasTextureId id = found->second.texture_id;
  tiles_.erase(found);
  if (list(id.kind).release_tile(id.index)) ++releases_;
}

std::uint64_t CpuAtlas::releases() const {
  std::lock_guard lock(mutex_);
  return releases_;
}

const AtlasTexture* CpuAtlas::texture(davi::scene::AtlasTextureId id) const {
  std::lock_guard lock(mutex_);
  const auto kind = static_cast<std::size_t>(id.kind);
  if (kind >= 3) return nullptr;
  return lists_[kind].at(id.index);
}

std::size_t CpuAtlas::slot_count(davi::scene::AtlasTextureKind kind) const {
  std::lock_guard lock(mutex_);
  const auto index = static_cast<std::size_t>(kind);
  return index < 3 ? lists_[index].slots.size() : 0;
}

}  // namespace davi_linux::render
