// The resize handle, the group's input element and the redistribution of sizes on a drag.
#include "headless/components/resizer/resizable_handle.h"

#include <cmath>

#include "davi/text_form.h"
#include "xlog/log.h"
#include "xstd/fatal.h"
#include "xstd/float.h"

namespace headless::components::resizer {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;
using davi::window::AnyInputEvent;
using davi::window::DispatchPhase;
using davi::window::ElementId;
using davi::window::Window;

namespace {
inline constexpr xlog::Target kRendererLog{"headless::components::resizer::resizer::xrenderer"};
inline constexpr xlog::Target kElementLog{"headless::components::resizer::resizer::xelement"};

bool less(float a, float b) { return xstd::total_order_compare(a, b) < 0; }

// What follows the pointer during a resize: nothing.
struct EmptyDragView {
  AnyElement render(Window&, Context<EmptyDragView>&) { return AnyElement::make(davi::element::Empty{}); }
};

void write_size(const Entity<ResizableRenderer>& panel, float size, App& app) {
  panel.update(app, [&](ResizableRenderer& r, Context<ResizableRenderer>&) { r.size = size; });
}
}  // namespace

// Brings the sum of the panels' sizes to target, working in the order given: the first panel takes
// as much of the change as its limits allow and the rest goes on to the next. An unset size counts
// as 0. The result is the sum really reached, which limits can keep away from target; resize_step
// uses it to give the difference to the other side.
float resize_panels(const std::vector<Entity<ResizableRenderer>>& panels, float target, App& app) {
  float sum = 0;
  for (const auto& p : panels) sum += p.read(app).size.value_or(0.0f);
  if (xlog::level_enabled(xlog::Level::debug))
    kRendererLog.debug("size={} resizable_count={} previous_size={}", target, panels.size(), sum);
  // A NaN target (a pointer or group extent that is not a number) would make every size NaN.
  if (std::isnan(target)) return sum;
  if (less(target, sum)) {
    // With sizes 100 and 200, minimums 80 and 50 and target 180, change is 120. The first panel
    // stops at 80 and takes up 20; the second takes the other 100 and ends at 100, for a sum of
    // 180.
    float change = sum - target;
    for (const auto& p : panels) {
      // Written as a negation so that a NaN change ends the loop too.
      if (!(change > 0)) break;
      const ResizableRenderer& r = p.read(app);
      const float v = r.size.value_or(0.0f);
      // A panel never shrinks below its minimum, nor below nothing when it has none.
      const float floor = r.settings && r.settings->min_size ? xstd::total_max(*r.settings->min_size, 0.0f) : 0.0f;
      const float w = xstd::total_max(v - change, floor);
      if (xlog::level_enabled(xlog::Level::debug))
        kRendererLog.debug("change={} previous_resizable_size={} resizable_size={}", change, v, w);
      // The stored size is a whole number while change goes on with the unrounded one, so the sum
      // can differ from target by up to half a pixel for each panel written.
      write_size(p, std::round(w), app);
      change -= v - w;
    }
  } else {
    // With sizes 100 and 200, a maximum of 150 on the first and target 400, change is 100. The
    // first panel stops at 150 and the second takes the other 50, ending at 250. When target
    // equals the sum, change is 0 and nothing is written.
    float change = target - sum;
    for (const auto& p : panels) {
      if (!(change > 0)) break;
      const ResizableRenderer& r = p.read(app);
      const float v = r.size.value_or(0.0f);
      float w = v + change;
      if (r.settings && r.settings->max_size) w = xstd::total_min(w, *r.settings->max_size);
      if (xlog::level_enabled(xlog::Level::debug))
        kRendererLog.debug("change={} previous_resizable_size={} resizable_size={}", change, v, w);
      write_size(p, std::round(w), app);
      change -= w - v;
    }
  }
  // Read back from the panels, so limits and rounding are included in what the caller gets.
  float reached = 0;
  for (const auto& p : panels) reached += p.read(app).size.value_or(0.0f);
  return reached;
}

// [ResizableHandle]

namespace resizable::xelement {

std::pair<davi::xlayout::LayoutId, std::monostate> ResizableHandle::request_layout(
    const std::optional<davi::window::UniqueElementId>& id, Window& window, App& app) {
  if (!id) xstd::fatal("element id should be set for resizable handle");
  // The cell is returned and stored as one shared pointer, so the pressed flag outlives this
  // element and handlers registered by different paints see the same state.
  state_ = window.with_element_state<std::shared_ptr<xstd::RefCell<ResizableHandleElementState>>>(
      *id, [](auto previous, Window&) {
        auto cell = previous ? *previous : davi::components::new_cell(ResizableHandleElementState{});
        return std::pair{cell, cell};
      });
  const ResizerComponents& components = app.global<ResizerComponents>();

  // Panels along a horizontal axis are divided by a vertical line, so the line is 1 pixel wide and
  // full height, and the other way round for a vertical axis.
  const bool horizontal = axis_ == Axis::Horizontal;
  Div line = horizontal ? div().w(px(1)).h_full() : div().w_full().h(px(1));
  Div area = div().group(xstd::SharedString::from_static("ResizableHandle")).occlude().absolute().flex_shrink_0();
  // Padding of 4 on both sides of the 1 pixel line makes an area 9 pixels across that is easier to
  // grab. The offset of -4 moves it outward by one padding, so the line itself lies just inside
  // the panel's edge.
  if (horizontal) {
    (void)std::move(area).cursor(davi::style::CursorStyle::ResizeColumn).top(px(0)).right(px(-4)).h_full().pl(px(4)).pr(px(4));
  } else {
    (void)std::move(area).cursor(davi::style::CursorStyle::ResizeRow).left(px(0)).bottom(px(-4)).w_full().pt(px(4)).pb(px(4));
  }
  // A builder set on this handle comes before the global one.
  const HandleBuilder& builder = handle_builder_ ? handle_builder_ : components.handle_builder;
  Div styled_line = (*builder)(std::move(line), window, app);

  // Without a callback for the start of a resize the handle is drawn but cannot be dragged.
  if (begin_resize_) {
    area.interactivity.element_id = id_;
    auto source = davi::components::StatefulElement<Div>::from_element_with_id(std::move(area))
                      .on_drag(begin_resize_, [panel = panel_id_](const BeginResize& begin, Point<Pixels>, Window&,
                                                                   App& app) {
                        // Keeps the start of this drag from reaching other handlers, for instance
                        // those of an enclosing resizer.
                        app.stop_propagation();
                        (*begin)(panel, app);
                        return davi::element::view_of(app.new_entity_value(EmptyDragView{}));
                      })
                      .child(std::move(styled_line));
    hit_area_ = davi::element::into_any_element(std::move(source));
  } else {
    hit_area_ = davi::element::into_any_element(std::move(area).child(std::move(styled_line)));
  }
  // The hit area's layout id stands for the whole handle, so the bounds given to paint are those
  // of the hit area and not of the thin line.
  return {hit_area_->request_layout(window, app), {}};
}

std::monostate ResizableHandle::prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>,
                                         std::monostate&, Window& window, App& app) {
  (void)hit_area_->prepaint(window, app);
  return {};
}

void ResizableHandle::paint(const std::optional<davi::window::UniqueElementId>& id, Bounds<Pixels> bounds,
                            std::monostate&, std::monostate&, Window& window, App& app) {
  if (!id) xstd::fatal("element id should be set for resizable handle");
  hit_area_->paint(window, app);
  // Registered at each paint with the bounds of that paint, so the test follows the handle when
  // the panels change size.
  window.on_mouse_event([state = state_, bounds](const AnyInputEvent& e, DispatchPhase phase, Window& w, App&) {
    const auto* down = e.get<davi::platform::MouseDownEvent>();
    if (down == nullptr || phase != DispatchPhase::Bubble) return;
    const Point<Pixels> p = down->position;
    // The left and top edges belong to the area, the right and bottom ones do not: with origin 100
    // and width 9, x from 100 up to but not including 109 counts.
    const bool inside = !(p.x < bounds.origin.x) && p.x < bounds.origin.x + bounds.size.width &&
                        !(p.y < bounds.origin.y) && p.y < bounds.origin.y + bounds.size.height;
    if (!inside) return;
    state->borrow_mut()->pressed = true;
    w.refresh();
  });
  // Neither position nor phase is tested, because a drag usually ends away from the handle and
  // pressed has to be cleared all the same. Once it is cleared, further calls return early.
  window.on_mouse_event([state = state_](const AnyInputEvent& e, DispatchPhase, Window& w, App&) {
    if (e.get<davi::platform::MouseUpEvent>() == nullptr || !state->borrow()->pressed) return;
    state->borrow_mut()->pressed = false;
    w.refresh();
  });
}

}  // namespace resizable::xelement

// [ResizerElement]

namespace resizer::xelement {

// Takes no children: the element is there to register the group's mouse handlers in paint.
std::pair<davi::xlayout::LayoutId, std::monostate> ResizerElement::request_layout(
    const std::optional<davi::window::UniqueElementId>&, Window& window, App& app) {
  return {window.request_layout(davi::style::Style{}, {}, app), {}};
}

void ResizerElement::paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                           std::monostate&, Window& window, App&) {
  // The pointer is not tested against any bounds, so a resize goes on when the pointer leaves the
  // handle or the group. Moves outside a resize are turned away by resize_step.
  window.on_mouse_event([renderer = renderer_, on_resize = on_resize_, axis = axis_](
                            const AnyInputEvent& e, DispatchPhase phase, Window&, App& app) {
    const auto* move = e.get<davi::platform::MouseMoveEvent>();
    if (move == nullptr || phase != DispatchPhase::Bubble) return;
    resize_step(renderer, axis, move->position, on_resize, app);
  });
  window.on_mouse_event([renderer = renderer_, on_resize_end = on_resize_end_](const AnyInputEvent& e,
                                                                               DispatchPhase phase, Window&, App& app) {
    if (e.get<davi::platform::MouseUpEvent>() == nullptr || phase != DispatchPhase::Bubble) return;
    // Reads and clears the id in one step. An id that was set means a resize was running, so the
    // end callbacks run once for it and not for ordinary releases of the button.
    const std::optional<ElementId> ended = renderer.update(
        app, [](ResizerRenderer& r, Context<ResizerRenderer>&) { return std::exchange(r.resizing_element_id, {}); });
    if (!ended || !on_resize_end) return;
    // Called after the update has returned, so a callback can update the renderer itself.
    for (const ResizeCallback& f : *on_resize_end) (*f)(renderer, app);
  });
}

// Does one step of a drag: the pointer's position becomes the wanted total size of the panels up
// to and including the dragged one, and the panels after it share what is left of the group.
void resize_step(const Entity<ResizerRenderer>& renderer, Axis axis, Point<Pixels> position,
                 const std::optional<std::vector<ResizeCallback>>& on_resize, App& app) {
  const ResizerRenderer& current = renderer.read(app);
  if (!current.resizing_element_id) return;
  const Bounds<Pixels> b = current.bounds;
  const bool horizontal = axis == Axis::Horizontal;
  // The pointer's distance from the group's leading edge along the axis. In a group starting at x
  // 100, a pointer at 350 asks for 250 on the left side.
  const float o = horizontal ? (position.x - b.origin.x).value : (position.y - b.origin.y).value;
  const float h = horizontal ? b.size.width.value : b.size.height.value;
  if (xlog::level_enabled(xlog::Level::debug))
    kElementLog.debug("axis={} position.x={} bounds.left={}", horizontal ? "Horizontal" : "Vertical",
                      position.x.value, b.origin.x.value);

  renderer.update(app, [&](ResizerRenderer& r, Context<ResizerRenderer>&) {
    if (xlog::level_enabled(xlog::Level::debug))
      kRendererLog.debug("resizing_element_id={} resizing_size={} size={}", to_string(*r.resizing_element_id), o, h);
    const std::optional<Entity<ResizableRenderer>> dragged = r.panel(*r.resizing_element_id);
    // A missing panel or a NaN offset changes no size. This leaves only the lambda, so the
    // callbacks at the end still run.
    if (!dragged || std::isnan(o)) return;
    const std::size_t at = dragged->read(app).index;
    const std::size_t count = r.resizable_renderers.size();
    // The last panel has none after it to trade space with. Testing for zero first keeps count - 1
    // from wrapping around in unsigned arithmetic.
    if (count == 0 || at >= count - 1) return;

    std::vector<Entity<ResizableRenderer>> panels;
    for (const auto& [id, panel] : r.resizable_renderers) panels.push_back(panel);
    // The renderers are listed by id, so they are put in order by index here. Below, the dragged
    // panel's index serves as its position in this list, which requires the indices to run from 0
    // without gaps or repeats.
    std::stable_sort(panels.begin(), panels.end(),
                     [&](const auto& a, const auto& b) { return a.read(app).index < b.read(app).index; });
    std::vector<Entity<ResizableRenderer>> left(panels.begin(), panels.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    // Reversed so that the panel next to the handle comes first and takes the change before those
    // farther away; the right side is in that order already.
    std::reverse(left.begin(), left.end());
    const std::vector<Entity<ResizableRenderer>> right(panels.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                                       panels.end());
    float left_sum = 0;
    for (const auto& p : left) left_sum += p.read(app).size.value_or(0.0f);
    if (xlog::level_enabled(xlog::Level::debug)) kRendererLog.debug("left_previous_size={}", left_sum);

    // The shrinking side is settled first, the other takes what remains; when that one falls
    // short, the first side gets the remainder back.
    if (less(o, left_sum)) {
      // Take three panels of 200 in a group of 600, the first dragged to 50 with a minimum of 100.
      // The left side stops at 100, so the right side is asked for 500 and not 550. If its
      // maximums are 200 and 250 it reaches only 450, and the left side is set to 150 to fill the
      // group.
      const float w = resize_panels(left, o, app);
      if (xlog::level_enabled(xlog::Level::debug)) kRendererLog.debug("left_resizing_size={}", w);
      const float y = resize_panels(right, h - w, app);
      if (less(y, h - w)) resize_panels(left, h - y, app);
    } else if (less(left_sum, o)) {
      // The mirrored case: drag the first of the same panels to 500 with minimums of 100 on the
      // other two. They stop at 200 together, so the left side is asked for 400; if its maximum is
      // 300, the right side is set back to 300.
      const float y = resize_panels(right, h - o, app);
      if (xlog::level_enabled(xlog::Level::debug)) kRendererLog.debug("right_resizing_size={}", y);
      const float z = resize_panels(left, h - y, app);
      if (xlog::level_enabled(xlog::Level::debug)) kRendererLog.debug("left_resizing_size={}", z);
      if (less(z, h - y)) resize_panels(right, h - z, app);
    }
  });
  // Runs after the sizes have been written, for each move during a resize, even if that move
  // changed nothing.
  if (on_resize)
    for (const ResizeCallback& f : *on_resize) (*f)(renderer, app);
}

}  // namespace resizer::xelement

}  // namespace headless::components::resizer
