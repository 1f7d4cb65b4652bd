#pragma once
// The answers of the story list requests: the search service's AlgoliaResponse with its hits,
// the front page's HackerwebStory list, the one preview record both become, and the list types.
//
// Older search answers carry "story_id": null on story hits, and job hits may carry
// "num_comments": null; both read as if the key were missing (0) instead of failing the whole
// list, and a null "num_comments" leaves num_comments absent.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "xjson/describe.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace vantry_hn::models::hn::story_preview {

// The numeric values choose the request when the lists are refreshed by type.
enum class StoryType : std::uint8_t { News = 0, Top = 1, New = 2, Ask = 3, Show = 4, Jobs = 5 };

struct AlgoliaStoryPreview {
  std::optional<std::int64_t> story_id = 0;  // null reads as 0 (see id())
  std::optional<xstd::SharedString> story_text;
  std::optional<xstd::SharedString> job_text;
  std::optional<xstd::SharedString> object_id;
  xstd::SharedString title;
  std::optional<std::int64_t> points;
  std::optional<xstd::SharedString> author;
  std::int64_t created_at_i = 0;
  std::optional<std::int64_t> num_comments = 0;  // missing: 0; null: absent
  std::optional<xstd::SharedString> url;

  // The story id: object_id when it reads as a decimal 64-bit integer (optional sign, digits
  // only, in range), else story_id (0 when null).
  std::int64_t id() const;
};

struct AlgoliaResponse {
  std::vector<AlgoliaStoryPreview> hits;
  std::uint32_t page = 0;
  std::uint32_t nb_pages = 0;
  std::uint32_t hits_per_page = 0;
  std::uint32_t nb_hits = 0;
};

struct HackerwebStory {
  std::int64_t id = 0;
  xstd::SharedString title;
  std::optional<std::int64_t> points;
  std::optional<xstd::SharedString> user;
  std::int64_t time = 0;
  std::int64_t comments_count = 0;
  std::optional<xstd::SharedString> url;
};

constexpr auto describe_json(xjson::Tag<AlgoliaStoryPreview>) {
  using P = AlgoliaStoryPreview;
  return xjson::record<P>("AlgoliaStoryPreview",
                          xjson::field("story_id", &P::story_id).or_default(),
                          xjson::field("story_text", &P::story_text).or_default(),
                          xjson::field("job_text", &P::job_text).or_default(),
                          xjson::field("objectID", &P::object_id).or_default(),
                          xjson::field("title", &P::title).or_default(),
                          xjson::field("points", &P::points).or_default(),
                          xjson::field("author", &P::author).or_default(),
                          xjson::field("created_at_i", &P::created_at_i).or_default(),
                          xjson::field("num_comments", &P::num_comments).or_default(),
                          xjson::field("url", &P::url).or_default());
}

constexpr auto describe_json(xjson::Tag<AlgoliaResponse>) {
  using R = AlgoliaResponse;
  return xjson::record<R>("AlgoliaResponse",
                          xjson::field("hits", &R::hits),
                          xjson::field("page", &R::page),
                          xjson::field("nbPages", &R::nb_pages),
                          xjson::field("hitsPerPage", &R::hits_per_page),
                          xjson::field("nbHits", &R::nb_hits));
}

constexpr auto describe_json(xjson::Tag<HackerwebStory>) {
  using H = HackerwebStory;
  return xjson::record<H>("HackerwebStory",
                          xjson::field("id", &H::id),
                          xjson::field("title", &H::title),
                          xjson::field("points", &H::points),
                          xjson::field("user", &H::user),
                          xjson::field("time", &H::time),
                          xjson::field("comments_count", &H::comments_count),
                          xjson::field("url", &H::url));
}

// One answer of the search service; a failure carries the context
// "response body should be in JSON format" above the JSON reader's message.
xstd::Result<AlgoliaResponse> parse_algolia_response(std::string_view body);
// One answer of the front-page service (a JSON array), with the same context on failure.
xstd::Result<std::vector<HackerwebStory>> parse_hackerweb_stories(std::string_view body);

// The preview of a front-page story: its id also as decimal object_id, no story or job text.
AlgoliaStoryPreview preview_from_hackerweb(HackerwebStory story);

}  // namespace vantry_hn::models::hn::story_preview
