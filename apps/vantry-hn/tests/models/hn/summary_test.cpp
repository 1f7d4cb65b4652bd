/*
 * Pins the text built for summaries byte for byte: the two prompt constants, the indented JSON of
 * a story with its comment tree, and the label and request put together from them. Stories are
 * either parsed from JSON by story_of or filled in field by field, then go through
 * AiStory::from_story and to_pretty_json. The prompts get their own check of size, hash and
 * layout, which lets the request tests use the constants themselves as the expected prefix. The
 * tests share no state and can run in any order.
 */
#include "models/hn/summary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/models/hn/fixtures.h"
#include "models/hn/story.h"

namespace summary_test {
namespace {

using namespace vantry_hn::models::hn::summary;
using vantry_hn::models::hn::story::Comment;
using vantry_hn::models::hn::story::parse_algolia_story;
using vantry_hn::models::hn::story::Story;
using vantry_hn::models::hn::story::story_from_algolia;

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // The loop has no condition because the exit sits after the push: the piece behind the last
  // newline counts as a line too. Thus "a\n" gives "a" and "", and an empty text gives one empty
  // line.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    // On the last line end is npos, so the count is huge and substr clamps it to what is left.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// FNV-1a: any changed byte of a prompt changes its hash.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325u;
  // Without the cast a byte above 0x7F would be sign-extended where char is signed, and the hash
  // would differ between platforms. The product wraps modulo 2^64, which is defined for unsigned
  // types.
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return h;
}

TEST(SummaryPrompts, HaveTheirExactBytesAndLineLayout) {
  EXPECT_EQ(kCommentsPrompt.size(), 1265u);
  EXPECT_EQ(kStoryPrompt.size(), 886u);
  EXPECT_EQ(fnv1a(kCommentsPrompt), 0x2c7a73a885e00c2du);
  EXPECT_EQ(fnv1a(kStoryPrompt), 0x737b7db100e2684eu);
  const struct {
    std::string_view prompt;
    std::size_t lines;
    std::string_view first;
    std::string_view last;
  } cases[] = {
      {kCommentsPrompt, 23, "This is a structured comments of a story posted in Hacker",
       "any other suggestions or unnecessary repeated details."},
      {kStoryPrompt, 17, "Craft a summary that is detailed, thorough, in-depth, and",
       "provided content only."},
  };
  for (const auto& c : cases) {
    const auto lines = lines_of(c.prompt);
    ASSERT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.front(), c.first);
    EXPECT_EQ(lines.back().substr(28), c.last);
    // Starts at 1 because the first line carries no indentation; the lines after it are indented
    // by 28 spaces.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::string_view line = lines[i];
      // Blank lines have no indentation to check, and back() on an empty view is undefined.
      if (line.empty()) continue;
      EXPECT_EQ(line.find_first_not_of(' '), 28u) << line;
      EXPECT_NE(line.back(), ' ') << line;
    }
  }
  EXPECT_NE(kCommentsPrompt.find("                            in the format of `[author](link)`.\n"),
            std::string_view::npos);
}

Story story_of(std::string_view body) {
  auto parsed = parse_algolia_story(body);
  // EXPECT, since ASSERT cannot be used in a function that returns a value. A failed parse is
  // recorded and the caller goes on with an empty Story.
  EXPECT_TRUE(parsed.is_ok());
  return parsed.is_ok() ? story_from_algolia(std::move(parsed).value()) : Story{};
}

TEST(StoryJson, TheAuthoredStoryMatchesItsGoldenFile) {
  const Story story = story_of(hn_test::fixture("item.story-tree.json"));
  EXPECT_EQ(to_pretty_json(AiStory::from_story(story)),
            hn_test::fixture("item.story-tree.ai-story.json"));
}

TEST(StoryJson, WritesNullsEmptyListsAndJsonEscapes) {
  Story story;
  story.id = -3;
  story.title = xstd::SharedString::copy_of("T");
  // Unset fields are written as null instead of being left out, and an empty list stays on one
  // line as [].
  EXPECT_EQ(to_pretty_json(AiStory::from_story(story)),
            "{\n  \"id\": -3,\n  \"title\": \"T\",\n  \"url\": null,\n  \"author\": null,\n"
            "  \"text\": null,\n  \"comments\": []\n}");

  Comment comment;
  comment.id = 5;
  comment.text = xstd::SharedString::copy_of("caf\u00e9 \U0001F600\ttab \x1b \"q\" \\ / \n\r\b\f");
  story.children.push_back(comment);
  EXPECT_EQ(to_pretty_json(AiStory::from_story(story)),
            "{\n  \"id\": -3,\n  \"title\": \"T\",\n  \"url\": null,\n  \"author\": null,\n"
            "  \"text\": null,\n  \"comments\": [\n    {\n"
            "      \"url\": \"https://news.ycombinator.com/item?id=5\",\n"
            "      \"author\": \"-\",\n"
            "      \"text\": \"caf\u00e9 \U0001F600\\ttab \\u001b \\\"q\\\" \\\\ / \\n\\r\\b\\f\",\n"
            "      \"comments\": []\n    }\n  ]\n}");
}

TEST(SummaryTexts, CommentsSummaryIsThePromptAndTheStoryJson) {
  const Story story = story_of(R"({"id": 1, "title": "Say \"hi\"", "children": [{"id": 2, "author": "a", "text": "x"}]})");
  const SummaryTexts texts = comments_summary_texts(story);
  // The label takes the title as it is, so its inner quotes stay bare; the same title is escaped
  // inside the request's JSON.
  EXPECT_EQ(texts.label, "Summarize comments for \"Say \"hi\"\"");
  EXPECT_EQ(texts.request,
            std::string(kCommentsPrompt) + "\nStory: " + to_pretty_json(AiStory::from_story(story)));
}

TEST(SummaryTexts, StorySummaryAddsTheLinkTextAndPageContentWhenPresent) {
  const struct {
    std::string_view body;
    // A page of nothing but whitespace, the no-break space included, adds nothing, whereas a page
    // with content is appended untrimmed: "  page \n" keeps its spaces and newline.
    std::string_view page;
    std::string suffix;
  } cases[] = {
      {R"({"title": "A"})", "", ""},
      {R"({"title": "A", "url": "https://a.io"})", "", "\nURL: https://a.io"},
      {R"({"title": "A", "url": "https://a.io"})", " \n\t\u00a0 ", "\nURL: https://a.io"},
      {R"({"title": "A", "text": "x &amp; y"})", "", "\nStory text:x & y"},
      {R"({"title": "A", "url": "u", "text": "t"})", "  page \n", "\nURL: u\nStory text:t\n\nURL content:\n  page \n"},
  };
  for (const auto& c : cases) {
    const SummaryTexts texts = story_summary_texts(story_of(c.body));
    EXPECT_EQ(texts.label, "Summarize \"A\"");
    EXPECT_EQ(append_page_content(texts.request, c.page), std::string(kStoryPrompt) + c.suffix) << c.body;
  }
}

TEST(StoryJson, AThreadOfThousandsOfCommentsIsWrittenWhole) {
  Story story;
  for (int i = 0; i < 3000; ++i) {
    Comment c;
    c.id = i;
    c.text = xstd::SharedString::copy_of("comment " + std::to_string(i));
    story.children.push_back(std::move(c));
  }
  const std::string json = to_pretty_json(AiStory::from_story(story));
  // The last comment's text and the first one's link together show that neither end of the list
  // was cut.
  EXPECT_NE(json.find("\"text\": \"comment 2999\""), std::string::npos);
  EXPECT_NE(json.find("\"url\": \"https://news.ycombinator.com/item?id=0\""), std::string::npos);
}

}  // namespace
}  // namespace summary_test
