#include "models/hn/story.h"

#include <algorithm>
#include <utility>

#include "app/xhelper/xtext.h"
#include "xjson/codec.h"

namespace vantry_hn::models::hn::story {

using app::xhelper::xtext::xtext;

namespace {

constexpr const char* kParseContext = "response body should be in JSON format";

// The items answer is read at most this deep (the story, then two levels per reply level: its
// object and its "children"), one level less than the JSON reader itself would take.
constexpr int kMaxNesting = 127;

// The deepest nesting of arrays and objects outside strings; stops counting past the limit.
int nesting_depth(std::string_view text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size() && deepest <= kMaxNesting; ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

xstd::Result<AlgoliaStory> parse_algolia_story(std::string_view body) {
  if (nesting_depth(body) > kMaxNesting) {
    return xstd::make_error("recursion limit exceeded").context(kParseContext);
  }
  return xjson::decode<AlgoliaStory>(body).context(kParseContext);
}

// The walk has no depth limit of its own: the JSON reader's nesting limit bounds every tree
// that reaches it.
void normalize_algolia_comment(AlgoliaComment& comment, std::int64_t depth) {
  auto count = static_cast<std::int64_t>(comment.children.size());
  for (AlgoliaComment& child : comment.children) {
    normalize_algolia_comment(child, depth + 1);
    count += child.comment_count;
  }
  comment.level = depth;
  comment.text = xtext(comment.text ? comment.text->view() : std::string_view());
  comment.comment_count = count;
}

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
  };
  out.children.reserve(comment.children.size());
  for (AlgoliaComment& child : comment.children) {
    out.children.push_back(comment_from_algolia(std::move(child)));
  }
  return out;
}

Story story_from_algolia(AlgoliaStory story) {
  auto total = static_cast<std::int64_t>(story.children.size());
  for (AlgoliaComment& comment : story.children) {
    normalize_algolia_comment(comment, 1);
    total += comment.comment_count;
  }
  std::optional<xstd::SharedString> text;
  if (story.text) text = xtext(story.text->view());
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
  };
  out.children.reserve(story.children.size());
  for (AlgoliaComment& comment : story.children) {
    out.children.push_back(comment_from_algolia(std::move(comment)));
  }
  return out;
}

}  // namespace vantry_hn::models::hn::story
