// Paths from the path builder, tessellated and drawn by the rasteriser. Colours are translucent,
// so a pixel covered by two triangles would show darker: the images also prove the
// tessellation never overlaps itself.
//
// path_fills:   a star and a bow tie under non-zero (top) and even-odd (bottom), a square
//               with a same-direction hole (non-zero fills it, even-odd leaves it), a circle
//               with a reversed hole and a cubic leaf.
// path_strokes: zigzags with miter, round and bevel joins; lines with butt, square and round
//               caps; a dashed circle, a dashed wave, and a drawn-over 2× stroke at scale 2.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "davi-linux/render/cpu_atlas.h"
#include "davi/scene/path_builder.h"
#include "davi/window/paint_path.h"
#include "golden.h"

namespace {

using davi::geometry::Pixels;
using davi::scene::FillRule;
using davi::scene::LineCap;
using davi::scene::LineJoin;
using davi::scene::PathBuilder;
using davi::scene::StrokeOptions;
using P = PathBuilder::Point;

// The shape helpers compute in double; the narrowing to float happens here alone, as the last
// step, so every path point is rounded once.
P pt(double x, double y) { return {Pixels(static_cast<float>(x)), Pixels(static_cast<float>(y))}; }

// With alpha 0.7 one layer lets 30 % of the white through and two layers 9 %, a difference far too
// large to pass for antialiasing.
constexpr davi::color::Hsla kBlue{0.6f, 0.8f, 0.45f, 0.7f};
constexpr davi::color::Hsla kOrange{0.08f, 0.9f, 0.5f, 0.7f};
constexpr davi::color::Hsla kGreen{0.38f, 0.6f, 0.35f, 0.7f};

// Takes the builder by value because build() consumes it. ASSERT_TRUE returns from this function
// only: after a failed build the test is marked failed, but the caller goes on with its next
// shape.
void paint(davi::window::PaintContext& paint, PathBuilder builder, davi::color::Hsla color) {
  auto path = std::move(builder).build();
  ASSERT_TRUE(path.is_ok()) << path.error().to_string();
  davi::window::paint_path(paint, std::move(path).value(), davi::scene::Fill::solid(color));
}

// Each step turns by 4π/5 (144°), so the line skips a corner each time and crosses itself. The
// pentagon in the middle is wound twice: non-zero fills it, even-odd leaves it open. The start
// angle -π/2 is the top, as y grows downwards; for centre (36, 36) and radius 28 the first point
// is (36, 8), the second about (52.5, 58.7).
void star(PathBuilder& b, double cx, double cy, double r) {
  for (int i = 0; i < 5; ++i) {
    const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    const P p = pt(cx + r * std::cos(a), cy + r * std::sin(a));
    i == 0 ? b.move_to(p) : b.line_to(p);
  }
  b.close();
}

// The direction is the point of this helper, as it sets the sign of the winding: clockwise on
// screen by default, counter-clockwise when `reversed`.
void rect(PathBuilder& b, double x, double y, double w, double h, bool reversed = false) {
  b.move_to(pt(x, y));
  if (reversed) {
    b.line_to(pt(x, y + h)), b.line_to(pt(x + w, y + h)), b.line_to(pt(x + w, y));
  } else {
    b.line_to(pt(x + w, y)), b.line_to(pt(x + w, y + h)), b.line_to(pt(x, y + h));
  }
  b.close();
}

// Two half turns, left to right and back, since one arc ending where it starts would not say which
// circle is meant. Both halves need the same `sweep`; with opposite ones the second would retrace
// the first and enclose nothing. `sweep` also sets the winding direction.
void circle(PathBuilder& b, double cx, double cy, double r, bool sweep) {
  b.move_to(pt(cx - r, cy));
  b.arc_to(pt(r, r), davi::geometry::Radians{0}, false, sweep, pt(cx + r, cy));
  b.arc_to(pt(r, r), davi::geometry::Radians{0}, false, sweep, pt(cx - r, cy));
  b.close();
}

// The rows start at y = 8 and y = 72 and their shapes are at most 56 high, so the lower row ends
// at 128, inside the 136 pixel image.
void paint_fills(davi::window::PaintContext& p) {
  for (int row = 0; row < 2; ++row) {
    const FillRule rule = row == 0 ? FillRule::NonZero : FillRule::EvenOdd;
    const double y = 8 + row * 64;
    PathBuilder s = PathBuilder::fill({0.1f, rule});
    star(s, 36, y + 28, 28);
    paint(p, std::move(s), kBlue);
    PathBuilder tie = PathBuilder::fill({0.1f, rule});
    // The two diagonals cross at (100, y + 28), which is no point of the path. The lobes are wound
    // in opposite directions, +1 and -1, so both rules fill both of them.
    tie.move_to(pt(76, y + 4)), tie.line_to(pt(124, y + 52)), tie.line_to(pt(124, y + 4));
    tie.line_to(pt(76, y + 52)), tie.close();
    paint(p, std::move(tie), kOrange);
    PathBuilder holed = PathBuilder::fill({0.1f, rule});
    rect(holed, 136, y + 4, 48, 48);
    // Same direction as the outer square, so the winding inside is 2: not zero, but even.
    rect(holed, 150, y + 18, 20, 20);
    paint(p, std::move(holed), kGreen);
  }
  PathBuilder ring = PathBuilder::fill({0.1f, FillRule::NonZero});
  // Opposite sweeps: inside the small circle the windings cancel to 0, so even the non-zero rule
  // leaves it open.
  circle(ring, 220, 36, 26, true);
  circle(ring, 220, 36, 12, false);
  paint(p, std::move(ring), kBlue);
  // A default-constructed builder and no close(): this shape covers what the builder does when
  // told neither.
  PathBuilder leaf;
  leaf.move_to(pt(196, 124));
  leaf.cubic_bezier_to(pt(196, 84), pt(236, 76), pt(246, 76));
  leaf.curve_to(pt(246, 120), pt(196, 124));
  paint(p, std::move(leaf), kGreen);
}

void paint_strokes(davi::window::PaintContext& p) {
  const LineJoin joins[] = {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel};
  for (int i = 0; i < 3; ++i) {
    StrokeOptions o;
    o.line_width = 8;
    o.line_join = joins[i];
    PathBuilder b = PathBuilder::stroke(o);
    const double x = 12 + i * 64;
    // Two acute corners. At the peak the legs meet at about 47°, so a miter on a stroke 8 wide
    // reaches 4 / sin(23.6°), about 10 pixels, past the point: up to y = 2, still in the image.
    b.move_to(pt(x, 44)), b.line_to(pt(x + 14, 12)), b.line_to(pt(x + 28, 44));
    b.line_to(pt(x + 48, 20));
    paint(p, std::move(b), kBlue);
  }
  const LineCap caps[] = {LineCap::Butt, LineCap::Square, LineCap::Round};
  for (int i = 0; i < 3; ++i) {
    StrokeOptions o;
    o.line_width = 10;
    // All three lines run from x = 24 to 96. Square and round caps add half the width, 5 pixels,
    // at each end; butt caps add nothing.
    o.start_cap = o.end_cap = caps[i];
    PathBuilder b = PathBuilder::stroke(o);
    const double y = 64 + i * 18;
    b.move_to(pt(24, y)), b.line_to(pt(96, y));
    paint(p, std::move(b), kOrange);
  }
  StrokeOptions dashed;
  dashed.line_width = 4;
  dashed.start_cap = dashed.end_cap = LineCap::Round;
  PathBuilder ring = PathBuilder::stroke(dashed);
  // A gap of 6 leaves 2 pixels open between round caps of radius 2. The circumference is about
  // 150.8, or 9.4 patterns of 16, so the pattern does not meet itself evenly at the start.
  const Pixels dashes[] = {Pixels(10), Pixels(6)};
  ring.dash_array(dashes);
  circle(ring, 150, 90, 24, true);
  paint(p, std::move(ring), kGreen);
  PathBuilder wave = PathBuilder::stroke(Pixels(3));
  // An odd number of lengths: in the usual reading, as in SVG, the list is taken twice, giving 8
  // on and 8 off.
  const Pixels odd[] = {Pixels(8)};
  wave.dash_array(odd);
  wave.move_to(pt(196, 112));
  wave.cubic_bezier_to(pt(216, 60), pt(236, 140), pt(252, 70));
  paint(p, std::move(wave), kBlue);
}

TEST(PathGolden, FillsUnderBothRulesWithHolesAndSelfIntersections) {
  auto atlas = std::make_shared<davi_linux::render::CpuAtlas>();
  davi::scene::Scene scene;
  davi::window::PaintContext p(scene, {Pixels(256), Pixels(136)}, 1.0f, Pixels(16));
  paint_fills(p);
  scene.finish();
  render_golden::expect_matches_golden(scene, atlas, 256, 136, "path_fills");
}

// The logical size and the coordinates stay the same for both scales; only the context's scale and
// the target grow, so the second image is 512×272 and has a golden of its own.
TEST(PathGolden, StrokesWithJoinsCapsAndDashes) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    auto atlas = std::make_shared<davi_linux::render::CpuAtlas>();
    davi::scene::Scene scene;
    davi::window::PaintContext p(scene, {Pixels(256), Pixels(136)}, scale, Pixels(16));
    paint_strokes(p);
    scene.finish();
    const auto side = [&](int v) { return static_cast<std::int32_t>(static_cast<float>(v) * scale); };
    render_golden::expect_matches_golden(scene, atlas, side(256), side(136),
                                         scale == 1.0f ? "path_strokes" : "path_strokes_2x");
  }
}

}  // namespace
