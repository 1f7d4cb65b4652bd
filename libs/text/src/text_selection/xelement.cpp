/*
 * Turns a selection range and its laid-out lines into filled shapes with rounded corners. Each
 * line becomes a rectangle, consecutive rectangles that touch are grouped into runs, each run
 * becomes a polygon, and each polygon becomes move, line, arc and close commands.
 * compute_selection_path chains these steps without needing a window; paint replays the commands
 * into a path builder. Coordinates come from the selection state alone, so the bounds the element
 * receives are ignored.
 */
#include "text/text_selection/xelement.h"

#include <algorithm>
#include <cmath>

#include "davi/color.h"
#include "davi/scene/path_builder.h"
#include "davi/text_form.h"
#include "davi/window/paint_path.h"
#include "davi/window/window.h"
#include "xlog/log.h"
#include "xstd/float.h"

namespace text::text_selection::xelement {

using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::px;

namespace {

inline constexpr xlog::Target kLog{"text::text_selection::xelement"};

// Comparisons in the total order of floats, so NaN coordinates never make a rectangle.
bool le(float a, float b) { return xstd::total_order_compare(a, b) <= 0; }
bool lt(float a, float b) { return xstd::total_order_compare(a, b) < 0; }

// Equal offsets are not enough: ends with the same offset but different positions or heights still
// count as a selection to draw.
bool identical_ends(const TextSelectionRange& r) {
  return r.start.utf8_ix == r.end.utf8_ix && r.start.position == r.end.position && r.start.height == r.end.height;
}

}  // namespace

// Each entry of lines yields one rectangle, even when it holds neither end, in which case the full
// width is taken. The list must therefore contain just the lines the selection covers, in order.
std::vector<SelectionRect> selection_rects(const TextSelectionState& state) {
  std::vector<SelectionRect> rects;
  if (!state.range) return rects;
  const float sx = state.range->start.position.x.value, sy = state.range->start.position.y.value;
  const float ex = state.range->end.position.x.value, ey = state.range->end.position.y.value;
  rects.reserve(state.lines.size());
  for (const SelectionLine& line : state.lines) {
    const float x = line.x, y = line.y, w = line.width, h = line.height;
    // The vertical test excludes the bottom edge, so with lines at y 0 and 20, both 20 high, a
    // position at y = 20 belongs to the second alone. The horizontal test includes the right edge,
    // because an end may sit after the last glyph.
    const bool start_here = le(y, sy) && lt(sy, y + h) && le(x, sx) && le(sx, x + w);
    const bool end_here = le(y, ey) && lt(ey, y + h) && le(x, ex) && le(ex, x + w);
    SelectionRect r{start_here ? sx : x, y, end_here ? ex : x + w, y + h};
    if (r.right - r.left == 0.0f) {
      // An empty line, or an end exactly at a line edge: a small mark, grown away from the edge
      // the text is aligned to.
      if (state.text_align == TextAlign::Right) r.left = r.right - kEmptyLineMarkWidth;
      else r.right = r.left + kEmptyLineMarkWidth;
    }
    rects.push_back(r);
  }
  return rects;
}

// Compares each rectangle with its predecessor only, so the input must be in line order for
// neighbours to be joined.
std::vector<std::vector<SelectionRect>> selection_runs(const std::vector<SelectionRect>& rects) {
  std::vector<std::vector<SelectionRect>> runs;
  for (const SelectionRect& c : rects) {
    if (!runs.empty()) {
      // This reference points into the last run and must not be used after the push_back below,
      // which may move the elements.
      const SelectionRect& p = runs.back().back();
      const bool apart_on_one_line = c.top == p.top && c.bottom == p.bottom && lt(p.right, c.left);
      // The comparisons are strict, so shared edges join: after a rectangle spanning 40..110, one
      // ending at x = 40 stays in the run, while one ending at 30 starts a new one.
      const bool no_overlap = lt(c.right, p.left);
      const bool gap_below = lt(p.bottom, c.top);
      if (!apart_on_one_line && !no_overlap && !gap_below) {
        runs.back().push_back(c);
        continue;
      }
    }
    runs.push_back({c});
  }
  return runs;
}

// Walks the run clockwise on screen. Neighbouring lines with equal right edges produce the same
// point twice, which outline_polygon passes through as a plain line.
std::vector<OutlinePoint> run_polygon(const std::vector<SelectionRect>& run) {
  std::vector<OutlinePoint> points;
  if (run.empty()) return points;
  const SelectionRect& first = run.front();
  const SelectionRect& last = run.back();
  // Down the right side, starting at the middle of the top edge (never rounded).
  points.push_back({(first.left + first.right) / 2.0f, first.top});
  for (const SelectionRect& r : run) {
    points.push_back({r.right, r.top});
    points.push_back({r.right, r.bottom});
  }
  // Up the left side, with a step wherever neighbouring lines start at different x.
  points.push_back({last.left, last.bottom});
  // The decrement sits in the condition so that the unsigned index stops after 0 without wrapping.
  for (std::size_t g = run.size(); g-- > 0;) {
    const SelectionRect& r = run[g];
    // A step belongs to the line that reaches further left. Here that line lies above its
    // neighbour, so its bottom-left corner is added; the check after the top-left point handles
    // the opposite case. For lefts 40 above 10, meeting at y = 20, the walk goes (10, 20), (40,
    // 20), (40, 0).
    if (g + 1 < run.size() && lt(r.left, run[g + 1].left)) points.push_back({r.left, r.bottom});
    points.push_back({r.left, r.top});
    if (g > 0 && lt(r.left, run[g - 1].left)) points.push_back({run[g - 1].left, r.top});
  }
  return points;
}

namespace {

// Replaces each right-angled corner with a line to the arc's start and an arc to its end. The loop
// skips the first point, which is why run_polygon places it mid-edge, where no corner needs
// rounding.
void outline_polygon(const std::vector<OutlinePoint>& pts, std::vector<OutlineCommand>& out) {
  using Kind = OutlineCommand::Kind;
  if (pts.empty()) return;
  out.push_back({Kind::MoveTo, pts[0]});
  const std::size_t n = pts.size();
  for (std::size_t i = 1; i < n; ++i) {
    // The modulo makes the first point the successor of the last, so the final corner is rounded
    // too.
    const OutlinePoint p = pts[i], pred = pts[i - 1], succ = pts[(i + 1) % n];
    const float dx_in = p.x - pred.x, dy_in = p.y - pred.y;
    const float dx_out = succ.x - p.x, dy_out = succ.y - p.y;
    // An edge counts as horizontal or vertical only when exactly one delta is nonzero. Repeated
    // points give a zero-length edge that is neither, which also keeps the divisions by length
    // below away from zero.
    const bool in_h = dy_in == 0 && dx_in != 0, in_v = dx_in == 0 && dy_in != 0;
    const bool out_h = dy_out == 0 && dx_out != 0, out_v = dx_out == 0 && dy_out != 0;
    if ((in_h && out_v) || (in_v && out_h)) {
      // One delta of each edge is zero here, so the absolute sum is the length.
      const float len_in = std::fabs(dx_in + dy_in), len_out = std::fabs(dx_out + dy_out);
      // Halving the edge lengths keeps the arcs at both ends of a short edge from overlapping: a 4
      // px edge allows a radius of at most 2.
      const float r = std::min({kCornerRadius, len_in / 2.0f, len_out / 2.0f});
      const float ux_in = dx_in / len_in, uy_in = dy_in / len_in;
      const float ux_out = dx_out / len_out, uy_out = dy_out / len_out;
      out.push_back({Kind::LineTo, {p.x - r * ux_in, p.y - r * uy_in}});
      // The comparison is the sign of the cross product. With y growing downwards, right then down
      // gives a positive value, a clockwise turn, so sweep is true; inner steps turn the other
      // way.
      out.push_back({Kind::ArcTo, {p.x + r * ux_out, p.y + r * uy_out}, r, dx_in * dy_out > dy_in * dx_out});
    } else {
      out.push_back({Kind::LineTo, p});
    }
  }
  out.push_back({Kind::Close, {}});
}

}  // namespace

// The runs share one command list, each with its own MoveTo and Close, so separate shapes are
// painted as a single path.
std::vector<OutlineCommand> compute_selection_path(const TextSelectionState& state) {
  std::vector<OutlineCommand> commands;
  if (!state.range || identical_ends(*state.range)) return commands;
  for (const std::vector<SelectionRect>& run : selection_runs(selection_rects(state)))
    outline_polygon(run_polygon(run), commands);
  return commands;
}

std::pair<davi::xlayout::LayoutId, std::monostate> TextSelectionElement::request_layout(
    const std::optional<davi::window::UniqueElementId>&, davi::window::Window& window, davi::app::App& app) {
  return {window.request_layout(davi::style::Style{}, {}, app), {}};
}

std::monostate TextSelectionElement::prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>,
                                              std::monostate&, davi::window::Window&, davi::app::App&) {
  return {};
}

void TextSelectionElement::paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>,
                                 std::monostate&, std::monostate&, davi::window::Window& window, davi::app::App&) {
  const xstd::Ref<TextSelectionState> s = state_->borrow();
  // compute_selection_path makes the same check; repeating it here also keeps a bare caret out of
  // the debug log.
  if (!s->range || identical_ends(*s->range)) return;
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("range={}..{} color={} start_position={} end_position={} end_height={}", s->range->start.utf8_ix,
               s->range->end.utf8_ix, davi::color::display_string(s->color),
               davi::debug_string(s->range->start.position), davi::debug_string(s->range->end.position),
               s->range->end.height);
  const std::vector<OutlineCommand> commands = compute_selection_path(*s);
  // A real range still gives no commands while no lines have been set.
  if (commands.empty()) return;
  davi::scene::PathBuilder builder;
  for (const OutlineCommand& c : commands) {
    const davi::geometry::Point<Pixels> to{px(c.to.x), px(c.to.y)};
    switch (c.kind) {
      case OutlineCommand::Kind::MoveTo: builder.move_to(to); break;
      case OutlineCommand::Kind::LineTo: builder.line_to(to); break;
      case OutlineCommand::Kind::ArcTo:
        builder.arc_to({px(c.radius), px(c.radius)}, davi::geometry::Radians{0}, false, c.sweep, to);
        break;
      case OutlineCommand::Kind::Close: builder.close(); break;
    }
  }
  xstd::Result<davi::scene::Path> path = std::move(builder).build();
  // An outline that cannot be built (invalid coordinates) is simply not drawn.
  if (!path) return;
  davi::window::paint_path(window.paint_context(), std::move(*path), davi::scene::Fill::solid(s->color));
}

}  // namespace text::text_selection::xelement
