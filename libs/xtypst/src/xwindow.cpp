/*
 * Paints a laid-out document into a window, one point to one pixel. paint_frame walks the items
 * and hands text and shapes to their painters, which build paths and rectangles and pass them to
 * emit_path and emit_quad. Those two either paint at once or, while the thread's recorder is set,
 * store what they get. paint_document uses this to run the walk once at the origin, keep the
 * result on the document and replay it at the wanted position on each call.
 */
#include "xtypst/xwindow.h"

#include <cmath>

#include "color/color.h"
#include "davi/window/paint_context.h"
#include "davi/window/paint_path.h"
#include "xlog/log.h"

namespace xtypst::xwindow {
namespace {

using davi::geometry::px;

inline constexpr xlog::Target kGlyphLog{"xtypst::xwindow::paint_text_item"};

// The pen position is a running sum, so a single NaN or infinite advance let through would spoil
// the place of every later glyph in the run.
double finite(double v) { return std::isfinite(v) ? v : 0.0; }

davi::scene::PathBuilder::Point point(double x, double y) {
  return {px(static_cast<float>(x)), px(static_cast<float>(y))};
}

}  // namespace

// Font outlines have y pointing up and the window has it pointing down, hence the minus. With the
// origin at y 100 and a scale of 0.016, an outline point at 500 lands at 92.
davi::scene::PathBuilder::Point GlyphPathSink::map(double x, double y) const {
  return point(x_ + x * scale_, y_ - y * scale_);
}
void GlyphPathSink::move_to(double x, double y) { builder_.move_to(map(x, y)); }
void GlyphPathSink::line_to(double x, double y) { builder_.line_to(map(x, y)); }
void GlyphPathSink::quad_to(double cx, double cy, double x, double y) { builder_.curve_to(map(cx, cy), map(x, y)); }
void GlyphPathSink::cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  builder_.cubic_bezier_to(map(c1x, c1y), map(c2x, c2y), map(x, y));
}
void GlyphPathSink::close() { builder_.close(); }

davi::color::Hsla paint_color(const Paint& paint) {
  // A paint that is not a solid colour is drawn as opaque black.
  if (paint.kind != Paint::Kind::Solid) return davi::color::hsla(0, 0, 0, 1);
  const color::Rgba rgba{paint.color.r / 255.0f, paint.color.g / 255.0f, paint.color.b / 255.0f,
                         paint.color.a / 255.0f};
  return color::rgba_to_hsla(rgba);
}

namespace {

// What a paint of a page at the origin put into the scene, kept to be moved and painted again.
struct PaintedPath {
  davi::scene::Path path;
  davi::color::Hsla color;
};
struct PaintedQuad {
  davi::geometry::Bounds<davi::geometry::Pixels> bounds;
  davi::color::Hsla color;
};
struct Painted {
  std::vector<PaintedPath> paths;
  std::vector<PaintedQuad> quads;
};

// Records instead of painting: the painter's own steps write here when a recorder is set.
thread_local Painted* recording = nullptr;

// Every path of a formula is its ink, glyphs and rules alike: drawn as text is drawn.
void emit_path(davi::window::Window& window, davi::scene::Path path, davi::color::Hsla color) {
  // Set before the recorder is checked, so that recorded paths carry the flag into their replay
  // too.
  path.glyph = true;
  if (recording) {
    recording->paths.push_back({std::move(path), color});
    return;
  }
  davi::window::paint_path(window.paint_context(), std::move(path), davi::scene::Fill::solid(color));
}

void emit_quad(davi::window::Window& window, davi::geometry::Bounds<davi::geometry::Pixels> bounds,
               davi::color::Hsla color) {
  if (recording) {
    recording->quads.push_back({bounds, color});
    return;
  }
  window.paint_context().paint_quad(davi::window::fill_quad(bounds, color));
}

}  // namespace

// The record is made on the first call and reused as long as the document holds it; later calls do
// not read the pages again, so a change to them needs painted cleared to show.
void paint_document(davi::window::Window& window, const PagedDocument& document, double x, double y) {
  if (!document.painted) {
    auto painted = std::make_shared<Painted>();
    recording = painted.get();
    for (const Frame& page : document.pages) paint_frame(window, page, 0, 0);
    // Must be reset once the walk ends, or a later paint_frame on this thread would write into the
    // record instead of the window.
    recording = nullptr;
    // Every frame's scene then holds the same triangles, placed, not copies of them.
    for (PaintedPath& p : painted->paths) p.path = davi::scene::share_vertices(std::move(p.path));
    document.painted = painted;
  }
  // The document keeps the record without its type, so this cast relies on painted holding nothing
  // but the Painted made above.
  const auto& painted = *static_cast<const Painted*>(document.painted.get());
  const float dx = static_cast<float>(x), dy = static_cast<float>(y);
  for (const PaintedPath& p : painted.paths) {
    davi::window::paint_path_at(window.paint_context(), p.path, {px(dx), px(dy)},
                                davi::scene::Fill::solid(p.color));
  }
  for (const PaintedQuad& q : painted.quads) {
    // Moves a copy, leaving the record at the origin. Shifting the stored bounds would add the
    // offset again on every paint.
    auto b = q.bounds;
    b.origin.x.value += dx;
    b.origin.y.value += dy;
    window.paint_context().paint_quad(davi::window::fill_quad(b, q.color));
  }
}

void paint_frame(davi::window::Window& window, const Frame& frame, double x, double y) {
  for (const auto& [p, item] : frame.items) {
    // Item positions are raw units relative to their frame, while x and y are already in points,
    // so the division happens at each level before adding.
    const double ox = x + p.x / kRawPerPoint, oy = y + p.y / kRawPerPoint;
    if (const auto* g = std::get_if<GroupItem>(&item)) {
      if (g->frame)
        paint_frame(window, *g->frame, ox + g->transform.tx / kRawPerPoint, oy + g->transform.ty / kRawPerPoint);
    } else if (const auto* t = std::get_if<TextItem>(&item)) {
      paint_text_item(window, *t, ox, oy);
    } else if (const auto* s = std::get_if<Shape>(&item)) {
      paint_shape(window, *s, ox, oy);
    }
  }
}

// x is the left end of the run and y its baseline; both are local copies that serve as the pen and
// move on after each glyph.
void paint_text_item(davi::window::Window& window, const TextItem& run, double x, double y) {
  if (!run.font) return;
  const davi::color::Hsla color = paint_color(run.fill);
  const double s = run.size;
  const double upem = run.font->units_per_em();
  for (const Glyph& glyph : run.glyphs) {
    const double gx = x + finite(glyph.x_offset * s) / kRawPerPoint;
    const double gy = y - finite(glyph.y_offset * s) / kRawPerPoint;
    // Pixels per font unit: a run of 16 points in a font with 1000 units per em gives 0.016.
    const double scale = (s / kRawPerPoint) / upem;
    davi::scene::PathBuilder builder =
        davi::scene::PathBuilder::fill({0.1f, davi::scene::FillRule::NonZero});
    GlyphPathSink sink(builder, gx, gy, scale);
    // A glyph with no outline to draw, or whose path fails to build, paints nothing, but the pen
    // below still advances, so the rest of the run keeps its place.
    if (run.font->outline(glyph.id, sink)) {
      xstd::Result<davi::scene::Path> path = std::move(builder).build();
      if (!path) {
        kGlyphLog.debug("glyph, error={}", path.error().to_string());
      } else {
        emit_path(window, std::move(*path), color);
      }
    }
    x += finite(glyph.x_advance * s) / kRawPerPoint;
    y += finite(glyph.y_advance * s) / kRawPerPoint;
  }
}

void paint_shape(davi::window::Window& window, const Shape& shape, double x, double y) {
  // A shape without a fill gets a fully transparent colour, so the branches below need no case of
  // their own for it.
  const davi::color::Hsla fill = shape.fill ? paint_color(*shape.fill) : davi::color::transparent_black();
  if (const auto* line = std::get_if<Shape::Line>(&shape.geometry)) {
    davi::scene::StrokeOptions options;
    options.miter_limit = 4;
    options.tolerance = 0.1f;
    // A line without a stroke is drawn one pixel wide in the fill colour; a stroke replaces both
    // colour and width.
    davi::color::Hsla color = fill;
    options.line_width = 1;
    if (shape.stroke) {
      color = paint_color(shape.stroke->paint);
      options.line_width = static_cast<float>(shape.stroke->thickness / kRawPerPoint);
    }
    davi::scene::PathBuilder builder = davi::scene::PathBuilder::stroke(options);
    builder.move_to(point(x, y));
    // The end point is an offset from the start, not a position: a line at x 10 whose to.x is 5
    // points ends at 15.
    builder.line_to(point(x + line->to.x / kRawPerPoint, y + line->to.y / kRawPerPoint));
    if (auto path = std::move(builder).build()) emit_path(window, std::move(*path), color);
    return;
  }
  if (const auto* rect = std::get_if<Shape::Rect>(&shape.geometry)) {
    const davi::geometry::Bounds<davi::geometry::Pixels> bounds{
        point(x, y), {px(static_cast<float>(rect->width / kRawPerPoint)), px(static_cast<float>(rect->height / kRawPerPoint))}};
    emit_quad(window, bounds, fill);
    return;
  }
  // Lines and rectangles have returned by now. std::get throws on any other alternative, so a new
  // kind of geometry needs its own branch above.
  const auto& curve = std::get<Shape::Curve>(shape.geometry);
  davi::scene::PathBuilder builder = davi::scene::PathBuilder::fill();
  auto at = [&](const RawPoint& p) { return point(x + p.x / kRawPerPoint, y + p.y / kRawPerPoint); };
  for (const CurveItem& item : curve.items) {
    switch (item.kind) {
      case CurveItem::Kind::Move: builder.move_to(at(item.points[0])); break;
      case CurveItem::Kind::Line: builder.line_to(at(item.points[0])); break;
      // Two control points and then the end point, so a cubic item must hold three points where a
      // move or a line needs one.
      case CurveItem::Kind::Cubic: builder.cubic_bezier_to(at(item.points[0]), at(item.points[1]), at(item.points[2])); break;
      case CurveItem::Kind::Close: builder.close(); break;
    }
  }
  if (auto path = std::move(builder).build()) emit_path(window, std::move(*path), fill);
}

}  // namespace xtypst::xwindow
