/*
 * Sorts atlas tiles into texture kinds and vets their size before upload. A key's variant picks
 * the kind, the kind gives the bytes per pixel, and that number goes into the tile check beside
 * the builder's output.
 */
#include "davi/platform/atlas_slots.h"

#include <variant>

#include <fmt/format.h>

namespace davi::platform {

scene::AtlasTextureKind atlas_kind_of(const scene::AtlasKey& key) noexcept {
  if (const auto* glyph = std::get_if<scene::RenderGlyphParams>(&key)) {
    // Tested before subpixel, so an emoji glyph with both flags set still lands in Polychrome.
    if (glyph->is_emoji) return scene::AtlasTextureKind::Polychrome;
    return glyph->subpixel ? scene::AtlasTextureKind::Subpixel : scene::AtlasTextureKind::Monochrome;
  }
  return std::holds_alternative<scene::RenderSvgParams>(key) ? scene::AtlasTextureKind::Monochrome
                                                             : scene::AtlasTextureKind::Polychrome;
}

std::uint8_t atlas_bytes_per_pixel(scene::AtlasTextureKind kind) noexcept {
  return kind == scene::AtlasTextureKind::Monochrome ? 1 : 4;
}

xstd::Result<void> check_atlas_tile(std::int32_t width, std::int32_t height, std::size_t bytes,
                                    std::uint8_t bytes_per_pixel) {
  // The lower bound also guards the casts below, where a negative side would become a huge size_t.
  if (width < 1 || height < 1 || width > kAtlasMaxTextureSide || height > kAtlasMaxTextureSide) {
    return xstd::make_error("failed to allocate");
  }
  // The builder is outside code: the upload reads exactly the rows it claims.
  const std::size_t expected =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * bytes_per_pixel;
  // Too many bytes fail just like too few: a 10x4 tile at 4 bytes per pixel needs exactly 160.
  if (bytes != expected) {
    return xstd::make_error(fmt::format("atlas: {} bytes for a {}x{} tile of {} bytes per pixel",
                                        bytes, width, height, bytes_per_pixel));
  }
  return xstd::ok();
}

}  // namespace davi::platform
