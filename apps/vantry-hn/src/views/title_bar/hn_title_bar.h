#pragma once
// HNTitleBar: the main window's client-drawn title bar. Left: the sidebar toggle and the title
// ("Vantry HN - " and the story type's name). Right, in order: the six story-list buttons
// (News, Top stories, New stories, Show HN, Ask, Jobs), Refresh (auto-refresh), Toggle AI
// conversation, the light/dark toggle and Settings. Every button stops its click there.
//
//   button            selected while                  click
//   story list        story_type is its type          story_type := it (notified), reload it
//   Refresh           auto-refresh is on               flip; turning it on reloads the list
//   conversation      the conversation pane shows      flip
//   light/dark        never                            ThemeModeState's binary toggle
//   Settings          never                            open_settings
//
// The two flags flip in place without a notification: the press and release redraw the window.
// Nothing is kept between frames; the title bar's own renderer is TitleBar's. Main thread only.

#include <functional>
#include <string_view>

#include "app/app_state/app_state.h"
#include "davi/app/app.h"
#include "davi/element/element.h"
#include "vantry-ui/components/sidebar/sidebar_motion.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace vantry_hn::views::title_bar::hn_title_bar {

using app::app_state::app_state::AppState;
using models::hn::story_preview::StoryType;
using windows::hn_window::xstate::HNWindowState;

// Opens the settings window, or brings the open one to the front.
using OpenSettings = std::function<void(davi::window::Window&, davi::app::App&)>;

struct HNTitleBar {
  davi::app::Entity<vantry_ui::components::sidebar::SidebarMotionRenderer> sidebar_renderer;
  davi::app::Entity<HNWindowState> window_state;
  davi::app::Entity<AppState> app_state;
  // The settings window's opener, handed in by the main window; none: the button only stops
  // the click.
  OpenSettings open_settings;

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// "News", "Top", "New", "Ask", "Show", "Jobs".
std::string_view story_type_name(StoryType type);

}  // namespace vantry_hn::views::title_bar::hn_title_bar

namespace vantry_hn::views::title_bar {
using hn_title_bar::HNTitleBar;
}  // namespace vantry_hn::views::title_bar
