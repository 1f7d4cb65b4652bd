#pragma once
// The main window's state: the entities its views observe and the flows (story lists, opening a
// story, summaries) write. Created with the main window (create_main_window_state).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_config_state/app_config_state.h"
#include "app/latest_request.h"
#include "app/toaster.h"
#include "davi/app/app.h"
#include "davi/app/async_status.h"
#include "models/hn/story.h"
#include "models/hn/story_preview.h"
#include "models/hn/user.h"

namespace vantry_hn::windows::hn_window::xstate {

using models::hn::story_preview::StoryType;
inline constexpr std::size_t kStoryTypeCount = 6;
inline constexpr float kDefaultSidebarWidth = 300.0F;
inline constexpr float kTitleBarHeight = 48.0F;

// Which section the content pane shows.
enum class HNContentTab : std::uint8_t { Empty = 0, Story = 1, User = 2 };

using PreviewList =
    std::vector<davi::app::Entity<models::hn::story_preview::AlgoliaStoryPreview>>;

struct HNWindowState {
  davi::app::Entity<davi::app::AsyncStatus> list_status;
  davi::app::Entity<StoryType> story_type;
  std::array<davi::app::Entity<PreviewList>, kStoryTypeCount> previews;  // by StoryType
  bool is_auto_refresh_enabled = false;
  davi::app::Entity<davi::app::AsyncStatus> story_status;
  davi::app::Entity<std::optional<models::hn::story::Story>> story;
  davi::app::Entity<HNContentTab> content_tab;
  bool is_conversation_open = false;
  davi::app::Entity<app::toaster::Toaster> toaster;
  davi::app::Entity<std::optional<models::hn::user::User>> user;
  // Shared with the sidebar, which resizes it in place while dragged; the main window saves it.
  std::shared_ptr<float> sidebar_width;
  float title_bar_height = kTitleBarHeight;
  // The newest request of each kind wins: opening a story supersedes the open before it, and
  // any list request the list request before it.
  app::latest_request::LatestRequest story_request;
  app::latest_request::LatestRequest list_request;

  // Every entity at its first value: statuses Initial, News selected, lists empty, no story or
  // user, the Empty section, no toasts; the sidebar as wide as saved, else the default.
  static HNWindowState create(davi::app::App& app, const app::app_config_state::AppConfigState& config);

  const davi::app::Entity<PreviewList>& previews_of(StoryType type) const {
    return previews.at(static_cast<std::size_t>(type));
  }
};

}  // namespace vantry_hn::windows::hn_window::xstate
