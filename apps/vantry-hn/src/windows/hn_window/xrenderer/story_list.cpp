// The story section renderer's render: the list whose items are the header and the comment
// rows, with its scrollbar.
#include "windows/hn_window/xrenderer/story_list.h"

#include <memory>
#include <utility>

#include "davi/components/list/list.h"
#include "headless/components/scrollbar/scrollbar.h"
#include "windows/hn_window/comment_section/comment_section.h"
#include "windows/hn_window/story_section.h"
#include "windows/hn_window/xrenderer/hatched.h"
#include "windows/hn_window/xrenderer/story_header.h"
#include "xstd/fatal.h"

namespace vantry_hn::windows::hn_window::xrenderer {

using davi::app::App;
using davi::window::Window;
using story_section::StorySection;

// Counts from `state.rows`, so the rows must be rebuilt before this is called, or the list keeps
// the former length. With 10 rows the count is 11, because the header is an item too.
void sync_list_state(StorySectionRenderer& state, bool story_changed) {
  const std::uint64_t count = state.item_count();
  if (story_changed || !state.list_state) {
    state.list_state.emplace(count, davi::components::list::ListAnchor::Top, davi::geometry::px(kListOverdraw));
    return;
  }
  if (state.list_state->entry_count() == count) return;
  // Read before the reset, so that the position put back below is the one the reader had with the
  // old entries.
  const davi::components::list::ListOffset top = state.list_state->resolved_anchor();
  state.list_state->reset_entries(count);
  // Past the new end, jump_to places the top one past the last item.
  state.list_state->jump_to(top);
}

davi::element::AnyElement story_list_item(std::uint64_t ix, const StoryListCapture& capture, Window& window, App& app) {
  if (ix == 0) return story_header(capture.header, app);
  // Item 0 has returned above, so the unsigned `ix - 1` cannot wrap. With 3 rows, items 1 to 3
  // draw rows 0 to 2, and item 4 gets the empty div instead of a read past the end.
  if (ix - 1 >= capture.rows->size()) return davi::element::into_any_element(davi::components::div());
  const models::hn::story::Comment& comment = (*capture.rows)[ix - 1];
  const bool visible = capture.header.renderer.read(app).replies_visible(comment.id);
  return comment_section::comment_row(comment, capture.header.renderer, visible, window, app);
}

davi::element::AnyElement StorySectionRenderer::render(Window&, davi::app::Context<StorySectionRenderer>& cx) {
  App& app = cx.app();
  // The section renders this view right after storing itself, so it is always here.
  if (!section) xstd::fatal("story section renderer drawn before its section");
  davi::components::Div root;
  // Moves the section's interactivity onto the root and leaves a fresh one behind, so it is handed
  // over once per stored section. It comes before the story check so that the placeholder carries
  // it as well.
  root.interactivity = std::exchange(section->interactivity, davi::components::init_interactivity());
  const std::optional<models::hn::story::Story>& story = section->story.read(app);
  if (!story) return inbox_placeholder_in(std::move(root), app);

  const auto& app_state = section->app_state.read(app);
  const auto& window_state = section->window_state.read(app);
  // Copies what the items need out of the section, in the field order of StoryHeaderProps. `rows`
  // adds only a shared owner, so this frame keeps its rows even if the renderer gets new ones.
  StoryListCapture capture{
      StoryHeaderProps{story->title, story->url, story->author, story->points, story->created_at_i, story->text,
                       story->children.empty(), *cx.weak_entity().upgrade(),
                       app::app_state::xhelper::SummaryContext{app_state.ai_selection, window_state.toaster, section->story,
                                                           section->conversation, section->window_state},
                       story->code},
      rows};
  // `list_state` must hold a value by now; sync_list_state creates it. The closure owns the
  // capture, so drawing an item needs none of this function's locals.
  auto list = davi::components::list::list(
                  *list_state,
                  [capture = std::move(capture)](std::uint64_t ix, Window& w, App& a) {
                    return story_list_item(ix, capture, w, a);
                  })
                  .size_full();
  // Given the same list state as the list, so that both work on one scroll position.
  auto scrollbar = headless::components::scrollbar::Scrollbar(
      davi::window::ElementId::code_location(), *list_state);
  // The relative root anchors the scrollbar's absolute box, which is pinned to top, right and
  // bottom and so spans the full height without taking width from the list.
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
