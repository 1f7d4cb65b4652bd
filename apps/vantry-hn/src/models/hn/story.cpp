/*
 * Turns an items answer into the Story the application keeps. parse_algolia_story reads the JSON
 * into Algolia records; story_from_algolia then goes over the comment tree twice. The first walk
 * rewrites the records in place with levels, reply counts and display texts, and the second moves
 * them into Comment records. The order matters, because the second walk takes those fields as it
 * finds them.
 */
#include "models/hn/story.h"

#include <utility>

#include "app/xhelper/xtext.h"
#include "xjson/codec.h"

namespace vantry_hn::models::hn::story {

using app::xhelper::xtext::display_text;

namespace {

constexpr const char* kParseContext = "response body should be in JSON format";

// The items answer is read at most this deep (the story, then two levels per reply level: its
// object and its "children"); the 128th level fails the read with the reader's own message.
constexpr int kMaxNesting = 127;

}  // namespace

xstd::Result<AlgoliaStory> parse_algolia_story(std::string_view body) {
  // The story is nesting level 1 and its "children" list 2, so a comment at reply level n sits at
  // 1 + 2n. One at level 63 is 127 deep, and a "children" list inside it, even an empty one, would
  // be the 128th.
  return xjson::decode<AlgoliaStory>(body, {.max_depth = kMaxNesting}).context(kParseContext);
}

// The walk has no depth limit of its own: the JSON reader's nesting limit bounds every tree
// that reaches it.
void normalize_algolia_comment(AlgoliaComment& comment, std::int64_t depth) {
  // Starts from the direct replies and adds what lies below each. A comment with two replies, one
  // of them with three replies of its own, gets 2 + 3 + 0 = 5.
  auto count = static_cast<std::int64_t>(comment.children.size());
  for (AlgoliaComment& child : comment.children) {
    // The child goes first: until this call returns, its comment_count is still the number from
    // the answer.
    normalize_algolia_comment(child, depth + 1);
    count += child.comment_count;
  }
  comment.level = depth;
  // The text and its code ranges must come from the same display_text call, since the ranges are
  // byte offsets into that very text. The result is built in full before comment.text, which the
  // view reads from, is replaced.
  app::xhelper::xtext::DisplayText shown = display_text(app::xhelper::shown_text(comment.text ? comment.text->view() : std::string_view()));
  comment.text = std::move(shown.text);
  comment.code = std::move(shown.code);
  comment.comment_count = count;
}

// Takes the comment by value so that its strings and lists can be moved out. Level and
// comment_count are carried over unchanged, so normalize_algolia_comment must have run on the tree
// before.
Comment comment_from_algolia(AlgoliaComment comment) {
  Comment out{
      .id = comment.id,
      .story_id = comment.story_id,
      .level = comment.level,
      .author = std::move(comment.author),
      .created_at_i = comment.created_at_i,
      .text = comment.text ? std::move(*comment.text) : xstd::SharedString(),
      .comment_count = comment.comment_count,
      .children = {},
      .type = std::move(comment.type),
      .code = std::move(comment.code),
  };
  out.children.reserve(comment.children.size());
  for (AlgoliaComment& child : comment.children) {
    out.children.push_back(comment_from_algolia(std::move(child)));
  }
  return out;
}

Story story_from_algolia(AlgoliaStory story) {
  // Counted like a comment's replies: two top-level comments with 5 and 0 replies below them give
  // 2 + 5 + 0 = 7.
  auto total = static_cast<std::int64_t>(story.children.size());
  for (AlgoliaComment& comment : story.children) {
    normalize_algolia_comment(comment, 1);
    total += comment.comment_count;
  }
  // Unlike a comment, whose missing text becomes empty text, a story without text keeps it absent.
  std::optional<xstd::SharedString> text;
  std::vector<app::xhelper::xtext::TextRange> code;
  if (story.text) {
    app::xhelper::xtext::DisplayText shown = display_text(app::xhelper::shown_text(story.text->view()));
    text = std::move(shown.text);
    code = std::move(shown.code);
  }
  // Null points become 0 here, and comment_count takes the total just counted instead of the
  // answer's own field.
  Story out{
      .id = story.id,
      .title = std::move(story.title),
      .points = story.points.value_or(0),
      .author = std::move(story.author),
      .created_at_i = story.created_at_i,
      .type = std::move(story.type),
      .url = std::move(story.url),
      .text = std::move(text),
      .children = {},
      .comment_count = total,
      .code = std::move(code),
  };
  out.children.reserve(story.children.size());
  for (AlgoliaComment& comment : story.children) {
    out.children.push_back(comment_from_algolia(std::move(comment)));
  }
  return out;
}

}  // namespace vantry_hn::models::hn::story
