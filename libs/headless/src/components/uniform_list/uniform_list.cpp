// UniformList: the row size, the visible range and scroll-to-item requests.
#include "headless/components/uniform_list/uniform_list.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "xstd/float.h"

namespace headless::components::uniform_list {

using davi::style::Style;

using geometry::px;
using geometry::total_compare;
using window::Window;
using xlayout::AvailableSpace;

namespace {

// Negative and NaN give 0; values past the largest index give the largest.
std::size_t to_index(float v) {
  // NaN needs its own test because every ordered comparison with it is false, and converting it to
  // an integer is undefined.
  if (std::isnan(v) || v <= 0) return 0;
  // The largest index is rounded up when it becomes a float, so equality is already out of range
  // for the cast below.
  if (v >= static_cast<float>(std::numeric_limits<std::size_t>::max()))
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(v);
}

// The scroll distance from the top after a request, before clamping; none: no change.
std::optional<float> scroll_target(const ScrollToItemRequest& request, std::size_t ix, float y,
                                   float row, float padded_height) {
  // Here y is the scroll offset, zero at the top and negative further down, while the result is a
  // positive distance that prepaint negates. For row 10 of height 20 in a view of 100 at y 0,
  // bottom is 220, so Nearest returns 120 and the row ends at the view's lower edge.
  const float top = static_cast<float>(ix) * row;
  const float bottom = top + row;
  // The request's offset counts rows to keep free at the top: an offset of 2 with rows of 20 makes
  // a row count as hidden while its top is within the first 40 pixels.
  const float reserved = static_cast<float>(request.offset) * row;
  const bool above = top < reserved - y;
  const bool below = bottom > padded_height - y;
  if (request.strategy == ScrollStrategy::Nearest) {
    if (above) return top - reserved;
    if (below) return bottom - padded_height;
    return std::nullopt;
  }
  // Kind 0 leaves a fully visible row where it is; other kinds apply their strategy even then.
  // Nearest has already returned above.
  if (request.kind == 0 && !above && !below) return std::nullopt;
  switch (request.strategy) {
    case ScrollStrategy::Top: return top - reserved;
    case ScrollStrategy::Center:
      // Puts the row's middle at the middle of the space below the reserved rows. With row 10 of
      // height 20, a view of 100 and one reserved row, this is 210 - (40 + 20) = 150, and the row
      // is centred at 60, halfway between 20 and 100.
      return top + row * 0.5f - ((padded_height - reserved) * 0.5f + reserved);
    case ScrollStrategy::Bottom: return bottom - padded_height;
    case ScrollStrategy::Nearest: break;
  }
  return std::nullopt;
}

}  // namespace

UniformList::UniformList(window::ElementId id, std::size_t item_count, RenderItems render_items)
    : render_items_(std::move(render_items)), item_count_(item_count) {
  interactivity_.element_id = std::move(id);
  // Vertical scrolling is set from the start because prepaint stops the program when the list has
  // no scroll offset to work with.
  interactivity_.base_style->overflow.y = style::Overflow::Scroll;
}

Size<Pixels> UniformList::measure_item(Window& window, app::App& app) {
  if (item_count_ == 0) return {};
  // The index is clamped, so a configured item past the end of a list that has become shorter
  // falls back to the last one. The size of this one item stands for all rows.
  const std::size_t ix = std::min(item_count_ - 1, item_to_measure_index_);
  std::vector<element::AnyElement> items = render_items_(ix, ix + 1, window, app);
  // A builder that returns nothing gives a zero size, which prepaint answers by building no rows.
  if (items.empty()) return {};
  return items.back().measure({AvailableSpace::min_content(), AvailableSpace::min_content()},
                              window, app);
}

std::pair<xlayout::LayoutId, std::monostate> UniformList::request_layout(
    const std::optional<window::UniqueElementId>& id, Window& window, app::App& app) {
  // Measured before the layout request, because the measuring callback runs later and needs only
  // the size and count it copies.
  const Size<Pixels> row = measure_item(window, app);
  const xlayout::LayoutId layout = interactivity_.request_layout(
      id, window, app, [&](const Style& style, Window& window, app::App& app) {
        // With this sizing the style alone decides the box, and the number of rows has no
        // influence on it.
        if (sizing_ == ListSizing::FromStyle) return window.request_layout(style, {}, app);
        const float count = static_cast<float>(item_count_);
        return window.request_measured_layout(
            style, [row, count](Size<std::optional<Pixels>> known, Size<AvailableSpace> available,
                                Window&, app::App&) {
              Size<Pixels> size;
              const bool definite_w = available.width.kind == AvailableSpace::Kind::Definite;
              const bool definite_h = available.height.kind == AvailableSpace::Kind::Definite;
              // A width fixed by the layout comes first, then a definite available width, and the
              // measured row's width as the last resort.
              size.width = known.width ? *known.width : definite_w ? available.width.value : row.width;
              size.height = row.height * count;
              // A list never asks for more than a definite height: 100 rows of 20 want 2000, but
              // with 600 available the list takes 600 and scrolls.
              if (definite_h) size.height = geometry::total_min(size.height, available.height.value);
              return size;
            });
      });
  return {layout, {}};
}

UniformListPrepaint UniformList::prepaint(const std::optional<window::UniqueElementId>& id,
                                          Bounds<Pixels> bounds, std::monostate&, Window& window,
                                          app::App& app) {
  style::Style base;
  base.refine(*interactivity_.base_style);
  const Pixels rem = window.rem_size();
  // Percentage padding resolves against the height for top and bottom and against the width for
  // the sides.
  const geometry::Edges<Pixels> padding{base.padding.top.to_pixels(bounds.size.height, rem),
                              base.padding.right.to_pixels(bounds.size.width, rem),
                              base.padding.bottom.to_pixels(bounds.size.height, rem),
                              base.padding.left.to_pixels(bounds.size.width, rem)};
  const geometry::Edges<geometry::AbsoluteLength>& edge = base.border_widths;
  // The area inside border and padding. Row positions and the visible range are worked out from
  // it, while clipping below uses the full bounds.
  const Bounds<Pixels> padded{
      {bounds.origin.x + edge.left.to_pixels(rem) + padding.left,
       bounds.origin.y + edge.top.to_pixels(rem) + padding.top},
      {bounds.size.width - edge.left.to_pixels(rem) - edge.right.to_pixels(rem) - padding.left -
           padding.right,
       bounds.size.height - edge.top.to_pixels(rem) - edge.bottom.to_pixels(rem) - padding.top -
           padding.bottom}};
  // Rows are measured again, so the builder is called for one item here in addition to the visible
  // range.
  const Size<Pixels> row = measure_item(window, app);
  const Pixels row_h = row.height;
  // The full scrollable extent follows from one row's height, so no other item needs to be laid
  // out to know it.
  Size<Pixels> content{padded.size.width, row_h * static_cast<float>(item_count_)};
  if (horizontal_sizing_ == HorizontalSizing::Unconstrained)
    content.width = geometry::total_max(padded.size.width, row.width);
  if (!interactivity_.scroll_offset && !interactivity_.scroll_handle)
    xstd::fatal("a uniform list needs a vertically scrolling style");
  std::optional<ScrollToItemRequest> request;
  bool y_flipped = false;
  if (scroll_handle_) {
    // This borrow ends with the block, before item builders and decorations run, since they may
    // use the same scroll handle.
    auto s = scroll_handle_->state()->borrow_mut();
    s->last_item_size = ItemSizes{padded.size, content};
    // Takes the request out as it is read, so it moves the list once and does not pull it back on
    // later frames.
    request = std::exchange(s->deferred_scroll, std::nullopt);
    y_flipped = s->y_flipped;
  }

  UniformListPrepaint out;
  out.hitbox = interactivity_.prepaint(
      id, bounds, content, window, app,
      [&](const Style&, Point<Pixels> offset, const std::optional<window::Hitbox>&, Window& window,
          app::App& app) {
        // This cell is shared scroll state: a corrected x or y must be written back to it as well
        // as to the locals, or the next frame would start from the old offset.
        const scroll::ScrollOffset& cell = interactivity_.scroll_offset;
        if (!cell) xstd::fatal("a uniform list needs a vertically scrolling style");
        if (item_count_ == 0) return;
        // Without a row height every row would be in range: the builder would be asked for the
        // whole list, stacked at one place.
        if (!(row_h.value > 0)) return;
        float x = offset.x.value, y = offset.y.value;
        const float room = padded.size.height.value - content.height.value;
        if (y != 0 && y < room) {
          y = room;
          cell->borrow_mut()->y = geometry::px(y);
        }
        if (horizontal_sizing_ == HorizontalSizing::Unconstrained && x != 0 &&
            total_compare(padding.left + content.width + padding.right, padded.size.width) <= 0) {
          x = 0;
          cell->borrow_mut()->x = geometry::px(0);
        }
        if (request) {
          std::size_t ix = request->item_index;
          // Turns an item index into a row counted from the top of a flipped list: of 10 items,
          // item 2 sits in row 7. An index past the end becomes row 0.
          if (y_flipped) ix = ix + 1 > item_count_ ? 0 : item_count_ - (ix + 1);
          const float max = std::max(0.0f, content.height.value - padded.size.height.value);
          if (auto target = scroll_target(*request, ix, y, row_h.value, padded.size.height.value)) {
            // The clamp keeps the first and last rows from being pulled inside the view, and the
            // sign change turns the distance back into an offset.
            y = -xstd::total_clamp(*target, 0.0f, max);
            cell->borrow_mut()->y = geometry::px(y);
          }
        }
        // Rows that have moved up into the top padding still count, as the mask covers the full
        // bounds. With no padding, rows of 20, y -50 and height 100, first is floor(2.5) = 2 and
        // last is ceil(7.5) = 8, exclusive.
        const std::size_t first = to_index(std::floor(-(padding.top.value + y) / row_h.value));
        const std::size_t last = std::min(
            to_index(std::ceil((padded.size.height.value - y) / row_h.value)), item_count_);
        std::vector<element::AnyElement> items;
        if (first < last) {
          if (y_flipped) {
            // The range is mirrored for the builder, which knows item order only: of 20 items,
            // rows 2 to 8 become items 12 to 18, end excluded. Reversing the result puts item 17
            // in row 2.
            items = render_items_(item_count_ - std::min(last, item_count_),
                                  item_count_ - std::min(first, item_count_), window, app);
            std::reverse(items.begin(), items.end());
          } else {
            items = render_items_(first, last, window, app);
          }
        }
        window::PaintContext& cx = window.paint_context();
        scene::ContentMask<Pixels> mask;
        mask.bounds = bounds;
        // Intersected with the current mask so that rows cannot show outside an enclosing clip.
        // The pop at the end of this callback must match it.
        cx.push_content_mask(mask.intersect(cx.content_mask()));
        // Widened by the sideways scroll so that rows still reach the right edge: at width 300 and
        // x -40, a row of 340 starts at -40 and ends at 300.
        const float width = padded.size.width.value +
                            (horizontal_sizing_ == HorizontalSizing::Unconstrained ? std::fabs(x) : 0.0f);
        std::size_t i = first;
        for (element::AnyElement& item : items) {
          // Ignores surplus items when the builder returns more than it was asked for; if it
          // returns fewer, the remaining rows stay empty.
          if (i >= last) break;
          const Point<Pixels> origin{padded.origin.x + geometry::px(x),
                                     padded.origin.y + geometry::px(y) + row_h * static_cast<float>(i)};
          (void)item.prepaint_as_root(origin, {AvailableSpace::definite(geometry::px(width)),
                                               AvailableSpace::definite(row_h)},
                                      window, app);
          // The prepainted rows move into the result, which has to keep them until paint draws the
          // same elements.
          out.rows.push_back(std::move(item));
          ++i;
        }
        for (const auto& decoration : decorations_) {
          const Point<Pixels> at{padded.origin.x + geometry::px(x), padded.origin.y + geometry::px(y)};
          // Decorations receive the visible range in row order, also for a flipped list, and are
          // placed at the scrolled origin with the size of the padded area.
          element::AnyElement e = decoration->compute(first, last, {at, padded.size}, {geometry::px(x), geometry::px(y)},
                                                      row_h, item_count_, window, app);
          (void)e.prepaint_as_root(at, {AvailableSpace::definite(padded.size.width),
                                        AvailableSpace::definite(padded.size.height)},
                                   window, app);
          out.decorations.push_back(std::move(e));
        }
        cx.pop_content_mask();
      });
  return out;
}

void UniformList::paint(const std::optional<window::UniqueElementId>& id, Bounds<Pixels> bounds,
                        std::monostate&, UniformListPrepaint& prepaint, Window& window,
                        app::App& app) {
  interactivity_.paint(id, bounds, prepaint.hitbox, window, app, [&](const Style&, Window& w, app::App& a) {
    // Rows are painted before decorations, so that decorations lie on top of them.
    for (element::AnyElement& row : prepaint.rows) row.paint(w, a);
    for (element::AnyElement& d : prepaint.decorations) d.paint(w, a);
  });
}

}  // namespace headless::components::uniform_list
