/*
 * Moves the record out of the Button, styles it with the Theme current at this render and returns
 * the element.
 */
#include "radix-themes/components/button/button.h"

#include "theme/theme_global.h"

namespace radix_themes::components::button::button {

davi::element::AnyElement Button::render(davi::window::Window&, davi::app::App& app) && {
  return button_style::radix_button_style(std::move(record), theme::global_theme(app)).into_any_element();
}

}  // namespace radix_themes::components::button::button
