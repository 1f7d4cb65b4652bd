/*
 * Calls the shading functions one at a time with small hand-made shapes, colours and gradients and
 * checks the numbers they return. No scene, window or atlas takes part, so a failure points at the
 * arithmetic itself. The tests share no state beyond the `rect` helper and can run in any order.
 * Results that must not drift, such as alpha or the coverage of an empty glyph pixel, are compared
 * exactly; the others are given a tolerance for float rounding.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "davi-linux/render/shading.h"

namespace shading_test {
namespace {

using davi::geometry::Bounds;
using davi::geometry::Corners;
using davi::geometry::ScaledPixels;
using davi_linux::render::Rgba;
using davi_linux::render::Vec2;

Bounds<ScaledPixels> rect(float x, float y, float w, float h) {
  return Bounds<ScaledPixels>::from_xywh(ScaledPixels(x), ScaledPixels(y), ScaledPixels(w),
                                         ScaledPixels(h));
}

TEST(Shading, HslaConvertsToRgbAcrossTheHueCircle) {
  struct Case {
    davi::color::Hsla hsla;
    Rgba rgba;
  };
  const Case cases[] = {
      {{0.0f, 1.0f, 0.5f, 1.0f}, {1, 0, 0, 1}},
      {{1.0f / 3.0f, 1.0f, 0.5f, 0.5f}, {0, 1, 0, 0.5f}},
      {{2.0f / 3.0f, 1.0f, 0.5f, 1.0f}, {0, 0, 1, 1}},
      {{0.5f, 1.0f, 0.5f, 1.0f}, {0, 1, 1, 1}},
      {{0.25f, 0.0f, 0.3f, 1.0f}, {0.3f, 0.3f, 0.3f, 1}},
      {{1.0f, 1.0f, 0.5f, 1.0f}, {1, 0, 0, 1}},  // a full turn is red again
  };
  for (const Case& c : cases) {
    // Hues such as 1/3 have no exact float, so the colour channels get a tolerance, while alpha
    // must pass through unchanged. The hue is printed to tell which row failed.
    const Rgba got = davi_linux::render::hsla_to_rgba(c.hsla);
    EXPECT_NEAR(got.r, c.rgba.r, 1e-5) << c.hsla.h;
    EXPECT_NEAR(got.g, c.rgba.g, 1e-5) << c.hsla.h;
    EXPECT_NEAR(got.b, c.rgba.b, 1e-5) << c.hsla.h;
    EXPECT_EQ(got.a, c.rgba.a);
  }
}

TEST(Shading, CornerDistanceIsSignedAndFollowsTheRoundedCorner) {
  const auto bounds = rect(0, 0, 100, 50);
  const auto radii = Corners<ScaledPixels>::all(ScaledPixels(10));
  using davi_linux::render::corner_distance;
  // Inside is negative: the centre lies 25 from the top and bottom edges, nearer than the 50 to
  // the sides, hence -25.
  EXPECT_NEAR(corner_distance({50, 25}, bounds, radii, 0), -25, 1e-4);  // centre
  EXPECT_NEAR(corner_distance({50, -3}, bounds, radii, 0), 3, 1e-4);    // above an edge
  // Diagonally off the top-left corner: distance to the arc, not to the rectangle's corner.
  const float d = corner_distance({0, 0}, bounds, radii, 0);
  // The arc's centre is (10, 10), so the point (0, 0) is sqrt(200) = 14.14 away from it and 4.14
  // outside the arc.
  EXPECT_NEAR(d, std::sqrt(200.0f) - 10.0f, 1e-4);
  // A superellipse corner bulges further out than the circular one.
  EXPECT_LT(corner_distance({2, 2}, bounds, radii, 1.0f), corner_distance({2, 2}, bounds, radii, 0));
}

TEST(Shading, AContentMaskWithoutPositiveRadiiNeverFadesAPixel) {
  davi::scene::ContentMask<ScaledPixels> mask;
  mask.bounds = mask.sdf_bounds = rect(0, 0, 10, 10);
  mask.corner_radii = Corners<ScaledPixels>::all(ScaledPixels(-4));
  // The point (-50, 3) lies outside the bounds and still gets full coverage: without a positive
  // radius this function does not clip to the rectangle either.
  for (const Vec2 p : {Vec2{0, 0}, Vec2{-50, 3}, Vec2{5, 5}}) {
    EXPECT_EQ(davi_linux::render::content_mask_coverage(p, mask), 1.0f);
  }
  // One positive radius is enough to switch the fading on, even with the other three still at -4.
  // The point (0, 0) is sqrt(32) - 4 = 1.66 outside that arc, so its coverage is exactly 0.
  mask.corner_radii.top_left = ScaledPixels(4);
  EXPECT_EQ(davi_linux::render::content_mask_coverage({0, 0}, mask), 0.0f);
}

TEST(Shading, ErfApproximationIsOddAndBounded) {
  using davi_linux::render::erf_approx;
  EXPECT_EQ(erf_approx(0), 0);
  for (const float x : {0.3f, 1.0f, 2.5f}) {
    // Exact equality: the sign must be handled apart from the magnitude, not approximated
    // separately on each side of zero.
    EXPECT_EQ(erf_approx(-x), -erf_approx(x));
    EXPECT_NEAR(erf_approx(x), std::erf(x), 5e-4);
  }
  EXPECT_NEAR(erf_approx(10), 1.0f, 1e-6);
}

TEST(Shading, GradientColorSpacesOtherThanOklabInterpolateRgba) {
  davi::style::LinearGradient gradient;
  gradient.angle = 90;
  gradient.stop_count = 2;
  gradient.color_stops[0] = {0, {0, 1, 0.5f, 1}};
  gradient.color_stops[1] = {1, {0.66f, 1, 0.5f, 1}};
  // Writes the space into the one captured gradient before building the fill, so each call sets
  // its own space and inherits nothing from the call before.
  const auto fill_in = [&](davi::style::ColorSpace space) {
    gradient.color_space = space;
    return davi::scene::Fill::linear(gradient);
  };
  const auto bounds = rect(0, 0, 100, 10);
  for (const float x : {10.0f, 50.0f, 90.0f}) {
    EXPECT_EQ(davi_linux::render::evaluate_fill(fill_in(davi::style::ColorSpace::Hsl), {x, 5}, bounds),
              davi_linux::render::evaluate_fill(fill_in(davi::style::ColorSpace::Srgb), {x, 5}, bounds));
  }
  // Halfway between red and blue: the plain mix is dark magenta; Oklab keeps it lighter.
  const Rgba plain = davi_linux::render::evaluate_fill(fill_in(davi::style::ColorSpace::Srgb), {50, 5}, bounds);
  const Rgba oklab = davi_linux::render::evaluate_fill(fill_in(davi::style::ColorSpace::Oklab), {50, 5}, bounds);
  // The second stop's hue of 0.66 falls just short of pure blue, at about (0, 0.04, 1). The even
  // mix with red is then about (0.5, 0.02, 0.5).
  EXPECT_NEAR(plain.r, 0.5f, 0.02f);
  EXPECT_GT(oklab.r + oklab.g + oklab.b, plain.r + plain.g + plain.b);
}

TEST(Shading, TextGammaTakesTheNearestRowClampedToTheTable) {
  using davi_linux::render::text_gamma;
  const auto row_18 = text_gamma(1.8f, 1, 0.5f);
  EXPECT_NEAR(row_18.gamma_ratios[0], 0.036725f * 4.031434f, 1e-5);
  EXPECT_NEAR(row_18.gamma_ratios[1], -0.222775f * 4.0156865f, 1e-5);
  // 0.4 lies below the table and lands on a row of zeros, 3.0 lies above it and gets the same row
  // as 2.2, and 1.84 falls back to the row of 1.8.
  EXPECT_EQ(text_gamma(0.4f, 1, 0.5f).gamma_ratios, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(text_gamma(3.0f, 1, 0.5f).gamma_ratios, text_gamma(2.2f, 1, 0.5f).gamma_ratios);
  EXPECT_EQ(text_gamma(1.84f, 1, 0.5f).gamma_ratios, row_18.gamma_ratios);
}

TEST(Shading, GlyphCorrectionKeepsEmptyAndFullCoverage) {
  const auto gamma = davi_linux::render::default_text_gamma();
  for (const float brightness : {0.0f, 0.5f, 1.0f}) {
    // Coverage 0 must stay exactly 0, or the empty pixels around a glyph would be tinted. Full
    // coverage may differ by rounding only.
    EXPECT_EQ(davi_linux::render::apply_contrast_and_gamma(0, brightness, 1, gamma.gamma_ratios), 0);
    EXPECT_NEAR(davi_linux::render::apply_contrast_and_gamma(1, brightness, 1, gamma.gamma_ratios), 1, 1e-6);
  }
  // Gamma boosts partial coverage of light text (drawn on dark); enhanced contrast thickens
  // dark text again.
  using davi_linux::render::apply_contrast_and_gamma;
  EXPECT_GT(apply_contrast_and_gamma(0.5f, 1.0f, 1, gamma.gamma_ratios),
            apply_contrast_and_gamma(0.5f, 0.0f, 1, gamma.gamma_ratios));
  EXPECT_GT(apply_contrast_and_gamma(0.5f, 0.0f, 1, gamma.gamma_ratios),
            apply_contrast_and_gamma(0.5f, 0.0f, 0, gamma.gamma_ratios));
}

}  // namespace
}  // namespace shading_test
