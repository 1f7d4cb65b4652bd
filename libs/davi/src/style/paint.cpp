/*
 * Paints a box from its Style and works out the clip for what lies inside it. Style::paint builds
 * the element's transformation, pushes it unless it is the unit matrix, and then lays down glass,
 * background, shadows, border, content and outline in that order. The layers start from one set of
 * clamped radii and one superellipse value, so their corners agree. paint_div_content runs the
 * children under the box's text style and overflow mask. Pushes on the PaintContext are undone in
 * reverse order once the content is painted.
 */
#include "davi/style/paint.h"

#include "xlog/log.h"
#include "xstd/float.h"

namespace davi::style {

namespace {

constexpr xlog::Target kLog("davi::style::style");

using geometry::ScaledPixels;
using scene::ContentMask;
using scene::Fill;
using scene::TransformationMatrix;
using window::PaintContext;
using window::PaintQuad;

// The braces fill the result by position, so the order top, right, bottom, left must stay as it
// is. The corner version below runs clockwise from the top left for the same reason.
Edges<Pixels> to_pixels(const Edges<AbsoluteLength>& e, Pixels rem) {
  return {e.top.to_pixels(rem), e.right.to_pixels(rem), e.bottom.to_pixels(rem),
          e.left.to_pixels(rem)};
}

Corners<Pixels> to_pixels(const Corners<AbsoluteLength>& c, Pixels rem) {
  return {c.top_left.to_pixels(rem), c.top_right.to_pixels(rem), c.bottom_right.to_pixels(rem),
          c.bottom_left.to_pixels(rem)};
}

// Border colour of boxes that have no border: white, fully transparent.
constexpr Hsla kNoBorderColor{0, 0, 1, 0};

void paint_background(const Style& style, Bounds<Pixels> bounds, Corners<Pixels> radii, float e,
                      PaintContext& cx) {
  if (!style.background) return;
  const Background& background = *style.background;
  PaintQuad quad;
  quad.bounds = bounds;
  quad.corner_radii = radii;
  quad.corner_superellipse = e;
  quad.border_style = style.border_style;
  // kind() has to agree with the alternative held in value, because std::get throws
  // std::bad_variant_access on a mismatch.
  switch (background.kind()) {
    case Background::Kind::Solid: {
      const Hsla c = std::get<Hsla>(background.value);
      // A fully transparent solid fill adds no quad at all. The gradients and patterns are painted
      // without such a test.
      if (c.a == 0.0f) return;
      quad.background = Fill::solid(c);
      quad.border_color = c.with_alpha(0);
      break;
    }
    case Background::Kind::LinearGradient:
      quad.background = Fill::linear(std::get<LinearGradient>(background.value));
      quad.border_color = kNoBorderColor;
      break;
    case Background::Kind::RadialGradient:
      quad.background = Fill::radial(std::get<RadialGradient>(background.value));
      quad.border_color = kNoBorderColor;
      break;
    case Background::Kind::SlashPattern: {
      const auto& p = std::get<SlashPattern>(background.value);
      // The helper returns a complete quad that replaces the one begun above, which is why bounds,
      // radii and e are passed again.
      quad = window::slash_quad(bounds, radii, p.color, p.height, {}, kNoBorderColor, e);
      break;
    }
    case Background::Kind::CheckerboardPattern: {
      const auto& p = std::get<CheckerboardPattern>(background.value);
      quad = window::checkerboard_quad(bounds, radii, p.color, p.size, {}, kNoBorderColor, e);
      break;
    }
  }
  cx.paint_quad(quad);
}

// Draws the outline as a quad with a transparent fill and a visible border. For bounds at (10, 10)
// sized 100 by 50, borders of 2 and an outline of 3, the box starts at (5, 5) and measures 110 by
// 60. An offset of 4 then moves it to (1, 1) and 118 by 68.
void paint_outline(const Style& style, Bounds<Pixels> bounds, Corners<Pixels> radii, float e,
                   PaintContext& cx) {
  if (!style.outline_color || style.outline_color->a == 0.0f) return;
  // Zero is zero in either unit, so the stored number can be tested before it is converted to
  // pixels.
  if (!style.outline_width || style.outline_width->value == 0.0f) return;
  const Pixels rem = cx.rem_size();
  const Edges<Pixels> b = to_pixels(style.border_widths, rem);
  const Pixels widest =
      geometry::total_max(geometry::total_max(b.top, b.right), geometry::total_max(b.bottom, b.left));
  kLog.debug("border_widths={}", debug_string(b));
  const Pixels w = style.outline_width->to_pixels(rem);
  const Edges<Pixels> outline_widths = Edges<Pixels>::all(w);
  kLog.debug("outline_widths={}", debug_string(outline_widths));

  // Outside the element by the border widths plus the outline width.
  Bounds<Pixels> box{{bounds.origin.x - b.left - w, bounds.origin.y - b.top - w},
                     {bounds.size.width + b.left + b.right + w * 2.0f,
                      bounds.size.height + b.top + b.bottom + w * 2.0f}};
  // The radii take one amount for all corners, so with uneven borders the widest side decides it.
  Corners<Pixels> outline_radii = radii.grow(w).grow(widest);
  if (style.outline_offset) {
    // The offset is applied on both sides of each axis: the origin moves by o and the size grows
    // by twice that.
    const Pixels o = style.outline_offset->to_pixels(rem);
    box.origin = {box.origin.x - o, box.origin.y - o};
    box.size = {box.size.width + o * 2.0f, box.size.height + o * 2.0f};
    outline_radii = outline_radii.grow(o);
  }
  PaintQuad quad;
  quad.bounds = box;
  quad.corner_radii = outline_radii;
  quad.background = Fill::solid(style.outline_color->with_alpha(0));
  quad.border_color = *style.outline_color;
  quad.border_widths = outline_widths;
  quad.border_style = style.border_style;
  quad.corner_superellipse = e;
  cx.paint_quad(quad);
}

void paint_untransformed(const Style& style, Bounds<Pixels> bounds, PaintContext& cx,
                         const std::function<void(PaintContext&)>& content) {
  // Radii in pixels clamped to the box, and the corner shape every layer below shares.
  const Pixels rem = cx.rem_size();
  // Clamping needs the box size in the same unit, so the radii are converted to pixels first.
  const Corners<Pixels> radii =
      to_pixels(style.corner_radii, rem).clamp_radii(bounds.size.width, bounds.size.height);
  const float e = style.corner_superellipse.value_or(0.0f);

  // Layers from the bottom up. Glass, behind everything.
  if (style.glass_type) {
    window::PaintGlass glass;
    glass.glass_type = *style.glass_type;
    glass.liquid_style = style.glass_liquid_style;
    glass.bounds = bounds;
    glass.corner_radii = radii;
    glass.tint = style.glass_tint.value_or(Hsla{0, 0, 0, 0});
    glass.corner_superellipse = e;
    glass.background_zoom = style.glass_background_zoom.value_or(1.0f);
    cx.paint_glass(glass);
  }

  // The background, then the shadows.
  paint_background(style, bounds, radii, e, cx);
  cx.paint_shadows(bounds, radii, style.box_shadow, e);

  // The border, when it has a visible colour and some width.
  const auto& widths = style.border_widths;
  // One side with a width is enough to paint the border. The test reads the stored numbers, and
  // conversion to pixels waits until the quad is built.
  const bool any_width = widths.top.value != 0.0f || widths.right.value != 0.0f ||
                         widths.bottom.value != 0.0f || widths.left.value != 0.0f;
  if (style.border_color && style.border_color->a != 0.0f && any_width) {
    PaintQuad quad;
    quad.bounds = bounds;
    quad.corner_radii = radii;
    // The fill has zero alpha, so the border quad doesn't cover the background already painted
    // below it.
    quad.background = Fill::solid(style.border_color->with_alpha(0));
    quad.border_color = *style.border_color;
    quad.border_widths = to_pixels(widths, rem);
    quad.border_style = style.border_style;
    quad.corner_superellipse = e;
    cx.paint_quad(quad);
  }

  // The content, then the outline over it.
  if (content) content(cx);
  paint_outline(style, bounds, radii, e, cx);
}

}  // namespace

// Builds the element's matrix in scaled pixels, with k as the scale factor. Rotation and scale
// turn about a pivot, which is the centre of the bounds unless transform_origin moves it. With
// none of rotation, scale and translate set, the result is the unit matrix, and a transform_origin
// alone changes nothing.
TransformationMatrix element_transform(const Style& style, Bounds<Pixels> bounds, float k) {
  if (!style.rotation && !style.scale && !style.translate) return TransformationMatrix::unit();
  const geometry::Point<Pixels> center = bounds.center();
  geometry::Point<Pixels> o = center;
  if (style.transform_origin) {
    const auto& origin = *style.transform_origin;
    // Each axis is decided separately. For bounds starting at x 100 with width 200, a fraction of
    // 0.25 puts the pivot at 150.
    if (origin.x.is_fraction())
      o.x = bounds.origin.x + bounds.size.width * origin.x.fraction;
    if (origin.y.is_fraction())
      o.y = bounds.origin.y + bounds.size.height * origin.y.fraction;
  }
  const geometry::Point<Pixels> t = style.translate.value_or(geometry::Point<Pixels>{});
  // The pivot is added here and taken away again in the last step. With k 2, a translation of 10
  // and a pivot at 150, this step moves by 320 and the last by -300, which leaves the wanted 20
  // when there is no scale or rotation.
  TransformationMatrix m = TransformationMatrix::unit().translate(
      {ScaledPixels(t.x.value * k + o.x.value * k), ScaledPixels(t.y.value * k + o.y.value * k)});
  if (style.scale) m = m.scale(*style.scale);
  // Scale and rotation can't be swapped freely: when the x and y scales differ, the other order
  // gives a different matrix.
  if (style.rotation) m = m.rotate(*style.rotation);
  m = m.translate({ScaledPixels(-o.x.value * k), ScaledPixels(-o.y.value * k)});
  return m;
}

void Style::paint(Bounds<Pixels> bounds, window::PaintContext& cx,
                  const std::function<void(window::PaintContext&)>& content) const {
  const TransformationMatrix m = element_transform(*this, bounds, cx.scale_factor());
  if (m == TransformationMatrix::unit()) {
    paint_untransformed(*this, bounds, cx, content);
    return;
  }
  // Composed with the current transformation, so nested elements build on their ancestors. It
  // stays pushed while the content runs and is popped afterwards.
  cx.push_transformation(cx.transformation().compose(m));
  paint_untransformed(*this, bounds, cx, content);
  cx.pop_transformation();
}

// Returns the clip for the box's content, or nothing when both axes are Visible, in which case the
// caller pushes no mask. The result is this box's own clip; combining it with the surrounding one
// is left to the caller.
std::optional<ContentMask<Pixels>> Style::overflow_mask(Bounds<Pixels> bounds,
                                                        Pixels rem_size) const {
  const bool clip_x = overflow.x != Overflow::Visible;
  const bool clip_y = overflow.y != Overflow::Visible;
  if (!clip_x && !clip_y) return std::nullopt;

  // Border widths shrink the clip only when the border colour is visible, the same colour
  // condition that decides whether the border is painted.
  const bool border_counts = border_color && border_color->a != 0.0f;
  const Edges<Pixels> b = to_pixels(border_widths, rem_size);
  Bounds<Pixels> inner = bounds;
  if (border_counts) {
    inner.origin = {bounds.origin.x + b.left, bounds.origin.y + b.top};
    inner.size = {bounds.size.width - b.left - b.right, bounds.size.height - b.top - b.bottom};
  }

  // An axis that clips takes the inner box, the other axis the whole bounds: overflow-x clips
  // horizontally, overflow-y vertically.
  Bounds<Pixels> rect = inner;
  // With bounds of 100 by 50 at the origin, visible borders of 2 and only x clipping, the
  // rectangle runs from x 2 for 96 but keeps y 0 and height 50.
  if (!clip_y) {
    rect.origin.y = bounds.origin.y;
    rect.size.height = bounds.size.height;
  }
  if (!clip_x) {
    rect.origin.x = bounds.origin.x;
    rect.size.width = bounds.size.width;
  }

  Corners<Pixels> radii = to_pixels(corner_radii, rem_size);
  if (border_counts) {
    // The inner corner loses the wider of its two adjacent borders and stops at zero: a radius of
    // 8 beside widths 2 and 3 becomes 5, and a radius of 2 there becomes 0.
    auto reduce = [](Pixels r, Pixels w1, Pixels w2) {
      return geometry::total_max(Pixels(0), r - geometry::total_max(w1, w2));
    };
    radii = {reduce(radii.top_left, b.left, b.top), reduce(radii.top_right, b.top, b.right),
             reduce(radii.bottom_right, b.right, b.bottom),
             reduce(radii.bottom_left, b.bottom, b.left)};
  }
  // Clamped against the final rectangle, whose size may differ from the bounds after the per-axis
  // choice above.
  radii = radii.clamp_radii(rect.size.width, rect.size.height).non_negative();

  ContentMask<Pixels> mask;
  mask.bounds = rect;
  mask.sdf_bounds = rect;
  mask.corner_radii = radii;
  mask.corner_superellipse = corner_superellipse.value_or(0.0f);
  return mask;
}

// Runs the children with the box's text style and clip in force. Both are removed before it
// returns, so what is painted afterwards, such as the outline, isn't affected by them.
void paint_div_content(const Style& style, Bounds<Pixels> bounds, window::PaintContext& cx,
                       const std::function<void(window::PaintContext&)>& children) {
  const bool pushed_text = style.text.is_some();
  if (pushed_text) cx.push_text_style(style.text);
  const auto mask = style.overflow_mask(bounds, cx.rem_size());
  // Intersecting with the current mask keeps the children inside the clips of outer boxes too.
  if (mask) cx.push_content_mask(mask->intersect(cx.content_mask()));
  if (children) children(cx);
  if (mask) cx.pop_content_mask();
  if (pushed_text) cx.pop_text_style();
}

}  // namespace davi::style
