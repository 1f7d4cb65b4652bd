/*
 * Fills the select lists for theme variant and theme mode and supplies the text of the current
 * choice. Both lists are built alike: new_list sets selection and look, a choice handler is
 * attached, then one row is added per value. Selection and choice work by position, so the rows
 * must keep the order of the all_... functions.
 */
#include "windows/theme_selects.h"

#include <memory>
#include <vector>

#include "davi/element/element.h"
#include "theme/theme_global.h"

namespace vantry_hn::windows::theme_selects {

namespace {

using davi::app::App;
using davi::app::Entity;
using headless::components::select::SelectItem;
using vantry_ui::components::select::SelectVariant;
namespace tms = app::app_state::theme_mode_state;

// One row per value, keyed and labelled by its display text.
void append_text_row(const Entity<KitSelectContent>& list, std::string_view text, App& app) {
  // The copy gives the row its own text, since `text` is only a view. The label is also the row's
  // id, so texts within a list have to differ.
  const xstd::SharedString label = xstd::SharedString::copy_of(text);
  SelectItem row = SelectItem::new_item(davi::window::ElementId::name(label))
                       .label(std::make_shared<const std::function<std::vector<davi::element::AnyElement>(
                                  davi::window::Window&, App&)>>([label](davi::window::Window&, App&) {
                         // Elements are used up when drawn, so each call makes new ones from the
                         // captured label.
                         std::vector<davi::element::AnyElement> children;
                         children.push_back(davi::element::into_any_element(label));
                         return children;
                       }));
  KitSelectContent::append_row(list, vantry_ui::components::select::select_item::select_item(std::move(row), app), app);
}

// `selected` is set while the list has no rows yet; it points at the row that will be appended at
// that position.
Entity<KitSelectContent> new_list(App& app, std::size_t selected) {
  Entity<KitSelectContent> list = KitSelectContent::create(app);
  KitSelectContent::set_selected(list, selected, app);
  KitSelectContent::set_variant(list, SelectVariant::Ghost, app);
  KitSelectContent::set_intent(list, theme::ColorIntent::Primary, app);
  return list;
}

}  // namespace

std::string_view theme_select_text(const App& app) { return theme::display_text(theme::global_theme(app).variant); }

std::string_view theme_mode_select_text(const tms::ThemeModeState& state) {
  return xstd::display_text(state.app_theme_mode);
}

// The selection is the global theme's variant at the time of the call.
Entity<KitSelectContent> theme_select_content(App& app, VariantChosenFn on_chosen) {
  Entity<KitSelectContent> list = new_list(app, tms::theme_variant_position(theme::global_theme(app).variant));
  KitSelectContent::on_choice(
      list,
      [on_chosen = std::move(on_chosen)](std::size_t i, davi::window::Window&, App& a) {
        const auto all = theme::all_theme_variants();
        // Position i maps back to the value its row was made from: the third row gives i = 2 and
        // all[2]. A position past the end is ignored.
        if (i < all.size()) tms::choose_theme_variant(a, all[i], on_chosen);
      },
      app);
  for (theme::ThemeVariant v : theme::all_theme_variants()) append_text_row(list, theme::display_text(v), app);
  return list;
}

Entity<KitSelectContent> theme_mode_select_content(App& app, const Entity<tms::ThemeModeState>& state) {
  Entity<KitSelectContent> list = new_list(app, tms::app_theme_mode_position(state.read(app).app_theme_mode));
  KitSelectContent::on_choice(
      list,
      [state](std::size_t i, davi::window::Window&, App& a) {
        const auto all = xstd::all_app_theme_modes();
        if (i < all.size()) tms::ThemeModeState::set_app_theme_mode(a, state, all[i]);
      },
      app);
  for (xstd::AppThemeMode m : xstd::all_app_theme_modes()) append_text_row(list, xstd::display_text(m), app);
  return list;
}

}  // namespace vantry_hn::windows::theme_selects
