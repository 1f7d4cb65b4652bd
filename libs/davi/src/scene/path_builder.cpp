/*
 * Records an outline as verbs and points, then turns it into triangles for a fill or a stroke.
 * build() applies the transform, flattens curves into polylines, optionally cuts them into dashes,
 * and for a stroke lets Stroker cover each line with small polygons. The rings go to the
 * tessellator, whose output becomes a Path. Input is checked in build(), not while recording. The
 * functions at the end scale, move and share finished paths, where shared triangles stay untouched
 * and only an offset and a scale change.
 */
#include "davi/scene/path_builder.h"

// [Outline] [Flattening] [Dashes] [Stroking] [Build] [Scaling]

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "path_tessellator.h"

namespace davi::scene {

namespace {

using geometry::Pixels;
using tessellator::Vec;
using Ring = std::vector<Vec>;

// Curves are cut into at most this many segments, whatever the tolerance asks.
constexpr int kMaxCurveSegments = 1024;
// Dashes are measured on a finer flattening than the drawing tolerance.
constexpr double kDashTolerance = 0.01;

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double length(Vec a) { return std::hypot(a.x, a.y); }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

xstd::Error tessellation_failed(TessellationError kind) {
  return xstd::make_error(fmt::format("tessellation failed: {}", tessellation_error_name(kind)));
}

// [Flattening]

struct Polyline {
  std::vector<Vec> points;
  // The closing edge is implied: closing does not repeat the first point, so dash and Stroker add
  // the edge from last to first themselves.
  bool closed = false;
};

int segments_for(double deviation, double tolerance) {
  // A NaN deviation gives one segment; the NaN itself is caught by the tessellator.
  if (!(deviation > tolerance)) return 1;
  // The error falls with the square of the segment count, hence the root: deviation 4 at tolerance
  // 0.25 gives 4 segments. The cap is applied before the cast, so an infinite deviation cannot
  // overflow the int.
  return static_cast<int>(std::min<double>(std::ceil(std::sqrt(deviation / tolerance)), kMaxCurveSegments));
}

void flatten_quad(std::vector<Vec>& out, Vec p0, Vec c, Vec p1, double tolerance) {
  // A chord of a quadratic with n uniform steps is within |p0 - 2c + p1| / (8 n²) of it.
  const int n = segments_for(length(p0 - c * 2 + p1) / 8.0, tolerance);
  // Starts at 1 because p0 is already the last point in out.
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    // The last point is p1 itself, so rounding cannot open a gap before the next verb.
    out.push_back(i == n ? p1 : p0 * (u * u) + c * (2 * u * t) + p1 * (t * t));
  }
}

void flatten_cubic(std::vector<Vec>& out, Vec p0, Vec c0, Vec c1, Vec p1, double tolerance) {
  // Wang's bound: 3/4 of the largest second difference over n².
  const double dd = std::max(length(p0 - c0 * 2 + c1), length(c0 - c1 * 2 + p1));
  const int n = segments_for(dd * 0.75, tolerance);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n, u = 1 - t;
    out.push_back(i == n ? p1
                         : p0 * (u * u * u) + c0 * (3 * u * u * t) + c1 * (3 * u * t * t) +
                               p1 * (t * t * t));
  }
}

// A circular arc around `centre` from angle a0 over `sweep`, without its first point.
void flatten_circle_arc(std::vector<Vec>& out, Vec centre, double radius, double a0, double sweep,
                        double tolerance) {
  // The step whose chord strays from the circle by exactly the tolerance, from r(1 - cos(step/2))
  // = tolerance. Radius 10 at tolerance 0.1 gives about 0.283, so a half circle takes 12 pieces. A
  // radius within the tolerance would put acos out of its useful range and uses quarter turns.
  const double step = radius > tolerance ? 2 * std::acos(1 - tolerance / radius) : std::numbers::pi / 2;
  // At least one piece, so the end point is emitted even for a zero sweep.
  const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / step)), 1, 256);
  for (int i = 1; i <= n; ++i) {
    const double a = a0 + sweep * i / n;
    out.push_back(centre + Vec{std::cos(a), std::sin(a)} * radius);
  }
}

}  // namespace

std::string_view tessellation_error_name(TessellationError kind) noexcept {
  switch (kind) {
    case TessellationError::InvalidInput: return "invalid input";
    case TessellationError::TooManyVertices: return "too many vertices";
    case TessellationError::InvalidDashArray: return "invalid dash array";
    case TessellationError::Internal: return "internal error";
  }
  return "unknown";
}

// [Outline]

PathBuilder PathBuilder::fill(FillOptions options) {
  PathBuilder builder;
  builder.style_ = options;
  return builder;
}

PathBuilder PathBuilder::stroke(Pixels width) {
  StrokeOptions options;
  options.line_width = width.value;
  return stroke(options);
}

PathBuilder PathBuilder::stroke(StrokeOptions options) {
  PathBuilder builder;
  builder.style_ = options;
  return builder;
}

// Points carry no link to their verb. flatten finds them again by count: one for Move and Line,
// two for Quad, three for Cubic, none for Close, so each caller must push exactly that many.
void PathBuilder::push(Verb verb, std::initializer_list<Point> points) {
  verbs_.push_back(verb);
  points_.insert(points_.end(), points);
}

void PathBuilder::move_to(Point to) {
  push(Verb::Move, {to});
  // start_ is remembered because close() returns to it.
  start_ = current_ = to;
  need_move_ = false;
  drawn_ = true;
}

// Makes sure a sub-path is open before a drawing verb. If nothing was ever begun, the verb turns
// into a move to its own end point and skip tells the caller to add nothing more. After a close, a
// new sub-path opens at the old start_ and the verb goes ahead.
void PathBuilder::begin_if_needed(Point to, bool& skip) {
  skip = false;
  if (!need_move_) return;
  if (!drawn_) {
    move_to(to);
    skip = true;
  } else {
    move_to(start_);
  }
}

void PathBuilder::line_to(Point to) {
  bool skip;
  begin_if_needed(to, skip);
  if (skip) return;
  push(Verb::Line, {to});
  current_ = to;
}

void PathBuilder::curve_to(Point control, Point to) {
  bool skip;
  begin_if_needed(to, skip);
  if (skip) return;
  push(Verb::Quad, {control, to});
  current_ = to;
}

void PathBuilder::cubic_bezier_to(Point control_a, Point control_b, Point to) {
  bool skip;
  begin_if_needed(to, skip);
  if (skip) return;
  push(Verb::Cubic, {control_a, control_b, to});
  current_ = to;
}

void PathBuilder::arc_to(Point radii, geometry::Radians x_rotation, bool large_arc, bool sweep,
                         Point to) {
  bool skip;
  begin_if_needed(to, skip);
  if (skip) return;
  const Vec from{current_.x.value, current_.y.value};
  const Vec end{to.x.value, to.y.value};
  double rx = std::fabs(radii.x.value), ry = std::fabs(radii.y.value);
  // An ellipse without extent, or one whose ends coincide, has no usable centre, so a straight
  // line stands in. This also keeps the divisions below away from zero.
  if (rx == 0 || ry == 0 || (from.x == end.x && from.y == end.y)) {
    line_to(to);
    return;
  }
  // Endpoint to centre parametrisation (SVG 1.1, appendix F.6.5).
  const double cos_phi = std::cos(x_rotation.value), sin_phi = std::sin(x_rotation.value);
  // Half the chord, then turned into the ellipse's own axes, where the equations need no rotation.
  const Vec half = (from - end) * 0.5;
  const double x1 = cos_phi * half.x + sin_phi * half.y;
  const double y1 = -sin_phi * half.x + cos_phi * half.y;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Above 1 the radii are too small to reach both ends, so they grow until they just fit. For ends
  // 10 apart along x and radii of 4, lambda is 25/16 and both radii become 5.
  if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Two ellipses pass through both ends, and the flags choose the centre through the sign. The max
  // absorbs rounding that would push num just below zero, as can happen after the radii were
  // enlarged.
  const double coef = (large_arc != sweep ? 1 : -1) * std::sqrt(std::max(0.0, num / den));
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const Vec centre{cos_phi * cx1 - sin_phi * cy1 + (from.x + end.x) / 2,
                   sin_phi * cx1 + cos_phi * cy1 + (from.y + end.y) / 2};
  const auto angle = [](Vec u, Vec v) { return std::atan2(cross(u, v), dot(u, v)); };
  const Vec u{(x1 - cx1) / rx, (y1 - cy1) / ry};
  const Vec v{(-x1 - cx1) / rx, (-y1 - cy1) / ry};
  const double theta = angle({1, 0}, u);
  double delta = std::fmod(angle(u, v), 2 * std::numbers::pi);
  // The angle comes back as the shorter way round. These lines add or take a full turn so that its
  // sign follows sweep: -π/2 with sweep set becomes 3π/2.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // Pieces of at most a quarter turn, each a cubic (k = 4/3 tan(δ/4)).
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = delta / pieces;
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  // Takes a point on the unit circle to the real ellipse: stretch by the radii, rotate, then move
  // to the centre.
  const auto map = [&](Vec p) -> Point {
    return {Pixels(static_cast<float>(centre.x + rx * p.x * cos_phi - ry * p.y * sin_phi)),
            Pixels(static_cast<float>(centre.y + rx * p.x * sin_phi + ry * p.y * cos_phi))};
  };
  for (int i = 0; i < pieces; ++i) {
    const double a0 = theta + step * i, a1 = a0 + step;
    const Vec p0{std::cos(a0), std::sin(a0)}, p3{std::cos(a1), std::sin(a1)};
    // Control points lie on the tangents at the piece's ends, at distance k on the unit circle.
    const Vec c1 = p0 + Vec{-p0.y, p0.x} * k;
    const Vec c2 = p3 - Vec{-p3.y, p3.x} * k;
    // The last piece ends on the caller's exact point instead of a computed one, so it agrees with
    // current_.
    push(Verb::Cubic, {map(c1), map(c2), i + 1 == pieces ? to : map(p3)});
  }
  current_ = to;
}

void PathBuilder::close() {
  // Closing twice in a row adds no second Close verb.
  if (need_move_) return;
  push(Verb::Close, {});
  current_ = start_;
  need_move_ = true;
}

// Replaces an earlier pattern and checks nothing. Bad or empty lengths surface as an error from
// build(), and only for a stroke, as a fill does not read them.
void PathBuilder::dash_array(std::span<const Pixels> lengths) {
  std::vector<float> dashes;
  for (Pixels p : lengths) dashes.push_back(p.value);
  dashes_ = std::move(dashes);
}

namespace {

// Sub-paths of `verbs`/`points` flattened within `tolerance`, the transform applied to every end
// and control point first.
std::vector<Polyline> flatten(std::span<const std::uint8_t> verbs,
                              std::span<const geometry::Point<Pixels>> points,
                              const std::optional<PathTransform>& transform, double tolerance) {
  const auto at = [&](std::size_t i) -> Vec {
    const double x = points[i].x.value, y = points[i].y.value;
    if (!transform) return {x, y};
    const PathTransform& m = *transform;
    // An affine map of the control points gives the mapped curve, so flattening can happen
    // afterwards. The tolerance, dash lengths and line width then count in transformed units and
    // are not stretched by the matrix.
    return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
  };
  std::vector<Polyline> out;
  std::size_t p = 0;
  for (std::uint8_t verb : verbs) {
    switch (verb) {
      case 0:  // move
        // Only a move opens a polyline and the other verbs extend the last one, so the list has to
        // begin with a move.
        out.push_back({{at(p++)}, false});
        break;
      case 1:  // line
        out.back().points.push_back(at(p++));
        break;
      case 2: {  // quadratic
        // The start point is passed by value, which matters because the callee grows the very
        // vector it was read from.
        flatten_quad(out.back().points, out.back().points.back(), at(p), at(p + 1), tolerance);
        p += 2;
        break;
      }
      case 3: {  // cubic
        flatten_cubic(out.back().points, out.back().points.back(), at(p), at(p + 1), at(p + 2), tolerance);
        p += 3;
        break;
      }
      default:  // close
        out.back().closed = true;
        break;
    }
  }
  return out;
}

// [Dashes]

// The dashed outline: pieces between running distances, dashes at even counts.
std::vector<Polyline> dash(const std::vector<Polyline>& outline, std::span<const float> dashes) {
  struct Segment {
    Vec a, b;
    double start;  // distance along the whole outline
    std::size_t sub_path;
  };
  std::vector<Segment> segments;
  double total = 0;
  for (std::size_t s = 0; s < outline.size(); ++s) {
    const auto& pts = outline[s].points;
    // One step more for a closed outline, where i % pts.size() wraps to 0 and yields the closing
    // edge.
    const std::size_t n = pts.size() + (outline[s].closed ? 1 : 0);
    for (std::size_t i = 1; i < n; ++i) {
      const Vec a = pts[i - 1], b = pts[i % pts.size()];
      // Distances run on across sub-paths, so the pattern continues into the next one instead of
      // restarting.
      segments.push_back({a, b, total, s});
      total += length(b - a);
    }
  }
  std::vector<Polyline> out;
  double position = 0;
  std::size_t seg = 0;
  // With dashes {5, 3} and a total of 10, the pieces are 0-5 and 8-10. Parity comes from k and not
  // from the array index, so with an odd number of lengths each one is a dash in one round and a
  // gap in the next. The lengths must not sum to zero or position would stand still; build()
  // rejects that case.
  for (std::size_t k = 0; position < total; ++k) {
    const double end = std::min<double>(position + dashes[k % dashes.size()], total);
    // A dash of zero length draws nothing but still counts, so the parity stays right.
    if (k % 2 == 0 && end > position) {
      // Skip to the segment holding `position`, then collect points up to `end`.
      while (seg + 1 < segments.size() && segments[seg + 1].start <= position) ++seg;
      const auto point_at = [&](const Segment& s, double d) {
        const double len = length(s.b - s.a);
        // A zero-length segment has no direction to divide by and returns its start.
        const double t = len > 0 ? std::clamp((d - s.start) / len, 0.0, 1.0) : 0.0;
        return s.a + (s.b - s.a) * t;
      };
      Polyline piece{{point_at(segments[seg], position)}, false};
      for (std::size_t i = seg; i < segments.size() && segments[i].start < end; ++i) {
        if (i > seg && segments[i].sub_path != segments[i - 1].sub_path) {
          // The dash runs on into the next sub-path: a piece of its own there.
          if (piece.points.size() > 1) out.push_back(std::move(piece));
          piece = Polyline{{segments[i].a}, false};
        }
        const double seg_end = segments[i].start + length(segments[i].b - segments[i].a);
        // Segments wholly inside the dash keep their corner point, so a dash bends with the
        // outline. The last one is cut at end.
        piece.points.push_back(seg_end <= end ? segments[i].b : point_at(segments[i], end));
      }
      if (piece.points.size() > 1) out.push_back(std::move(piece));
    }
    position = end;
  }
  return out;
}

// [Stroking] The union of one positively wound polygon per segment, join and cap.

class Stroker {
 public:
  explicit Stroker(const StrokeOptions& o) : o_(o), hw_(o.line_width * 0.5) {}

  // Hands over the collected rings, so a Stroker serves for one call.
  std::vector<Ring> stroke(const std::vector<Polyline>& lines) {
    for (const Polyline& line : lines) stroke_one(line);
    return std::move(rings_);
  }

 private:
  // The summed cross products give twice the signed area. Reversing negative rings lets
  // overlapping pieces add up under the non-zero rule, where opposite windings would cancel and
  // leave holes.
  void add(Ring ring) {
    double area = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) area += cross(ring[i], ring[(i + 1) % ring.size()]);
    if (area < 0) std::reverse(ring.begin(), ring.end());
    // Flat rings are dropped, while a NaN or infinite area is let through for the tessellator to
    // deal with.
    if (area != 0 || !std::isfinite(area)) rings_.push_back(std::move(ring));
  }

  // The direction turned by a quarter and set to half the line width. d must not be zero, which
  // stroke_one ensures by dropping repeated points.
  Vec normal(Vec d) const { return Vec{-d.y, d.x} * (hw_ / length(d)); }

  void stroke_one(const Polyline& line) {
    std::vector<Vec> pts;
    for (Vec p : line.points) {
      if (pts.empty() || p.x != pts.back().x || p.y != pts.back().y) pts.push_back(p);
    }
    // An outline drawn back to its start and then closed would have a closing edge of zero length,
    // so the repeated end is removed.
    if (line.closed && pts.size() > 1 && pts.front().x == pts.back().x && pts.front().y == pts.back().y) {
      pts.pop_back();
    }
    if (pts.size() == 1) {  // a zero-length sub-path: a dot for round and square caps
      if (!line.closed) {
        // Two caps facing opposite ways meet in the point and form the whole dot. The x axis is an
        // arbitrary choice, as there is no direction to follow.
        cap(pts[0], {1, 0}, o_.start_cap);
        cap(pts[0], {-1, 0}, o_.end_cap);
      }
      return;
    }
    if (pts.empty()) return;
    const std::size_t n = pts.size();
    const std::size_t segments = line.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      const Vec a = pts[i], b = pts[(i + 1) % n];
      const Vec nv = normal(b - a);
      // A rectangle along the segment, half the width to each side. Gaps at the corners are left
      // for join.
      add({a + nv, b + nv, b - nv, a - nv});
    }
    // Open lines join at inner points alone: four points give joins at 1 and 2, against all four
    // when closed.
    for (std::size_t i = line.closed ? 0 : 1; i < (line.closed ? n : n - 1); ++i) {
      const Vec prev = pts[(i + n - 1) % n], p = pts[i], next = pts[(i + 1) % n];
      join(p, p - prev, next - p);
    }
    if (!line.closed) {
      // Both directions point away from the line, so the caps extend outwards.
      cap(pts.front(), pts.front() - pts[1], o_.start_cap);
      cap(pts.back(), pts.back() - pts[n - 2], o_.end_cap);
    }
  }

  // The wedge outside the turn at `p` from direction d0 to d1.
  void join(Vec p, Vec d0, Vec d1) {
    const double turn = cross(d0, d1);
    // A full reversal also has a zero cross product, but its dot product is negative, so it goes
    // on to get a join.
    if (turn == 0 && dot(d0, d1) > 0) return;  // straight on
    // The gap opens on the side away from the turn. Going from (1, 0) to (0, 1) the turn is
    // positive and the normal (0, 1) points inwards, so it is flipped.
    const double side = turn > 0 ? -1 : 1;
    const Vec o0 = normal(d0) * side, o1 = normal(d1) * side;
    switch (o_.line_join) {
      case LineJoin::Round: {
        Ring ring{p, p + o0};
        const double a0 = std::atan2(o0.y, o0.x);
        double sweep = std::atan2(o1.y, o1.x) - a0;
        // The difference of two atan2 results can exceed half a turn. These lines bring it back so
        // that the arc takes the short way round.
        if (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
        if (sweep < -std::numbers::pi) sweep += 2 * std::numbers::pi;
        flatten_circle_arc(ring, p, hw_, a0, sweep, o_.tolerance);
        add(std::move(ring));
        return;
      }
      case LineJoin::Miter: {
        // The miter's length over the line width is 1 / sin(θ/2), θ the angle between the
        // segments; cos θ is -dot of the unit directions.
        const double cos_theta = -dot(d0, d1) / (length(d0) * length(d1));
        const double sin_half = std::sqrt(std::max(0.0, (1 - cos_theta) / 2));
        // A right-angle turn has a ratio of about 1.414, so a limit of 1 bevels it and a limit of
        // 4 keeps the point. A full reversal gives sin_half 0, which is excluded before the
        // division.
        if (sin_half > 0 && 1 / sin_half <= o_.miter_limit) {
          const Vec bisector = o0 + o1;
          // Scales the bisector until its projection on o0 equals the half width, which puts the
          // tip on both outer edges. With half width 1, o0 = (0, -1) and o1 = (1, 0), the tip is
          // at p + (1, -1).
          const Vec tip = p + bisector * (hw_ * hw_ / dot(bisector, o0) / 1.0);
          add({p, p + o0, tip, p + o1});
          return;
        }
        [[fallthrough]];
      }
      case LineJoin::Bevel:
        // On an exact reversal the three points lie on one line, and add drops a ring whose area
        // is zero.
        add({p, p + o0, p + o1});
        return;
    }
  }

  // The cap at `p`, the line leaving in direction `out`.
  void cap(Vec p, Vec out, LineCap kind) {
    const Vec u = out * (hw_ / length(out));
    const Vec nv{-u.y, u.x};
    switch (kind) {
      case LineCap::Butt: return;
      case LineCap::Square: add({p + nv, p + nv + u, p - nv + u, p - nv}); return;
      case LineCap::Round: {
        Ring ring{p + nv};
        // Half a turn from +nv down to -nv. The negative sweep is what leads it through u, the
        // outward side, and not back over the line.
        flatten_circle_arc(ring, p, hw_, std::atan2(nv.y, nv.x), -std::numbers::pi, o_.tolerance);
        add(std::move(ring));
        return;
      }
    }
  }

  // Held by reference, so the options must outlive the Stroker.
  const StrokeOptions& o_;
  double hw_;
  std::vector<Ring> rings_;
};

// NaN fails as well, through isfinite. A zero or negative tolerance would make no sense as a
// divisor in segments_for.
bool valid_tolerance(float tolerance) { return std::isfinite(tolerance) && tolerance > 0; }

// The tessellator's buffers as a Path: one PathVertex per index, three per triangle.
Path to_path(const tessellator::Output& out) {
  using geometry::ScaledPixels;
  // Nothing to draw is a valid result and gives an empty path rather than an error.
  if (out.vertices.empty()) return Path::starting_at({});
  const auto point = [](geometry::Point<float> p) {
    return geometry::Point<ScaledPixels>{ScaledPixels(p.x), ScaledPixels(p.y)};
  };
  Path path = Path::starting_at(point(out.vertices.front()));
  float x0 = out.vertices.front().x, y0 = out.vertices.front().y, x1 = x0, y1 = y0;
  path.vertices.reserve(out.indices.size() / 3 * 3);
  // Whole triangles only, matching the reserve above, which rounds down to a multiple of three.
  for (std::size_t i = 0; i + 2 < out.indices.size(); i += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      const geometry::Point<float> v = out.vertices[out.indices[i + k]];
      // The bounds come from the emitted triangles, so a stroke's width, joins and caps are
      // included.
      x0 = std::min(x0, v.x), y0 = std::min(y0, v.y), x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
      path.vertices.push_back(PathVertex{point(v), {0.0f, 1.0f}, {}});
    }
  }
  path.bounds = geometry::Bounds<ScaledPixels>::from_xywh(ScaledPixels(x0), ScaledPixels(y0),
                                                          ScaledPixels(x1 - x0), ScaledPixels(y1 - y0));
  return path;
}

}  // namespace

// [Build]

xstd::Result<Path> PathBuilder::build() && {
  std::vector<std::uint8_t> verbs(verbs_.size());
  std::transform(verbs_.begin(), verbs_.end(), verbs.begin(),
                 [](Verb v) { return static_cast<std::uint8_t>(v); });
  tessellator::Output out;
  out.vertices.reserve(512);
  out.indices.reserve(1024);
  std::optional<TessellationError> error;
  if (const auto* fill = std::get_if<FillOptions>(&style_)) {
    if (!valid_tolerance(fill->tolerance)) return tessellation_failed(TessellationError::InvalidInput);
    std::vector<Ring> rings;
    for (Polyline& line : flatten(verbs, points_, transform_, fill->tolerance)) {
      // The closed flag is not passed on, so open and closed outlines fill alike.
      rings.push_back(std::move(line.points));
    }
    error = tessellator::fill(rings, fill->fill_rule, out);
  } else {
    const StrokeOptions& stroke = std::get<StrokeOptions>(style_);
    if (!valid_tolerance(stroke.tolerance) || !std::isfinite(stroke.line_width)) {
      return tessellation_failed(TessellationError::InvalidInput);
    }
    std::vector<Polyline> lines;
    if (dashes_) {
      double sum = 0;
      for (float d : *dashes_) {
        // Written as a negated comparison so that NaN is caught along with negative lengths. A
        // single zero is allowed.
        if (!(d >= 0) || !std::isfinite(d)) return tessellation_failed(TessellationError::InvalidDashArray);
        sum += d;
      }
      // The sum must be positive, because dash advances by these lengths and would loop forever on
      // zeros.
      if (dashes_->empty() || !(sum > 0)) return tessellation_failed(TessellationError::InvalidDashArray);
      lines = dash(flatten(verbs, points_, transform_, kDashTolerance), *dashes_);
    } else {
      lines = flatten(verbs, points_, transform_, stroke.tolerance);
    }
    // NonZero merges Stroker's overlapping rings, whatever rule a fill would use. A width of zero
    // or less skips this step, and the empty output becomes an empty path.
    if (stroke.line_width > 0) error = tessellator::fill(Stroker(stroke).stroke(lines), FillRule::NonZero, out);
  }
  if (error) return tessellation_failed(*error);
  return to_path(out);
}

// [Scaling]

namespace {
// Scales the lengths of a mask and leaves its other members, such as corner_superellipse, as they
// were.
ContentMask<geometry::ScaledPixels> scale_mask(ContentMask<geometry::ScaledPixels> mask, float k) {
  mask.bounds = mask.bounds * k;
  mask.sdf_bounds = mask.sdf_bounds * k;
  mask.corner_radii = mask.corner_radii * k;
  return mask;
}
}  // namespace

Path scale_path(const Path& path, float factor) {
  Path scaled = path;
  for (PathVertex& v : scaled.vertices) {
    v.xy_position = v.xy_position * factor;
    v.content_mask = scale_mask(v.content_mask, factor);
  }
  scaled.bounds = path.bounds * factor;
  scaled.content_mask = scale_mask(path.content_mask, factor);
  scaled.builder_start = path.builder_start * factor;
  scaled.builder_current = path.builder_current * factor;
  // Shared triangles are scaled through this factor alone. shared_offset stays, because it is
  // applied before the scale and so grows with it.
  scaled.shared_scale = path.shared_scale * factor;
  return scaled;
}

Path share_vertices(Path path) {
  // Returned as is, since the resets below would lose an offset and scale already gathered.
  if (path.shared_vertices) return path;
  path.shared_vertices = std::make_shared<const std::vector<PathVertex>>(std::move(path.vertices));
  // Leaves the vector definitely empty after the move, so the triangles exist in one place.
  path.vertices = {};
  path.shared_offset = {};
  path.shared_scale = 1;
  return path;
}

// Moves first and scales second, so the shift is multiplied by factor too: a point at 20 with dx 6
// and factor 0.5 ends at 13.
Path move_and_scale_path(const Path& path, float dx, float dy, float factor) {
  if (path.shared_vertices) {
    // The triangles stay shared; only where they are drawn changes.
    Path out = path;
    const float s = path.shared_scale;
    if (s != 0.0f) {
      // The offset acts before the scale, so dx is divided by it. A vertex at 10 with scale 2 is
      // drawn at 20; dx 6 adds 3 to the offset, factor 0.5 makes the scale 1, and the result is
      // 13. A zero scale is left out to avoid the division.
      out.shared_offset.x.value += dx / s;
      out.shared_offset.y.value += dy / s;
    }
    out.shared_scale = s * factor;
    const auto moved = [&](geometry::Point<geometry::ScaledPixels> p) {
      p.x.value += dx;
      p.y.value += dy;
      return p * factor;
    };
    out.bounds.origin.x.value += dx;
    out.bounds.origin.y.value += dy;
    out.bounds = out.bounds * factor;
    out.builder_start = moved(path.builder_start);
    out.builder_current = moved(path.builder_current);
    out.content_mask = scale_mask(path.content_mask, factor);
    return out;
  }
  // Built up member by member so that the vertices are written once instead of copied and then
  // changed. A member added to Path has to be carried over below by hand, whereas the shared
  // branch copies the whole object.
  Path out;
  out.vertices.reserve(path.vertices.size());
  for (const PathVertex& v : path.vertices) {
    PathVertex w = v;
    w.xy_position.x.value = (v.xy_position.x.value + dx) * factor;
    w.xy_position.y.value = (v.xy_position.y.value + dy) * factor;
    w.content_mask = scale_mask(v.content_mask, factor);
    out.vertices.push_back(w);
  }
  const auto moved = [&](geometry::Point<geometry::ScaledPixels> p) {
    p.x.value += dx;
    p.y.value += dy;
    return p * factor;
  };
  out.id = path.id;
  out.bounds = path.bounds;
  out.bounds.origin.x.value += dx;
  out.bounds.origin.y.value += dy;
  out.bounds = out.bounds * factor;
  out.builder_start = moved(path.builder_start);
  out.builder_current = moved(path.builder_current);
  out.builder_count = path.builder_count;
  out.fill = path.fill;
  out.order = path.order;
  out.content_mask = scale_mask(path.content_mask, factor);
  out.glyph = path.glyph;
  return out;
}

}  // namespace davi::scene
