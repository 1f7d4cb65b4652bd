/*
 * Reads the story lists of two services and brings both to one preview record. Search hits are
 * decoded straight into AlgoliaStoryPreview, while front-page stories are decoded as
 * HackerwebStory and converted by preview_from_hackerweb. After that id() gives the story's id in
 * the same way for either source.
 */
#include "models/hn/story_preview.h"

#include <charconv>
#include <utility>

#include "xjson/codec.h"

namespace vantry_hn::models::hn::story_preview {

namespace {
constexpr const char* kParseContext = "response body should be in JSON format";

// A decimal signed 64-bit integer and nothing else: optional sign, then digits only.
std::optional<std::int64_t> parse_decimal_id(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Refuses empty text and a sign standing alone. Past this line text has at least one character,
  // which the later text.front() relies on.
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes "-" but not "+"; the sign was checked above.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone do not prove the range: 9223372036854775808 passes the loop, but from_chars
  // reports it as out of range, and id() then falls back to story_id.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
}  // namespace

std::int64_t AlgoliaStoryPreview::id() const {
  if (object_id) {
    // An object_id of "123" answers 123; one such as "12a" does not parse and leaves the answer to
    // story_id.
    if (auto parsed = parse_decimal_id(object_id->view())) return *parsed;
  }
  return story_id.value_or(0);
}

xstd::Result<AlgoliaResponse> parse_algolia_response(std::string_view body) {
  return xjson::decode<AlgoliaResponse>(body).context(kParseContext);
}

xstd::Result<std::vector<HackerwebStory>> parse_hackerweb_stories(std::string_view body) {
  return xjson::decode<std::vector<HackerwebStory>>(body).context(kParseContext);
}

AlgoliaStoryPreview preview_from_hackerweb(HackerwebStory story) {
  AlgoliaStoryPreview preview;
  preview.story_id = story.id;
  // id() looks at object_id first, and the decimal form of a 64-bit id parses back to the same
  // number, so both fields agree.
  preview.object_id = xstd::SharedString::copy_of(std::to_string(story.id));
  preview.title = std::move(story.title);
  preview.points = story.points;
  preview.author = std::move(story.user);
  preview.created_at_i = story.time;
  preview.num_comments = story.comments_count;
  preview.url = std::move(story.url);
  return preview;
}

}  // namespace vantry_hn::models::hn::story_preview
