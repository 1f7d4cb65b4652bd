#pragma once
// TextField: the public text input component. It finds (or is handed) its TextInputRenderer,
// brings it up to date on every render (props, first rope and focus handle, the paste hook) and
// renders the input's container as an uncached view over the renderer. It adds Paste.
//
// A field without its own renderer keeps its text while it renders in consecutive frames under
// the same element id; default_value and focus_handle count only at a renderer's first render.

#include <optional>
#include <utility>

#include "davi/element/element.h"
#include "headless/components/text_input/text_input_state.h"

namespace headless::components::text_field::text_field {

using text_input::xrenderer::TextInputProps;
using text_input::xrenderer::TextInputRenderer;

struct TextField {
  TextInputProps props;
  std::optional<davi::app::Entity<TextInputRenderer>> renderer;

  explicit TextField(TextInputProps p, std::optional<davi::app::Entity<TextInputRenderer>> r = std::nullopt)
      : props(std::move(p)), renderer(std::move(r)) {}
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

}  // namespace headless::components::text_field::text_field

namespace headless::components::text_input::xhelper {
// Reads the window's text style (logging its font family and colour) for the field's text.
davi::style::TextStyle compute_text_style(davi::window::Window& window);
}  // namespace headless::components::text_input::xhelper

namespace headless::components::text_field::xaction::text_field_actions {
// The container hook of a field: registers Paste for `renderer` on the container.
davi::components::Div register_paste(
    davi::components::Div container,
    const davi::app::Entity<text_input::xrenderer::TextInputRenderer>& renderer);
}  // namespace headless::components::text_field::xaction::text_field_actions

namespace headless::components::text_field {
using text_field::TextField;
}  // namespace headless::components::text_field
