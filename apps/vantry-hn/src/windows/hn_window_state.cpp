/*
 * Creates the window state with its entities at their first values: News selected, the Empty tab,
 * no story.
 */
#include "windows/hn_window_state.h"

namespace vantry_hn::windows::hn_window::xstate {

HNWindowState HNWindowState::create(davi::app::App& app) {
  HNWindowState s{
      .list_status = app.new_entity_value(davi::app::AsyncStatus::initial()),
      .story_type = app.new_entity_value(StoryType::News),
      .previews = {},
      .is_auto_refresh_enabled = false,
      .story_status = app.new_entity_value(davi::app::AsyncStatus::initial()),
      .story = app.new_entity_value(std::optional<models::hn::story::Story>()),
      .content_tab = app.new_entity_value(HNContentTab::Empty),
      .is_conversation_open = false,
      .toaster = app.new_entity_value(app::toaster::Toaster{}),
  };
  // Iterates by reference so that the new handles land in the array itself; every slot gets a list
  // entity of its own.
  for (auto& list : s.previews) list = app.new_entity_value(PreviewList{});
  return s;
}

}  // namespace vantry_hn::windows::hn_window::xstate
