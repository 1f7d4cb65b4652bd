#pragma once
// A Hacker News story with its comment tree: the items endpoint's answer (AlgoliaStory,
// AlgoliaComment) and the form the application keeps (Story, Comment), whose texts are display
// text and whose levels and reply counts are computed from the tree, not taken from the answer.
//
// Reading rules of both answer records: every key may be missing (the member keeps its default);
// null is accepted by the optional members only; unknown keys are skipped; a known key given
// twice fails; the array form gives the members by position. Deleted and dead comments come
// with "text": null and "author": null, so a comment's text is optional here: null reads as
// empty text instead of failing the whole story.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/xhelper/xtext.h"
#include "xjson/describe.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace vantry_hn::models::hn::story {

struct AlgoliaComment {
  std::int64_t id = 0;
  std::int64_t story_id = 0;
  std::int64_t level = 0;  // replaced by the depth in the tree
  std::optional<xstd::SharedString> author;
  std::int64_t created_at_i = 0;
  std::optional<xstd::SharedString> text;  // HTML; null for deleted and dead comments
  std::int64_t comment_count = 0;          // replaced by the replies counted in the tree
  std::vector<AlgoliaComment> children;
  xstd::SharedString type;
  std::vector<app::xhelper::xtext::TextRange> code;  // code blocks of the display text; not read
};

struct AlgoliaStory {
  std::int64_t id = 0;
  xstd::SharedString title;
  std::optional<std::int64_t> points;
  std::optional<xstd::SharedString> author;
  std::int64_t created_at_i = 0;
  xstd::SharedString type;
  std::optional<xstd::SharedString> url;
  std::optional<xstd::SharedString> text;  // HTML
  std::vector<AlgoliaComment> children;
  std::int64_t comment_count = 0;  // replaced by the comments counted in the tree
};

constexpr auto describe_json(xjson::Tag<AlgoliaComment>) {
  using C = AlgoliaComment;
  return xjson::record<C>("AlgoliaComment",
                          xjson::field("id", &C::id).or_default(),
                          xjson::field("story_id", &C::story_id).or_default(),
                          xjson::field("level", &C::level).or_default(),
                          xjson::field("author", &C::author).or_default(),
                          xjson::field("created_at_i", &C::created_at_i).or_default(),
                          xjson::field("text", &C::text).or_default(),
                          xjson::field("comment_count", &C::comment_count).or_default(),
                          xjson::field("children", &C::children).or_default(),
                          xjson::field("type", &C::type).or_default());
}

constexpr auto describe_json(xjson::Tag<AlgoliaStory>) {
  using S = AlgoliaStory;
  return xjson::record<S>("AlgoliaStory",
                          xjson::field("id", &S::id).or_default(),
                          xjson::field("title", &S::title).or_default(),
                          xjson::field("points", &S::points).or_default(),
                          xjson::field("author", &S::author).or_default(),
                          xjson::field("created_at_i", &S::created_at_i).or_default(),
                          xjson::field("type", &S::type).or_default(),
                          xjson::field("url", &S::url).or_default(),
                          xjson::field("text", &S::text).or_default(),
                          xjson::field("children", &S::children).or_default(),
                          xjson::field("comment_count", &S::comment_count).or_default());
}

// Parses one answer of the items endpoint; a failure carries the context
// "response body should be in JSON format" above the JSON reader's message.
xstd::Result<AlgoliaStory> parse_algolia_story(std::string_view body);

struct Comment {
  std::int64_t id = 0;
  std::int64_t story_id = 0;
  std::int64_t level = 0;  // 1 for a top-level comment, 2 for a reply to one, …
  std::optional<xstd::SharedString> author;
  std::int64_t created_at_i = 0;
  xstd::SharedString text;          // display text
  std::int64_t comment_count = 0;   // replies below this comment, at every depth
  std::vector<Comment> children;
  xstd::SharedString type;
  std::vector<app::xhelper::xtext::TextRange> code;  // byte ranges of `text` drawn as code
};

struct Story {
  std::int64_t id = 0;
  xstd::SharedString title;
  std::int64_t points = 0;
  std::optional<xstd::SharedString> author;
  std::int64_t created_at_i = 0;
  xstd::SharedString type;
  std::optional<xstd::SharedString> url;
  std::optional<xstd::SharedString> text;  // display text
  std::vector<Comment> children;
  std::int64_t comment_count = 0;  // comments in the whole tree
  std::vector<app::xhelper::xtext::TextRange> code;  // byte ranges of `text` drawn as code
};

// Sets `level` to `depth`, `text` to its display text without direction controls (empty for a
// null text), `code` to its code blocks and
// `comment_count` to the replies below, children first.
void normalize_algolia_comment(AlgoliaComment& comment, std::int64_t depth);
// Moves a normalised comment and its replies over.
Comment comment_from_algolia(AlgoliaComment comment);
// The Story of an answer: texts converted, levels and counts recomputed, order kept.
Story story_from_algolia(AlgoliaStory story);

}  // namespace vantry_hn::models::hn::story
