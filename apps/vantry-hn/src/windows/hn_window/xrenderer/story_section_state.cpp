/*
 * Changes which replies are shown and flattens the comment tree into rows accordingly. The toggles
 * only alter the renderer's default and its set of exceptions; build_rows reads both through
 * replies_visible.
 */
#include "windows/hn_window/xrenderer/story_section_state.h"

#include <span>

namespace vantry_hn::windows::hn_window::xrenderer {

using models::hn::story::Comment;

void StorySectionRenderer::take_up_story(std::int64_t id) {
  story_id = id;
  toggled_comment_ids.clear();
  replies_hidden_by_default = true;
}

void toggle_comment(davi::app::App& app, const davi::app::Entity<StorySectionRenderer>& renderer,
                    std::int64_t comment_id) {
  renderer.update(app, [&](StorySectionRenderer& s, auto&) {
    // erase returns 0 when the id was absent, so this flips membership. With replies hidden by
    // default, the first toggle of id 7 shows its replies and the second hides them again.
    if (s.toggled_comment_ids.erase(comment_id) == 0) s.toggled_comment_ids.insert(comment_id);
  });
}

void toggle_all_comments(davi::app::App& app, const davi::app::Entity<StorySectionRenderer>& renderer) {
  renderer.update(app, [](StorySectionRenderer& s, auto&) {
    s.replies_hidden_by_default = !s.replies_hidden_by_default;
    // Left in place, old exceptions would count against the new default: an opened thread would
    // close while the others open.
    s.toggled_comment_ids.clear();
  });
}

CommentRows build_rows(const models::hn::story::Story& story, const StorySectionRenderer& state) {
  auto rows = std::make_shared<std::vector<Comment>>();
  rows->reserve(story.children.size());  // every top-level comment is a row
  // An explicit stack of sibling slices: a deep thread must not deepen the call stack.
  std::vector<std::span<const Comment>> stack{std::span<const Comment>(story.children)};
  while (!stack.empty()) {
    std::span<const Comment>& top = stack.back();
    if (top.empty()) {
      stack.pop_back();
      continue;
    }
    const Comment& comment = top.front();
    // Step past the comment before its replies are pushed: emplace_back on the stack may
    // reallocate and leave `top` dangling. `comment` refers into the story and stays valid.
    top = top.subspan(1);
    // Filled in place: a long story rebuilds its rows on every frame.
    Comment& row = rows->emplace_back();
    row.id = comment.id;
    row.story_id = comment.story_id;
    row.level = comment.level;
    row.author = comment.author;
    row.created_at_i = comment.created_at_i;
    row.text = comment.text;
    row.comment_count = comment.comment_count;
    row.type = comment.type;
    row.code = comment.code;
    if (!comment.children.empty() && state.replies_visible(comment.id)) {
      stack.emplace_back(comment.children);
    }
  }
  return rows;
}

}  // namespace vantry_hn::windows::hn_window::xrenderer
