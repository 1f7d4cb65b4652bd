#pragma once
// The General tab: the appearance (Light, Dark, System) and the theme (variant, and under
// "Shadow UI" one light and one dark palette). Every choice takes effect in every window at
// once. The variant and the palette names are written to "app_config.json" at once; the
// appearance reaches the record through the main window's observer of the theme-mode state and
// the file with the next save.
//
// The sections keep nothing between frames: each render reads the Theme and the states anew.
// Main thread only.

#include <functional>
#include <memory>
#include <source_location>
#include <string_view>

#include "app/app_config_state/app_config_state.h"
#include "davi/app/app.h"
#include "davi/element/element.h"
#include "app/app_state/theme_mode_state.h"
#include "theme/theme.h"

namespace vantry_hn::views::settings {

using ConfigEntity = davi::app::Entity<app::app_config_state::AppConfigState>;
using ThemeModeEntity = davi::app::Entity<app::app_state::theme_mode_state::ThemeModeState>;

// The name the sections' texts speak of.
inline constexpr std::string_view kSettingsAppName = "Vantry HN";

// "Appearance": a description and the appearance select.
struct AppearanceSection {
  xstd::SharedString app_name;
  ThemeModeEntity theme_mode_state;
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// "Theme": the variant row, and under "Shadow UI" a light and a dark palette row. Each callback
// runs after the Theme took the choice.
struct AppThemeSection {
  using VariantFn =
      std::shared_ptr<const std::function<void(theme::ThemeVariant, davi::app::App&)>>;
  using PaletteFn = std::shared_ptr<const std::function<void(std::string_view, davi::app::App&)>>;
  xstd::SharedString app_name;
  VariantFn on_theme_variant_change;
  PaletteFn on_light_polychromy_change;
  PaletteFn on_dark_polychromy_change;
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// The tab's scrolling panel with both sections; its callbacks save each choice in the settings
// record (a failed save is logged; the choice stays in effect).
struct GeneralSection {
  ThemeModeEntity theme_mode_state;
  ConfigEntity app_config_state;
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// The callbacks GeneralSection hands to AppThemeSection.
AppThemeSection::VariantFn save_theme_variant(
    ConfigEntity config, std::source_location where = std::source_location::current());
AppThemeSection::PaletteFn save_polychromy_name(
    ConfigEntity config, xstd::ThemeMode mode,
    std::source_location where = std::source_location::current());

}  // namespace vantry_hn::views::settings
