/*
 * Turns quads, shadows and glass panels given in logical pixels into scene records in device
 * pixels and inserts them into the scene. Each paint call reads the scale factor, the top content
 * mask and the top transformation at that moment, so these must be set up beforehand; quads and
 * shadows also take the element opacity. Values that are not lengths, such as the corner
 * superellipse, pass through unscaled. The sorting helper at the end stands apart: it orders
 * indices by priority for the window's deferred draws.
 */
#include "davi/window/paint_context.h"

#include <algorithm>
#include <numeric>

#include "xstd/float.h"

namespace davi::window {

namespace {

using geometry::ScaledPixels;

Bounds<ScaledPixels> scaled(const Bounds<Pixels>& b, float k) {
  return {{ScaledPixels(b.origin.x.value * k), ScaledPixels(b.origin.y.value * k)},
          {ScaledPixels(b.size.width.value * k), ScaledPixels(b.size.height.value * k)}};
}

// Radii reach the records never negative: a negative radius has no meaning to the shaders.
Corners<ScaledPixels> scaled_radii(const Corners<Pixels>& c, float k) {
  const Corners<Pixels> r = c.non_negative();
  return {ScaledPixels(r.top_left.value * k), ScaledPixels(r.top_right.value * k),
          ScaledPixels(r.bottom_right.value * k), ScaledPixels(r.bottom_left.value * k)};
}

Edges<ScaledPixels> scaled(const Edges<Pixels>& e, float k) {
  return {ScaledPixels(e.top.value * k), ScaledPixels(e.right.value * k),
          ScaledPixels(e.bottom.value * k), ScaledPixels(e.left.value * k)};
}

}  // namespace

PaintQuad fill_quad(Bounds<Pixels> bounds, Hsla background) {
  PaintQuad quad;
  quad.bounds = bounds;
  quad.background = Fill::solid(background);
  return quad;
}

PaintQuad checkerboard_quad(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, Hsla color,
                            float size, Edges<Pixels> border_widths, Hsla border_color,
                            float corner_superellipse) {
  // The values are positional, so they must follow the field order of PaintQuad.
  return {bounds,       corner_radii, Fill::checkerboard(color, size), border_widths,
          border_color, style::BorderStyle::Solid, corner_superellipse};
}

PaintQuad slash_quad(Bounds<Pixels> bounds, Corners<Pixels> corner_radii, Hsla color,
                     float height, Edges<Pixels> border_widths, Hsla border_color,
                     float corner_superellipse) {
  return {bounds,       corner_radii, Fill::slash(color, height), border_widths,
          border_color, style::BorderStyle::Solid, corner_superellipse};
}

// Expresses the opacity as its distance below full: the clamp keeps it within 0 to 1, and
// subtracting 1 moves it to -1 to 0. An element opacity of 0.25 yields -0.75; 1 or more yields 0.
// with_opacity and shift_alpha receive this offset, not the plain opacity.
float PaintContext::alpha_factor() const noexcept {
  return xstd::total_min(1.0f, xstd::total_max(0.0f, element_opacity_)) - 1.0f;
}

// Only the top of the stack counts, so a nested mask must already include the limits of the outer
// ones once it lies there. With nothing pushed, the whole viewport from the origin is the clip.
ContentMask<Pixels> PaintContext::content_mask() const noexcept {
  if (!content_masks_.empty()) return content_masks_.back();
  ContentMask<Pixels> whole;
  whole.bounds = {{}, viewport_size_};
  whole.sdf_bounds = whole.bounds;
  return whole;
}

TransformationMatrix PaintContext::transformation() const noexcept {
  return transforms_.empty() ? TransformationMatrix::unit() : transforms_.back();
}

void PaintContext::paint_quad(const PaintQuad& q) {
  const float k = scale_factor_;
  const float f = alpha_factor();
  scene::Quad quad;
  quad.order = 0;
  quad.border_style = static_cast<std::uint32_t>(q.border_style);
  quad.bounds = scaled(q.bounds, k);
  quad.content_mask = scene::scale_content_mask(content_mask(), k);
  quad.fill = q.background.with_opacity(f);
  quad.border_color = q.border_color.shift_alpha(f);
  quad.corner_radii = scaled_radii(q.corner_radii, k);
  quad.border_widths = scaled(q.border_widths, k);
  quad.corner_superellipse = q.corner_superellipse;
  quad.pad = 0;
  // Not multiplied by k: the transform stack already works in device pixels.
  quad.transformation = transformation();
  scene_->insert_primitive(quad);
}

void PaintContext::paint_shadows(Bounds<Pixels> bounds, Corners<Pixels> corner_radii,
                                 std::span<const style::BoxShadow> shadows,
                                 float corner_superellipse) {
  const float k = scale_factor_;
  const ContentMask<ScaledPixels> mask = scene::scale_content_mask(content_mask(), k);
  const float f = alpha_factor();
  const TransformationMatrix transform = transformation();
  // Walks the list backwards, so the first listed shadow is the last one inserted.
  for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
    const style::BoxShadow& s = *it;
    Bounds<Pixels> shape{bounds.origin + s.offset, bounds.size};
    Corners<Pixels> shape_radii = corner_radii;
    bool inset = s.inset;
    const Pixels d = s.spread_radius;
    if (!(d.value == 0.0f)) {  // a NaN spread counts as non-zero
      // An inset shadow shrinks by the spread on every side. A 100 by 50 box at (0, 0) with offset
      // (0, 4) and spread 3 gives a shape at (3, 7) of 94 by 44.
      if (s.inset) {
        shape.origin = shape.origin + geometry::Point<Pixels>{d, d};
        shape.size = {shape.size.width - d * 2.0f, shape.size.height - d * 2.0f};
        shape_radii = corner_radii.grow(-d);
        inset = true;
      } else {
        // An outer shadow grows instead: the same box, offset and spread give a shape at (-3, 1)
        // of 106 by 56. A negative spread shrinks it through the same arithmetic.
        shape.origin = shape.origin - geometry::Point<Pixels>{d, d};
        shape.size = {shape.size.width + d * 2.0f, shape.size.height + d * 2.0f};
        shape_radii = corner_radii.grow(d);
        inset = false;
      }
    }
    scene::Shadow shadow;
    shadow.order = 0;
    shadow.inset = inset ? 1u : 0u;
    shadow.blur_radius = s.blur_radius.value * k;
    shadow.pad = 0;
    // The record carries both the element's own box, without offset or spread, and the displaced
    // shape set below.
    shadow.element_bounds = scaled(bounds, k);
    shadow.element_corner_radii = scaled_radii(corner_radii, k);
    shadow.bounds = scaled(shape, k);
    shadow.corner_radii = scaled_radii(shape_radii, k);
    shadow.content_mask = mask;
    shadow.color = s.color.shift_alpha(f);
    shadow.corner_superellipse = corner_superellipse;
    shadow.pad_1 = 0;
    shadow.transformation = transform;
    scene_->insert_primitive(shadow);
  }
}

void PaintContext::paint_glass(const PaintGlass& g) {
  const float k = scale_factor_;
  const ContentMask<ScaledPixels> mask = scene::scale_content_mask(content_mask(), k);
  const style::LiquidGlassStyle l = g.liquid_style.value_or(style::LiquidGlassStyle{});

  scene::Glass glass;
  glass.order = 0;
  glass.glass_type = static_cast<std::uint32_t>(g.glass_type);
  glass.bounds = scaled(g.bounds, k);
  glass.content_mask = mask;
  glass.corner_radii = scaled_radii(g.corner_radii, k);
  glass.clip_bounds[0] = mask.bounds.origin.x.value;
  glass.clip_bounds[1] = mask.bounds.origin.y.value;
  glass.clip_bounds[2] = mask.bounds.size.width.value;
  glass.clip_bounds[3] = mask.bounds.size.height.value;
  glass.tint_color = g.tint;
  glass.blur_radius = k * g.blur_radius * l.blur_multiplier;
  glass.saturation = l.saturation_multiplier * g.saturation;
  glass.brightness = l.bright_multiplier * g.brightness;
  glass.noise_amount = g.noise_amount;
  glass.light_angle = g.light_angle;
  glass.tint_opacity = l.tint_opacity;
  glass.chromatic_aberration = l.chromatic_aberration;
  // The smaller side as IEEE minNum takes it: a NaN side is ignored.
  const float smaller =
      xstd::min_ignoring_nan(g.bounds.size.width.value * k, g.bounds.size.height.value * k);
  // A fifth of the smaller side, capped at 25 device pixels, which is reached at a side of 125. A
  // 100 by 60 panel at scale 2 has a smaller side of 120 and gets 24. The multiplier comes after
  // the cap, so the result may exceed 25.
  glass.thickness_px = xstd::min_ignoring_nan(smaller * 0.2f, 25.0f) * l.thickness_multiplier;
  glass.refractive_index = l.refractive_index;
  glass.light_intensity = l.light_intensity;
  glass.outline_intensity = l.outline_intensity;
  glass.ambient_strength = l.ambient_strength;
  glass.white_overlay = l.white_overlay;
  glass.corner_superellipse = g.corner_superellipse;
  glass.background_zoom = g.background_zoom;
  glass.transformation = transformation();
  scene_->insert_primitive(glass);
}

std::vector<std::size_t> deferred_draw_order(std::span<const std::uint64_t> priorities) {
  std::vector<std::size_t> order(priorities.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The sort runs on indices, lowest priority first, and must be stable so that equal priorities
  // keep their registration order. Priorities {2, 0, 2, 1} give the order {1, 3, 0, 2}.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return priorities[a] < priorities[b];
  });
  return order;
}

}  // namespace davi::window
