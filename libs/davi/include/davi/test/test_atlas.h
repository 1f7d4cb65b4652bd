#pragma once
// An in-memory atlas: tiles are packed in rows into 1024 × 1024 textures, one texture list per
// kind (glyphs monochrome, subpixel glyphs subpixel, emoji and images polychrome, SVGs
// monochrome). It keeps each tile's pixels for inspection and counts builder calls.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "davi/platform/atlas.h"

namespace davi::test {

class TestAtlas final : public platform::PlatformAtlas {
 public:
  static constexpr std::int32_t kTextureSize = 1024;

  xstd::Result<std::optional<platform::AtlasTile>> get_or_insert_with(const platform::AtlasKey& key,
                                                                      platform::AtlasBuilder build) override;
  void remove(const platform::AtlasKey& key) override;

  // [Test controls]
  std::size_t tile_count() const;
  std::size_t builder_calls() const;
  // The pixels uploaded for a key, when it has a tile.
  std::optional<std::vector<std::uint8_t>> pixels(const platform::AtlasKey& key) const;
  // The key a tile was made for (a scene's sprite names only its tile), while it is held.
  std::optional<platform::AtlasKey> key_of(std::uint32_t tile_id) const;

 private:
  struct Entry {
    platform::AtlasTile tile;
    std::vector<std::uint8_t> pixels;
  };
  struct Shelf {  // the packing cursor of one kind
    std::uint32_t texture_index = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t row_height = 0;
  };

  mutable std::mutex mutex_;
  std::unordered_map<platform::AtlasKey, Entry, scene::AtlasKeyHash> tiles_;
  Shelf shelves_[3];
  std::uint32_t next_tile_id_ = 0;
  std::size_t builder_calls_ = 0;
};

}  // namespace davi::test
