#pragma once
// The textures of one kind in a platform atlas. Tiles name their texture by slot index, so a
// texture keeps its slot for life; a released texture's slot goes to the next new texture.

#include <cstdint>
#include <memory>
#include <vector>

namespace davi::platform {

// `Texture` counts its tiles in `live_tiles`.
template <typename Texture>
struct AtlasTextureSlots {
  std::vector<std::unique_ptr<Texture>> slots;  // null: released
  std::vector<std::uint32_t> free_slots;        // a stack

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
