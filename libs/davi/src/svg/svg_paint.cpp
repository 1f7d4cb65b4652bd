/*
 * Paints an SVG as a single-colour sprite. The document is rendered to an alpha mask at twice the
 * device resolution and kept in the atlas under its path and size, and the sprite then draws it at
 * half that size, tinted with the given colour. The matrix is supplied by the caller, and
 * into_matrix can build one that turns about a centre.
 */
#include "davi/svg/svg_paint.h"

#include <cmath>

#include "xstd/float.h"

namespace davi::svg {

using geometry::DevicePixels;
using geometry::Pixels;
using geometry::ScaledPixels;

// Adds the scaled centre first and subtracts it last. With a factor of 2, a centre at 10 and a
// translation of 3, that is 26 and then -20, so 6 remains when there is no rotation or scale.
scene::TransformationMatrix Transformation::into_matrix(geometry::Point<Pixels> centre,
                                                        float scale_factor) const noexcept {
  const float f = scale_factor;
  return scene::TransformationMatrix::unit()
      .translate({ScaledPixels(centre.x.value * f + translate.x.value * f),
                  ScaledPixels(centre.y.value * f + translate.y.value * f)})
      .rotate(rotate)
      .scale(scale)
      .translate({ScaledPixels(-centre.x.value * f), ScaledPixels(-centre.y.value * f)});
}

// Rounds up, so a fractional size isn't cut short: 16.2 at scale 1.5 gives 48.6 and then 49. The
// saturating cast holds huge sizes at the integer limits.
geometry::Size<DevicePixels> svg_device_size(geometry::Bounds<Pixels> bounds,
                                             float scale_factor) noexcept {
  return {DevicePixels{xstd::saturating_cast<std::int32_t>(
              std::ceil(bounds.size.width.value * scale_factor * 2.0f))},
          DevicePixels{xstd::saturating_cast<std::int32_t>(
              std::ceil(bounds.size.height.value * scale_factor * 2.0f))}};
}

xstd::Result<void> paint_svg(window::PaintContext& paint, platform::PlatformAtlas& atlas,
                             const SvgRenderer& renderer, geometry::Bounds<Pixels> bounds,
                             const xstd::SharedString& path,
                             std::optional<std::span<const std::uint8_t>> bytes,
                             const scene::TransformationMatrix& matrix, color::Hsla color) {
  const float s = paint.scale_factor();
  const geometry::Size<DevicePixels> size = svg_device_size(bounds, s);
  // The key is path and size only, so colour and matrix can change under the same key, and any
  // bytes passed in must belong to that path.
  auto tile = atlas.get_or_insert_with(
      scene::RenderSvgParams{path, size},
      [&]() -> xstd::Result<std::optional<platform::AtlasUpload>> {
        if (size.width.value == 0 || size.height.value == 0) {
          return xstd::make_error("can't render at a zero size");
        }
        // Declared outside the branch because document only views these bytes, which must live
        // until the mask is rendered.
        std::optional<platform::Bytes> loaded;
        std::span<const std::uint8_t> document;
        if (bytes) {
          document = *bytes;
        } else {
          loaded = TRY(renderer.assets()->load(path.view()));
          if (!loaded) return std::optional<platform::AtlasUpload>();
          document = loaded->view();
        }
        AlphaMask mask = TRY(renderer.render_alpha_mask(size, document));
        return std::optional<platform::AtlasUpload>(
            platform::AtlasUpload{mask.size, std::move(mask.alpha)});
      });
  if (!tile.is_ok()) return std::move(tile).error();
  // A missing asset isn't an error: the call succeeds and draws nothing.
  if (!tile.value()) return {};
  const scene::AtlasTile& t = **tile;
  // The mask is drawn at half its pixel size, centred in the bounds.
  const float a = static_cast<float>(t.bounds.size.width.value);
  const float b = static_cast<float>(t.bounds.size.height.value);
  scene::MonochromeSprite sprite;
  sprite.order = 0;
  // With bounds at x 10, width 16, scale 2 and a mask 64 wide, x is 20 + 16 - 16 = 20 and the
  // width is 32.
  sprite.bounds = geometry::Bounds<ScaledPixels>::from_xywh(
      ScaledPixels(std::round(bounds.origin.x.value * s + bounds.size.width.value * s * 0.5f -
                              a * 0.5f * 0.5f)),
      ScaledPixels(std::round(bounds.origin.y.value * s + bounds.size.height.value * s * 0.5f -
                              b * 0.5f * 0.5f)),
      ScaledPixels(std::ceil(a * 0.5f)), ScaledPixels(std::ceil(b * 0.5f)));
  sprite.content_mask = scene::scale_content_mask(paint.content_mask(), s);
  sprite.color = color.shift_alpha(paint.alpha_factor());
  sprite.tile = t;
  sprite.transformation = matrix;
  paint.scene().insert_primitive(sprite);
  return {};
}

}  // namespace davi::svg
