#pragma once
// CpuAtlas: a window's sprite atlas with textures held in memory. Three texture lists (one per
// kind), tiles packed into shelves, textures of 1024 × 1024 grown to fit a larger tile (at most
// 16384 per side), slots of released textures reused through a free list. Space inside a texture
// is reclaimed only when all of its tiles are removed. Tiles are checked and placed as
// davi/platform/atlas_slots.h lays down.
//
// Thread-safe: one mutex held for a whole operation, builder call included.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "davi/platform/atlas.h"
#include "davi/platform/atlas_slots.h"

namespace davi_linux::render {

// Places rectangles in rows ("shelves") of a fixed-size area. Shelf heights are rounded up to a
// bucket so that glyphs of similar heights share rows.
class ShelfAllocator {
 public:
  struct Allocation {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t id = 0;
  };

  ShelfAllocator(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}
  // Nothing when the rectangle does not fit or a side is not in 1..65535.
  std::optional<Allocation> allocate(std::int32_t width, std::int32_t height);

 private:
  struct Shelf {
    std::int32_t y = 0;
    std::int32_t height = 0;
    std::int32_t used = 0;
  };
  std::int32_t width_;
  std::int32_t height_;
  std::int32_t next_y_ = 0;
  std::uint32_t next_id_ = 0;
  std::vector<Shelf> shelves_;
};

struct AtlasTexture {
  davi::scene::AtlasTextureId id;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t bytes_per_pixel = 1;
  // Monochrome: coverage; polychrome: B, G, R, A straight; subpixel: R, G, B, unused.
  std::vector<std::uint8_t> pixels;
  std::uint32_t live_tiles = 0;
  ShelfAllocator allocator;
};

class CpuAtlas final : public davi::platform::PlatformAtlas {
 public:
  xstd::Result<std::optional<davi::scene::AtlasTile>> get_or_insert_with(
      const davi::scene::AtlasKey& key, davi::platform::AtlasBuilder build) override;
  void remove(const davi::scene::AtlasKey& key) override;

  // The texture of a tile handed out; null for an id that names no live texture.
  // The pointer stays valid until the texture's last tile is removed; the renderer reads it
  // while drawing, when nothing else mutates the atlas.
  const AtlasTexture* texture(davi::scene::AtlasTextureId id) const;
  // Number of texture slots of a kind, empty ones included.
  std::size_t slot_count(davi::scene::AtlasTextureKind kind) const;
  // Counts textures released with their last tile. Until it changes no tile handed out can
  // name other pixels: a texture only reuses its space, and a slot its id, once released.
  std::uint64_t releases() const;

 private:
  mutable std::mutex mutex_;
  davi::platform::AtlasStore<AtlasTexture> store_;
  std::uint64_t releases_ = 0;
};

using davi::platform::atlas_kind_of;

}  // namespace davi_linux::render
