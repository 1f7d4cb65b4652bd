/*
 * Checks how styles and direct paint calls become scene records: quads, shadows and glass. A test
 * fills in a Style, paints it through the fixture's context and then reads the records, whose
 * sequence and order values show what draws over what. Bounds go in as logical pixels and come out
 * scaled; the fixture starts at scale 1, and tests about scaling raise it before painting. Masks,
 * text styles and transforms are stacks in the context, so they are read inside the content
 * callback and, in some tests, again after it. Others check mask and matrix functions without a
 * scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "davi/style/paint.h"
#include "davi/window/paint_context.h"

namespace davi::window {
namespace {

using geometry::AbsoluteLength;
using geometry::DefiniteLength;
using geometry::Point;
using geometry::px;
using geometry::ScaledPixels;
using style::Background;
using style::BoxShadow;
using style::Style;

// Logical bounds for what goes into a paint call; sb below builds the scaled bounds expected in
// the records. The separate types keep the two from being mixed up.
Bounds<Pixels> b(float x, float y, float w, float h) {
  return Bounds<Pixels>::from_xywh(px(x), px(y), px(w), px(h));
}

Bounds<ScaledPixels> sb(float x, float y, float w, float h) {
  return Bounds<ScaledPixels>::from_xywh(ScaledPixels(x), ScaledPixels(y), ScaledPixels(w),
                                         ScaledPixels(h));
}

// The scene is declared first because the context is built on it and records into it. The 1000 by
// 1000 viewport is also the default content mask, and it is large enough not to cut into the
// shapes painted here.
struct PaintFixture {
  scene::Scene scene;
  PaintContext cx{scene, {px(1000), px(1000)}, 1.0f, px(16)};
};

const Hsla kRed = color::red();

// [Style painting]

TEST(StylePaint, TransparentSolidBackgroundInsertsNothing) {
  PaintFixture f;
  Style s;
  s.background = Background(kRed.with_alpha(0));
  // The empty last argument means there is no content to paint. All paint operations are checked
  // here rather than only the quads, so a record of another kind would be noticed too.
  s.paint(b(0, 0, 10, 10), f.cx, {});
  EXPECT_TRUE(f.scene.paint_operations().empty());
}

// A colour without a width paints nothing. Once one side has a width, the border becomes a quad
// whose fill is the border colour at alpha 0, so the inside keeps the border's hue while staying
// invisible.
TEST(StylePaint, BorderNeedsAWidthAndPaintsATransparentFill) {
  PaintFixture f;
  Style s;
  s.border_color = kRed;
  s.paint(b(0, 0, 10, 10), f.cx, {});
  EXPECT_TRUE(f.scene.quads().empty());

  s.border_widths.left = px(1);
  s.paint(b(0, 0, 10, 10), f.cx, {});
  // The first paint added nothing, so the single quad comes from the second one.
  ASSERT_EQ(f.scene.quads().size(), 1u);
  const scene::Quad& q = f.scene.quads()[0];
  EXPECT_EQ(q.fill, Fill::solid(kRed.with_alpha(0)));
  EXPECT_EQ(q.border_color, kRed);
  EXPECT_EQ(q.border_widths.left.value, 1.0f);
  EXPECT_EQ(q.border_widths.top.value, 0.0f);
}

// Opacity is limited to the range 0 to 1 before it is multiplied in: 2.0 counts as 1 and gives
// 0.8, -1.0 counts as 0 and gives 0, and 0.5 gives 0.4.
TEST(StylePaint, ElementOpacityScalesBackgroundAlpha) {
  struct Case {
    float opacity;
    float alpha;
  };
  for (const Case c : {Case{0.5f, 0.4f}, Case{2.0f, 0.8f}, Case{-1.0f, 0.0f}, Case{1.0f, 0.8f}}) {
    PaintFixture f;
    f.cx.set_element_opacity(c.opacity);
    Style s;
    s.background = Background(kRed.with_alpha(0.8f));
    s.paint(b(0, 0, 10, 10), f.cx, {});
    // A quad is recorded even when opacity brings its alpha to 0. Leaving out a background goes by
    // the style's own alpha, as the transparent background test shows, not by the product with
    // opacity.
    ASSERT_EQ(f.scene.quads().size(), 1u) << c.opacity;
    EXPECT_FLOAT_EQ(f.scene.quads()[0].fill.color.a, c.alpha) << c.opacity;
  }
}

TEST(StylePaint, PatternBackgroundsAreAlwaysSolidBorderedGradientsKeepTheStyle) {
  PaintFixture f;
  Style s;
  s.border_style = style::BorderStyle::Dashed;
  // Both backgrounds are painted with the same dashed style. Only the gradient's record keeps it,
  // as 1, while the pattern's is forced to 0, solid.
  s.background = Background(style::CheckerboardPattern{kRed, 4});
  s.paint(b(0, 0, 10, 10), f.cx, {});
  s.background = Background(style::LinearGradient{});
  s.paint(b(0, 0, 10, 10), f.cx, {});
  ASSERT_EQ(f.scene.quads().size(), 2u);
  EXPECT_EQ(f.scene.quads()[0].border_style, 0u);
  EXPECT_EQ(f.scene.quads()[0].fill, Fill::checkerboard(kRed, 4));
  // The style sets no border, so the quad gets a fully transparent border colour.
  EXPECT_EQ(f.scene.quads()[0].border_color, (Hsla{0, 0, 1, 0}));
  EXPECT_EQ(f.scene.quads()[1].border_style, 1u);
  EXPECT_EQ(f.scene.quads()[1].fill.fill_type, 1u);
}

// The shorter side is 20, so the radius of 30 is cut to 20 / 2 = 10 in every corner.
TEST(StylePaint, CornerRadiiAreClampedToHalfTheShorterSide) {
  PaintFixture f;
  Style s;
  s.corner_radii = geometry::Corners<AbsoluteLength>::all(px(30));
  s.background = Background(kRed);
  s.paint(b(0, 0, 40, 20), f.cx, {});
  EXPECT_EQ(f.scene.quads()[0].corner_radii.top_left.value, 10.0f);
  EXPECT_EQ(f.scene.quads()[0].corner_radii.bottom_left.value, 10.0f);
}

TEST(StylePaint, NegativeCornerRadiiReachTheRecordsAsZero) {
  PaintFixture f;
  Style s;
  // In order: top left, top right, bottom right, bottom left. The third is a negative zero, which
  // compares equal to zero, so its sign bit is checked separately below.
  s.corner_radii = {px(-4), px(3), px(-0.0f), px(2)};
  s.background = Background(kRed);
  s.box_shadow = {BoxShadow{px(1), kRed, false, {}, px(0)}};
  s.paint(b(0, 0, 40, 20), f.cx, {});
  const auto& q = f.scene.quads()[0].corner_radii;
  EXPECT_EQ(q.top_left.value, 0.0f);
  EXPECT_FALSE(std::signbit(q.bottom_right.value));
  EXPECT_EQ(q.top_right.value, 3.0f);
  // A shadow record holds two sets of radii, its own and the element's, and both must be free of
  // negative values.
  EXPECT_EQ(f.scene.shadows()[0].corner_radii.top_left.value, 0.0f);
  EXPECT_EQ(f.scene.shadows()[0].element_corner_radii.top_left.value, 0.0f);
}

// The outline lies outside the bounds by offset + width + border: 0 + 2 + 1 = 3, or 4 + 2 + 1 = 7
// with the offset. Each side moves out, so 100 by 50 grows to 106 by 56 or 114 by 64.
TEST(StylePaint, OutlineSurroundsTheBorderAndDrawsOverTheChildren) {
  struct Case {
    std::optional<AbsoluteLength> offset;
    Bounds<ScaledPixels> expected;
  };
  for (const Case& c : {Case{std::nullopt, sb(-3, -3, 106, 56)},
                        Case{AbsoluteLength(px(4)), sb(-7, -7, 114, 64)}}) {
    PaintFixture f;
    Style s;
    s.border_widths = geometry::Edges<AbsoluteLength>::all(px(1));
    s.outline_color = kRed;
    s.outline_width = AbsoluteLength(px(2));
    s.outline_offset = c.offset;
    s.paint(b(0, 0, 100, 50), f.cx, [](PaintContext& cx) {
      cx.paint_quad(fill_quad(b(10, 10, 5, 5), color::black()));
    });
    // The border has a width but no colour, so it adds no quad. The two records are the content,
    // inserted first, and the outline.
    ASSERT_EQ(f.scene.quads().size(), 2u);
    const scene::Quad& outline = f.scene.quads()[1];
    EXPECT_EQ(outline.bounds, c.expected);
    EXPECT_EQ(outline.border_widths.top.value, 2.0f);
    // A higher order draws later, which puts the outline above the child although it belongs to
    // the parent.
    EXPECT_GT(outline.order, f.scene.quads()[0].order);
  }
}

// The style uses every layer at once, so the sequence of record kinds shows the paint order. Note
// that the shadow comes after the background, and that the border is a quad of its own instead of
// being part of the background's.
TEST(StylePaint, PaintsGlassBackgroundShadowsBorderContentOutlineInThatOrder) {
  PaintFixture f;
  Style s;
  s.glass_type = style::GlassType::Frosted;
  s.background = Background(kRed);
  s.box_shadow = {BoxShadow{px(2), color::black(), false, {}, px(0)}};
  s.border_color = kRed;
  s.border_widths.top = px(1);
  s.outline_color = kRed;
  s.outline_width = AbsoluteLength(px(1));
  s.paint(b(0, 0, 50, 50), f.cx, [](PaintContext& cx) {
    cx.paint_quad(fill_quad(b(1, 1, 5, 5), color::black()));
  });
  // std::get throws if an operation is not a primitive, so the test also fails if painting this
  // style adds another type of operation.
  std::vector<scene::PrimitiveKind> kinds;
  for (const auto& op : f.scene.paint_operations())
    kinds.push_back(std::get<scene::Primitive>(op).kind());
  using K = scene::PrimitiveKind;
  EXPECT_EQ(kinds, (std::vector<K>{K::Glass, K::Quad, K::Shadow, K::Quad, K::Quad, K::Quad}));
}

TEST(DivContent, EmptyTextRefinementPushesNothingAndAMaskIsPoppedAfterwards) {
  PaintFixture f;
  Style s;
  // 99 is a depth the stack won't have here, so a callback that never ran can't be mistaken for an
  // empty stack.
  std::size_t seen_stack = 99;
  style::paint_div_content(s, b(0, 0, 10, 10), f.cx, [&](PaintContext& cx) {
    seen_stack = cx.text_style_stack().size();
  });
  EXPECT_EQ(seen_stack, 0u);

  // One text property is enough for the style to push an entry, and hiding both axes makes it push
  // a mask as well. Both must be in place while the content paints.
  s.text.color = kRed;
  s.overflow = {style::Overflow::Hidden, style::Overflow::Hidden};
  ContentMask<Pixels> seen_mask;
  style::paint_div_content(s, b(10, 10, 20, 20), f.cx, [&](PaintContext& cx) {
    seen_stack = cx.text_style_stack().size();
    // Copied out, because the mask is popped before paint_div_content returns.
    seen_mask = cx.content_mask();
    EXPECT_EQ(cx.text_style().color, kRed);
  });
  EXPECT_EQ(seen_stack, 1u);
  EXPECT_EQ(seen_mask.bounds, b(10, 10, 20, 20));
  // Both stacks are back to where they were, so a sibling painted next sees neither the text
  // colour nor the clip.
  EXPECT_TRUE(f.cx.text_style_stack().empty());
  EXPECT_EQ(f.cx.content_mask().bounds, b(0, 0, 1000, 1000));
}

// [Content masks]

ContentMask<Pixels> rounded(Bounds<Pixels> bounds, float r) {
  ContentMask<Pixels> m;
  m.bounds = bounds;
  // A mask has two rectangles: bounds is the straight clip, and sdf_bounds with the radii
  // describes the rounded shape. They start out equal and may part when masks are intersected.
  m.sdf_bounds = bounds;
  m.corner_radii = geometry::Corners<Pixels>::all(px(r));
  return m;
}

TEST(ContentMask, DefaultIsTheViewportAndFollowsResizes) {
  PaintFixture f;
  EXPECT_EQ(f.cx.content_mask(), rounded(b(0, 0, 1000, 1000), 0));
  // Nothing was pushed, so the mask is derived from the current viewport size rather than from the
  // one given at construction.
  f.cx.set_viewport_size({px(300), px(200)});
  EXPECT_EQ(f.cx.content_mask().bounds, b(0, 0, 300, 200));
}

// The straight clips always intersect, but a mask can hold just one rounded shape. When only one
// side is rounded, that shape is kept whole, so its corners stay where they were instead of moving
// to the smaller rectangle.
TEST(ContentMask, IntersectionKeepsTheRoundedClip) {
  const ContentMask<Pixels> r = rounded(b(0, 0, 100, 100), 8);
  const ContentMask<Pixels> plain = rounded(b(50, 50, 100, 100), 0);
  // Tried both ways round, since the rounded mask must be kept whether it is the receiver or the
  // argument.
  for (const auto& m : {r.intersect(plain), plain.intersect(r)}) {
    EXPECT_EQ(m.bounds, b(50, 50, 50, 50));
    EXPECT_EQ(m.sdf_bounds, b(0, 0, 100, 100));
    EXPECT_EQ(m.corner_radii.top_left, px(8));
  }
  // With no rounding on either side, the shape shrinks with the clip: 50 to 60 on both axes, so 10
  // by 10.
  EXPECT_EQ(plain.intersect(rounded(b(0, 0, 60, 60), 0)).sdf_bounds, b(50, 50, 10, 10));

  const ContentMask<Pixels> other = rounded(b(10, 10, 100, 100), 8);
  EXPECT_EQ(r.intersect(other).sdf_bounds, r.sdf_bounds);  // equal radii: the first wins
  EXPECT_EQ(other.intersect(r).sdf_bounds, other.sdf_bounds);
  // The larger radius wins, 9 over 8, even though it belongs to the argument. The receiver is
  // preferred only in a tie.
  const ContentMask<Pixels> rounder = rounded(b(10, 10, 100, 100), 9);
  EXPECT_EQ(r.intersect(rounder).sdf_bounds, rounder.sdf_bounds);
}

// Lengths are multiplied by the scale, while the superellipse value describes the form of the
// corner and has no unit, so it must pass through unchanged.
TEST(ContentMask, ScalingDoublesGeometryButNotTheSuperellipse) {
  ContentMask<Pixels> m = rounded(b(1, 2, 3, 4), 5);
  m.corner_superellipse = 1.5f;
  const ContentMask<ScaledPixels> s = scene::scale_content_mask(m, 2);
  EXPECT_EQ(s.bounds, sb(2, 4, 6, 8));
  EXPECT_EQ(s.sdf_bounds, sb(2, 4, 6, 8));
  EXPECT_EQ(s.corner_radii.bottom_left.value, 10.0f);
  EXPECT_EQ(s.corner_superellipse, 1.5f);
}

// A visible border is kept out of the clipped area: 10 + 2 = 12 for the origin, 100 - 4 = 96 and
// 50 - 4 = 46 for the size. With border alpha 0 the widths are ignored and the full bounds are
// used.
TEST(OverflowMask, FollowsTheVisibleBorderAndClipsOnlyTheAxesThatOverflow) {
  struct Case {
    style::Overflow x, y;
    float border_alpha;
    std::optional<Bounds<Pixels>> expected;
  };
  using style::Overflow;
  const Case cases[] = {
      {Overflow::Visible, Overflow::Visible, 1, std::nullopt},
      {Overflow::Hidden, Overflow::Hidden, 1, b(12, 12, 96, 46)},
      {Overflow::Hidden, Overflow::Hidden, 0, b(10, 10, 100, 50)},
      // An x-only overflow clips horizontally, a y-only one vertically.
      {Overflow::Hidden, Overflow::Visible, 1, b(12, 10, 96, 50)},
      {Overflow::Visible, Overflow::Scroll, 1, b(10, 12, 100, 46)},
  };
  for (const Case& c : cases) {
    Style s;
    s.overflow = {c.x, c.y};
    s.border_color = kRed.with_alpha(c.border_alpha);
    s.border_widths = geometry::Edges<AbsoluteLength>::all(px(2));
    const auto mask = s.overflow_mask(b(10, 10, 100, 50), px(16));
    // Ends the test if only one of the two has a value, so the dereferences below are reached only
    // when both do.
    ASSERT_EQ(mask.has_value(), c.expected.has_value());
    if (!mask) continue;
    EXPECT_EQ(mask->bounds, *c.expected);
    EXPECT_EQ(mask->sdf_bounds, *c.expected);
  }
}

// Each corner loses the wider of the two borders that meet there. Widths are top 1, right 3,
// bottom 5, left 2, so the top left is 4 - 2 = 2 and the top right 4 - 3 = 1. The bottom right
// would be 4 - 5 = -1 and becomes 0, as does the bottom left, which starts out negative.
TEST(OverflowMask, RadiiShrinkByTheWiderMeetingBorder) {
  Style s;
  s.overflow = {style::Overflow::Clip, style::Overflow::Clip};
  s.border_color = kRed;
  s.border_widths = {px(1), px(3), px(5), px(2)};
  s.corner_radii = {px(4), px(4), px(4), px(-1)};
  s.corner_superellipse = 2;
  const auto mask = s.overflow_mask(b(0, 0, 100, 100), px(16));
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->corner_radii, (geometry::Corners<Pixels>{px(2), px(1), px(0), px(0)}));
  EXPECT_EQ(mask->corner_superellipse, 2.0f);
}

// [Transforms]

TEST(ElementTransform, IdentityTransformsPushNothing) {
  // A rotation of 0 and a scale of 1 by 1 are set values, unlike unset ones, yet they must not
  // cost a stack entry either.
  struct Case {
    std::optional<geometry::Radians> rotation;
    std::optional<Size<float>> scale;
  };
  for (const Case& c : {Case{geometry::Radians{0}, std::nullopt},
                        Case{std::nullopt, Size<float>{1, 1}}}) {
    PaintFixture f;
    Style s;
    s.rotation = c.rotation;
    s.scale = c.scale;
    std::size_t depth = 99;
    s.paint(b(0, 0, 100, 50), f.cx, [&](PaintContext& cx) { depth = cx.transform_depth(); });
    EXPECT_EQ(depth, 0u);
  }
}

// The style's 4 logical pixels become 8 at scale 2. The parent's matrix is already in scaled
// units, so its 5 is not multiplied, and the content sees the two combined as (8, 5).
TEST(ElementTransform, TranslateIsScaledAndComposedWithTheParent) {
  PaintFixture f;
  f.cx.set_scale_factor(2);
  TransformationMatrix parent;
  parent.translation[1] = 5;
  f.cx.push_transformation(parent);
  Style s;
  s.translate = Point<Pixels>{px(4), px(0)};
  TransformationMatrix seen;
  s.paint(b(0, 0, 100, 50), f.cx, [&](PaintContext& cx) { seen = cx.transformation(); });
  TransformationMatrix expected;
  expected.translation[0] = 8;
  expected.translation[1] = 5;
  EXPECT_EQ(seen, expected);
  // Only the parent's entry is left, so painting popped what it pushed.
  EXPECT_EQ(f.cx.transform_depth(), 1u);
}

// The origin can be given in two ways: a fraction is measured over the bounds, so 0.5 is the
// middle, while an absolute length is a distance from the centre, so 0 is the centre too. All
// three styles must give the same matrix.
TEST(ElementTransform, FractionOriginAtTheMiddleEqualsTheDefaultAndAbsoluteMeansCentre) {
  Style centred;
  centred.rotation = geometry::Radians{std::numbers::pi_v<float> / 2};
  const auto expected = style::element_transform(centred, b(10, 10, 100, 50), 1);
  Style fraction = centred;
  fraction.transform_origin =
      Point<DefiniteLength>{geometry::relative(0.5f), geometry::relative(0.5f)};
  Style absolute = centred;
  absolute.transform_origin = Point<DefiniteLength>{px(0), px(0)};
  EXPECT_EQ(style::element_transform(fraction, b(10, 10, 100, 50), 1), expected);
  EXPECT_EQ(style::element_transform(absolute, b(10, 10, 100, 50), 1), expected);
  // A quarter turn about the centre (60, 35) maps the centre to itself.
  const float x = 60, y = 35;
  // The first matrix row gives the new x and the second the new y. A tolerance is needed because
  // the float value of pi / 2 is not exact and leaves small remainders in the matrix.
  EXPECT_NEAR(expected.rotation_scale[0][0] * x + expected.rotation_scale[0][1] * y +
                  expected.translation[0], 60, 1e-4);
  EXPECT_NEAR(expected.rotation_scale[1][0] * x + expected.rotation_scale[1][1] * y +
                  expected.translation[1], 35, 1e-4);
}

// Moving by 10 and then scaling by 2 gives a translation of 20. The opposite order would leave it
// at 10, so this number tells the two apart.
TEST(TransformationMatrix, ComposeAppliesTheArgumentFirst) {
  const TransformationMatrix scale2 = TransformationMatrix::unit().scale({2, 2});
  const TransformationMatrix move = TransformationMatrix::unit().translate(
      {ScaledPixels(10), ScaledPixels(0)});
  const TransformationMatrix m = scale2.compose(move);  // move, then scale
  EXPECT_EQ(m.translation[0], 20.0f);
  EXPECT_EQ(m.rotation_scale[0][0], 2.0f);
  TransformationMatrix with_zero = TransformationMatrix::unit();
  // Equality goes by the value of the floats and not by their bytes: negative zero equals zero,
  // and a matrix holding NaN is not equal even to itself.
  with_zero.translation[0] = -0.0f;
  EXPECT_EQ(with_zero, TransformationMatrix::unit());
  TransformationMatrix with_nan = TransformationMatrix::unit();
  with_nan.translation[0] = std::nanf("");
  EXPECT_FALSE(with_nan == with_nan);
}

// [Shadows and glass]

TEST(PaintShadows, TheFirstShadowIsInsertedLastAndDrawsOnTop) {
  PaintFixture f;
  const BoxShadow a{px(1), kRed, false, {}, px(0)};
  const BoxShadow b2{px(2), color::black(), false, {}, px(0)};
  const BoxShadow list[] = {a, b2};
  // Shadows are inserted from the end of the list to its start. The first listed is therefore
  // recorded last, gets the higher order and covers the others.
  f.cx.paint_shadows(b(0, 0, 10, 10), {}, list, 0);
  ASSERT_EQ(f.scene.shadows().size(), 2u);
  EXPECT_EQ(f.scene.shadows()[0].color, color::black());
  EXPECT_EQ(f.scene.shadows()[1].color, kRed);
  EXPECT_GT(f.scene.shadows()[1].order, f.scene.shadows()[0].order);
}

// An outer shadow grows by the spread on each side: x is 10 + 2 - 4 = 8, the width 100 + 8 = 108
// and the radius 6 + 4 = 10. An inset one shrinks: x is 10 + 2 + 4 = 16, the width 100 - 8 = 92
// and the radius 6 - 4 = 2. With spread 10 the radius would be -4 and is held at 0.
TEST(PaintShadows, SpreadGrowsOrShrinksTheShape) {
  struct Case {
    bool inset;
    float spread;
    float radius;
    Bounds<ScaledPixels> shape;
    float shape_radius;
    std::uint32_t inset_flag;
  };
  const Case cases[] = {
      {false, 4, 6, sb(8, 9, 108, 58), 10, 0},
      {true, 4, 6, sb(16, 17, 92, 42), 2, 1},
      {true, 10, 6, sb(22, 23, 80, 30), 0, 1},  // never negative radii
      {true, 0, 6, sb(12, 13, 100, 50), 6, 1},  // zero spread keeps the flag and radii
      {false, 0, 6, sb(12, 13, 100, 50), 6, 0},
  };
  for (const Case& c : cases) {
    PaintFixture f;
    const BoxShadow s{px(3), kRed, c.inset, {px(2), px(3)}, px(c.spread)};
    f.cx.paint_shadows(b(10, 10, 100, 50), geometry::Corners<Pixels>::all(px(c.radius)),
                       std::span(&s, 1), 0.5f);
    ASSERT_EQ(f.scene.shadows().size(), 1u);
    const scene::Shadow& r = f.scene.shadows()[0];
    EXPECT_EQ(r.bounds, c.shape);
    EXPECT_EQ(r.corner_radii.top_left.value, c.shape_radius);
    EXPECT_EQ(r.inset, c.inset_flag);
    // The element's own bounds are recorded without offset or spread, so they are the same in
    // every case.
    EXPECT_EQ(r.element_bounds, sb(10, 10, 100, 50));
    EXPECT_EQ(r.blur_radius, 3.0f);
    EXPECT_EQ(r.corner_superellipse, 0.5f);
  }
}

// Opacity is multiplied into the shadow's colour, and the record is still added with alpha 0.
// Glass doesn't take part in element opacity, so its tint arrives unchanged.
TEST(PaintShadows, ElementOpacityZeroHidesShadowsButNotGlass) {
  PaintFixture f;
  f.cx.set_element_opacity(0);
  const BoxShadow s{px(3), kRed, false, {}, px(0)};
  f.cx.paint_shadows(b(0, 0, 10, 10), {}, std::span(&s, 1), 0);
  PaintGlass g;
  g.bounds = b(0, 0, 10, 10);
  g.tint = kRed;
  f.cx.paint_glass(g);
  EXPECT_EQ(f.scene.shadows()[0].color.a, 0.0f);
  EXPECT_EQ(f.scene.glasses()[0].tint_color, kRed);
}

// The smaller side is 40 × 2 = 80, and 80 / 5 = 16. For 400 it would be 800 / 5 = 160, held at 25.
// The multiplier comes after that limit, so 2 gives 50.
TEST(PaintGlass, ThicknessIsAFifthOfTheSmallerScaledSideUpToTwentyFive) {
  struct Case {
    float w, h, multiplier, expected;
  };
  for (const Case c : {Case{300, 40, 1, 16}, Case{400, 400, 1, 25}, Case{400, 400, 2, 50}}) {
    PaintFixture f;
    f.cx.set_scale_factor(2);
    PaintGlass g;
    g.bounds = b(0, 0, c.w, c.h);
    style::LiquidGlassStyle l;
    l.thickness_multiplier = c.multiplier;
    g.liquid_style = l;
    f.cx.paint_glass(g);
    EXPECT_EQ(f.scene.glasses()[0].thickness_px, c.expected);
  }
}

// Two scenes are painted at the same scale, one with the liquid style unset and one with a
// default-constructed style. Their records have to match in every field.
TEST(PaintGlass, StyleWithoutLiquidSettingsPaintsAsTheDefaultLiquidStyleWithZeroTint) {
  Style s;
  s.glass_type = style::GlassType::Liquid;
  Style given = s;
  given.glass_liquid_style = style::LiquidGlassStyle{};
  PaintFixture plain, explicit_default;
  plain.cx.set_scale_factor(2);
  explicit_default.cx.set_scale_factor(2);
  s.paint(b(0, 0, 100, 100), plain.cx, {});
  given.paint(b(0, 0, 100, 100), explicit_default.cx, {});
  ASSERT_EQ(plain.scene.glasses().size(), 1u);
  ASSERT_EQ(explicit_default.scene.glasses().size(), 1u);
  const scene::Glass& g = plain.scene.glasses()[0];
  // The style has no background to take a tint from, so all four components are zero.
  EXPECT_EQ(g.tint_color, (Hsla{0, 0, 0, 0}));
  EXPECT_EQ(g.clip_bounds[2], 2000.0f);  // the viewport, scaled
  // The record is a GPU layout without padding: equal bytes are equal fields.
  EXPECT_EQ(std::memcmp(&g, &explicit_default.scene.glasses()[0], sizeof g), 0);
}

TEST(PaintGlass, AGivenLiquidStyleIsUsedWholeIncludingZeros) {
  // Distinct values show which field went where; a zero shows it is not replaced by a default.
  const style::LiquidGlassStyle l{2, 3, 4, 0, 6, 7, 8, 9, 10, 11, 12};
  PaintFixture f;
  f.cx.set_scale_factor(2);
  PaintGlass g;
  g.bounds = b(0, 0, 100, 100);
  g.liquid_style = l;
  f.cx.paint_glass(g);
  const scene::Glass& r = f.scene.glasses()[0];
  // The first member is a multiplier: 2 on the base of 5, then × 2 for the scale, makes 20.
  EXPECT_EQ(r.blur_radius, 2 * 5.0f * 2);
  EXPECT_EQ(r.saturation, 3.0f);
  EXPECT_EQ(r.brightness, 4.0f);
  // The zero is taken as given. Treating it as unset would put some other opacity here.
  EXPECT_EQ(r.tint_opacity, 0.0f);
  // 200 / 5 = 40 is held at 25 and then multiplied by 6, giving 150.
  EXPECT_EQ(r.thickness_px, 25.0f * 6);
  EXPECT_EQ(r.refractive_index, 7.0f);
  EXPECT_EQ(r.light_intensity, 8.0f);
  EXPECT_EQ(r.outline_intensity, 9.0f);
  EXPECT_EQ(r.ambient_strength, 10.0f);
  EXPECT_EQ(r.white_overlay, 11.0f);
  EXPECT_EQ(r.chromatic_aberration, 12.0f);
}

}  // namespace
}  // namespace davi::window
