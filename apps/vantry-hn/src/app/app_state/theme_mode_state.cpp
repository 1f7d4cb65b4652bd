/*
 * Works out light or dark from the user's choice and the system's last reported appearance, and
 * passes the outcome to the theme. The static changers share one path inside an entity update:
 * write an input field, then call change_theme_mode, which recomputes the stored mode from it, so
 * the write must come first. The remaining functions derive what the controls show.
 */
#include "app/app_state/theme_mode_state.h"

#include "theme/theme_global.h"
#include "vantry-ui/xinit.h"
#include "xlog/log.h"

namespace vantry_hn::app::app_state::theme_mode_state {

namespace {
constexpr xlog::Target kLog{"vantry_ui::xtheme::theme_mode_state"};

// Judges by the two inputs, not by the stored `theme_mode`, so it is right even before a change
// has been applied.
bool is_dark_choice(const ThemeModeState& s) {
  return s.app_theme_mode == xstd::AppThemeMode::Dark ||
         (s.app_theme_mode == xstd::AppThemeMode::System && s.system_theme_mode == xstd::ThemeMode::Dark);
}
}  // namespace

xstd::ThemeMode ThemeModeState::resolved_theme_mode() const {
  switch (app_theme_mode) {
    case xstd::AppThemeMode::Light:
      return xstd::ThemeMode::Light;
    case xstd::AppThemeMode::Dark:
      return xstd::ThemeMode::Dark;
    case xstd::AppThemeMode::System:
      // System has no mode of its own and leaves the switch for the system's appearance below.
      break;
  }
  return system_theme_mode;
}

void ThemeModeState::change_theme_mode(davi::app::App& app) {
  theme_mode = resolved_theme_mode();
  kLog.debug("change_theme_mode, theme_mode={}", theme_mode);
  theme::set_theme_appearance(app, theme_mode == xstd::ThemeMode::Dark);
}

void ThemeModeState::change_binary_app_theme_mode(davi::app::App& app,
                                                  const davi::app::Entity<ThemeModeState>& state) {
  state.update(app, [&](ThemeModeState& s, auto& cx) {
    // With System chosen and a dark system the current look counts as dark, so the first toggle
    // gives Light and the next one Dark.
    const xstd::AppThemeMode next = is_dark_choice(s) ? xstd::AppThemeMode::Light : xstd::AppThemeMode::Dark;
    kLog.debug("change_binary_app_theme_mode, app_theme_mode={}", next);
    s.app_theme_mode = next;
    s.change_theme_mode(app);
    cx.notify();
  });
}

void ThemeModeState::set_app_theme_mode(davi::app::App& app, const davi::app::Entity<ThemeModeState>& state,
                                        xstd::AppThemeMode mode) {
  state.update(app, [&](ThemeModeState& s, auto& cx) {
    s.app_theme_mode = mode;
    s.change_theme_mode(app);
    cx.notify();
  });
}

void ThemeModeState::follow_window_appearance(davi::app::App& app, const davi::app::Entity<ThemeModeState>& state,
                                              davi::platform::WindowAppearance appearance) {
  state.update(app, [&](ThemeModeState& s, auto&) {
    s.system_theme_mode = davi::platform::is_dark(appearance) ? xstd::ThemeMode::Dark : xstd::ThemeMode::Light;
    // With Light chosen, a report of Dark changes only the stored system appearance and Light is
    // applied again; the report takes effect once the choice becomes System.
    s.change_theme_mode(app);
  });
}

std::string_view ThemeModeState::toggle_icon() const {
  return is_dark_choice(*this) ? "tabler-icons/moon.svg" : "tabler-icons/sun.svg";
}

std::string_view ThemeModeState::toggle_tooltip() const {
  return theme_mode == xstd::ThemeMode::Dark ? "Light mode" : "Dark mode";
}

std::size_t app_theme_mode_position(xstd::AppThemeMode mode) {
  const auto all = xstd::all_app_theme_modes();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == mode) return i;
  }
  // A value missing from the list also gives row 0, which the caller cannot tell from a match
  // there.
  return 0;
}

std::size_t theme_variant_position(theme::ThemeVariant variant) {
  const auto all = theme::all_theme_variants();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == variant) return i;
  }
  return 0;
}

void choose_theme_variant(davi::app::App& app, theme::ThemeVariant variant,
                          const std::function<void(theme::ThemeVariant, davi::app::App&)>& on_chosen) {
  vantry_ui::set_kit_variant(app, variant);
  // The callback may be empty, and calling an empty std::function would throw.
  if (on_chosen) on_chosen(variant, app);
}

}  // namespace vantry_hn::app::app_state::theme_mode_state
