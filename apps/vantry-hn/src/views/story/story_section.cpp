// The story section: the component finds its renderer (element state under its id), brings the
// renderer up to date with the story, and shows the renderer as a view; the renderer's render
// builds the list whose items are the header and the comment rows.
#include "views/story/story_section.h"

#include <memory>
#include <utility>

#include "davi/components/list/list.h"
#include "davi/window/element_state_entity.h"
#include "headless/components/scrollbar/scrollbar.h"
#include "views/story/comment_section.h"
#include "views/story/hatched.h"
#include "views/story/story_header.h"
#include "views/story/story_list.h"

namespace vantry_hn::windows::hn_window::story_section {

using davi::app::App;
using davi::app::Entity;
using davi::window::Window;
using xrenderer::StorySectionRenderer;

// The id is the source place in `where`. A section built at the same place under the same parents
// finds its old renderer again in the next frame, and with it the scroll position and the open
// replies.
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
  // The unique id is made from the ids on the window's stack, so this one has to be pushed before
  // the reading. The pop right after keeps it from becoming part of the ids of elements built
  // later.
  window.push_element_id(*interactivity.element_id);
  const davi::window::UniqueElementId uid = window.unique_element_id();
  window.pop_element_id();
  // The lambda supplies a fresh renderer only when none is held under this id yet.
  const Entity<StorySectionRenderer> renderer = davi::window::element_state_entity<StorySectionRenderer>(
      window, uid, app, [](davi::app::Context<StorySectionRenderer>&) { return StorySectionRenderer{}; });

  renderer.update(app, [&](StorySectionRenderer& state, davi::app::Context<StorySectionRenderer>&) {
    // With no story the rows and list state stay as they were; the renderer then shows a
    // placeholder and doesn't touch them.
    if (const std::optional<Story>& shown = story.read(app)) {
      // The order of these steps matters. The ids are compared before take_up_story takes the new
      // one, the rows are built from the state it leaves, and the list state is synced last
      // because it needs the new item count.
      const bool story_changed = state.story_id != shown->id;
      if (story_changed) state.take_up_story(shown->id);
      state.rows = xrenderer::build_rows(*shown, state);
      xrenderer::sync_list_state(state, story_changed);
    }
    // Has to come last: it moves the section's entities away, and the code above still reads
    // `story`. The renderer draws from this stored section.
    state.section = std::make_shared<StorySection>(std::move(*this));
  });
  return davi::element::into_any_element(davi::element::view_of(renderer));
}

}  // namespace vantry_hn::windows::hn_window::story_section

namespace vantry_hn::windows::hn_window::xrenderer {

using davi::app::App;
using davi::window::Window;
using story_section::StorySection;

// Brings the list state to the current item count. A new story gets a new state at the top, an
// unchanged count leaves everything alone, and a changed count, as when replies are opened or
// closed, keeps the reader's place.
void sync_list_state(StorySectionRenderer& state, bool story_changed) {
  const std::uint64_t count = state.item_count();
  if (story_changed || !state.list_state) {
    state.list_state.emplace(count, davi::components::list::ListAnchor::Top, davi::geometry::px(kListOverdraw));
    return;
  }
  if (state.list_state->entry_count() == count) return;
  // Read before the reset, which would lose it. If item 30 is at the top and the count goes from
  // 50 to 60, the list is reset to 60 entries and jumps back to item 30.
  const davi::components::list::ListOffset top = state.list_state->resolved_anchor();
  state.list_state->reset_entries(count);
  // Past the new end, jump_to places the top one past the last item.
  state.list_state->jump_to(top);
}

// Index 0 is the header, so comment rows are shifted by one: index 1 shows rows[0].
davi::element::AnyElement story_list_item(std::uint64_t ix, const StoryListCapture& capture, Window& window, App& app) {
  if (ix == 0) return story_header(capture.header, app);
  // Index 0 has already returned, so ix - 1 can't wrap. An index past the rows gives an empty
  // element instead of a read out of bounds.
  if (ix - 1 >= capture.rows->size()) return davi::element::into_any_element(davi::components::div());
  const models::hn::story::Comment& comment = (*capture.rows)[ix - 1];
  // Asked of the renderer when the row is drawn, not captured with the list, so the toggle shows
  // the current state.
  const bool visible = capture.header.renderer.read(app).replies_visible(comment.id);
  return comment_section::comment_row(comment, capture.header.renderer, visible, window, app);
}

davi::element::AnyElement StorySectionRenderer::render(Window&, davi::app::Context<StorySectionRenderer>& cx) {
  App& app = cx.app();
  // The section renders this view right after storing itself, so it is always here.
  if (!section) xstd::fatal("story section renderer drawn before its section");
  davi::components::Div root;
  // Takes the interactivity out for the root and leaves a fresh one behind, because the rest of
  // the stored section is still read below.
  root.interactivity = std::exchange(section->interactivity, davi::components::init_interactivity());
  const std::optional<models::hn::story::Story>& story = section->story.read(app);
  // Must return before the list is built: the section's render fills list_state only when there is
  // a story, and it is dereferenced further down.
  if (!story) return inbox_placeholder_in(std::move(root), app);

  const auto& app_state = section->app_state.read(app);
  const auto& window_state = section->window_state.read(app);
  // Holds everything the item callback needs, since the list calls it after this function's locals
  // are gone. The upgrade of the weak handle is dereferenced unchecked because the entity is alive
  // while it renders.
  StoryListCapture capture{
      StoryHeaderProps{story->title, story->url, story->author, story->points, story->created_at_i, story->text,
                       story->children.empty(), *cx.weak_entity().upgrade(),
                       models::hn::xhelper::SummaryContext{app_state.ai_selection, window_state.toaster, section->story,
                                                           section->conversation, section->window_state},
                       story->code},
      rows};
  auto list = davi::components::list::list(
                  *list_state,
                  [capture = std::move(capture)](std::uint64_t ix, Window& w, App& a) {
                    return story_list_item(ix, capture, w, a);
                  })
                  .size_full();
  // Built on the same list state as the list, so dragging the bar and scrolling the list move one
  // shared position.
  auto scrollbar = headless::components::scrollbar::Scrollbar(
      davi::window::ElementId::code_location(), *list_state);
  // The scrollbar lies over the right edge, pinned at top and bottom, so the list keeps the full
  // width.
  return davi::element::into_any_element(
      std::move(root)
          .relative()
          .size_full()
          .child(std::move(list))
          .child(davi::components::div()
                     .absolute()
                     .top(davi::geometry::px(0))
                     .right(davi::geometry::px(0))
                     .bottom(davi::geometry::px(0))
                     .child(std::move(scrollbar))));
}

}  // namespace vantry_hn::windows::hn_window::xrenderer
