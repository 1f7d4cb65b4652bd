#pragma once
// TextField: the application's single-line input. The unstyled text field keeps the behaviour
// (editing, selection, undo, clipboard, input method, the "TextInput" key context); at every
// render this component fills its style lists with the look of the Theme's variant, so a
// variant switch restyles the field and keeps its text and selection (they live in the
// TextInputRenderer, element state under the field's id).
//
//   div_child_text_field(row, text_field_max_width(TextField().variant(TextFieldVariant::Soft)
//                                                      .on_change([](TextInputRenderer& r, Window&) { ... })))
//
// Built without an id, the field is keyed by the place that builds it. Main thread only.

#include <source_location>

#include "davi/components/div.h"
#include "headless/components/text_input/text_input_state.h"
#include "theme/theme.h"
#include "vantry-ui/components/button/button_types.h"

namespace vantry_ui::components::text_field::text_field {

using headless::components::text_input::xrenderer::TextInputProps;
using headless::components::text_input::xrenderer::TextInputRenderer;

enum class TextFieldVariant : std::uint8_t { Classic, Surface, Soft, Ghost };

class TextField {
 public:
  explicit TextField(std::source_location where = std::source_location::current());
  explicit TextField(davi::window::ElementId id);

  // The unstyled input's settings (placeholder, first text, masking, ...), passed through.
  TextInputProps& input() { return input_; }
  // The outer box: its style and listeners (focus settings included).
  davi::components::Div& base() { return base_; }

  TextField&& radius(ButtonRadius r) && { return radius_ = r, std::move(*this); }
  TextField&& size(ButtonSize s) && { return size_ = s, std::move(*this); }
  TextField&& variant(TextFieldVariant v) && { return variant_ = v, std::move(*this); }
  TextField&& intent(theme::ColorIntent i) && { return intent_ = i, std::move(*this); }
  TextField&& color(theme::RadixColor c) && { return color_ = c, std::move(*this); }
  TextField&& disabled(bool d) && { return disabled_ = d, std::move(*this); }
  // The unstyled input's muted-text flag: the look's muted style while set (never while
  // disabled). Cleared at construction.
  TextField&& muted(bool m) && { return input_.muted = m, std::move(*this); }
  // Called with the field's renderer after every accepted edit (and once when first painted).
  template <typename F>
  TextField&& on_change(F&& f) && {
    if (!input_.on_input) input_.on_input.emplace();
    input_.on_input->push_back(std::make_shared<const std::function<void(TextInputRenderer&, davi::window::Window&)>>(
        std::forward<F>(f)));
    return std::move(*this);
  }

  // A text state kept by the caller (to empty the field from outside); by default the field
  // keeps its own under its element id.
  TextField&& renderer(davi::app::Entity<TextInputRenderer> r) && { return renderer_ = std::move(r), std::move(*this); }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  davi::components::Div base_;
  TextInputProps input_;
  std::optional<davi::app::Entity<TextInputRenderer>> renderer_;
  ButtonRadius radius_{theme::RadiusSize::FromTheme, 0};
  ButtonSize size_ = ButtonSize::Size3;
  TextFieldVariant variant_ = TextFieldVariant::Surface;
  theme::ColorIntent intent_ = theme::ColorIntent::Muted;
  theme::RadixColor color_ = theme::RadixColor::None;
  bool disabled_ = false;
  bool taken_ = false;
};

// Max width 32 rem on the base element.
TextField text_field_max_width(TextField field);
davi::components::Div& text_field_base_element(TextField& field);
davi::components::Div div_child_text_field(davi::components::Div div, TextField field);

// The four styles a look gives a field, as the render computes them (for the looks' tests).
struct TextFieldLook {
  davi::style::StyleRefinement base;
  davi::style::StyleRefinement focus;
  davi::style::StyleRefinement placeholder;
  davi::style::StyleRefinement muted;
  std::optional<davi::color::Hsla> selection_color;
};
TextFieldLook text_field_look(const theme::Theme& theme, ButtonRadius radius, ButtonSize size, TextFieldVariant variant,
                              theme::ColorIntent intent, theme::RadixColor color, bool disabled);

}  // namespace vantry_ui::components::text_field::text_field

namespace vantry_ui::components::text_field {
using text_field::div_child_text_field;
using text_field::text_field_base_element;
using text_field::text_field_max_width;
using text_field::TextField;
using text_field::TextFieldVariant;
}  // namespace vantry_ui::components::text_field
