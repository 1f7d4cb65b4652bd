#pragma once
// Atlas values: where a rasterised glyph, SVG or image frame lives in a window's texture atlas.
// The atlas itself (textures, tile allocation) belongs to the platform.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <variant>

#include "davi/geometry.h"
#include "davi/text_system/font.h"
#include "xstd/shared_string.h"

namespace davi::scene {

// The numbers are the platform atlas's texture kinds, read by the renderer from the sprite's tile.
enum class AtlasTextureKind : std::uint32_t { Monochrome = 0, Polychrome = 1, Subpixel = 2 };

struct AtlasTextureId {
  std::uint32_t index = 0;
  AtlasTextureKind kind = AtlasTextureKind::Monochrome;
  friend bool operator==(const AtlasTextureId&, const AtlasTextureId&) = default;
};

// 32 bytes, a sub-record of the sprite records.
struct AtlasTile {
  AtlasTextureId texture_id;
  std::uint32_t tile_id = 0;
  std::uint32_t padding = 0;  // left zero
  geometry::Bounds<geometry::DevicePixels> bounds;  // texels within the atlas texture
  friend bool operator==(const AtlasTile&, const AtlasTile&) = default;
};

static_assert(sizeof(AtlasTextureId) == 8);
static_assert(sizeof(AtlasTile) == 32);
static_assert(offsetof(AtlasTile, texture_id) == 0);
static_assert(offsetof(AtlasTile, tile_id) == 8);
static_assert(offsetof(AtlasTile, padding) == 12);
static_assert(offsetof(AtlasTile, bounds) == 16);

// 24 bytes. Compared field by field, floats as numbers (a NaN never matches).
struct RenderGlyphParams {
  text_system::FontId font_id;
  text_system::GlyphId glyph_id;
  float font_size = 0;     // pixels at scale 1
  float scale_factor = 0;
  std::uint8_t subpixel_variant_x = 0;  // quarter pixel, 0..3
  std::uint8_t subpixel_variant_y = 0;  // always 0
  bool is_emoji = false;
  bool subpixel = false;
  friend bool operator==(const RenderGlyphParams&, const RenderGlyphParams&) = default;
};
static_assert(sizeof(RenderGlyphParams) == 24);

struct RenderSvgParams {
  xstd::SharedString path;
  geometry::Size<geometry::DevicePixels> size;
  friend bool operator==(const RenderSvgParams&, const RenderSvgParams&) = default;
};

struct RenderImageParams {
  std::uint64_t image_id = 0;
  std::uint64_t frame_index = 0;
  friend bool operator==(const RenderImageParams&, const RenderImageParams&) = default;
};

// Keys of different variants are never equal.
using AtlasKey = std::variant<RenderGlyphParams, RenderSvgParams, RenderImageParams>;

std::size_t hash_atlas_key(const AtlasKey& key) noexcept;

struct AtlasKeyHash {
  std::size_t operator()(const AtlasKey& key) const noexcept { return hash_atlas_key(key); }
};

// Where a glyph drawn at logical (x, y) lands at a scale factor: x on a quarter-pixel grid
// (integral part and quarter 0..3), y on whole pixels; both rounded halves away from zero.
struct GlyphPlacement {
  float x = 0;                      // trunc of the quarter-rounded position
  std::uint8_t subpixel_variant_x = 0;
  float y = 0;
};
GlyphPlacement place_glyph(float x, float y, float scale_factor) noexcept;

}  // namespace davi::scene
