#pragma once
// The kit's own Button (code-block copy buttons, toast close buttons): one unstyled Button
// record, styled by the Ruravav look each time it renders.

#include <source_location>

#include "davi/element/element.h"
#include "radix-themes/components/button/button_style.h"

namespace radix_themes::components::button::button {

class Button {
 public:
  explicit Button(headless::components::button::Button record) : record(std::move(record)) {}
  // Button::new: identified by the caller's source location.
  static Button create(std::source_location where = std::source_location::current()) {
    return Button(headless::components::button::Button::create(where));
  }

  headless::components::button::Button record;

  // Reads the Theme global (stops the program when none is installed).
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
  davi::element::AnyElement into_any_element() && {
    return davi::element::AnyElement::make(davi::element::Component<Button>(std::move(*this)));
  }
};

}  // namespace radix_themes::components::button::button
