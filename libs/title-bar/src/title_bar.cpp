// TitleBar: its defaults, its drag area and the four listeners that track a press for a move.
#include "title-bar/title_bar/title_bar.h"

#include "davi/platform/native_window.h"
#include "davi/window/element_state_entity.h"
#include "title-bar/window_controls/window_controls.h"
#include "xlog/log.h"

namespace title_bar::title_bar::title_bar {

namespace {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::components::Div;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;
using davi::geometry::relative;
using davi::geometry::rems;
using davi::platform::MouseButton;
using davi::window::ElementId;
using davi::window::Window;

inline constexpr xlog::Target kLog{"title_bar::title_bar::title_bar"};

// The left and top edges count as inside, the right and bottom ones do not: for a bar 34 px high
// at the top of the window, y = 0 is in and y = 34 is out.
bool inside(const davi::geometry::Bounds<Pixels>& b, Point<Pixels> p) {
  return p.x >= b.origin.x && p.x < b.origin.x + b.size.width && p.y >= b.origin.y &&
         p.y < b.origin.y + b.size.height;
}

// A flag change is kept quietly: nothing drawn depends on it.
void set_pressed_for_move(const Entity<TitleBarRenderer>& renderer, bool pressed, App& app) {
  renderer.update(app, [pressed](TitleBarRenderer& r, Context<TitleBarRenderer>&) { r.pressed_for_move = pressed; });
}

// Only the fallback values. Render places the caller's style over them, so a property set by the
// caller survives.
davi::style::StyleRefinement defaults() {
  davi::style::StyleRefinement s;
  s.size.height = davi::geometry::Length(px(34));
  s.display = davi::style::Display::Flex;
  s.flex_direction = davi::style::FlexDirection::Row;
  s.align_items = davi::style::AlignItems::Center;
  s.justify_content = davi::style::AlignContent::SpaceBetween;
  s.flex_shrink = 0.0f;
  s.text.white_space = davi::style::WhiteSpace::Nowrap;
  return s;
}

}  // namespace

// The default argument is evaluated at the call site. Bars built by one and the same expression,
// say in a loop, therefore get equal ids and share their state unless the id path around them
// differs.
TitleBar::TitleBar(std::source_location where) : interactivity_(davi::components::init_interactivity()) {
  interactivity_.element_id = ElementId::code_location(where);
}

TitleBar::TitleBar(ElementId id) : interactivity_(davi::components::init_interactivity()) {
  interactivity_.element_id = std::move(id);
}

Entity<TitleBarRenderer> title_bar_renderer(const ElementId& id, Window& window, App& app) {
  // The id is pushed only so that the unique id covers the whole path down to the state, and it
  // has to be popped again or later elements would be keyed beneath it.
  window.push_element_id(ElementId::named_child(id, xstd::SharedString::from_static("renderer_entity")));
  const davi::window::UniqueElementId uid = window.unique_element_id();
  window.pop_element_id();
  return davi::window::element_state_entity<TitleBarRenderer>(window, uid, app,
                                                              [](Context<TitleBarRenderer>&) { return TitleBarRenderer{}; });
}

davi::element::AnyElement TitleBar::render(Window& window, App& app) && {
  Div base;
  // The interactive part is moved out on the first render. A further render starts from a fresh
  // Div instead of the moved-from value and takes the fallback id below.
  if (!taken_) {
    base.interactivity = std::move(interactivity_);
    taken_ = true;
  }
  if (!base.interactivity.element_id) {
    base.interactivity.element_id = ElementId::name(xstd::SharedString::from_static("TitleBar"));
  }
  // The id has to be settled by now, as the state is looked up by it. The pressed flag lives there
  // because the TitleBar value is used up by each render.
  const Entity<TitleBarRenderer> renderer = title_bar_renderer(*base.interactivity.element_id, window, app);

  base.style().rebase_onto(defaults());
  // Set after the merge and without a condition, so it replaces even a left padding given by the
  // caller.
  base.style().padding.left = davi::geometry::DefiniteLength(rems(0.5f));

  // Each listener holds its own copy of the entity handle. A left press sets the flag, moves act
  // only while it is set, and a left release or a press outside clears it.
  Div outer = std::move(base)
              .on_any_mouse_down([renderer](const davi::platform::MouseDownEvent&, davi::components::DispatchPhase phase,
                                            const davi::window::Hitbox& hitbox, Window& w, App& a) {
                // The listener is also told of presses elsewhere, together with the phase. Acting
                // in the capture phase alone avoids handling one press twice.
                if (phase != davi::components::DispatchPhase::Capture) return;
                // A press inside the bar is left to the left-button listener below, which sets the
                // flag.
                if (inside(hitbox.bounds, w.mouse_position())) return;
                kLog.debug("on_mouse_down_out");
                set_pressed_for_move(renderer, false, a);
              })
              .on_mouse_up(MouseButton::left(),
                           [renderer](const davi::platform::MouseUpEvent&, Window&, App& a) {
                             kLog.debug("on_mouse_up");
                             set_pressed_for_move(renderer, false, a);
                           })
              .on_mouse_down(MouseButton::left(),
                             [renderer](const davi::platform::MouseDownEvent&, Window&, App& a) {
                               kLog.debug("on_mouse_down");
                               set_pressed_for_move(renderer, true, a);
                             })
              .on_mouse_move([renderer](const davi::platform::MouseMoveEvent&, Window& w, App& a) {
                // Moves that merely pass over the bar end here, since no press began inside it.
                if (!renderer.read(a).pressed_for_move) return;
                kLog.debug("on_mouse_move");
                // Platforms that move the window from the Drag area's press themselves (the
                // Windows caption, X11) ignore this; the flag stays set.
                if (davi::platform::NativeWindow* native = w.native_window()) native->start_window_move();
              });

  // With a basis of 0 and a grow factor of 1 the row takes all the width the buttons leave,
  // whatever its children measure. In a 1000 px bar with 8 px of padding and three 35 px buttons
  // that is 887 px.
  Div drag = std::move(Div{})
                 .window_control_area(davi::platform::WindowControlKind::Drag)
                 .flex()
                 .flex_row()
                 .items_center()
                 .justify_between()
                 .h(davi::geometry::Length(davi::geometry::relative(1.0f)))
                 .flex_grow(1.0f)
                 .flex_shrink(1.0f)
                 .flex_basis(davi::geometry::Length(davi::geometry::relative(0.0f)));
  // The children go into the drag row and not directly into the bar, so they lie within the
  // caption area. The list is then emptied, as its elements have been moved from.
  for (davi::element::AnyElement& child : children_) drag.push_child(std::move(child));
  children_.clear();

  // The row has to be added before the window controls, which are appended last and so end up at
  // the right.
  outer.push_child(davi::element::into_any_element(std::move(drag)));
  return davi::element::into_any_element(window_controls::add_window_controls(std::move(outer)));
}

}  // namespace title_bar::title_bar::title_bar
