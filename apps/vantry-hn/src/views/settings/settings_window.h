#pragma once
// The settings window: at most one at a time. The application state keeps the open one's handle;
// asking for settings while it is open brings that window to the front (after the current
// update) instead of opening a second one. A sidebar lists the tabs (General, AI Providers) with
// the version at its foot; beside it the selected tab's section. A new window starts on General;
// the tab is never saved.
//
//   title bar "Settings" button:  button_base_element(b).click_listeners.push_back(
//                                     settings_button_click_listener(app_state));
//
// Main thread only.

#include <array>
#include <source_location>
#include <string_view>
#include <vector>

#include "app/app_state/app_state.h"
#include "davi/app/app.h"
#include "davi/app/window_builder.h"
#include "davi/components/interactive.h"
#include "davi/element/element.h"

namespace vantry_hn::views::settings {

using AppStateEntity = davi::app::Entity<app::app_state::app_state::AppState>;

enum class SettingsContentTab : std::uint8_t { General, AiProviders };
inline constexpr std::array<SettingsContentTab, 2> kSettingsContentTabs{
    SettingsContentTab::General, SettingsContentTab::AiProviders};
std::string_view display_text(SettingsContentTab tab);

inline constexpr float kSettingsWindowWidth = 900;
inline constexpr float kSettingsWindowHeight = 750;

// Opens the settings window when none is open; otherwise activates the open one once the current
// update's effects are flushed (a window that vanished meanwhile is logged as "window is
// released"). Never fails to its caller; `where` is the location such a failure is logged with.
void open_settings_window(davi::app::App& app, const AppStateEntity& app_state,
                          std::source_location where = std::source_location::current());

// The title bar's "Settings" click: stops the click there, then open_settings_window.
davi::components::ClickListener settings_button_click_listener(AppStateEntity app_state);

// The window's options and root view: "Settings", 900 x 750 centred on the primary display,
// the title bar drawn by the system.
davi::app::WindowOpenRequest settings_window_request(davi::app::App& app,
                                                     const AppStateEntity& app_state);

// [Views]

struct SettingsWindowState {
  davi::app::Entity<SettingsContentTab> content_tab;
};

// The tab buttons, in order, the selected one marked, and the version at the foot.
struct SettingsSidebar {
  xstd::SharedString version;
  std::vector<SettingsContentTab> tabs;
  davi::app::Entity<SettingsContentTab> content_tab;
  davi::element::AnyElement render(davi::window::Window& window,
                                   davi::app::Context<SettingsSidebar>& cx);
};

// The selected tab's section, built afresh at every render. AI Providers shows the OpenAI
// provider only.
struct SettingsContent {
  davi::app::Entity<app::app_state::app_state::ProviderList> providers;
  davi::app::Entity<app::app_state::theme_mode_state::ThemeModeState> theme_mode_state;
  davi::app::Entity<app::app_config_state::AppConfigState> app_config_state;
  davi::app::Entity<SettingsContentTab> content_tab;
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// The root view. Dropping it ends its window observers.
struct SettingsWindow {
  std::vector<davi::app::Subscription> subscriptions;
  davi::app::Entity<SettingsSidebar> sidebar;
  davi::app::Entity<SettingsWindowState> state;
  AppStateEntity app_state;
  davi::element::AnyElement render(davi::window::Window& window,
                                   davi::app::Context<SettingsWindow>& cx);
};

}  // namespace vantry_hn::views::settings
