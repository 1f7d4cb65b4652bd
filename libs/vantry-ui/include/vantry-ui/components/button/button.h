#pragma once
// The application's Button: the unstyled Button's record and nothing more, styled when it
// renders by the look the Theme's variant names ("Shadow UI": shadcn-ui, "Ruravav":
// radix-themes). Nothing is decided when it is built, so a variant change restyles every
// Button on its next render; behaviour (listeners, focus, element state) is the unstyled
// Button's under both looks.
//
//   auto b = Button::create().variant(ButtonVariant::Soft).intent(ColorIntent::Primary);
//   button_base_element(b).on_click(...);
//   div_child_button(std::move(row), button_label(std::move(b), "Save"_ss));

#include <chrono>
#include <source_location>
#include <string_view>

#include "davi/components/div.h"
#include "davi/components/stateful_element.h"
#include "davi/components/svg.h"
#include "headless/components/button/button.h"
#include "vantry-ui/components/button/button_types.h"

namespace vantry_ui::components::button::button {

using davi::components::Interactivity;
using davi::element::AnyElement;
using davi::window::ElementId;
using theme::ColorIntent;
using theme::RadixColor;
using Unstyled = headless::components::button::Button;

class Button {
 public:
  explicit Button(Unstyled record) : record(std::move(record)) {}
  // Button::new: every property at its default, the caller's source location as element id.
  static Button create(std::source_location where = std::source_location::current()) {
    return Button(Unstyled::create(where));
  }
  static Button with_id(ElementId id) { return Button(Unstyled::with_id(std::move(id))); }

  Unstyled record;

  ButtonProps props() const { return radix_themes::components::button::props::props(record); }

  Button&& variant(ButtonVariant v) &&;
  Button&& size(ButtonSize v) &&;
  Button&& radius(ButtonRadius v) &&;
  Button&& intent(ColorIntent v) &&;
  Button&& color(RadixColor v) &&;
  Button&& high_contrast(bool v) &&;
  Button&& icon_only(bool v) &&;
  Button&& disabled(bool v) && {
    record.disabled = v;
    return std::move(*this);
  }
  Button&& selected(bool v) && {
    record.selected = v;
    return std::move(*this);
  }
  Button&& hold_delay(std::chrono::nanoseconds d) && {
    record.hold_delay = d;
    return std::move(*this);
  }
  Button&& hold_interval(std::chrono::nanoseconds d) && {
    record.repeat_interval = d;
    return std::move(*this);
  }
  // Focusable with this tab index and a tab stop; an existing focus handle takes the index too.
  Button&& tab_index(std::int64_t index) &&;
  template <typename C>
  Button&& child(C&& c) && {
    std::move(record).child(std::forward<C>(c));
    return std::move(*this);
  }

  // The look of the current Theme variant (the Theme global must be installed).
  AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
  // Leaves this Button empty: its base element can no longer be reached.
  AnyElement into_any_element() && {
    Button taken(std::move(record));
    record.interactivity.reset();
    record.children.reset();
    return AnyElement::make(davi::element::Component<Button>(std::move(taken)));
  }
};

// A static text label after the other children.
Button button_label(Button button, std::string_view static_text);
Button button_label(Button button, xstd::SharedString text);

// The Button as a stateful element keyed by a copy of its element id; take it back out with
// expect_element().
davi::components::StatefulElement<Button> stateful_button(Button button);
// The base element's interactivity (click listeners, tooltip, focus); both stop the program
// with "default option value must be present" once the Button was rendered or taken.
Interactivity& button_base_element_checked(davi::components::StatefulElement<Button>& wrapper);
Interactivity& button_base_element(Button& button);

davi::components::Div div_child_button(davi::components::Div div, Button button);

// An icon of the embedded icon sets by asset path ("tabler-icons/check.svg"), as a stateful
// element keyed by that path.
davi::components::StatefulElement<davi::components::svg::Svg> icon_element(std::string_view asset_path);
// The same, one rem square and never shrunk (an unsized svg takes no room).
davi::components::StatefulElement<davi::components::svg::Svg> rem_icon_element(std::string_view asset_path);

}  // namespace vantry_ui::components::button::button

namespace vantry_ui {
using components::button::button::button_base_element;
using components::button::button::button_base_element_checked;
using components::button::button::button_label;
using components::button::button::div_child_button;
using components::button::button::icon_element;
using components::button::button::rem_icon_element;
using components::button::button::stateful_button;
}  // namespace vantry_ui
