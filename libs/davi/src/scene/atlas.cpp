/*
 * Hashes atlas keys and splits a glyph's position into a whole pixel and a subpixel variant. The
 * hash folds in the fields of whichever variant the key holds.
 */
#include "davi/scene/atlas.h"

#include <bit>
#include <cmath>

#include "xstd/float.h"

namespace davi::scene {

namespace {

void mix(std::size_t& seed, std::uint64_t value) noexcept {
  seed ^= static_cast<std::size_t>(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t hash_atlas_key(const AtlasKey& key) noexcept {
  // Seeding with the variant index makes glyph, SVG and image keys start from different values,
  // even where their fields hold the same numbers.
  std::size_t seed = key.index();
  if (const auto* glyph = std::get_if<RenderGlyphParams>(&key)) {
    mix(seed, glyph->font_id.value);
    mix(seed, glyph->glyph_id.value);
    mix(seed, std::bit_cast<std::uint32_t>(glyph->font_size + 0.0f));  // -0 hashes as +0
    mix(seed, std::bit_cast<std::uint32_t>(glyph->scale_factor + 0.0f));
    mix(seed, glyph->subpixel_variant_x);
    mix(seed, glyph->subpixel_variant_y);
    mix(seed, glyph->is_emoji);
    mix(seed, glyph->subpixel);
  } else if (const auto* svg = std::get_if<RenderSvgParams>(&key)) {
    mix(seed, std::hash<std::string_view>{}(svg->path.view()));
    mix(seed, static_cast<std::uint32_t>(svg->size.width.value));
    mix(seed, static_cast<std::uint32_t>(svg->size.height.value));
  } else if (const auto* image = std::get_if<RenderImageParams>(&key)) {
    mix(seed, image->image_id);
    mix(seed, image->frame_index);
  }
  return seed;
}

GlyphPlacement place_glyph(float x, float y, float scale_factor) noexcept {
  // Snaps x to quarter pixels. With x = 10.3 and scale 1, 41.2 rounds to 41 and p is 10.25, so
  // whole is 10 and the variant is 1.
  const float p = xstd::round_half_away(x * scale_factor * 4.0f) * 0.25f;
  const float whole = std::trunc(p);
  const float quarter = (p - whole) * 4.0f;
  GlyphPlacement placement;
  placement.x = whole;
  placement.subpixel_variant_x = static_cast<std::uint8_t>(
      xstd::saturating_cast<std::int32_t>(xstd::total_clamp(quarter, 0.0f, 255.0f)));
  // Only x has quarter steps. y goes to a whole pixel, and subpixel_variant_y is not set here.
  placement.y = xstd::round_half_away(y * scale_factor);
  return placement;
}

}  // namespace davi::scene
