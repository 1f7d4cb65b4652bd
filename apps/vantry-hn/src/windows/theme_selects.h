#pragma once
// The lists of the settings' two fixed-value selects, built when a select opens: the theme
// variant (Ruravav, Shadow UI) and the appearance (Light, Dark, System), each with the current
// value selected, in the kit's look of the Theme's variant.

#include <functional>
#include <string_view>

#include "davi/app/app.h"
#include "app/app_state/theme_mode_state.h"
#include "theme/theme.h"
#include "vantry-ui/components/select/select.h"

namespace vantry_hn::windows::theme_selects {

using KitSelectContent = vantry_ui::components::select::select_content::select_content::SelectContent;
using VariantChosenFn = std::function<void(theme::ThemeVariant, davi::app::App&)>;

// The trigger's text: the current value's display text.
std::string_view theme_select_text(const davi::app::App& app);
std::string_view theme_mode_select_text(const app::app_state::theme_mode_state::ThemeModeState& state);

// Choosing a row applies it (the Theme's variant, then `on_chosen`; or the appearance choice).
davi::app::Entity<KitSelectContent> theme_select_content(davi::app::App& app, VariantChosenFn on_chosen);
davi::app::Entity<KitSelectContent> theme_mode_select_content(
    davi::app::App& app, const davi::app::Entity<app::app_state::theme_mode_state::ThemeModeState>& state);

}  // namespace vantry_hn::windows::theme_selects
