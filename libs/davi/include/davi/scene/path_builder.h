#pragma once
// PathBuilder: a vector outline (move, line, curve, arc, close in window pixels, the SVG path
// model) filled or stroked into a scene Path: plain triangles, three vertices each.
//
// Outline rules (the SVG path model):
//   move_to       ends an open sub-path (without closing it) and starts a new one.
//   line/curve/arc after a close start a new sub-path at the last sub-path's start; as the very
//                 first command they only move to their end point.
//   close         closes the sub-path back to its start; nothing when no sub-path is open.
//   arc_to        SVG elliptical arc; a zero radius or an end point equal to the current point
//                 is a straight line. Arcs become cubic curves, so a transform maps them exactly.
//
// The tessellator is ours (path_tessellator.cpp): curves are flattened within the tolerance,
// the flattened edges are swept top to bottom in horizontal slabs split at every vertex and
// every edge crossing, and each span inside the fill rule becomes a trapezoid of two triangles.
// Self-intersections, holes and both fill rules therefore need no special case, and neighbouring
// trapezoids share their edges' exact coordinates (no cracks, no overlaps). Strokes are built
// as the union of one polygon per segment, join and cap, filled non-zero, so a translucent
// stroke never covers a pixel twice.
//
// Limits: 65,535 output vertices per build (the renderer's 16-bit indices); a NaN or infinite
// coordinate or tolerance is an error, never a crash.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "davi/geometry.h"
#include "davi/scene/primitives.h"
#include "xstd/result.h"

namespace davi::scene {

enum class FillRule : std::uint8_t { EvenOdd, NonZero };
enum class LineCap : std::uint8_t { Butt, Square, Round };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct FillOptions {
  float tolerance = 0.1f;  // largest distance between a curve and its flattened segments
  FillRule fill_rule = FillRule::EvenOdd;
};

struct StrokeOptions {
  float line_width = 1.0f;
  float miter_limit = 4.0f;  // a longer miter becomes a bevel
  float tolerance = 0.1f;
  LineCap start_cap = LineCap::Butt;
  LineCap end_cap = LineCap::Butt;
  LineJoin line_join = LineJoin::Miter;
};

using PathStyle = std::variant<FillOptions, StrokeOptions>;

// What the tessellator rejected; carried by build()'s error ("tessellation failed: KIND").
enum class TessellationError : std::uint8_t { InvalidInput, TooManyVertices, InvalidDashArray, Internal };
std::string_view tessellation_error_name(TessellationError kind) noexcept;

// A 2×3 affine map: x' = a·x + c·y + e, y' = b·x + d·y + f.
struct PathTransform {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

class PathBuilder {
 public:
  using Point = geometry::Point<geometry::Pixels>;

  PathBuilder() = default;  // fill with the default options
  static PathBuilder fill(FillOptions options = {});
  static PathBuilder stroke(geometry::Pixels width);
  static PathBuilder stroke(StrokeOptions options);

  void move_to(Point to);
  void line_to(Point to);
  void curve_to(Point control, Point to);  // quadratic
  void cubic_bezier_to(Point control_a, Point control_b, Point to);
  void arc_to(Point radii, geometry::Radians x_rotation, bool large_arc, bool sweep, Point to);
  void close();

  // Dash and gap lengths, alternating over the whole outline by a running count, so an odd
  // count swaps dashes and gaps on each repetition. Must be non-empty, each entry finite and
  // non-negative, with a positive sum (else build() fails with InvalidDashArray).
  void dash_array(std::span<const geometry::Pixels> lengths);
  void transform(PathTransform transform) { transform_ = transform; }
  const PathStyle& style() const { return style_; }

  // The Path in window pixels (scale it with scale_path before inserting it into a scene), or
  // the tessellator's error. Consumes the builder.
  xstd::Result<Path> build() &&;

 private:
  enum class Verb : std::uint8_t { Move, Line, Quad, Cubic, Close };
  void begin_if_needed(Point to, bool& skip);
  void push(Verb verb, std::initializer_list<Point> points);

  PathStyle style_ = FillOptions{};
  std::vector<Verb> verbs_;
  std::vector<Point> points_;
  std::optional<std::vector<float>> dashes_;
  std::optional<PathTransform> transform_;
  Point start_{};
  Point current_{};
  bool need_move_ = true;
  bool drawn_ = false;
};

// A copy of `path` in device pixels: positions, content masks, bounds and builder points
// multiplied by `factor`; `st_position`, id, order and fill unchanged.
Path scale_path(const Path& path, float factor);
// scale_path of the path moved by (dx, dy) first, in one pass: a shape built once and painted
// wherever it is shown. A path of shared vertices keeps sharing them: only its placement changes.
Path move_and_scale_path(const Path& path, float dx, float dy, float factor);
// The path with its vertices moved into shared storage, so that copies of it (one per frame it
// is painted in) share them instead of copying them.
Path share_vertices(Path path);

}  // namespace davi::scene
