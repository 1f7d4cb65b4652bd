// ScrollElement: the content div, wheel capture and the scrollbar overlay.
#include "headless/components/scroll/scroll.h"

#include "davi/text_form.h"
#include "davi/window/window.h"
#include "headless/components/scrollbar/scrollbar.h"
#include "xlog/log.h"

namespace headless::components::scroll::scroll {

using davi::app::App;
using davi::components::div;
using davi::geometry::Pixels;
using davi::geometry::px;
using davi::window::HitboxBehavior;
using davi::window::Window;
using xstd::SharedString;

namespace {
// Wraps an element in a scrollable div and lays scrollbars over it. Layout fetches the scroll
// handle from the element state, so the position carries over between frames, and gives the same
// handle to the content and to each scrollbar. It also decides from the current offset which wheel
// directions the content keeps to itself. The content and the overlay then go through prepaint and
// paint in that order.
inline constexpr xlog::Target kLog{"headless::components::scroll::scroll"};
inline constexpr xlog::Target kHandleLog{"davi::components::scroll::scroll_handle"};

// A function-local static, so the id is built once on first use. The scroll element and its
// content div both use it.
const davi::window::ElementId& content_id() {
  static const davi::window::ElementId id = davi::window::ElementId::name(SharedString::from_static("ScrollContent"));
  return id;
}

// Inside [-max, 0] in the total order of floats, ends included.
bool in_range(Pixels offset, Pixels max) {
  // Offsets run from 0 down to minus the maximum. With a maximum of 100, -40 is inside, while 10
  // and -120 are outside.
  return davi::geometry::total_compare(offset, -max) >= 0 && davi::geometry::total_compare(offset, px(0)) <= 0;
}

// Pinned to the right and bottom; the caller adds the top or left edge, which stretches the slot
// along its bar.
davi::element::AnyElement scrollbar_slot(davi::components::Div slot, davi::element::AnyElement bar) {
  return davi::element::into_any_element(std::move(slot).absolute().right(px(0)).bottom(px(0)).child(std::move(bar)));
}
}  // namespace

// Collects the axes whose offset lies in range into one behaviour. Without an axis both are
// tested, and if neither is in range the result stays Normal.
HitboxBehavior wheel_capture(std::optional<Axis> axis, davi::geometry::Point<Pixels> offset,
                             davi::geometry::Size<Pixels> max_offset) {
  HitboxBehavior b = HitboxBehavior::Normal;
  if (!axis || *axis == Axis::Vertical) {
    if (xlog::level_enabled(xlog::Level::debug))
      kHandleLog.debug("offset.y={} max_offset.height={}", offset.y.value, max_offset.height.value);
    // The ends count as inside, so the wheel stays blocked for an axis resting at its start or
    // end, and also for one with nothing to scroll, where offset and maximum are both 0.
    if (in_range(offset.y, max_offset.height))
      b = b == HitboxBehavior::BlockHorizontalScroll ? HitboxBehavior::BlockScroll : HitboxBehavior::BlockVerticalScroll;
  }
  if (!axis || *axis == Axis::Horizontal) {
    if (in_range(offset.x, max_offset.width))
      b = b == HitboxBehavior::BlockVerticalScroll ? HitboxBehavior::BlockScroll : HitboxBehavior::BlockHorizontalScroll;
  }
  return b;
}

std::optional<davi::window::ElementId> ScrollElement::id() const { return content_id(); }

std::pair<davi::xlayout::LayoutId, ScrollElementLayout> ScrollElement::request_layout(
    const std::optional<davi::window::UniqueElementId>& id, Window& window, App& app) {
  // The handle is stored under this id, so without one the scroll position could not be kept.
  if (!id) xstd::fatal("unique_element_id should be provided for scroll");
  // The first layout stores the handle from the options, or a new one. Later layouts use the
  // stored handle, so a different one in the options is ignored while the state exists. The
  // callback returns the handle for use here together with the state to keep.
  const davi::components::scroll::ScrollHandle handle = window.with_element_state<ScrollElementState>(
      *id, [&](std::optional<ScrollElementState> stored, Window&) {
        ScrollElementState state = stored ? std::move(*stored)
                                          : ScrollElementState{options_.scroll_handle.value_or(
                                                davi::components::scroll::ScrollHandle())};
        return std::pair{state.handle, state};
      });
  options_.scroll_handle.reset();
  if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("bounds={}", davi::debug_string(handle.bounds()));

  // Moves the child out, so request_layout can run just once for each ScrollElement.
  davi::element::AnyElement inner = davi::element::into_any_element(std::move(*element_));
  element_.reset();
  auto place = [in_flow = options_.content_in_flow](auto content_div) {
    // In flow, the content takes part in its parent's layout at full size. Otherwise it is
    // absolute and fills the parent without influencing its size.
    return in_flow ? std::move(content_div).size_full() : std::move(content_div).absolute().inset(px(0));
  };
  // The wheel behaviour is computed from the handle as it stands at layout time and holds for this
  // frame's div.
  davi::element::AnyElement content = davi::element::into_any_element(
      place(div()
                .id(content_id())
                .track_scroll(handle)
                .hit_behavior(wheel_capture(options_.axis, handle.offset(), handle.max_offset()))
                .overflow_scroll())
          .child(std::move(inner)));

  // Covers the whole element, so the slots can be pinned to its edges.
  davi::components::Div overlay = div().absolute().inset(px(0));
  // No axis means both directions, the same rule as in wheel_capture.
  const bool vertical = !options_.axis || *options_.axis == Axis::Vertical;
  const bool horizontal = !options_.axis || *options_.axis == Axis::Horizontal;
  if (vertical) {
    // The top edge joins right and bottom, giving a strip along the full height of the right side.
    overlay.push_child(scrollbar_slot(
        div().top(px(0)), davi::element::into_any_element(scrollbar::Scrollbar(davi::window::ElementId::code_location(), handle)
                                                              .axis(Axis::Vertical)
                                                              .insets(options_.vertical_scrollbar))));
  }
  if (horizontal) {
    // Along the bottom edge: a slot pinned to the right edge alone would leave the horizontal
    // bar no width.
    overlay.push_child(scrollbar_slot(
        div().left(px(0)), davi::element::into_any_element(scrollbar::Scrollbar(davi::window::ElementId::code_location(), handle)
                                                               .axis(Axis::Horizontal)
                                                               .insets(options_.horizontal_scrollbar))));
  }
  davi::element::AnyElement overlay_element = davi::element::into_any_element(std::move(overlay));

  // The resulting ids are passed to the parent layout below in the same order, content before
  // overlay.
  const davi::xlayout::LayoutId content_layout = content.request_layout(window, app);
  const davi::xlayout::LayoutId overlay_layout = overlay_element.request_layout(window, app);
  davi::style::Style style;
  // Fills the parent and clips what overflows. The relative position makes this element the
  // reference for the absolute content and overlay.
  style.size = {davi::geometry::relative(1.0f), davi::geometry::relative(1.0f)};
  style.overflow = {davi::style::Overflow::Hidden, davi::style::Overflow::Hidden};
  style.position = davi::style::Position::Relative;
  const davi::xlayout::LayoutId layout = window.request_layout(style, {content_layout, overlay_layout}, app);
  // Both elements are handed on, as prepaint and paint need the same instances that were laid out.
  return {layout, ScrollElementLayout{std::move(content), std::move(overlay_element)}};
}

// The content, which tracks the handle, is prepared before the scrollbars that share it.
std::monostate ScrollElement::prepaint(const std::optional<davi::window::UniqueElementId>&,
                                       davi::geometry::Bounds<Pixels>, ScrollElementLayout& layout,
                                       Window& window, App& app) {
  (void)layout.content.prepaint(window, app);
  (void)layout.overlay.prepaint(window, app);
  return {};
}

void ScrollElement::paint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<Pixels>,
                          ScrollElementLayout& layout, std::monostate&, Window& window, App& app) {
  // The scrollbars draw over the content.
  layout.content.paint(window, app);
  layout.overlay.paint(window, app);
}

}  // namespace headless::components::scroll::scroll
