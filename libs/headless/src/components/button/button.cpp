// Button: rendering into a Div, and the hold-to-repeat listeners.
#include "headless/components/button/button.h"

#include <utility>

#include "scheduler/async.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace headless::components::button::button {

namespace {

[[noreturn]] void option_missing() { xstd::fatal("default option value must be present"); }

StyleRefinement folded(const std::optional<std::vector<StyleRefiner>>& list) {
  StyleRefinement out;
  if (auto f = davi::style::fold_style_refinements(list)) out.refine(*f);
  return out;
}

}  // namespace

}  // namespace headless::components::button::button

namespace headless::components::button::xcomponents::holdable_button {

using button::HoldHandler;
using button::HoldTaskCell;
using davi::app::App;
using davi::components::Interactivity;
using davi::window::Window;

inline constexpr xlog::Target kLog{"headless::components::button::xcomponents::holdable_button"};

// Waits for the delay, then calls the handler once, or once per interval until cancelled.
// A failed window update (app or window gone) is logged and ends the task. The delay's timer
// is started at the press, not when the task first runs.
scheduler::Async<void> hold(davi::app::AsyncWindowContext cx, scheduler::Task<void> delay,
                            std::optional<std::chrono::nanoseconds> interval, HoldHandler on_hold) {
  co_await std::move(delay);
  for (;;) {
    if (!xlog::log_if_error(cx.update([&](Window& window, App& app) { (*on_hold)(window, app); })))
      co_return;
    if (!interval) co_return;
    co_await cx.background_executor().timer(*interval);
  }
}

void drop_task(const HoldTaskCell& cell) {
  std::optional<scheduler::Task<void>> task = std::exchange(*cell->borrow_mut(), std::nullopt);
}

// Registers the press, release and hover listeners on `interactivity`.
void install(Interactivity& interactivity, const HoldTaskCell& cell, std::chrono::nanoseconds delay,
             std::optional<std::chrono::nanoseconds> interval, const HoldHandler& on_hold) {
  using davi::platform::MouseButton;
  interactivity.mouse_down_listeners.emplace_back(
      [cell, delay, interval, on_hold](const davi::platform::MouseDownEvent& e, davi::window::DispatchPhase phase,
                                       const davi::window::Hitbox& hitbox, Window& window, App& app) {
        if (phase != davi::window::DispatchPhase::Bubble || e.button != MouseButton::left() ||
            !window.is_hitbox_hovered(hitbox.id))
          return;
        kLog.debug("on_mouse_down");
        scheduler::Task<void> task = window.spawn(app, [&](davi::app::AsyncWindowContext cx) {
          scheduler::Task<void> wait = cx.background_executor().timer(delay);
          return hold(std::move(cx), std::move(wait), interval, on_hold);
        });
        // The task it replaces is cancelled as it drops, outside the borrow.
        std::optional<scheduler::Task<void>> previous = std::exchange(*cell->borrow_mut(), std::move(task));
      });
  interactivity.mouse_up_listeners.emplace_back(
      [cell](const davi::platform::MouseUpEvent& e, davi::window::DispatchPhase phase,
             const davi::window::Hitbox& hitbox, Window& window, App&) {
        if (phase != davi::window::DispatchPhase::Bubble || e.button != MouseButton::left() ||
            !window.is_hitbox_hovered(hitbox.id))
          return;
        kLog.debug("on_mouse_up");
        drop_task(cell);
      });
  interactivity.hover_listener = [cell](bool hovered, Window&, App&) {
    if (!hovered) drop_task(cell);
  };
}

}  // namespace headless::components::button::xcomponents::holdable_button

namespace headless::components::button::button {

namespace holdable_button = xcomponents::holdable_button;

Button Button::create(std::source_location where) {
  return with_id(ElementId::code_location(where));
}

Button Button::with_id(ElementId id) {
  Button b;
  b.interactivity.emplace(davi::components::init_interactivity());
  b.interactivity->element_id = std::move(id);
  return b;
}

Interactivity& Button::interactivity_mut() {
  if (!interactivity) option_missing();
  return *interactivity;
}
StyleRefinement& Button::style() { return *interactivity_mut().base_style; }
std::vector<AnyElement>& Button::children_mut() {
  if (!children) option_missing();
  return *children;
}
const std::vector<AnyElement>& Button::children_ref() const {
  if (!children) option_missing();
  return *children;
}

AnyElement Button::into_any_element() && {
  return AnyElement::make(davi::element::Component<Button>(std::move(*this)));
}

AnyElement Button::render(Window& window, App&) && {
  // The Interactivity leaves the button.
  if (!interactivity) option_missing();
  Interactivity inter = std::move(*interactivity);
  interactivity.reset();
  const bool focusable = inter.focusable;
  const std::optional<ElementId> id = inter.element_id;

  // Disabled: a disabled button answers no press, release, click, drop, key or action.
  if (disabled) {
    inter.mouse_down_listeners.clear();
    inter.mouse_up_listeners.clear();
    inter.click_listeners.clear();
    inter.drop_listeners.clear();
    inter.key_down_listeners.clear();
    inter.key_up_listeners.clear();
    inter.modifiers_changed_listeners.clear();
    inter.action_listeners.clear();
    inter.drag_listener.reset();
    inter.hover_listener = {};
  }

  // Base style.
  if (base_style) inter.base_style->refine(folded(base_style));

  // Hold: the hold cell is kept as element state whenever the hold is configured, so a
  // disabled button keeps a running task alive until it is drawn no more.
  if (hold_delay && on_hold && id) {
    window.push_element_id(ElementId::named_child(*id, xstd::SharedString::from_static("hold_task")));
    const davi::window::UniqueElementId state_id = window.unique_element_id();
    window.pop_element_id();
    HoldTaskCell cell = window.with_element_state<HoldTaskCell>(
        state_id, [](std::optional<HoldTaskCell> previous, Window&) {
          HoldTaskCell c = previous ? std::move(*previous) : davi::components::new_cell<std::optional<scheduler::Task<void>>>();
          return std::pair<HoldTaskCell, HoldTaskCell>(c, c);
        });
    if (!disabled) holdable_button::install(inter, cell, *hold_delay, repeat_interval, on_hold);
  }

  // State styles (focus, hover, selected or active), for an enabled button only.
  if (!disabled) {
    if (focusable) inter.focus_style = std::make_unique<StyleRefinement>(folded(focus_style));
    StyleRefinement hover = folded(hover_style);
    if (selected) hover.refine(folded(selected_style));
    hover.mouse_cursor = davi::style::CursorStyle::PointingHand;
    inter.hover_style = std::make_unique<StyleRefinement>(std::move(hover));
    if (selected) {
      inter.base_style->refine(folded(selected_style));
    } else {
      inter.active_style = std::make_unique<StyleRefinement>(folded(active_style));
    }
  }

  // The Div that carries the Interactivity and the children.
  davi::components::Div d = davi::components::div();
  d.interactivity = std::move(inter);
  for (AnyElement& c : children_mut()) d.push_child(std::move(c));
  children.reset();
  return davi::element::into_any_element(std::move(d));
}

StyleRefiner refiner(std::function<StyleRefinement(StyleRefinement)> f) {
  return std::make_shared<const std::function<StyleRefinement(StyleRefinement)>>(std::move(f));
}

}  // namespace headless::components::button::button
