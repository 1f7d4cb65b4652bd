/*
 * Pins down the arithmetic and the printed forms of the geometry value types, and the blending of
 * lengths and colours. Most tests are tables of inputs and exact results that share no state.
 * Special attention goes to the edges of floating point: signed zeros, which compare equal and so
 * need a look at the sign bit, and NaN, whose place depends on the ordering used.
 */
#include "davi/color.h"
#include "davi/geometry.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace davi::geometry {
namespace {

// Has a clear sign bit, which matters here: in a total order a positive NaN sorts above every
// number, a negative one below.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Bounds<Pixels> b(float x, float y, float w, float h) {
  return Bounds<Pixels>::from_xywh(px(x), px(y), px(w), px(h));
}

TEST(Bounds, DisjointIntersectionHasZeroWidthAtTheLargerOriginAndItsOwnHeight) {
  // The larger origin is (20, 5) and the smaller far corner is (10, 10). The width 10 - 20 is
  // clamped to 0, while the height 10 - 5 = 5 stays.
  const Bounds<Pixels> r = b(0, 0, 10, 10).intersect(b(20, 5, 10, 10));
  EXPECT_EQ(r, b(20, 5, 0, 5));
}

TEST(Bounds, IntersectionOfMinusZeroAndPlusZeroOriginsIsPlusZero) {
  // Minus zero equals plus zero, so comparing the bounds would not tell them apart. Both operand
  // orders are tried because a plain maximum of two equal values may just return one fixed
  // argument.
  const Bounds<Pixels> r = b(-0.0f, -0.0f, 10, 10).intersect(b(0.0f, 0.0f, 10, 10));
  EXPECT_FALSE(std::signbit(r.origin.x.value));
  EXPECT_FALSE(std::signbit(r.origin.y.value));
  const Bounds<Pixels> s = b(0.0f, 0.0f, 10, 10).intersect(b(-0.0f, -0.0f, 10, 10));
  EXPECT_FALSE(std::signbit(s.origin.x.value));
}

TEST(Bounds, UnionWithItselfIsItselfAndAZeroBoundsAtTheOriginStretchesIt) {
  EXPECT_EQ(b(3, 4, 5, 6).union_(b(3, 4, 5, 6)), b(3, 4, 5, 6));
  // A bounds of zero size is not skipped as empty: its origin counts as a point, so the union runs
  // from (0, 0) to (10 + 5, 20 + 5).
  EXPECT_EQ(b(0, 0, 0, 0).union_(b(10, 20, 5, 5)), b(0, 0, 15, 25));
}

TEST(Bounds, CornersFollowTheCornerOrder) {
  // The far edges are at x = 1 + 10 = 11 and y = 2 + 20 = 22.
  const Bounds<Pixels> r = b(1, 2, 10, 20);
  EXPECT_EQ(r.corner(Corner::TopLeft), (Point<Pixels>{px(1), px(2)}));
  EXPECT_EQ(r.corner(Corner::TopRight), (Point<Pixels>{px(11), px(2)}));
  EXPECT_EQ(r.corner(Corner::BottomLeft), (Point<Pixels>{px(1), px(22)}));
  EXPECT_EQ(r.corner(Corner::BottomRight), (Point<Pixels>{px(11), px(22)}));
}

TEST(Corners, MaxUsesTotalOrder) {
  EXPECT_EQ((Corners<float>{1, 4, 4, 2}).max(), 4.0f);
  // NaN is tried in a later position and in the first, because a maximum built on the ordinary
  // comparison gives results that depend on where it stands.
  EXPECT_TRUE(std::isnan((Corners<float>{1, kNaN, 4, 2}).max()));
  EXPECT_TRUE(std::isnan((Corners<float>{kNaN, 1, 4, 2}).max()));
}

TEST(Size, IsEmptyCountsMinusZeroAsZero) {
  EXPECT_TRUE((Size<float>{-0.0f, 5}).is_empty());
  // One side at or below zero is enough, whatever the other is.
  EXPECT_TRUE((Size<float>{5, -1}).is_empty());
  EXPECT_FALSE((Size<float>{kNaN, 1}).is_empty());  // a positive NaN is above zero
  EXPECT_FALSE((Size<float>{1, 1}).is_empty());
}

TEST(Length, ConvertsToLayoutLengthsInScaledPixels) {
  // A fraction becomes a percentage and ignores both the rem size and the scale, so 0.5 is the
  // same at 1.5 and at 3.
  EXPECT_EQ(relative(0.5f).to_layout(16, 1.5f), (LayoutLength{LayoutLength::Kind::Percent, 0.5f}));
  EXPECT_EQ(relative(0.5f).to_layout(16, 3.0f), (LayoutLength{LayoutLength::Kind::Percent, 0.5f}));
  // Rems take both factors: 2 * 16 * 1.5 = 48. Pixels take only the scale: 10 * 2 = 20.
  EXPECT_EQ(DefiniteLength(rems(2)).to_layout(16, 1.5f),
            (LayoutLength{LayoutLength::Kind::Length, 48}));
  EXPECT_EQ(Length(px(10)).to_layout(16, 2), (LayoutLength{LayoutLength::Kind::Length, 20}));
  EXPECT_EQ(Length::auto_().to_layout(16, 2).kind, LayoutLength::Kind::Auto);
}

struct TextCase {
  std::string text;
  std::string expected;
};

TEST(TextForm, UnitsAndLengthsPrintTheirDiagnosticForms) {
  // Percentages are cut, not rounded: 0.257 prints as 25%. Bare pixels print with a space before
  // the unit, but without one inside an AbsoluteLength. Whole floats keep ".0" in points and
  // sizes, yet drop it before a unit.
  const TextCase cases[] = {
      {debug_string(relative(0.257f)), "25%"},
      {debug_string(relative(1.0f)), "100%"},
      {debug_string(px(12)), "12 px"},
      {debug_string(AbsoluteLength(px(12.5f))), "12.5px"},
      {debug_string(AbsoluteLength(rems(1))), "1rem"},
      {debug_string(Length::auto_()), "auto"},
      {debug_string(DevicePixels{4}), "4 px (device)"},
      {debug_string(Radians{1}), "Radians(1.0)"},
      {debug_string(Point<float>{1, 2.5f}), "Point { x: 1.0, y: 2.5 }"},
      {debug_string(Size<float>{100, 50}), "Size { 100.0 × 50.0 }"},
      {debug_f32(1e-5f), "1e-5"},
      {debug_f32(1.618034f), "1.618034"},
      {display_f32(25.888544f), "25.888544"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.text, c.expected);
}

// One blend of two optional lengths; `t` is the progress from start to end and may exceed 1.
struct LerpCase {
  std::optional<AbsoluteLength> start;
  std::optional<AbsoluteLength> end;
  float t;
  std::optional<AbsoluteLength> expected;
};

TEST(OptionalLengthLerp, TakesTheEndUnitAtSixteenPixelsPerRem) {
  // One rem counts as 16 pixels, so 16 px to 2 rem is 1 to 2 rem, halfway 1.5 rem. The unit of the
  // end is used even at progress 0, where 1 rem comes out as 16 px. At 1.5, 10 to 20 px gives 10 +
  // 1.5 * 10 = 25.
  const LerpCase cases[] = {
      {px(16), rems(2), 0.5f, rems(1.5f)},
      {rems(1), px(32), 0.5f, px(24)},
      {rems(1), px(10), 0.0f, px(16)},
      {px(10), px(20), 1.5f, px(25)},  // progress not clamped
      {std::nullopt, px(8), 0.5f, std::nullopt},
      {px(4), std::nullopt, 0.5f, px(4)},
      {rems(3), std::nullopt, 0.5f, rems(3)},
  };
  for (const LerpCase& c : cases) {
    EXPECT_EQ(optional_length_lerp(c.start, c.end, c.t), c.expected)
        << debug_string(c.start) << " -> " << debug_string(c.end) << " at " << c.t;
  }
}

TEST(LengthLerp, BlendsAbsoluteLengthsAndKeepsTheStartForFractionsAutoAndUnsetEnds) {
  struct Case {
    const char* name;
    std::optional<Length> start;
    std::optional<Length> end;
    std::optional<Length> expected;
  };
  // In the first case 10 px is 0.625 rem, and (0.625 + 2) / 2 = 1.3125. Where either side is a
  // fraction or auto there is no common unit, so the start is returned as it is, even halfway.
  const Case cases[] = {
      {"pixels to rems", Length(px(10)), Length(rems(2)), Length(rems(1.3125f))},
      {"rems to pixels", Length(rems(1)), Length(px(32)), Length(px(24))},
      {"pixels to pixels", Length(px(0)), Length(px(9)), Length(px(4.5f))},
      {"to a fraction", Length(px(10)), Length(relative(0.5f)), Length(px(10))},
      {"from a fraction", Length(relative(0.5f)), Length(px(10)), Length(relative(0.5f))},
      {"to auto", Length(px(10)), Length::auto_(), Length(px(10))},
      {"from auto", Length::auto_(), Length(px(10)), Length::auto_()},
      {"unset end", Length(rems(3)), std::nullopt, Length(rems(3))},
      {"unset start", std::nullopt, Length(px(3)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Length::lerp(c.start, c.end, 0.5f), c.expected);
  }
  // Edge by edge.
  const Edges<Length> from{Length(px(0)), Length(rems(1)), Length::auto_(), Length(relative(1))};
  const Edges<Length> to{Length(px(8)), Length(px(0)), Length(px(8)), Length(px(8))};
  // At a quarter of the way the first edge is 0 + 8 / 4 = 2 px. The second starts at 1 rem = 16 px
  // and loses a quarter, leaving 12 px. The auto and relative edges keep their start.
  EXPECT_EQ(Edges<Length>::lerp(from, to, 0.25f),
            (Edges<Length>{Length(px(2)), Length(px(12)), Length::auto_(), Length(relative(1))}));
}

TEST(OptionalColorLerp, MixesInRgbAndKeepsTheStartWithoutAnEnd) {
  const color::Hsla red = color::hsla(0, 1, 0.5f, 1);
  const color::Hsla blue = color::hsla(2.0f / 3, 1, 0.5f, 0);
  // Red (1, 0, 0) and blue (0, 0, 1) meet at (0.5, 0, 0.5), which is hue 5/6 with lightness 0.25.
  // Averaging the hues instead would give 1/3, a green. Alpha is halfway between 1 and 0.
  EXPECT_EQ(color::optional_color_lerp(red, blue, 0.5f), color::hsla(5.0f / 6, 1, 0.25f, 0.5f));
  EXPECT_EQ(color::optional_color_lerp(red, blue, 0.0f), red);
  EXPECT_EQ(color::optional_color_lerp(red, std::nullopt, 0.5f), red);
  // Without a start there is nothing to blend from, so the result is unset even though an end is
  // given.
  EXPECT_EQ(color::optional_color_lerp(std::nullopt, blue, 0.5f), std::nullopt);
}

TEST(Corners, ClampRadiiToHalfTheSmallerSideAndGrowClampsAtZero) {
  // Half the smaller side is 20 / 2 = 10, which caps both radii of 30. The clamp works only from
  // above, so -4 passes through.
  EXPECT_EQ((Corners<float>{30, 30, 5, -4}).clamp_radii(40, 20), (Corners<float>{10, 10, 5, -4}));
  // Adding -5 gives -2, 3, 0 and -5; the negative ones become 0.
  EXPECT_EQ((Corners<float>{3, 8, 5, 0}).grow(-5), (Corners<float>{0, 3, 0, 0}));
  const Corners<float> grown = (Corners<float>{5, 0, 0, 0}).grow(-5);
  EXPECT_FALSE(std::signbit(grown.top_left));  // 5 - 5 is +0 already, never -0
  // Minus zero plus zero is plus zero, so growing by nothing must also clear the sign.
  EXPECT_FALSE(std::signbit((Corners<float>{-0.0f, 0, 0, 0}).grow(0).top_left));
}

}  // namespace
}  // namespace davi::geometry
