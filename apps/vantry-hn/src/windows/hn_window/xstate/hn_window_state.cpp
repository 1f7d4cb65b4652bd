/*
 * Creates the main window's entities at their starting values and gathers them, with the saved
 * sidebar width, into one state object.
 */
#include "windows/hn_window/xstate/hn_window_state.h"

namespace vantry_hn::windows::hn_window::xstate {

HNWindowState HNWindowState::create(davi::app::App& app, const app::app_config_state::AppConfigState& config) {
  // Entities are made in a fixed order (ids follow it); the lists are then placed by story type.
  auto story_type = app.new_entity_value(StoryType::News);
  std::array<davi::app::Entity<PreviewList>, kStoryTypeCount> previews;
  for (StoryType type : {StoryType::News, StoryType::Top, StoryType::New, StoryType::Show, StoryType::Ask,
                         StoryType::Jobs}) {
    // The slot is the enum's value, the same index previews_of uses, so creation order and
    // position are independent. at() throws if a type's value is 6 or more.
    previews.at(static_cast<std::size_t>(type)) = app.new_entity_value(PreviewList{});
  }
  auto story = app.new_entity_value(std::optional<models::hn::story::Story>());
  auto user = app.new_entity_value(std::optional<models::hn::user::User>());
  // Starts without toasts.
  auto toaster = app.new_entity_value(app::toaster::Toaster{});
  auto content_tab = app.new_entity_value(HNContentTab::Empty);
  auto list_status = app.new_entity_value(davi::app::AsyncStatus::initial());
  auto story_status = app.new_entity_value(davi::app::AsyncStatus::initial());
  return HNWindowState{
      .list_status = std::move(list_status),
      .story_type = std::move(story_type),
      .previews = std::move(previews),
      .is_auto_refresh_enabled = false,
      .story_status = std::move(story_status),
      .story = std::move(story),
      .content_tab = std::move(content_tab),
      .is_conversation_open = false,
      .toaster = std::move(toaster),
      .user = std::move(user),
      .sidebar_width = std::make_shared<float>(config.hn_sidebar_width.value_or(kDefaultSidebarWidth)),
      .title_bar_height = kTitleBarHeight,
      .story_request = app::latest_request::LatestRequest(),
      .list_request = app::latest_request::LatestRequest(),
  };
}

}  // namespace vantry_hn::windows::hn_window::xstate
