#pragma once
// The textures of one kind in a platform atlas, and where a new tile goes. Tiles name their
// texture by slot index, so a texture keeps its slot for life; a released texture's slot goes to
// the next new texture.
//
// [Placing a tile] every platform atlas (through AtlasStore) takes these steps, in this order:
//   1. check_atlas_tile refuses, before any texture is touched (a builder retried every frame
//      would otherwise pile up empty textures): a side outside 1..kAtlasMaxTextureSide with
//      "failed to allocate", then pixel bytes other than width × height × bytes per pixel.
//   2. AtlasTextureSlots::place tries the live textures newest first, where space is most
//      likely left;
//   3. else makes a texture of the tile's size, each side clamped to
//      kAtlasMinTextureSide..kAtlasMaxTextureSide, which takes a slot only once the tile is in it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "davi/platform/atlas.h"
#include "davi/scene/atlas.h"
#include "xstd/result.h"

namespace davi::platform {

inline constexpr std::int32_t kAtlasMinTextureSide = 1024;
inline constexpr std::int32_t kAtlasMaxTextureSide = 16384;

// The texture kind a key's tile goes to: emoji glyphs and images polychrome, subpixel glyphs
// subpixel, other glyphs and SVGs monochrome.
scene::AtlasTextureKind atlas_kind_of(const scene::AtlasKey& key) noexcept;
// Monochrome textures hold one byte a pixel (coverage), the others four.
std::uint8_t atlas_bytes_per_pixel(scene::AtlasTextureKind kind) noexcept;

// Step 1 for a tile of `width` × `height` whose builder answered `bytes` bytes.
xstd::Result<void> check_atlas_tile(std::int32_t width, std::int32_t height, std::size_t bytes,
                                    std::uint8_t bytes_per_pixel);

// The side of a new texture made for a tile side of `side` (already checked).
constexpr std::int32_t atlas_texture_side(std::int32_t side) noexcept {
  return std::clamp(side, kAtlasMinTextureSide, kAtlasMaxTextureSide);
}

// `Texture` counts its tiles in `live_tiles`, names itself in `id` and places rectangles with
// `allocator.allocate(width, height)`, which answers an optional place.
template <typename Texture>
struct AtlasTextureSlots {
  using Allocation =
      typename decltype(std::declval<Texture&>().allocator.allocate(0, 0))::value_type;
  struct Placement {
    Texture* texture = nullptr;
    Allocation allocation;
  };

  std::vector<std::unique_ptr<Texture>> slots;  // null: released
  std::vector<std::uint32_t> free_slots;        // a stack

  // Steps 2 and 3 for a checked tile. `make(width, height)` answers a new empty texture of that
  // size or an error; nothing is kept on an error. The placed tile counts in `live_tiles`.
  template <typename Make>
  xstd::Result<Placement> place(std::int32_t width, std::int32_t height, scene::AtlasTextureKind kind,
                                Make&& make) {
    for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) {
      if (!*slot) continue;
      if (auto allocation = (*slot)->allocator.allocate(width, height)) {
        (*slot)->live_tiles += 1;
        return Placement{slot->get(), *allocation};
      }
    }
    xstd::Result<std::unique_ptr<Texture>> made =
        make(atlas_texture_side(width), atlas_texture_side(height));
    if (!made) return std::move(made).error();
    std::unique_ptr<Texture> fresh = std::move(made).value();
    auto allocation = fresh->allocator.allocate(width, height);
    if (!allocation) return xstd::make_error("failed to allocate");
    const std::uint32_t index = take_slot();
    fresh->id = {index, kind};
    fresh->live_tiles += 1;
    slots[index] = std::move(fresh);
    return Placement{slots[index].get(), *allocation};
  }

  // An empty slot for a new texture: the last one freed, else a new one at the end.
  std::uint32_t take_slot() {
    if (!free_slots.empty()) {
      const std::uint32_t index = free_slots.back();
      free_slots.pop_back();
      return index;
    }
    slots.emplace_back();
    return static_cast<std::uint32_t>(slots.size() - 1);
  }

  Texture* at(std::uint32_t index) const {
    return index < slots.size() ? slots[index].get() : nullptr;
  }

  // One tile of the texture at `index` is gone. Its space is reclaimed only with the whole
  // texture, when the last tile goes; answers whether that happened.
  bool release_tile(std::uint32_t index) {
    Texture* texture = at(index);
    if (texture == nullptr) return false;
    texture->live_tiles -= 1;
    if (texture->live_tiles != 0) return false;
    slots[index].reset();
    free_slots.push_back(index);
    return true;
  }
};

// A platform atlas's tiles by key and its texture list of each kind. Not synchronised: the atlas
// holds its lock around every call.
template <typename Texture>
class AtlasStore {
 public:
  using Slots = AtlasTextureSlots<Texture>;
  using Allocation = typename Slots::Allocation;

  // The stored tile of `key`; else calls `build` once and checks and places what it answers as
  // [Placing a tile] says, then `write(texture, allocation, upload)` puts the pixels in place and
  // the tile is stored. `make(kind, width, height)` answers a new empty texture or an error. An
  // error, or a builder answering nothing, stores nothing.
  template <typename Make, typename Write>
  xstd::Result<std::optional<scene::AtlasTile>> get_or_insert_with(const scene::AtlasKey& key,
                                                                  AtlasBuilder& build, Make&& make,
                                                                  Write&& write) {
    if (const auto found = tiles_.find(key); found != tiles_.end()) return found->second;
    auto built = build();
    if (built.is_err()) return std::move(built).error();
    if (!built->has_value()) return std::optional<scene::AtlasTile>{};
    const AtlasUpload& upload = **built;
    const std::int32_t width = upload.size.width.value;
    const std::int32_t height = upload.size.height.value;
    const scene::AtlasTextureKind kind = atlas_kind_of(key);
    if (auto checked = check_atlas_tile(width, height, upload.bytes.size(), atlas_bytes_per_pixel(kind));
        !checked) {
      return std::move(checked).error();
    }
    auto placed = list(kind).place(width, height, kind, [&](std::int32_t texture_width,
                                                             std::int32_t texture_height) {
      return make(kind, texture_width, texture_height);
    });
    if (!placed) return std::move(placed).error();
    write(*placed->texture, placed->allocation, upload);
    scene::AtlasTile tile;
    tile.texture_id = placed->texture->id;
    tile.tile_id = placed->allocation.id;
    tile.bounds = {{{placed->allocation.x}, {placed->allocation.y}}, {{width}, {height}}};
    tiles_.emplace(key, tile);
    return std::optional<scene::AtlasTile>(tile);
  }

  // Forgets `key`'s tile (nothing for a key not held); answers whether its texture went with it.
  bool remove(const scene::AtlasKey& key) {
    const auto found = tiles_.find(key);
    if (found == tiles_.end()) return false;
    const scene::AtlasTextureId id = found->second.texture_id;
    tiles_.erase(found);
    return list(id.kind).release_tile(id.index);
  }

  // The live texture `id` names, or null.
  Texture* texture(scene::AtlasTextureId id) const {
    const auto kind = static_cast<std::size_t>(id.kind);
    return kind < kKinds ? lists_[kind].at(id.index) : nullptr;
  }
  // Texture slots of a kind, empty ones included.
  std::size_t slot_count(scene::AtlasTextureKind kind) const {
    const auto index = static_cast<std::size_t>(kind);
    return index < kKinds ? lists_[index].slots.size() : 0;
  }
  // Releases every texture and forgets every tile.
  void clear() {
    for (Slots& slots : lists_) slots = {};
    tiles_.clear();
  }

 private:
  static constexpr std::size_t kKinds = 3;
  Slots& list(scene::AtlasTextureKind kind) noexcept { return lists_[static_cast<std::size_t>(kind)]; }

  Slots lists_[kKinds];
  std::unordered_map<scene::AtlasKey, scene::AtlasTile, scene::AtlasKeyHash> tiles_;
};

}  // namespace davi::platform
