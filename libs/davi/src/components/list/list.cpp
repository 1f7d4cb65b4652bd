// The List element and its two passes: which entries to render for the anchor, and where.
#include "davi/components/list/list.h"

#include <cmath>
#include <deque>

#include "davi/app/app.h"
#include "davi/platform/input.h"
#include "davi/window/window.h"

namespace davi::components::list {

using geometry::px;
using geometry::total_compare;
using window::Window;
using xlayout::AvailableSpace;

namespace {

// A strict comparison, so equal values are not below each other. The loops in this file lean on
// that: a loop that runs while content is below a limit stops once the limit is exactly reached.
bool below(Pixels a, Pixels b) { return total_compare(a, b) < 0; }

// Renders entry ix and sizes it with a fixed width, or at min-content when no width is given; the
// height is left to the content. The element goes out through the parameter, because a caller that
// places the entry must prepaint the very element that was measured here.
Size<Pixels> measure(std::uint64_t ix, std::optional<Pixels> width, const RenderEntry& render_entry,
                     element::AnyElement& element, Window& window, app::App& app) {
  element = render_entry(ix, window, app);
  const Size<AvailableSpace> available{
      width ? AvailableSpace::definite(*width) : AvailableSpace::min_content(),
      AvailableSpace::min_content()};
  return element.measure(available, window, app);
}

// For callers that need just the height of an entry that will not be shown: the element is
// destroyed on return, so nothing of it reaches prepaint or paint.
Size<Pixels> measure_dropped(std::uint64_t ix, std::optional<Pixels> width,
                             const RenderEntry& render_entry, Window& window, app::App& app) {
  element::AnyElement element;
  return measure(ix, width, render_entry, element, window, app);
}

// Top and bottom resolve against the height, left and right against the width. The same style can
// therefore give different pixels in request_layout and in prepaint, where the size passed in
// differs.
Edges<Pixels> resolve_padding(const style::Style& style, Size<Pixels> size, Pixels rem) {
  return {style.padding.top.to_pixels(size.height, rem), style.padding.right.to_pixels(size.width, rem),
          style.padding.bottom.to_pixels(size.height, rem), style.padding.left.to_pixels(size.width, rem)};
}

scene::ContentMask<Pixels> mask_of(Bounds<Pixels> bounds) {
  scene::ContentMask<Pixels> mask;
  mask.bounds = bounds;
  return mask;
}

// A size found during the pass, held back until the loops are done and then written into the entry
// sequence in one go.
struct Measured {
  std::uint64_t ix;
  Size<Pixels> size;
};

}  // namespace

// [Layout pass]

ListLayoutOutcome ListState::lay_out_entries(std::optional<Pixels> available_width,
                                             Pixels available_height, Pixels padding_top,
                                             Pixels padding_bottom, const RenderEntry& render_entry,
                                             Window& window, app::App& app) {
  // The borrow lasts until the function returns, so render_entry runs for each measured entry
  // while the state is mutably borrowed. Callers have to release their own borrow before they
  // call.
  auto s = state_->borrow_mut();
  EntrySequence& entries = s->entries;
  const std::uint64_t count = entries.size();
  std::deque<Measured> measured;
  std::deque<EntryLayout> layouts;
  // Height laid out from the top of the first rendered entry, with the top padding counted in. It
  // is not relative to the viewport until the offset into the anchor entry is subtracted.
  Pixels rendered = padding_top;
  Pixels widest = px(0);
  bool focused_rendered = false;

  ListOffset view_top = resolved_anchor_of(*s);
  if (s->tail_follow == TailFollow::Following) {
    // Following puts the anchor past the last entry. The downward loop then has nothing to do and
    // the upward fill builds the view from the end, which keeps the newest entries in sight.
    view_top = {count, px(0)};
    s->anchor = view_top;
  }
  view_top.item_ix = std::min(view_top.item_ix, count);

  // Downward from the anchor.
  for (std::uint64_t ix = view_top.item_ix; ix < count; ++ix) {
    // How far the content reaches below the viewport's top. With an offset of 30 into a first
    // entry of height 50 and no padding, this is -30 before that entry and 20 after it.
    const Pixels visible = rendered - view_top.offset_in_item;
    if (!below(visible, available_height + s->overscan)) break;
    std::optional<Size<Pixels>> size = entries.measured_size(ix);
    const bool in_view = below(visible, available_height);
    // An entry in view is rendered even when its size is known, because its element is needed. One
    // in the overscan is measured just when its size is unknown, and its element is dropped at the
    // end of this block.
    if (in_view || !size) {
      element::AnyElement element;
      size = measure(ix, available_width, render_entry, element, window, app);
      if (ix == view_top.item_ix) {
        // A pending anchor stores its offset as a fraction of the entry's height, so it can be
        // resolved only now that the height is known: 0.25 of a new height of 80 gives an offset
        // of 20. The exchange consumes it even when it names another entry, so a stale one cannot
        // act on a later pass.
        std::optional<PendingAnchor> pending = std::exchange(s->pending_anchor, std::nullopt);
        if (pending && pending->item_ix == view_top.item_ix) {
          view_top.offset_in_item = size->height * pending->fraction;
          s->anchor = view_top;
        }
      }
      if (in_view) {
        if (auto it = entries.focus_handles().find(ix);
            it != entries.focus_handles().end() && it->second.contains_focused(window))
          focused_rendered = true;
        layouts.push_back({ix, std::move(element), *size});
      }
    }
    widest = geometry::total_max(widest, size->width);
    measured.push_back({ix, *size});
    rendered += size->height;
  }
  rendered += padding_bottom;

  // Fill upward when the content ends above the viewport's bottom.
  std::uint64_t cursor = view_top.item_ix;
  // The first test subtracts the offset, the loop does not: entries are added until the content
  // from the new top fills the viewport by itself. With a viewport of 100, offset 10 and 60
  // rendered, the content ends at 50; an entry of 70 above makes 130, and the new offset is 30.
  if (below(rendered - view_top.offset_in_item, available_height)) {
    while (below(rendered, available_height) && cursor > 0) {
      --cursor;
      element::AnyElement element;
      // Each entry added here comes into view, so it is rendered without looking at its stored
      // size.
      const Size<Pixels> size = measure(cursor, available_width, render_entry, element, window, app);
      if (auto it = entries.focus_handles().find(cursor);
          it != entries.focus_handles().end() && it->second.contains_focused(window))
        focused_rendered = true;
      // Added at the front to keep both queues in index order while the loop walks backwards.
      measured.push_front({cursor, size});
      layouts.push_front({cursor, std::move(element), size});
      rendered += size.height;
    }
    // The surplus over the viewport height becomes the offset, which puts the content's end on the
    // viewport's bottom. If the entries run out first the offset is negative: 80 of content in a
    // viewport of 100 gives -20.
    view_top = {cursor, rendered - available_height};
    if (s->anchor_edge == ListAnchor::Top) {
      // A top-anchored list starts short content at the top, so the negative offset is cut to
      // zero. The other branch keeps it, and prepaint then shifts short content down against the
      // bottom edge.
      if (total_compare(view_top.offset_in_item, px(0)) <= 0) view_top.offset_in_item = px(0);
      s->anchor = view_top;
    } else {
      // With no anchor, resolved_anchor_of yields the end of the list, so a bottom-anchored list
      // stays at its end when entries are added.
      s->anchor.reset();
    }
  }

  // Overscan above the anchor: heights only.
  Pixels leading = view_top.offset_in_item;
  // The part of the first entry that is scrolled out already counts towards the overscan, hence
  // the start at offset_in_item. The loop ends at entry 0 or when enough height above is known.
  while (below(leading, s->overscan) && cursor > 0) {
    --cursor;
    std::optional<Size<Pixels>> size = entries.measured_size(cursor);
    if (!size) size = measure_dropped(cursor, available_width, render_entry, window, app);
    leading += size->height;
    measured.push_front({cursor, *size});
  }

  // Has to come before the tail check, which reads height_before and total_height and would
  // otherwise work with outdated heights.
  for (const Measured& m : measured) entries.set_measured_size(m.ix, m.size);

  if (s->tail_follow == TailFollow::Detached) {
    const Pixels top = px(static_cast<float>(entries.height_before(view_top.item_ix) +
                                             view_top.offset_in_item.value));
    const Pixels bottom = padding_top + px(static_cast<float>(entries.total_height())) + padding_bottom;
    // Scrolling back to within one pixel of the end resumes following. With a viewport of 100, a
    // top of 399.5 and a content bottom of 500, 499.5 reaches 499. The new state moves the anchor
    // from the next layout pass on, not in this one.
    if (total_compare(available_height + top, bottom - px(1)) >= 0) s->tail_follow = TailFollow::Following;
  }

  // A focused entry keeps its element (and its key handling) while scrolled out of view.
  if (!focused_rendered) {
    for (const auto& [ix, handle] : entries.focus_handles()) {
      if (!handle.contains_focused(window)) continue;
      element::AnyElement element;
      const Size<Pixels> size = measure(ix, available_width, render_entry, element, window, app);
      // Appended last whatever its index, so the layouts are not sorted by index from here on.
      // Prepaint gives this entry the position after the last visible one.
      layouts.push_back({ix, std::move(element), size});
      break;
    }
  }

  ListLayoutOutcome outcome;
  outcome.entry_layouts.reserve(layouts.size());
  for (EntryLayout& l : layouts) outcome.entry_layouts.push_back(std::move(l));
  // The position after pending anchor and upward fill were applied. It can differ from the anchor
  // the pass began with, so prepaint and the wheel handler use this one.
  outcome.placed_at = view_top;
  outcome.widest_entry = widest;
  return outcome;
}

// [Prepaint pass]

std::variant<ListLayoutOutcome, ListOffset> ListState::prepaint_entries(
    Bounds<Pixels> bounds, Edges<Pixels> padding, bool autoscroll, const RenderEntry& render_entry,
    Window& window, app::App& app) {
  // Marks where this attempt begins in the window's prepaint records, so that a retry can cut them
  // back to this point.
  const window::PrepaintIndex start = window.prepaint_index();
  bool measure_all = false;
  {
    auto s = state_->borrow_mut();
    if (s->measure_mode == ListMeasureMode::AllPending) {
      // Switched before measuring, so the full measurement runs once until reset_entries arms it
      // again. Entries without a size count as zero height in the totals, and this step fills them
      // in for the scroll range.
      s->measure_mode = ListMeasureMode::AllDone;
      measure_all = true;
    }
  }
  if (measure_all) {
    auto s = state_->borrow_mut();
    for (std::uint64_t ix = 0; ix < s->entries.size(); ++ix) {
      if (s->entries.measured_size(ix)) continue;
      s->entries.set_measured_size(
          ix, measure_dropped(ix, bounds.size.width, render_entry, window, app));
    }
  }
  ListLayoutOutcome outcome = lay_out_entries(bounds.size.width, bounds.size.height, padding.top,
                                              padding.bottom, render_entry, window, app);
  // Requests raised while entries were only measured do not count.
  (void)window.take_autoscroll();
  // The padding takes the whole height and leaves no room for content, so no entry is placed. The
  // scroll position is still returned.
  if (!below(padding.top + padding.bottom, bounds.size.height)) {
    outcome.entry_layouts.clear();
    return outcome;
  }
  // The first entry begins above the content area by the scrolled part: with bounds at 100, a top
  // padding of 8 and an offset of 30 it starts at 78.
  Point<Pixels> origin{bounds.origin.x,
                       bounds.origin.y + padding.top - outcome.placed_at.offset_in_item};
  window::PaintContext& cx = window.paint_context();
  for (EntryLayout& layout : outcome.entry_layouts) {
    cx.push_content_mask(mask_of(bounds).intersect(cx.content_mask()));
    (void)layout.element.prepaint_at(origin, window, app);
    // Popped before the autoscroll check, so the early return below leaves the mask stack
    // balanced.
    cx.pop_content_mask();
    // Taken after each entry, so a request belongs to the entry just prepainted. It is taken even
    // when autoscroll is off, which keeps it from being left over for someone else.
    const std::optional<Bounds<Pixels>> request = window.take_autoscroll();
    if (autoscroll && request) {
      std::optional<ListOffset> retry;
      if (below(request->origin.y, bounds.origin.y)) {
        // The rectangle starts above the viewport. Its distance from the entry's top becomes the
        // offset, so the next attempt starts the view at the rectangle: an entry at 40 with a
        // request at 70 gives 30.
        retry = ListOffset{layout.item_ix, request->origin.y - origin.y};
      } else if (below(bounds.bottom_right().y, request->bottom_right().y)) {
        // Bring the rectangle's bottom to the content area's bottom, anchored on the highest
        // entry that still fits.
        Pixels room = bounds.size.height - padding.top - padding.bottom - (request->bottom_right().y - origin.y);
        // Room is the content height left above this entry once the rectangle's bottom sits at the
        // lower edge. Walking up spends it: 200 of room less entries of 90 and 150 leaves -40, so
        // the view starts 40 into the second of them. If entry 0 is reached with room to spare,
        // the offset is 0.
        std::uint64_t cursor = layout.item_ix;
        while (below(px(0), room) && cursor > 0) {
          --cursor;
          // The borrow ends with this statement, before measure_dropped runs the render callback.
          // A size measured here steers the retry and is not stored.
          std::optional<Size<Pixels>> size = state_->borrow()->entries.measured_size(cursor);
          if (!size) size = measure_dropped(cursor, bounds.size.width, render_entry, window, app);
          room -= size->height;
        }
        retry = ListOffset{cursor, below(room, px(0)) ? -room : px(0)};
      }
      if (retry) {
        outcome.entry_layouts.clear();
        // Drops what the entries recorded so far, since the caller runs the whole pass again from
        // the returned anchor.
        window.truncate_prepaint(start);
        return *retry;
      }
    }
    origin.y += layout.size.height;
  }
  return outcome;
}

// [Element]

std::pair<xlayout::LayoutId, std::monostate> List::request_layout(
    const std::optional<window::UniqueElementId>&, Window& window, app::App& app) {
  style::Style style;
  // Set before the element's own style is merged in, so that style can still override it.
  if (sizing_ == ListSizing::FromEntries) style.overflow.y = style::Overflow::Scroll;
  style.refine(style_);
  window::PaintContext& cx = window.paint_context();
  const bool pushed_text = style.text.is_some();
  if (pushed_text) cx.push_text_style(style.text);
  xlayout::LayoutId id;
  if (sizing_ == ListSizing::FromStyle) {
    // The size comes from the style alone, so no entry is rendered until prepaint.
    id = window.request_layout(style, {}, app);
  } else {
    std::optional<Bounds<Pixels>> last_bounds;
    Pixels overscan;
    {
      auto s = state_.cell()->borrow();
      // Copied out in a short borrow, because lay_out_entries borrows the same state mutably.
      last_bounds = s->last_bounds;
      overscan = s->overscan;
    }
    // Before the first prepaint there is no viewport height, and the overscan distance stands in
    // for it. Padding then resolves against a zero size.
    const Pixels available_height = last_bounds ? last_bounds->size.height : overscan;
    const Edges<Pixels> padding =
        resolve_padding(style, last_bounds ? last_bounds->size : Size<Pixels>{}, window.rem_size());
    // No width is passed, so entries are measured at min-content to find how wide they want to be.
    const ListLayoutOutcome outcome = state_.lay_out_entries(
        std::nullopt, available_height, padding.top, padding.bottom, render_entry_, window, app);
    // The callback captures plain numbers, so it needs no access to the list state whenever the
    // layout engine calls it.
    const Pixels widest = outcome.widest_entry;
    const Pixels total = geometry::px(static_cast<float>(state_.cell()->borrow()->entries.total_height()));
    id = window.request_measured_layout(
        style, [widest, total](Size<std::optional<Pixels>> known, Size<AvailableSpace> available,
                               Window&, app::App&) {
          Size<Pixels> size;
          if (known.width) {
            size.width = *known.width;
          } else if (available.width.kind == AvailableSpace::Kind::Definite) {
            size.width = available.width.value;
          } else {
            size.width = widest;
          }
          // The list is as tall as its entries but no taller than a definite height: a total of
          // 900 in 400 gives 400, a total of 250 gives 250.
          size.height = available.height.kind == AvailableSpace::Kind::Definite
                            ? geometry::total_min(total, available.height.value)
                            : total;
          return size;
        });
  }
  if (pushed_text) cx.pop_text_style();
  return {id, {}};
}

ListPrepaint List::prepaint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds,
                            std::monostate&, Window& window, app::App& app) {
  style::Style style;
  style.refine(style_);
  const window::Hitbox hitbox = window.insert_hitbox(bounds, window::HitboxBehavior::Normal);
  {
    auto s = state_.cell()->borrow_mut();
    // Wheel events are ignored from reset_entries until here, where the new entries get their
    // positions.
    s->reset_pending = false;
    // The sizes also go when no bounds were recorded yet, since request_layout may have measured
    // them at min-content width.
    if (!s->last_bounds || !(s->last_bounds->size.width == bounds.size.width)) {
      // A new width rewraps every entry: all heights are unknown again.
      s->entries.forget_sizes();
    }
  }
  const Edges<Pixels> padding = resolve_padding(style, bounds.size, window.rem_size());
  auto first = state_.prepaint_entries(bounds, padding, true, render_entry_, window, app);
  if (ListOffset* retry = std::get_if<ListOffset>(&first)) {
    state_.cell()->borrow_mut()->anchor = *retry;
    // The second attempt runs with autoscroll off. It cannot ask for another retry, so there are
    // at most two passes and the std::get below finds an outcome.
    first = state_.prepaint_entries(bounds, padding, false, render_entry_, window, app);
  }
  ListLayoutOutcome outcome = std::get<ListLayoutOutcome>(std::move(first));
  {
    auto s = state_.cell()->borrow_mut();
    // Kept for the next request_layout, for the scrollbar queries and for the width comparison
    // above, which is why it is written after the passes.
    s->last_bounds = bounds;
    s->last_padding = padding;
  }
  return {hitbox, std::move(outcome)};
}

void List::paint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds,
                 std::monostate&, ListPrepaint& prepaint, Window& window, app::App& app) {
  const app::EntityId view = window.current_view();
  window::PaintContext& cx = window.paint_context();
  cx.push_content_mask(mask_of(bounds).intersect(cx.content_mask()));
  for (EntryLayout& layout : prepaint.outcome.entry_layouts) layout.element.paint(window, app);
  cx.pop_content_mask();
  // The handler captures the position and height that were painted, so a wheel step is measured
  // from what is on screen and not from an anchor that has changed since.
  window.on_mouse_event([scroll_top = prepaint.outcome.placed_at, hitbox = prepaint.hitbox.id, view,
                         state = state_, height = bounds.size.height](
                            const window::AnyInputEvent& e, window::DispatchPhase phase,
                            Window& w, app::App& a) mutable {
    const platform::ScrollWheelEvent* event = e.get<platform::ScrollWheelEvent>();
    if (event == nullptr || phase != window::DispatchPhase::Bubble) return;
    float dx = event->delta.x, dy = event->delta.y;
    // Line deltas become pixels before use: 3 lines at a line height of 20 scroll by 60.
    if (event->delta.kind == platform::ScrollDelta::Kind::Lines) {
      dx *= w.line_height().value;
      dy *= w.line_height().value;
    }
    // A wheel event without a delta names no axis: it is taken only where both would be.
    const bool takes = dx != 0 ? w.accepts_scroll_x(hitbox)
                       : dy != 0 ? w.accepts_scroll_y(hitbox)
                                 : w.accepts_scroll_x(hitbox) && w.accepts_scroll_y(hitbox);
    if (!takes) return;
    state.scroll_by_wheel(scroll_top, height, geometry::px(dy), view, w, a);
  });
}

}  // namespace davi::components::list
