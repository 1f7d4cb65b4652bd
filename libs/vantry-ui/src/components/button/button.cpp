/*
 * Collects a button's settings in one unstyled record and picks the kit's look only when the
 * button is drawn. The chained setters write into that record, and render hands it to the Shadow
 * UI or the Radix styler according to the variant of the Theme at that moment. Because of this a
 * setter has no effect once render has consumed the button. The remaining helpers add labels, wrap
 * a button together with its element id, and build icons whose id is their asset path.
 */
#include "vantry-ui/components/button/button.h"

#include "radix-themes/components/button/button_style.h"
#include "shadcn-ui/components/button/button.h"
#include "theme/theme_global.h"

namespace vantry_ui::components::button::button {

namespace props = radix_themes::components::button::props;

// Like the setters after it, this changes the button in place and returns a reference to the same
// object, so a chain started on a temporary must be moved into a value before the statement ends.
Button&& Button::variant(ButtonVariant v) && {
  props::set_variant(record, v);
  return std::move(*this);
}
Button&& Button::size(ButtonSize v) && {
  props::set_size(record, v);
  return std::move(*this);
}
Button&& Button::radius(ButtonRadius v) && {
  props::set_radius(record, v);
  return std::move(*this);
}
Button&& Button::intent(ColorIntent v) && {
  props::set_intent(record, v);
  return std::move(*this);
}
Button&& Button::color(RadixColor v) && {
  props::set_color(record, v);
  return std::move(*this);
}
Button&& Button::high_contrast(bool v) && {
  props::set_high_contrast(record, v);
  return std::move(*this);
}
Button&& Button::icon_only(bool v) && {
  props::set_icon_only(record, v);
  return std::move(*this);
}

Button&& Button::tab_index(std::int64_t index) && {
  // A tab index is of use only on an element that can take focus and is a tab stop, so all three
  // are set together. An existing focus handle gets the index too, or it would keep its old one.
  Interactivity& i = record.interactivity_mut();
  i.focusable = true;
  i.tab_index = index;
  i.tab_stop = true;
  if (i.focus_handle) i.focus_handle->set_tab_index(index);
  return std::move(*this);
}

AnyElement Button::render(davi::window::Window&, davi::app::App& app) && {
  // The record is moved into the styler, so the Theme's variant must be read before either branch
  // runs.
  const theme::Theme& t = theme::global_theme(app);
  if (t.variant == theme::ThemeVariant::ShadowUI) {
    return shadcn_ui::components::button::shadcn_button_style(std::move(record), t).into_any_element();
  }
  return radix_themes::radix_button_style(std::move(record), t).into_any_element();
}

// Meant for string literals; text built at run time belongs in the SharedString overload.
Button button_label(Button button, std::string_view static_text) {
  return std::move(button).child(xstd::SharedString::from_static(static_text));
}
Button button_label(Button button, xstd::SharedString text) { return std::move(button).child(std::move(text)); }

davi::components::StatefulElement<Button> stateful_button(Button button) {
  // The id is copied out before the button is moved, so that wrapper and button both hold it.
  std::optional<ElementId> id = button.record.interactivity_mut().element_id;
  return davi::components::StatefulElement<Button>(std::move(button), std::move(id));
}

Interactivity& button_base_element_checked(davi::components::StatefulElement<Button>& wrapper) {
  return wrapper.expect_element().record.interactivity_mut();
}
Interactivity& button_base_element(Button& button) { return button.record.interactivity_mut(); }

davi::components::Div div_child_button(davi::components::Div div, Button button) {
  div.push_child(std::move(button).into_any_element());
  return div;
}

davi::components::StatefulElement<davi::components::svg::Svg> icon_element(std::string_view asset_path) {
  // The path doubles as the id, so two icons of the same asset have equal ids. It is given to the
  // svg and to its wrapper alike.
  auto path = xstd::SharedString::copy_of(asset_path);
  davi::components::svg::Svg icon = davi::components::svg::svg().with_path(asset_path);
  icon.interactivity.element_id = ElementId::name(path);
  return davi::components::StatefulElement<davi::components::svg::Svg>(std::move(icon), ElementId::name(path));
}

davi::components::StatefulElement<davi::components::svg::Svg> rem_icon_element(std::string_view asset_path) {
  davi::components::StatefulElement<davi::components::svg::Svg> element = icon_element(asset_path);
  davi::components::svg::Svg& svg = element.expect_element();
  // One rem each way follows the window's font size, 16 px at a 16 px rem. Without the zero shrink
  // a narrow flex row could squeeze the icon.
  svg.style().size = {davi::geometry::Length(davi::geometry::rems(1)), davi::geometry::Length(davi::geometry::rems(1))};
  svg.style().flex_shrink = 0.0f;
  return element;
}

}  // namespace vantry_ui::components::button::button
