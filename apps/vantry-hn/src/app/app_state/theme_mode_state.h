#pragma once
// Whether the application is drawn light or dark: the user's choice (Light, Dark or System), the
// appearance the system last reported for a window, and the mode in effect, which is the choice
// unless that is System. Applying it rebuilds the Theme's appearance and redraws every window
// after the current update.

#include <cstddef>
#include <functional>
#include <string_view>

#include "davi/app/app.h"
#include "davi/platform/window_options.h"
#include "theme/theme.h"
#include "xstd/theme_mode.h"

namespace vantry_hn::app::app_state::theme_mode_state {

struct ThemeModeState {
  xstd::ThemeMode system_theme_mode = xstd::ThemeMode::Light;
  xstd::ThemeMode theme_mode = xstd::ThemeMode::Light;
  xstd::AppThemeMode app_theme_mode = xstd::AppThemeMode::System;

  // The mode in effect for the current choice and system appearance.
  xstd::ThemeMode resolved_theme_mode() const;

  // Sets `theme_mode`, applies it to the Theme global and queues the refresh of every window.
  // Notifies nothing: callers that changed the choice notify the entity themselves.
  void change_theme_mode(davi::app::App& app);

  // The title bar's toggle: Light and Dark swap; System becomes the opposite of the system's
  // appearance, so the toggle never yields System. Notifies the entity.
  static void change_binary_app_theme_mode(davi::app::App& app, const davi::app::Entity<ThemeModeState>& state);

  // The appearance select: the chosen mode is applied and the entity notified.
  static void set_app_theme_mode(davi::app::App& app, const davi::app::Entity<ThemeModeState>& state,
                                 xstd::AppThemeMode mode);

  // A window reported its appearance: follows it, without notifying the entity (the window
  // refreshes itself). Matters for what is drawn only while the choice is System.
  static void follow_window_appearance(davi::app::App& app, const davi::app::Entity<ThemeModeState>& state,
                                       davi::platform::WindowAppearance appearance);

  // The title bar toggle's icon, and its tooltip naming what a click switches to.
  std::string_view toggle_icon() const;
  std::string_view toggle_tooltip() const;
};

// The appearance select's rows are Light, Dark, System; this is the chosen one's row.
std::size_t app_theme_mode_position(xstd::AppThemeMode mode);
// The variant select's rows are Ruravav, Shadow UI.
std::size_t theme_variant_position(theme::ThemeVariant variant);

// The variant select's choice: the Theme takes the variant, `on_chosen` records it (the settings
// save it), and every window redraws after the update.
void choose_theme_variant(davi::app::App& app, theme::ThemeVariant variant,
                          const std::function<void(theme::ThemeVariant, davi::app::App&)>& on_chosen);

// Keeps the settings record's appearance choice in step with the state, in memory only: the
// file takes it with the next save. Lives as long as the subscription.
template <typename Config>
davi::app::Subscription copy_app_theme_mode_into(davi::app::App& app, const davi::app::Entity<ThemeModeState>& state,
                                                 const davi::app::Entity<Config>& config) {
  return app.observe(state, [state = state.downgrade(), config = config.downgrade()](davi::app::App& a) {
    auto live_state = state.upgrade();
    auto live_config = config.upgrade();
    if (!live_state || !live_config) return false;
    const xstd::AppThemeMode mode = live_state->read(a).app_theme_mode;
    live_config->update(a, [&](Config& c, auto&) { c.app_theme_mode = mode; });
    return true;
  });
}

}  // namespace vantry_hn::app::app_state::theme_mode_state
