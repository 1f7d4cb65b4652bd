/*
 * Lays out, measures and paints the text field, and builds the container around it. text_input_div
 * assembles the tree: an absolute leaf that reports the viewport size, a scroll area for
 * multi-line input, the action handlers and, last, the text element. In prepaint the element lays
 * out the lines, places the caret, scrolls it into view and works out the visible rows. Paint then
 * uses those results to draw selection, text and caret in that order. Both halves share the
 * renderer entity, so each phase relies on the values the earlier one stored there.
 */
#include "headless/components/text_input/xelement.h"

#include <algorithm>
#include <cmath>

#include "davi/components/bounded.h"
#include "davi/line/line_box.h"
#include "davi/text_form.h"
#include "davi/window/window.h"
#include "headless/components/scroll_area/scroll_area.h"
#include "headless/components/text_input/input_handler.h"
#include "headless/components/text_input/xaction.h"
#include "headless/components/text_input/xhelper.h"
#include "headless/components/text_input/xtext.h"
#include "text/text_cursor/text_cursor.h"
#include "text/text_selection/text_selection.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace headless::components::text_input::xelement {

using davi::app::App;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;
using davi::window::Window;
using xrenderer::TextInputProps;
using xrenderer::TextInputRenderer;
using RendererCx = davi::app::Context<TextInputRenderer>;
namespace sel = ::text::text_selection;

namespace {

inline constexpr xlog::Target kLog{"headless::components::text_input::xelement"};
inline constexpr xlog::Target kTextLog{"headless::components::text_input::xrenderer::text"};

// Left plus right (top plus bottom) padding, when both are set in one absolute unit.
float padding_sum(const std::optional<davi::geometry::DefiniteLength>& a,
                  const std::optional<davi::geometry::DefiniteLength>& b, Pixels rem) {
  // Gives 0 unless both sides can be added: one missing side, a fraction or a mix of unit kinds
  // drops the whole sum. Two sides of 8 px give 16.
  if (!a || !b || a->is_fraction() || b->is_fraction() || a->absolute.kind != b->absolute.kind) return 0;
  return a->absolute.to_pixels(rem).value + b->absolute.to_pixels(rem).value;
}

// Pixels taken from the usable width to leave room for the caret after the last glyph;
// right-aligned text gets none.
float caret_allowance(const TextInputProps& props) {
  return props.text_align == davi::style::TextAlign::Right ? 0.0f : 2.0f;
}

// Each visual row's rectangle relative to the text: x by the alignment, y below the rows above.
struct Row {
  float x, y, width, height;
};
// One entry per wrapped row, flattened over all line boxes, so an index here matches one in
// visible_range. With 20 px rows, a box of two rows followed by a box of one gives y values 0, 20
// and 40.
std::vector<Row> visual_rows(const TextInputRenderer& r) {
  std::vector<Row> rows;
  const float width = xrenderer::available_width(r);
  float y = 0;
  for (const davi::line::LineBox& box : r.line_boxes) {
    for (const davi::line::Segment& segment : box.state->segments) {
      const float x = davi::line::alignment_offset(r.props.get().text_align, width, segment.width);
      rows.push_back({x, y, segment.width, segment.height});
      y += segment.height;
    }
  }
  return rows;
}

}  // namespace

std::pair<davi::xlayout::LayoutId, TextInputElement::RequestLayoutState> TextInputElement::request_layout(
    const std::optional<davi::window::UniqueElementId>&, Window& window, App& app) {
  RequestLayoutState state;
  davi::style::Style style;
  {
    const TextInputRenderer& r = renderer_.read(app);
    // The order of the children is fixed: paint addresses the selection as 0 and the caret as 1.
    state.children.push_back(davi::element::into_any_element(sel::TextSelection(r.text_selection)));
    state.children.push_back(davi::element::into_any_element(::text::text_cursor::TextCursor(r.text_cursor)));
    style.size.width = davi::geometry::Length(davi::geometry::relative(1.0f));
    const float line_height = r.line_height_for(window);
    if (r.props.get().multi_line) {
      style.size.height = davi::geometry::Length(davi::geometry::relative(1.0f));
      // A multi-line field fills its container but does not shrink below row_count rows: 3 rows of
      // 20 px keep at least 60 px.
      style.min_size.height =
          davi::geometry::Length(davi::geometry::DefiniteLength(px(line_height * static_cast<float>(r.row_count))));
      style.flex_grow = 1;
    } else {
      style.size.height = davi::geometry::Length(davi::geometry::DefiniteLength(px(line_height)));
    }
  }
  std::vector<davi::xlayout::LayoutId> ids;
  // Runs after the block above has ended, because the children need the app mutably while the
  // renderer reference points into it.
  for (davi::element::AnyElement& child : state.children) ids.push_back(child.request_layout(window, app));
  return {window.request_layout(style, ids, app), std::move(state)};
}

std::monostate TextInputElement::prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds,
                                          RequestLayoutState& state, Window& window, App& app) {
  renderer_.update(app, [&](TextInputRenderer& r, RendererCx&) {
    const TextInputProps& props = r.props.get();
    // Must be set before layout_lines, which breaks the lines. Without a width a single-line field
    // does not wrap and can only scroll sideways.
    r.wrap_width = props.multi_line ? std::optional(bounds.size.width.value) : std::nullopt;
    r.layout_lines(window);
    const davi::style::StyleRefinement style = r.element_style();
    const Pixels rem = window.rem_size();
    const float horizontal = padding_sum(style.padding.left, style.padding.right, rem);
    const float vertical = padding_sum(style.padding.top, style.padding.bottom, rem);
    const float allowance = caret_allowance(props);
    if (xlog::level_enabled(xlog::Level::debug))
      kLog.debug("row_count={} line_height={} size.height={} scroll_size.height={}", r.row_count, r.line_height,
                 r.size.height.value, r.scroll_size.height.value);
    // Subtracts in place, which works because the viewport leaf in text_input_div stores a fresh
    // size in every prepaint before this element's turn. Without that the size would shrink from
    // frame to frame. A 200 px container with 8 px padding on each side and left-aligned text
    // leaves 200 - 16 - 2 = 182.
    r.size.width -= px(horizontal + allowance);
    r.size.height -= px(vertical);
    // The height counts wrapped rows, not logical lines: 5 rows of 20 px with 16 px of padding
    // give 116. text_input_div has already built its scroll content for this frame, so a new value
    // reaches the scroll area when the tree is next built.
    r.scroll_size = {px(bounds.size.width.value - allowance + horizontal),
                     px(r.line_height * static_cast<float>(r.visual_row_count) + vertical)};

    // The caret.
    std::size_t offset;
    bool prefers_next_line, keep_preferred_x, scrolled;
    {
      // The values are copied out so that this borrow ends with the block, before the mutable one
      // below.
      auto c = r.text_cursor->borrow();
      offset = c->offset;
      prefers_next_line = c->prefers_next_line;
      keep_preferred_x = c->keep_preferred_x;
      scrolled = c->is_parent_scroll_offset_updated;
    }
    // Single-line text has no wrap width, yet alignment still needs a width to work against, so
    // the element's own is used.
    const float width = r.wrap_width.value_or(bounds.size.width.value);
    // The line boxes hold the text as displayed, so the rope offset is translated first. With the
    // placeholder showing, the caret belongs at its start.
    const std::size_t layout_offset = r.show_placeholder() ? 0 : xrenderer::to_layout_offset(r, offset);
    const auto caret = davi::line::position_for_offset_in_line_boxes(r.line_boxes, layout_offset, width,
                                                                     props.text_align, prefers_next_line);
    {
      auto c = r.text_cursor->borrow_mut();
      if (caret) {
        c->position_height = {{px(caret->point.x), px(caret->point.y)}, caret->height};
        // While keep_preferred_x is set the remembered column stays, even where the caret lands at
        // another x because the row is shorter.
        if (!keep_preferred_x) c->preferred_x = caret->point.x;
      }
      c->text_align = props.text_align;
    }

    // Keep the caret in view.
    if (xlog::level_enabled(xlog::Level::debug)) kTextLog.debug("is_parent_scroll_offset_updated={}", scrolled);
    Point<Pixels> scroll = r.scroll_handle.offset();
    // Scrolls once per request and not in every frame; otherwise wheel scrolling would be pulled
    // back to the caret at once. Code that wants the caret shown again has to clear the flag. If
    // no caret position was found the flag stays false, and the next prepaint tries again.
    if (!scrolled && caret) {
      const Point<float> next = xhelper::scroll_caret_into_view(
          {r.size.width.value, r.size.height.value}, {scroll.x.value, scroll.y.value}, caret->point.x,
          caret->point.y, caret->height);
      if (xlog::level_enabled(xlog::Level::debug))
        kTextLog.debug("scroll_offset.y={} text_cursor_position.y={} text_cursor_height={} new_scroll_offset.y={}",
                       scroll.y.value, caret->point.y, caret->height, next.y);
      // The local copy is updated as well, since the visible range below must be computed from the
      // new offset.
      scroll = {px(next.x), px(next.y)};
      r.text_cursor->borrow_mut()->is_parent_scroll_offset_updated = true;
      r.scroll_handle.set_offset(scroll.x, scroll.y);
    }

    std::vector<float> heights;
    for (const davi::line::LineBox& box : r.line_boxes)
      for (const davi::line::Segment& segment : box.state->segments) heights.push_back(segment.height);
    // A half-open range of row indices counted across all boxes. Paint uses it for both the
    // selection and the text.
    r.visible_range = xhelper::visible_row_range(heights, r.size.height.value, scroll.y.value);
    if (xlog::level_enabled(xlog::Level::debug))
      kLog.debug("visible_range={}..{}", r.visible_range.first, r.visible_range.second);
  });
  // Comes last because the caret child depends on the position stored above, and outside the lease
  // because the children get the app themselves.
  for (davi::element::AnyElement& child : state.children) child.prepaint(window, app);
  return {};
}

void TextInputElement::paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds,
                             RequestLayoutState& state, std::monostate&, Window& window, App& app) {
  // The platform's text input goes to this element while its input holds focus.
  {
    const TextInputRenderer& r = renderer_.read(app);
    // The handler is registered anew on each paint with the current bounds; an unfocused field
    // registers none, so it does not take another field's typing.
    if (r.is_focused(window))
      window.handle_input(r.focus_handle.get(), std::make_unique<xrenderer::input_handler::TextInputHandler>(
                                                    renderer_, bounds, window.handle(), app.to_async()));
  }
  // Collected inside the lease and acted on after it, when the window is free to schedule the
  // frame.
  bool request_frame = false;
  renderer_.update(app, [&](TextInputRenderer& r, RendererCx& cx) {
    const TextInputProps& props = r.props.get();
    // The selection's geometry for this frame.
    const Point<Pixels> scroll = r.scroll_handle.offset();
    // Rows, selection and caret all start from this shifted point, so they move together. With
    // bounds at y 100 and a scroll offset of -40, the text begins at y 60.
    const Point<Pixels> origin{bounds.origin.x + scroll.x, bounds.origin.y + scroll.y};
    sel::selection_state_mut(r.text_selection)->text_align = props.text_align;
    std::vector<sel::SelectionLine> lines;
    if (const auto ixs = sel::selection_ixs(r.text_selection)) {
      sel::TextSelectionRange range = *ixs;
      // If no position is found for an end, it keeps the one it had.
      const auto place = [&](sel::TextSelectionIx& end, bool prefer_next) {
        if (const auto p = xrenderer::text_position(r, end.utf8_ix, prefer_next)) {
          end.position = {origin.x + px(p->x), origin.y + px(p->y)};
          end.height = p->height;
        }
      };
      // At a soft wrap the start is placed on the lower row and the end on the upper one. A
      // selection starting or ending exactly at the wrap thus does not touch a row in which it
      // covers no text.
      place(range.start, true);
      place(range.end, false);
      sel::set_selection_range(r.text_selection, range);
      const float sy = range.start.position.y.value, ey = range.end.position.y.value;
      // The end's position is the top of its row, so its height is added to include that row in
      // the band.
      const float band_bottom = ey + range.end.height;
      const float left = std::min(range.start.position.x.value, range.end.position.x.value);
      const float right = std::max(range.start.position.x.value, range.end.position.x.value);
      const std::vector<Row> rows = visual_rows(r);
      for (std::size_t i = r.visible_range.first; i < r.visible_range.second && i < rows.size(); ++i) {
        const Row& row = rows[i];
        const float x = origin.x.value + row.x, y = origin.y.value + row.y;
        const bool in_band = y < band_bottom && y + row.height > sy;
        // With the start at y 20, the end at y 60 and rows of 20 px, the row at 40 lies strictly
        // between and is taken whatever its x. The rows at 20 and 60 must also overlap the
        // horizontal span of the two ends. The row at 0 ends at 20 and is out of the band.
        const bool between = y > sy && y < ey;
        const bool overlaps = x <= right && x + row.width >= left;
        // The full row rectangle is passed on, not cut to the ends of the selection.
        if (in_band && (between || overlaps)) lines.push_back({row.width, row.height, x, y});
      }
    }
    // Also called with an empty list, which clears the rows of an earlier selection. It must come
    // before the child is painted from this state.
    sel::set_selection_lines(r.text_selection, std::move(lines));
    state.children[0].paint(window, app);

    // The visible rows of every line box.
    float top = 0;
    std::size_t first_row = 0;
    for (const davi::line::LineBox& box : r.line_boxes) {
      const std::size_t rows = box.state->segments.size();
      // Turns the global range into one local to this box, guarding the unsigned subtraction. With
      // 3..6 visible and a box of 4 rows starting at row 2, start is 1 and end is min(4, 4) = 4,
      // so local rows 1 to 3 are painted.
      const std::size_t start = r.visible_range.first > first_row ? r.visible_range.first - first_row : 0;
      const std::size_t end = std::min(rows, r.visible_range.second > first_row ? r.visible_range.second - first_row : 0);
      if (start < end) {
        if (xlog::level_enabled(xlog::Level::debug))
          kLog.debug("visible_range={}..{} line_box_segment_ix={} segment_range={}..{}", r.visible_range.first,
                     r.visible_range.second, first_row, start, end);
        // The origin is the top of the whole box even when its first rows are hidden; the segment
        // range does the skipping.
        xlog::log_if_error(box.paint({origin.x, origin.y + px(top)}, px(xrenderer::available_width(r)), props.text_align,
                                     std::nullopt, davi::line::SegmentRange{start, end}, window));
      }
      // Advances for hidden boxes too, or the ones after them would be painted too high.
      top += box.height();
      first_row += rows;
    }

    // The caret's flags; focus gained restarts the blink.
    const bool focused = r.is_focused(window);
    {
      // Written before the caret child paints below. Its stored position is relative to the text,
      // so it needs the scrolled origin to land in the right place.
      auto c = r.text_cursor->borrow_mut();
      c->is_parent_focused = focused;
      c->is_parent_disabled = props.read_only;
      c->parent_position = origin;
    }
    if (xlog::level_enabled(xlog::Level::debug))
      kLog.debug("scroll_offset={} position={}", davi::debug_string(scroll), davi::debug_string(bounds.origin));
    // Acts only on the change from unfocused to focused. Restarting while focus merely lasts would
    // reset the blink on each paint.
    if (focused && !r.was_focused) {
      kLog.debug("is_focused");
      ::text::text_cursor::restart_cursor_blink(r.text_cursor, cx.entity_id(), cx.app());
    }
    r.was_focused = focused;
    state.children[1].paint(window, app);

    r.text_bounds = bounds;
    r.laid_out_this_frame = false;
    // One more frame is needed because the layout settles in prepaint, after the container was
    // built from the earlier scroll_size. Clearing the flag keeps this from repeating without end.
    if (r.layout_changed) {
      r.layout_changed = false;
      request_frame = true;
    }
    // Runs the callbacks once, at the end of the first paint, when layout and bounds are already
    // known.
    if (!r.initialized) {
      r.initialized = true;
      r.run_input_callbacks(window);
      request_frame = true;
    }
  });
  if (request_frame) window.request_animation_frame();
  // Registered on each paint, focused or not; the listener checks focus when a move arrives.
  xaction::register_drag_move(renderer_, window);
}

}  // namespace headless::components::text_input::xelement

namespace headless::components::text_input::xcomponents {

using davi::app::App;
using davi::geometry::Pixels;
using davi::geometry::px;
using davi::window::Window;
using xrenderer::TextInputRenderer;

// Builds the tree for one frame. The interactivity in the props is used up by it, so the caller
// must supply a new one before the next call.
davi::element::AnyElement text_input_div(const davi::app::Entity<TextInputRenderer>& renderer, Window&, App& app) {
  using davi::components::Div;
  // Optional because the div is built inside the update callback and moved out after the lease has
  // ended.
  std::optional<Div> container;
  renderer.update(app, [&](TextInputRenderer& r, davi::app::Context<TextInputRenderer>&) {
    xrenderer::TextInputProps& props = r.props.get();
    // The caller's listeners and styles, under the field's element id.
    if (!props.interactivity) xstd::fatal("default option value must be present");
    Div div = davi::components::div();
    div.interactivity = std::move(*props.interactivity);
    // A moved-from optional still counts as set, so without this reset a second call would pass
    // the check above with an emptied value.
    props.interactivity.reset();
    div.interactivity.focus_handle = r.focus_handle.get();
    // The input's own style lies under whatever the caller set on the container.
    div.style().rebase_onto(r.element_style());
    // With no focus styles given, an empty refinement is stored so that the pointer is set in
    // either case.
    div.interactivity.focus_style = std::make_unique<davi::style::StyleRefinement>(
        davi::style::fold_style_refinements(props.focus_style_refinements).value_or(davi::style::StyleRefinement{}));

    // The viewport's size, reported by a full-size leaf.
    // Out of flow, so it spans the container however the container is sized (a 100 % height
    // in flow would resolve to nothing inside an auto-height container).
    davi::components::bounded::Bounded viewport = davi::components::bounded::bounded();
    viewport.style.position = davi::style::Position::Absolute;
    viewport.style.inset.top = davi::geometry::Length(davi::geometry::DefiniteLength(px(0)));
    viewport.style.inset.left = davi::geometry::Length(davi::geometry::DefiniteLength(px(0)));
    // Runs later, in prepaint, so it captures the entity handle and takes its own lease; the
    // reference r is no longer valid by then.
    viewport.prepaint_callback = [renderer](davi::geometry::Bounds<Pixels> b, Window&, App& a) {
      renderer.update(a, [&](TextInputRenderer& r2, davi::app::Context<TextInputRenderer>&) { r2.size = b.size; });
    };
    // Pushed ahead of the text element so that the size is stored before the text's prepaint
    // subtracts from it.
    div.push_child(davi::element::into_any_element(std::move(viewport)));

    if (props.multi_line) {
      // Scrollbars and wheel scrolling of the shared handle; the text element paints its rows
      // moved by the same offset.
      scroll_area::ScrollArea area = scroll_area::ScrollArea().scroll_handle(r.scroll_handle);
      if (props.vertical_scrollbar) (void)std::move(area).vertical_scrollbar(*props.vertical_scrollbar);
      if (props.horizontal_scrollbar) (void)std::move(area).horizontal_scrollbar(*props.horizontal_scrollbar);
      area.style().position = davi::style::Position::Absolute;
      area.style().inset = {davi::geometry::Length(davi::geometry::DefiniteLength(px(0))),
                            davi::geometry::Length(davi::geometry::DefiniteLength(px(0))),
                            davi::geometry::Length(davi::geometry::DefiniteLength(px(0))),
                            davi::geometry::Length(davi::geometry::DefiniteLength(px(0)))};
      Div content = davi::components::div();
      // This div is empty and only gives the scroll area the extent to scroll over. Its size is
      // the one stored by the last prepaint.
      content.style().size.width = davi::geometry::Length(davi::geometry::DefiniteLength(r.scroll_size.width));
      content.style().size.height = davi::geometry::Length(davi::geometry::DefiniteLength(r.scroll_size.height));
      div.push_child(davi::element::into_any_element(std::move(area).child(std::move(content))));
    }

    // A read-only field gets neither the key context nor any of the handlers, and that includes
    // Copy and the mouse selection.
    if (!props.read_only) {
      (void)std::move(div).key_context("TextInput");
      div = xaction::register_text_input_actions(std::move(div), renderer);
    }
    // The hook replaces the div and sees it before the text is added, so children it appends come
    // before the text element.
    if (r.container_hook) div = (*r.container_hook)(std::move(div));
    div.push_child(davi::element::AnyElement::make(xelement::TextInputElement(renderer)));
    container.emplace(std::move(div));
  });
  return davi::element::into_any_element(std::move(*container));
}

}  // namespace headless::components::text_input::xcomponents
