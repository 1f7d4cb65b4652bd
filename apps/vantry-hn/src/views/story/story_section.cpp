#include "views/story/story_section.h"

#include <utility>

namespace vantry_hn::windows::hn_window::story_section {

StorySection::StorySection(davi::app::Entity<std::optional<Story>> story_entity,
                           davi::app::Entity<Conversation> conversation_entity,
                           davi::app::Entity<xstate::HNWindowState> window_state_entity,
                           davi::app::Entity<AppState> app_state_entity, std::source_location where)
    : story(std::move(story_entity)),
      conversation(std::move(conversation_entity)),
      window_state(std::move(window_state_entity)),
      app_state(std::move(app_state_entity)) {
  interactivity.element_id =
      davi::window::ElementId::code_location({where.file_name(), where.line(), where.column()});
}

davi::element::AnyElement StorySection::render(davi::window::Window&, davi::app::App&) && {
  davi::components::Div root;
  root.interactivity = std::move(interactivity);
  return davi::element::into_any_element(std::move(root).relative().size_full());
}

}  // namespace vantry_hn::windows::hn_window::story_section
