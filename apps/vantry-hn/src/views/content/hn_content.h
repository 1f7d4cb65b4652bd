#pragma once
// The content pane: what the main window shows right of the sidebar, chosen at every render from
// the open story's load status and the content tab.
//
//   story_status   content_tab   shows
//   Awaiting       (any)         the loading view
//   Succeeded      Story         the story section
//   Succeeded      User          the user section (the placeholder while no user is set)
//   Succeeded      Empty         the placeholder
//   Initial        (any)         the placeholder
//   Errored        (any)         the placeholder; the error is the request's to log, not shown
//
// The user section's links open the user's Hacker News pages through the link allow-list.
// Records are DEBUG: "hn_content_async_status=", "hn_content_tab=", "about=". Main thread only.

#include <source_location>
#include <string>
#include <string_view>

#include "app/app_state/app_state.h"
#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "models/hn/user.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace vantry_hn::views::content {

using app::app_state::app_state::AppState;
using windows::hn_window::xstate::HNContentTab;
using windows::hn_window::xstate::HNWindowState;

// "Empty", "Story", "User".
std::string_view content_tab_name(HNContentTab tab);

// Fills the content column: position absolute, inset 0.
struct HNContent {
  davi::app::Entity<HNWindowState> window_state;
  davi::app::Entity<AppState> app_state;

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// A Hacker News user's name, karma and about text, with links to the user's submissions and
// comment threads on the site.
class UserSection : public davi::components::Styled<UserSection> {
 public:
  // Its element id is the caller's source location.
  explicit UserSection(davi::app::Entity<std::optional<models::hn::user::User>> user,
                       std::source_location where = std::source_location::current());

  davi::style::StyleRefinement& style() { return base_.style(); }
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  davi::app::Entity<std::optional<models::hn::user::User>> user_;
  davi::components::Div base_;
};

// The site's page `path` ("submitted", "threads", …) for `username`, the name percent-encoded
// (all but A-Z a-z 0-9 - . _ ~) so that it can never add query parameters.
std::string user_page_link(std::string_view path, std::string_view username);

// The main window's area beside the sidebar: the content column (relative, full height, flex
// 1 1 0 %, a 1 px right border in the theme's border colour) holding HNContent, and, while the
// window state's conversation flag is on, the conversation section styled flex 1 1 0 % and full
// height.
davi::components::Div main_area(const davi::app::Entity<HNWindowState>& window_state,
                                const davi::app::Entity<AppState>& app_state, davi::app::App& app);

}  // namespace vantry_hn::views::content
