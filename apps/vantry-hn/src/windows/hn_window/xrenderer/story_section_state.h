#pragma once
// What the story section keeps between frames: the story it shows, which comments have their
// replies toggled against the default, and the flattened rows of visible comments.
//
// A comment's replies are visible when hidden-by-default is off and its id is not toggled, or
// when it is on and its id is toggled. The rows are rebuilt on every render; toggling changes
// only this state and shows at the next frame.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "davi/app/app.h"
#include "davi/components/list/list_state.h"
#include "davi/element/element.h"
#include "models/hn/story.h"
#include "windows/hn_window/story_section.h"

namespace vantry_hn::windows::hn_window::xrenderer {

// A comment as a row: the record without its replies (they have rows of their own), so the
// list shares texts with the story instead of copying subtrees. `comment_count` still tells
// whether it has replies.
using CommentRows = std::shared_ptr<const std::vector<models::hn::story::Comment>>;

struct StorySectionRenderer {
  std::optional<std::int64_t> story_id;
  std::unordered_set<std::int64_t> toggled_comment_ids;
  // Replaced by each rebuild, never changed in place: a frame may still hold the previous list.
  CommentRows rows = std::make_shared<const std::vector<models::hn::story::Comment>>();
  std::optional<davi::components::list::ListState> list_state;
  bool replies_hidden_by_default = false;
  // How many pieces of each long comment are shown (comment_section/comment_section.h); grows
  // while rows draw, without a notification.
  struct ShownPieces {
    std::size_t count = 0;
    bool advance_queued = false;  // once per frame, however often the row is built
    // The pieces cut from `source` (held, so its bytes cannot be another text's), each with
    // its code blocks, made once rather than each frame.
    xstd::SharedString source;
    std::vector<xstd::SharedString> texts;
    std::vector<std::vector<app::xhelper::xtext::TextRange>> code;
  };
  std::shared_ptr<std::unordered_map<std::int64_t, ShownPieces>> shown_pieces =
      std::make_shared<std::unordered_map<std::int64_t, ShownPieces>>();
  // The section of the latest render (its entities and what its parent gave it); replaced by
  // every render of the section (story_section.h).
  std::shared_ptr<story_section::StorySection> section;

  // The section's element tree; the renderer is shown as a view of itself.
  davi::element::AnyElement render(davi::window::Window& window, davi::app::Context<StorySectionRenderer>& cx);

  bool replies_visible(std::int64_t comment_id) const {
    return replies_hidden_by_default == toggled_comment_ids.contains(comment_id);
  }
  // A new story starts with every reply hidden and no toggles.
  void take_up_story(std::int64_t id);
  // The list's item count: the story header, then one item per row.
  std::size_t item_count() const { return rows->size() + 1; }
};

void toggle_comment(davi::app::App& app, const davi::app::Entity<StorySectionRenderer>& renderer,
                    std::int64_t comment_id);
void toggle_all_comments(davi::app::App& app, const davi::app::Entity<StorySectionRenderer>& renderer);

// The visible comments of `story` in pre-order: a comment, its visible descendants, then its next
// sibling. A hidden comment's whole subtree is skipped, whatever its descendants' toggles say.
CommentRows build_rows(const models::hn::story::Story& story, const StorySectionRenderer& state);

}  // namespace vantry_hn::windows::hn_window::xrenderer
