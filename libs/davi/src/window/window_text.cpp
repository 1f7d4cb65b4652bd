// The window's text: its text system, and glyphs and colour glyphs painted as atlas sprites.

#include <cmath>

#include "davi/platform/native_window.h"
#include "davi/scene/scene.h"
#include "davi/text_system/text_system.h"
#include "davi/window/window.h"
#include "xstd/fatal.h"

namespace davi::window {

namespace {

using geometry::DevicePixels;
using geometry::ScaledPixels;

// The tile of a glyph, rasterised through the text system when the atlas lacks it.
xstd::Result<std::optional<scene::AtlasTile>> glyph_tile(platform::NativeWindow* native,
                                                         text_system::TextSystem& text_system,
                                                         const scene::RenderGlyphParams& params) {
  // Without a native window there is no atlas, so painting fails with an error instead of
  // crashing.
  if (native == nullptr) return xstd::make_error("window: no sprite atlas to paint glyphs into");
  auto tile = TRY(native->sprite_atlas()->get_or_insert_with(
      scene::AtlasKey(params), [&]() -> xstd::Result<std::optional<platform::AtlasUpload>> {
        // A rasterising error leaves the callback at once and reaches the caller through the outer
        // TRY.
        auto glyph = TRY(text_system.rasterize_glyph(params));
        return std::optional<platform::AtlasUpload>(
            platform::AtlasUpload{glyph.size, platform::Bytes(std::move(glyph.bytes))});
      }));
  // The callback either fails or returns a value, so an empty tile here means a broken invariant.
  // Callers rely on this and dereference the tile unchecked.
  if (!tile) xstd::fatal("Callback above only errors or returns Some");
  return tile;
}

// The raster's origin is an offset from the glyph's own position: x of 100 with a raster origin of
// 2 and a width of 9 gives a sprite from 102 that is 9 wide.
Bounds<ScaledPixels> sprite_bounds(float x, float y, const Bounds<DevicePixels>& raster) {
  return {{ScaledPixels(x + static_cast<float>(raster.origin.x.value)),
           ScaledPixels(y + static_cast<float>(raster.origin.y.value))},
          {ScaledPixels(static_cast<float>(raster.size.width.value)),
           ScaledPixels(static_cast<float>(raster.size.height.value))}};
}

}  // namespace

text_system::WindowTextSystem& Window::text_system() const {
  // set_text_system must have supplied a text system before any glyph is painted.
  if (!text_system_) xstd::fatal("window has no text system");
  return *text_system_;
}

void Window::set_text_system(std::shared_ptr<text_system::WindowTextSystem> text_system) {
  text_system_ = std::move(text_system);
}

xstd::Result<void> Window::paint_glyph(geometry::Point<Pixels> origin, text_system::FontId font_id,
                                       text_system::GlyphId glyph_id, Pixels font_size, color::Hsla color) {
  const float scale = scale_factor_;
  // Splits the scaled origin into a position for the sprite and a horizontal subpixel variant. The
  // variant goes into the raster parameters, and so into the atlas key, which gives each variant
  // its own tile.
  const scene::GlyphPlacement placement = scene::place_glyph(origin.x.value, origin.y.value, scale);
  auto& text = *text_system().text_system;
  text_system::TextRenderingMode mode = text_rendering_mode_;
  // The platform's recommendation is asked for only when the window has no explicit mode.
  if (mode == text_system::TextRenderingMode::PlatformDefault) mode = text.platform()->recommended_rendering_mode();
  // Needs both the resolved mode and the native window's consent. The flag is part of the
  // parameters too, so subpixel and greyscale rasters of one glyph do not share a tile.
  const bool subpixel = native_ != nullptr && native_->allows_subpixel_glyphs() &&
                        mode == text_system::TextRenderingMode::Subpixel;
  scene::RenderGlyphParams params{font_id, glyph_id, font_size.value, scale, placement.subpixel_variant_x, 0,
                                  false, subpixel};
  const auto raster = TRY(text.raster_bounds(params));
  // A glyph with nothing to draw, such as a space, succeeds here without touching the atlas.
  if (raster.size.width.value == 0 || raster.size.height.value == 0) return {};
  const auto tile = TRY(glyph_tile(native_.get(), text, params));
  scene::MonochromeSprite sprite;
  sprite.bounds = sprite_bounds(placement.x, placement.y, raster);
  // The size comes from the tile actually stored in the atlas, overriding the raster bounds, so
  // the sprite covers exactly the tile's pixels.
  sprite.bounds.size = {ScaledPixels(static_cast<float>(tile->bounds.size.width.value)),
                        ScaledPixels(static_cast<float>(tile->bounds.size.height.value))};
  sprite.content_mask = scene::scale_content_mask(paint_.content_mask(), scale);
  sprite.color = color.shift_alpha(paint_.alpha_factor());
  sprite.tile = *tile;
  sprite.transformation = paint_.transformation();
  // Subpixel glyphs are a separate primitive type in the scene, so the finished sprite is copied
  // field by field into it.
  if (subpixel) {
    scene::SubpixelSprite s;
    s.bounds = sprite.bounds;
    s.content_mask = sprite.content_mask;
    s.color = sprite.color;
    s.tile = sprite.tile;
    s.transformation = sprite.transformation;
    paint_.scene().insert_primitive(s);
  } else {
    paint_.scene().insert_primitive(sprite);
  }
  return {};
}

xstd::Result<void> Window::paint_emoji(geometry::Point<Pixels> origin, text_system::FontId font_id,
                                       text_system::GlyphId glyph_id, Pixels font_size) {
  const float scale = scale_factor_;
  auto& text = *text_system().text_system;
  // Both subpixel variants are zero, so a colour glyph has one raster per font, size and scale
  // wherever it is placed.
  const scene::RenderGlyphParams params{font_id, glyph_id, font_size.value, scale, 0, 0, true, false};
  const auto raster = TRY(text.raster_bounds(params));
  if (raster.size.width.value == 0 || raster.size.height.value == 0) return {};
  const auto tile = TRY(glyph_tile(native_.get(), text, params));
  scene::PolychromeSprite sprite;
  // The origin is floored to a whole device pixel to match that single raster: 10.3 at scale 2 is
  // 20.6 and becomes 20.
  sprite.bounds = sprite_bounds(std::floor(origin.x.value * scale), std::floor(origin.y.value * scale), raster);
  sprite.content_mask = scene::scale_content_mask(paint_.content_mask(), scale);
  // A colour glyph brings its own colours, so only the element's opacity is applied and the method
  // takes no text colour.
  sprite.opacity = paint_.element_opacity();
  sprite.tile = *tile;
  sprite.transformation = paint_.transformation();
  paint_.scene().insert_primitive(sprite);
  return {};
}

}  // namespace davi::window
