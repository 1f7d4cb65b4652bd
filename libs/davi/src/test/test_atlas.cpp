// Row packing is enough here: tests read tile identity and placement, not packing quality.

#include "davi/test/test_atlas.h"

#include <algorithm>

namespace davi::test {

namespace {

// Emoji wins over subpixel: a glyph with both flags set is Polychrome. An SVG key counts as
// coverage only, so it is Monochrome, and any other key type falls through to Polychrome.
platform::AtlasTextureKind kind_of(const platform::AtlasKey& key) {
  if (const auto* glyph = std::get_if<scene::RenderGlyphParams>(&key)) {
    if (glyph->is_emoji) return platform::AtlasTextureKind::Polychrome;
    return glyph->subpixel ? platform::AtlasTextureKind::Subpixel : platform::AtlasTextureKind::Monochrome;
  }
  if (std::holds_alternative<scene::RenderSvgParams>(key)) return platform::AtlasTextureKind::Monochrome;
  return platform::AtlasTextureKind::Polychrome;
}

}  // namespace

xstd::Result<std::optional<platform::AtlasTile>> TestAtlas::get_or_insert_with(const platform::AtlasKey& key,
                                                                              platform::AtlasBuilder build) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = tiles_.find(key); found != tiles_.end()) return std::optional(found->second.tile);
    // Counted on the miss, before the build, so a build that fails, yields nothing or loses the
    // race below still counts.
    ++builder_calls_;
  }
  // The builder rasterises; it runs unlocked so that it may use the atlas itself.
  auto built = build();
  if (built.is_err()) return std::move(built).error();
  const std::optional<platform::AtlasUpload>& upload = built.value();
  // A builder may succeed with nothing to upload. Nothing is stored then, so the next call with
  // this key runs its builder again.
  if (!upload) return std::optional<platform::AtlasTile>();

  const std::int32_t width = upload->size.width.value;
  const std::int32_t height = upload->size.height.value;
  if (width < 0 || height < 0 || width > kTextureSize || height > kTextureSize) {
    return xstd::make_error("test atlas: tile does not fit a texture");
  }

  std::lock_guard lock(mutex_);
  // The key may have been inserted while the lock was released, by another thread or by the
  // builder itself. The first tile stands, and this build is dropped before it takes an id or
  // shelf space.
  if (auto found = tiles_.find(key); found != tiles_.end()) return std::optional(found->second.tile);
  const platform::AtlasTextureKind kind = kind_of(key);
  // The kind's value is the index, so each kind fills its own shelf and its own run of texture
  // indices.
  Shelf& shelf = shelves_[static_cast<std::size_t>(kind)];
  // A tile ending exactly on the right edge still fits; a wider one opens a new row below the
  // tallest tile of the current row.
  if (shelf.x + width > kTextureSize) {
    shelf.x = 0;
    shelf.y += shelf.row_height;
    shelf.row_height = 0;
  }
  // Packing moves on to the next texture and does not return to free space in earlier ones.
  if (shelf.y + height > kTextureSize) {
    ++shelf.texture_index;
    shelf.x = shelf.y = shelf.row_height = 0;
  }
  platform::AtlasTile tile;
  tile.texture_id = {shelf.texture_index, kind};
  tile.tile_id = next_tile_id_++;
  tile.bounds = {{geometry::DevicePixels{shelf.x}, geometry::DevicePixels{shelf.y}}, upload->size};
  shelf.x += width;
  shelf.row_height = std::max(shelf.row_height, height);
  const auto bytes = upload->bytes.view();
  tiles_.emplace(key, Entry{tile, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  return std::optional(tile);
}

// Only the entry goes; its shelf space is not reused, and inserting the key again gives a new id
// and place.
void TestAtlas::remove(const platform::AtlasKey& key) {
  std::lock_guard lock(mutex_);
  tiles_.erase(key);
}

std::size_t TestAtlas::tile_count() const {
  std::lock_guard lock(mutex_);
  return tiles_.size();
}

std::size_t TestAtlas::builder_calls() const {
  std::lock_guard lock(mutex_);
  return builder_calls_;
}

std::optional<std::vector<std::uint8_t>> TestAtlas::pixels(const platform::AtlasKey& key) const {
  std::lock_guard lock(mutex_);
  if (auto found = tiles_.find(key); found != tiles_.end()) return found->second.pixels;
  return std::nullopt;
}

std::optional<platform::AtlasKey> TestAtlas::key_of(std::uint32_t tile_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, entry] : tiles_)
    if (entry.tile.tile_id == tile_id) return key;
  return std::nullopt;
}

}  // namespace davi::test
