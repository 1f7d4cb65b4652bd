#pragma once
// Button: the unstyled pressable element. It turns style refiner lists, a few state flags and
// an optional hold-to-repeat behaviour into a Div each frame; the kits fill the lists and the
// look selectors, the application adds click listeners, tooltips and children.
//
// [Styles]  Each list folds last-to-first (the first refiner pushed wins a conflict). Not
//           disabled: focus (focusable only), hover (+ selected, then the pointing hand),
//           selected into the base and no active style, else active. Disabled: no state
//           styles, no pointing hand, and no press, release, click, drop, key or action
//           listeners; the tooltip and the base style stay.
// [Hold]    With both `hold_delay` and `on_hold`, the press listener starts a window task that
//           calls on_hold after the delay and then every `repeat_interval` (when set); a
//           release, the pointer leaving, a new press or the button no longer being drawn
//           cancels it. The task lives in a HoldTaskCell kept as element state under
//           NamedChild(button id, "hold_task").
//
//   hold task       entered by                 leaves on
//   idle            (cell empty)               press
//   waiting         press                      delay passed: on_hold, then repeating or ended
//   repeating       delay passed + interval    release / hover end / new press / not drawn
//   ended           update failed, no interval next press, release or hover end drops it
//
// A Button is rebuilt every frame and rendered in its element's request-layout phase under
// Name("headless::components::button::button::Button"). Main thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <vector>

#include "davi/components/div.h"
#include "davi/element/element.h"
#include "davi/style/refinement.h"
#include "scheduler/task.h"

namespace headless::components::button::button {

using davi::app::App;
using davi::components::Interactivity;
using davi::element::AnyElement;
using davi::style::StyleRefinement;
using davi::style::StyleRefiner;
using davi::window::ElementId;
using davi::window::Window;

// The kits' look selectors; the Button stores them and never reads them (is_icon_button reads
// the second flag).
struct ButtonLook {
  std::optional<davi::geometry::AbsoluteLength> length;
  std::array<bool, 2> flags{};
  std::array<std::optional<std::uint8_t>, 5> selectors{};
};

using HoldHandler = std::shared_ptr<std::function<void(Window&, App&)>>;
// The running hold task; dropping it cancels the task.
using HoldTaskCell = davi::components::SharedCell<std::optional<scheduler::Task<void>>>;

class Button {
 public:
  // Button::new: identified by the caller's source location.
  static Button create(std::source_location where = std::source_location::current());
  static Button with_id(ElementId id);

  std::optional<std::vector<AnyElement>> children = std::vector<AnyElement>{};
  std::optional<Interactivity> interactivity;
  std::optional<std::vector<StyleRefiner>> base_style;
  std::optional<std::vector<StyleRefiner>> active_style;
  std::optional<std::vector<StyleRefiner>> focus_style;
  std::optional<std::vector<StyleRefiner>> selected_style;
  std::optional<std::vector<StyleRefiner>> hover_style;
  ButtonLook look;
  std::optional<std::chrono::nanoseconds> hold_delay;
  std::optional<std::chrono::nanoseconds> repeat_interval;
  HoldHandler on_hold;
  bool disabled = false;
  bool selected = false;

  // [Builders]
  template <typename C>
  Button&& child(C&& c) && {
    children_mut().push_back(davi::element::into_any_element(std::forward<C>(c)));
    return std::move(*this);
  }
  Button&& child(const char* text) && {
    return std::move(*this).child(xstd::SharedString::from_static(text));
  }
  Button&& with_base_style(StyleRefiner r) && { return push(base_style, std::move(r)); }
  Button&& with_active_style(StyleRefiner r) && { return push(active_style, std::move(r)); }
  Button&& with_focus_style(StyleRefiner r) && { return push(focus_style, std::move(r)); }
  Button&& with_selected_style(StyleRefiner r) && { return push(selected_style, std::move(r)); }
  Button&& with_hover_style(StyleRefiner r) && { return push(hover_style, std::move(r)); }
  Button&& with_hold_delay(std::chrono::nanoseconds d) && {
    hold_delay = d;
    return std::move(*this);
  }
  Button&& with_repeat_interval(std::chrono::nanoseconds d) && {
    repeat_interval = d;
    return std::move(*this);
  }
  Button&& with_on_hold(std::function<void(Window&, App&)> f) && {
    on_hold = std::make_shared<std::function<void(Window&, App&)>>(std::move(f));
    return std::move(*this);
  }
  Button&& with_disabled(bool value) && {
    disabled = value;
    return std::move(*this);
  }
  Button&& with_selected(bool value) && {
    selected = value;
    return std::move(*this);
  }
  Button&& with_look_length(davi::geometry::AbsoluteLength value) && {
    look.length = value;
    return std::move(*this);
  }
  Button&& with_look_flag(std::size_t index, bool value) && {
    look.flags.at(index) = value;
    return std::move(*this);
  }
  Button&& with_look_selector(std::size_t index, std::uint8_t value) && {
    look.selectors.at(index) = value;
    return std::move(*this);
  }
  // f(Interactivity&): click listeners, tooltips, focusability and the rest.
  template <typename F>
  Button&& with_interactivity(F&& f) && {
    f(interactivity_mut());
    return std::move(*this);
  }

  // Both stop the program with "default option value must be present" once rendered.
  Interactivity& interactivity_mut();
  StyleRefinement& style();
  std::vector<AnyElement>& children_mut();
  const std::vector<AnyElement>& children_ref() const;

  AnyElement into_any_element() &&;
  // The Div this frame draws (see the header comment).
  AnyElement render(Window& window, App& app) &&;

 private:
  Button&& push(std::optional<std::vector<StyleRefiner>>& list, StyleRefiner r) {
    if (!list) list.emplace();
    list->push_back(std::move(r));
    return std::move(*this);
  }
};

// A refiner from a plain function.
StyleRefiner refiner(std::function<StyleRefinement(StyleRefinement)> f);

}  // namespace headless::components::button::button

namespace headless::components::button {
using button::Button;
using button::ButtonLook;
using button::HoldTaskCell;
using button::refiner;
}  // namespace headless::components::button
