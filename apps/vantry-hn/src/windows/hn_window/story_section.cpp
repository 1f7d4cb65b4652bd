// The story section: the component finds its renderer (element state under its id), brings the
// renderer up to date with the story, and shows the renderer as a view; the renderer's render
// (xrenderer/story_list.cpp) builds the list whose items are the header and the comment rows.
#include "windows/hn_window/story_section.h"

#include <memory>
#include <utility>

#include "davi/window/element_state_entity.h"
#include "windows/hn_window/xrenderer/story_list.h"
#include "windows/hn_window/xrenderer/story_section_state.h"
#include "xstd/fatal.h"

namespace vantry_hn::windows::hn_window::story_section {

using davi::app::App;
using davi::app::Entity;
using davi::window::Window;
using xrenderer::StorySectionRenderer;

StorySection::StorySection(Entity<std::optional<Story>> story_entity, Entity<Conversation> conversation_entity,
                           Entity<xstate::HNWindowState> window_state_entity, Entity<AppState> app_state_entity,
                           std::source_location where)
    : story(std::move(story_entity)),
      conversation(std::move(conversation_entity)),
      window_state(std::move(window_state_entity)),
      app_state(std::move(app_state_entity)) {
  interactivity.element_id =
      davi::window::ElementId::code_location(where);
}

davi::element::AnyElement StorySection::render(Window& window, App& app) && {
  if (!interactivity.element_id) xstd::fatal("story section should have an element id");
  window.push_element_id(*interactivity.element_id);
  const davi::window::UniqueElementId uid = window.unique_element_id();
  window.pop_element_id();
  const Entity<StorySectionRenderer> renderer = davi::window::element_state_entity<StorySectionRenderer>(
      window, uid, app, [](davi::app::Context<StorySectionRenderer>&) { return StorySectionRenderer{}; });

  renderer.update(app, [&](StorySectionRenderer& state, davi::app::Context<StorySectionRenderer>&) {
    if (const std::optional<Story>& shown = story.read(app)) {
      const bool story_changed = state.story_id != shown->id;
      if (story_changed) state.take_up_story(shown->id);
      state.rows = xrenderer::build_rows(*shown, state);
      xrenderer::sync_list_state(state, story_changed);
    }
    state.section = std::make_shared<StorySection>(std::move(*this));
  });
  return davi::element::into_any_element(davi::element::view_of(renderer));
}

}  // namespace vantry_hn::windows::hn_window::story_section
