// The path builder's outline rules and the tessellation's geometry. Triangles never overlap, so
// the sum of their areas is the area covered: fill rules, holes, joins and caps are checked
// against areas worked out by hand.

#include "davi/scene/path_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace davi::scene {
namespace {

using geometry::Pixels;
using P = PathBuilder::Point;

P pt(float x, float y) { return {Pixels(x), Pixels(y)}; }

// Sums half the absolute cross product of each vertex triple. Taking the absolute value per
// triangle makes the result independent of winding: (0, 0), (10, 0), (10, 10) gives |10 × 10 − 10
// × 0| / 2 = 50 in either direction. The bound i + 2 keeps an incomplete last triple from being
// read.
double area(const Path& path) {
  double sum = 0;
  for (std::size_t i = 0; i + 2 < path.vertices.size(); i += 3) {
    const auto& a = path.vertices[i].xy_position;
    const auto& b = path.vertices[i + 1].xy_position;
    const auto& c = path.vertices[i + 2].xy_position;
    sum += std::fabs(double{(b.x.value - a.x.value)} * (c.y.value - a.y.value) -
                     double{(c.x.value - a.x.value)} * (b.y.value - a.y.value)) / 2;
  }
  return sum;
}

// The x intervals covered by triangles (merged): where dashes of a horizontal line lie.
std::vector<std::pair<float, float>> covered_x(const Path& path) {
  std::vector<std::pair<float, float>> spans;
  for (std::size_t i = 0; i + 2 < path.vertices.size(); i += 3) {
    float lo = path.vertices[i].xy_position.x.value, hi = lo;
    for (std::size_t k = 1; k < 3; ++k) {
      lo = std::min(lo, path.vertices[i + k].xy_position.x.value);
      hi = std::max(hi, path.vertices[i + k].xy_position.x.value);
    }
    // A triangle with no width covers nothing, and would otherwise add an empty span that upsets
    // the count of dashes.
    if (hi > lo) spans.emplace_back(lo, hi);
  }
  // Once sorted by left edge, a span can only touch the last merged one, so a single pass is
  // enough.
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<float, float>> merged;
  for (const auto& s : spans) {
    // The slack joins triangles whose shared edge differs by rounding. Two triangles over 0 to 3
    // and two over 5 to 8 come out as two spans.
    if (!merged.empty() && s.first <= merged.back().second + 1e-4f) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

// Draws a closed outline; close() supplies the last edge, so the first point is not repeated. The
// list must not be empty, as its first point is read before the loop.
void polygon(PathBuilder& b, std::initializer_list<P> points) {
  auto it = points.begin();
  b.move_to(*it);
  for (++it; it != points.end(); ++it) b.line_to(*it);
  b.close();
}

// Takes the builder by value because building consumes it. A failed build is reported here and
// gives an empty path, so the calling test goes on and its own area or bounds checks see zero.
Path build(PathBuilder b) {
  auto built = std::move(b).build();
  // The streamed text is evaluated only when the expectation fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(built.is_ok()) << built.error().to_string();
  return built.is_ok() ? std::move(built).value() : Path{};
}

TEST(PathBuilder, EmptyBuilderGivesAnEmptyPathAtTheOrigin) {
  const Path path = build(PathBuilder());
  EXPECT_TRUE(path.vertices.empty());
  EXPECT_EQ(path.builder_start, (geometry::Point<geometry::ScaledPixels>{}));
}

TEST(PathBuilder, FilledRectangleIsTwoTrianglesWithItsBounds) {
  PathBuilder b;
  polygon(b, {pt(2, 3), pt(12, 3), pt(12, 8), pt(2, 8)});
  const Path path = build(std::move(b));
  ASSERT_EQ(path.vertices.size(), 6u);
  // Width and height are differences of the corners: 12 − 2 = 10 and 8 − 3 = 5.
  EXPECT_EQ(path.bounds, (geometry::Bounds<geometry::ScaledPixels>::from_xywh(
                             geometry::ScaledPixels(2), geometry::ScaledPixels(3),
                             geometry::ScaledPixels(10), geometry::ScaledPixels(5))));
  // Vertices of a straight-sided outline carry the constant (0, 1); the scaling test below relies
  // on the same value.
  for (const PathVertex& v : path.vertices) EXPECT_EQ(v.st_position, (geometry::Point<float>{0, 1}));
}

TEST(PathBuilder, OutlineRulesFollowTheSvgPathModel) {
  {
    SCOPED_TRACE("a first line only moves; the next draws from there");
    PathBuilder b;
    // With no current point there is nothing to draw from, so this acts as a move. The triangle
    // that follows has area 10 × 10 / 2 = 50.
    b.line_to(pt(0, 0));
    b.line_to(pt(10, 0));
    b.line_to(pt(10, 10));
    b.close();
    EXPECT_NEAR(area(build(std::move(b))), 50, 1e-3);
  }
  {
    SCOPED_TRACE("after a close, a line starts a new sub-path at the last start");
    PathBuilder b;
    polygon(b, {pt(0, 0), pt(10, 0), pt(10, 10)});
    // The line starts at (0, 0), which gives a second triangle of 50 that the fill closes by
    // itself. Had it started at the last drawn point (10, 10), the three points would lie on one
    // line and the total would stay at 50.
    b.line_to(pt(0, 10));
    b.line_to(pt(-10, 10));
    EXPECT_NEAR(area(build(std::move(b))), 100, 1e-3);
  }
  {
    SCOPED_TRACE("a close without an open sub-path does nothing");
    PathBuilder b;
    b.close();
    polygon(b, {pt(0, 0), pt(4, 0), pt(4, 4), pt(0, 4)});
    // The polygon has already closed its sub-path, so this second close must add nothing either.
    b.close();
    EXPECT_NEAR(area(build(std::move(b))), 16, 1e-3);
  }
}

TEST(PathBuilder, FillRulesHolesAndSelfIntersections) {
  struct Case {
    const char* name;
    FillRule rule;
    bool inner_reversed;
    double expected;
  };
  // A 10 × 10 square around a 4 × 4 one.
  const Case squares[] = {
      {"even-odd, same winding: a hole", FillRule::EvenOdd, false, 84},
      {"non-zero, same winding: filled", FillRule::NonZero, false, 100},
      {"non-zero, reversed winding: a hole", FillRule::NonZero, true, 84},
  };
  // The inner square has area 16, so a hole leaves 100 − 16 = 84. Under the non-zero rule, equal
  // directions add up to a winding of 2 inside, which is filled, while opposite ones cancel to 0.
  for (const Case& c : squares) {
    SCOPED_TRACE(c.name);
    PathBuilder b = PathBuilder::fill({0.1f, c.rule});
    polygon(b, {pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 10)});
    if (c.inner_reversed) {
      // The same four corners as below, visited in the opposite direction.
      polygon(b, {pt(3, 3), pt(3, 7), pt(7, 7), pt(7, 3)});
    } else {
      polygon(b, {pt(3, 3), pt(7, 3), pt(7, 7), pt(3, 7)});
    }
    EXPECT_NEAR(area(build(std::move(b))), c.expected, 1e-3);
  }
  // A bow tie crossing itself at (5, 5): two triangles of 25 under either rule.
  for (FillRule rule : {FillRule::EvenOdd, FillRule::NonZero}) {
    SCOPED_TRACE("bow tie");
    PathBuilder b = PathBuilder::fill({0.1f, rule});
    // The two lobes wind in opposite directions, so a signed area would cancel to 0. Their
    // windings are 1 and −1, which both rules fill.
    polygon(b, {pt(0, 0), pt(10, 10), pt(10, 0), pt(0, 10)});
    EXPECT_NEAR(area(build(std::move(b))), 50, 1e-3);
  }
  // A five-pointed star drawn in one stroke: its inner pentagon is covered twice.
  const auto star = [](FillRule rule) {
    PathBuilder b = PathBuilder::fill({0.1f, rule});
    for (int i = 0; i < 5; ++i) {
      // Starts at the top and steps by 144°, skipping one corner each time. Five steps make 720°,
      // two full turns, which is why the centre has winding 2.
      const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
      const P p = pt(static_cast<float>(50 + 40 * std::cos(a)), static_cast<float>(50 + 40 * std::sin(a)));
      i == 0 ? b.move_to(p) : b.line_to(p);
    }
    b.close();
    return area(build(std::move(b)));
  };
  // The inner pentagon's circumradius is the star's over φ², so its area is the outer
  // pentagon's over φ⁴.
  const double r = 40, phi = std::numbers::phi;
  // The area of a regular pentagon with circumradius r is 5/2 · r² · sin 72°, about 3804 here;
  // divided by φ⁴ that leaves about 555 for the inner one.
  const double outer_pentagon = 2.5 * r * r * std::sin(2 * std::numbers::pi / 5);
  const double inner_pentagon = outer_pentagon / (phi * phi * phi * phi);
  const double non_zero = star(FillRule::NonZero);
  const double even_odd = star(FillRule::EvenOdd);
  // The star's five points are filled under both rules and cancel in the difference. Only the
  // pentagon is left, filled by non-zero and empty under even-odd.
  EXPECT_NEAR(non_zero - even_odd, inner_pentagon, 0.05);
}

TEST(PathBuilder, StrokeJoinsAndCapsCoverTheirExactAreas) {
  struct Case {
    const char* name;
    LineJoin join;
    double expected;
    double tolerance;  // round shapes are flattened
  };
  // A closed 10 × 10 square stroked 2 wide: 12² − 8², less what each outer corner loses.
  const Case joins[] = {
      {"miter", LineJoin::Miter, 80, 1e-3},
      {"bevel", LineJoin::Bevel, 78, 1e-3},
      {"round", LineJoin::Round, 80 - 4 * (1 - std::numbers::pi / 4), 0.04},
  };
  // The stroke reaches 1 to each side of the line, so a mitered outer corner is a 1 × 1 square. A
  // bevel cuts off half of it, 4 × 0.5 = 2 in all, and a round join leaves a quarter circle of
  // area π/4.
  for (const Case& c : joins) {
    SCOPED_TRACE(c.name);
    StrokeOptions o;
    o.line_width = 2;
    o.tolerance = 0.01f;  // a chord inside the arc loses at most its length × tolerance
    o.line_join = c.join;
    PathBuilder b = PathBuilder::stroke(o);
    polygon(b, {pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 10)});
    EXPECT_NEAR(area(build(std::move(b))), c.expected, c.tolerance);
  }
  struct CapCase {
    const char* name;
    LineCap cap;
    double expected;
    double tolerance;
  };
  // An open line 10 long, 2 wide.
  const CapCase caps[] = {
      {"butt", LineCap::Butt, 20, 1e-3},
      {"square", LineCap::Square, 24, 1e-3},
      {"round", LineCap::Round, 20 + std::numbers::pi, 0.04},
  };
  // Each square cap adds a 1 × 2 rectangle, so 20 + 4 = 24. The two round caps together form one
  // full circle of radius 1, area π.
  for (const CapCase& c : caps) {
    SCOPED_TRACE(c.name);
    StrokeOptions o;
    o.line_width = 2;
    o.tolerance = 0.01f;
    // Both ends are set, as a cap on one end alone would add only half of the expected extra area.
    o.start_cap = o.end_cap = c.cap;
    PathBuilder b = PathBuilder::stroke(o);
    b.move_to(pt(0, 0));
    b.line_to(pt(10, 0));
    EXPECT_NEAR(area(build(std::move(b))), c.expected, c.tolerance);
  }
  {
    SCOPED_TRACE("a miter longer than its limit becomes a bevel");
    StrokeOptions o;
    o.line_width = 2;
    PathBuilder sharp = PathBuilder::stroke(o);
    sharp.move_to(pt(0, 0));
    sharp.line_to(pt(20, 1));
    sharp.line_to(pt(0, 2));
    const Path path = build(std::move(sharp));
    // The left side is the path's right edge. The half angle at the tip is about 2.9°, so a full
    // miter would run about 20 past x = 20, while a bevel ends close to 20.
    EXPECT_LT(path.bounds.origin.x.value + path.bounds.size.width.value, 22.0f);
  }
}

TEST(PathBuilder, DashesAlternateByARunningCount) {
  struct Case {
    const char* name;
    std::vector<float> dashes;
    std::vector<std::pair<float, float>> expected;
  };
  // Spans follow from walking the line of length 10: with {3, 2} it is on to 3, off to 5, on to 8,
  // then off. A single 3 is used for dashes and gaps in turn, since the on/off count runs on
  // across repeats of the array.
  const Case cases[] = {
      {"3 on, 2 off", {3, 2}, {{0, 3}, {5, 8}}},
      {"odd count: 3 on, 3 off", {3}, {{0, 3}, {6, 9}}},
      {"first dash past the end", {25, 1}, {{0, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathBuilder b = PathBuilder::stroke(Pixels(2));
    std::vector<Pixels> lengths;
    for (float d : c.dashes) lengths.push_back(Pixels(d));
    b.dash_array(lengths);
    b.move_to(pt(0, 0));
    b.line_to(pt(10, 0));
    const auto spans = covered_x(build(std::move(b)));
    // Stops the test on a wrong count, because the loop below indexes both lists by the same i.
    ASSERT_EQ(spans.size(), c.expected.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_NEAR(spans[i].first, c.expected[i].first, 1e-4);
      EXPECT_NEAR(spans[i].second, c.expected[i].second, 1e-4);
    }
  }
}

TEST(PathBuilder, BadInputIsAnErrorNeverACrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    PathBuilder builder;
    const char* message;
  };
  std::vector<Case> cases;
  {
    PathBuilder b;
    // Drawing calls report nothing; the bad coordinate first shows up as an error from build().
    polygon(b, {pt(0, 0), pt(nan, 0), pt(10, 10)});
    cases.push_back({"NaN coordinate", std::move(b), "tessellation failed: invalid input"});
  }
  {
    PathBuilder b = PathBuilder::fill({nan, FillRule::EvenOdd});
    polygon(b, {pt(0, 0), pt(1, 0), pt(1, 1)});
    cases.push_back({"NaN tolerance", std::move(b), "tessellation failed: invalid input"});
  }
  // Refused are no lengths at all, lengths that add up to zero, a negative length and NaN. {2, −1}
  // is refused although its sum is positive.
  for (std::vector<float> dashes : {std::vector<float>{}, {0, 0}, {2, -1}, {nan}}) {
    PathBuilder b = PathBuilder::stroke(Pixels(1));
    std::vector<Pixels> lengths;
    for (float d : dashes) lengths.push_back(Pixels(d));
    b.dash_array(lengths);
    b.move_to(pt(0, 0));
    b.line_to(pt(10, 0));
    cases.push_back({"dash array", std::move(b), "tessellation failed: invalid dash array"});
  }
  {
    // 20,000 separate squares in one row: four vertices each, past the 16-bit index range.
    PathBuilder b;
    // That makes 80,000 vertices, while a 16-bit index reaches 65,536. The gap of 1 between
    // neighbours keeps the squares from sharing corners.
    for (int i = 0; i < 20000; ++i) {
      const float x = static_cast<float>(i) * 2;
      polygon(b, {pt(x, 0), pt(x + 1, 0), pt(x + 1, 1), pt(x, 1)});
    }
    cases.push_back({"too many vertices", std::move(b), "tessellation failed: too many vertices"});
  }
  // The loop variable is a non-const reference because building moves the builder out of its case.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = std::move(c.builder).build();
    ASSERT_FALSE(built.is_ok());
    EXPECT_EQ(built.error().message(), c.message);
  }
}

TEST(PathBuilder, ArcsFollowTheSvgEndpointRules) {
  // Half of a circle of radius 5 closed by its diameter; a too-small radius is scaled up.
  for (float radius : {5.0f, 1.0f}) {
    SCOPED_TRACE(radius);
    PathBuilder b = PathBuilder::fill({0.01f, FillRule::NonZero});
    b.move_to(pt(0, 0));
    // The two flags are large-arc off and sweep on. The chord is 10 long, so radius 1 cannot span
    // it and is scaled up to 5, giving the same half circle of area 25π / 2, about 39.27.
    b.arc_to(pt(radius, radius), geometry::Radians{0}, false, true, pt(10, 0));
    b.close();
    const Path path = build(std::move(b));
    EXPECT_NEAR(area(path), std::numbers::pi * 25 / 2, 0.1);
    // Sweep on from (0, 0) to (10, 0) in y-down coordinates bulges upwards.
    EXPECT_NEAR(path.bounds.origin.y.value, -5, 1e-3);
  }
  PathBuilder line;
  line.move_to(pt(0, 0));
  // A zero radius turns the arc into a straight line to its end point, so the outline is a
  // triangle of area 50.
  line.arc_to(pt(0, 5), geometry::Radians{0}, false, true, pt(10, 0));
  line.line_to(pt(10, 10));
  line.close();
  EXPECT_NEAR(area(build(std::move(line))), 50, 1e-3);
}

TEST(PathBuilder, TransformMapsEveryPointBeforeTessellation) {
  PathBuilder b;
  polygon(b, {pt(0, 0), pt(1, 0), pt(1, 1), pt(0, 1)});
  // Set after the points were added and still applied to them: x becomes 2x + 10 and y becomes 3y
  // + 20, so (1, 1) lands on (12, 23). The area grows by 2 × 3 = 6.
  b.transform({2, 0, 0, 3, 10, 20});
  const Path path = build(std::move(b));
  EXPECT_NEAR(area(path), 6, 1e-4);
  EXPECT_EQ(path.bounds.origin.x.value, 10.0f);
  EXPECT_EQ(path.bounds.origin.y.value, 20.0f);
}

TEST(PathBuilder, ScalingDoublesPositionsAndKeepsCurveParameters) {
  PathBuilder b;
  polygon(b, {pt(1, 1), pt(5, 1), pt(5, 3)});
  const Path path = build(std::move(b));
  const Path scaled = scale_path(path, 2);
  ASSERT_EQ(scaled.vertices.size(), path.vertices.size());
  for (std::size_t i = 0; i < path.vertices.size(); ++i) {
    // Doubling a float is exact, so equality can be tested without a tolerance.
    EXPECT_EQ(scaled.vertices[i].xy_position, path.vertices[i].xy_position * 2.0f);
    EXPECT_EQ(scaled.vertices[i].st_position, (geometry::Point<float>{0, 1}));
  }
  EXPECT_EQ(scaled.bounds, path.bounds * 2.0f);
  EXPECT_EQ(scaled.builder_start, path.builder_start * 2.0f);
}

}  // namespace
}  // namespace davi::scene
