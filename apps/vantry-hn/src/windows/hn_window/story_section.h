#pragma once
// StorySection: the content pane's view of the open story — one virtualised list whose first
// item is the story header and whose further items are the visible comments, one row each.
// Only the rows in the viewport (plus 128 px of overdraw) are built and measured, so a story
// of thousands of comments costs what its visible rows cost.
//
// [State] What outlives a frame (the story shown, reply toggles, the rows, the list state) is
//   the StorySectionRenderer entity kept as element state under the section's element id. A new
//   story id resets it (replies hidden, no toggles, scroll at the top); the same story keeps it.
// [Styling] The parent styles the section like a div (its Styled builders); the section's root
//   is always position relative at 100 % × 100 %, whatever position the parent set.
// [Empty] Without a story the section shows the inbox placeholder.
//
//   StorySection(state.story, app_state.conversation, window_state, app_state_entity).absolute()
//
// Main thread only.

#include <source_location>

#include "app/app_state/app_state.h"
#include "davi/components/div.h"
#include "davi/components/styled.h"
#include "davi/element/element.h"
#include "models/ai/conversation.h"
#include "models/hn/story.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace vantry_hn::windows::hn_window::story_section {

class StorySection : public davi::components::Styled<StorySection> {
 public:
  using Story = models::hn::story::Story;
  using Conversation = models::ai::conversation::Conversation;
  using AppState = app::app_state::app_state::AppState;

  // The element id is the caller's source location.
  StorySection(davi::app::Entity<std::optional<Story>> story, davi::app::Entity<Conversation> conversation,
               davi::app::Entity<xstate::HNWindowState> window_state, davi::app::Entity<AppState> app_state,
               std::source_location where = std::source_location::current());

  davi::style::StyleRefinement& style() { return *interactivity.base_style; }
  StorySection&& id(davi::window::ElementId id) && {
    interactivity.element_id = std::move(id);
    return std::move(*this);
  }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

  // Carries the element id, the style and the listeners the parent gave the section.
  davi::components::Interactivity interactivity = davi::components::init_interactivity();
  davi::app::Entity<std::optional<Story>> story;
  davi::app::Entity<Conversation> conversation;
  davi::app::Entity<xstate::HNWindowState> window_state;
  davi::app::Entity<AppState> app_state;
};

}  // namespace vantry_hn::windows::hn_window::story_section
