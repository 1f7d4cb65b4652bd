#pragma once
// The textures of one kind in a platform atlas, and where a new tile goes. Tiles name their
// texture by slot index, so a texture keeps its slot for life; a released texture's slot goes to
// the next new texture.
//
// [Placing a tile] every platform atlas takes these steps, in this order:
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
#include <utility>
#include <vector>

#include "davi/scene/atlas.h"
#include "xstd/result.h"

namespace davi::platform {

inline constexpr std::int32_t kAtlasMinTextureSide = 1024;
inline constexpr std::int32_t kAtlasMaxTextureSide = 16384;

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

}  // namespace davi::platform
