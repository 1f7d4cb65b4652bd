/*
 * Checks how JSON answers from the item, search and front-page services become story and preview
 * records, and how the request URLs are built. Authored bodies pin down what the parsers refuse
 * and which defaults they fill in; fixtures then show that whole answers get through. Item answers
 * are parsed first and then converted, and the conversion recomputes levels and comment counts.
 * Front-page entries are converted into the same preview type that search hits are read into. The
 * URL tests depend on environment variables, which their fixture clears around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "app/app_state/xhelper/request_story_previews.h"
#include "tests/models/hn/fixtures.h"
#include "models/hn/hn.h"
#include "models/hn/story.h"
#include "models/hn/story_preview.h"
#include "xjson/codec.h"

namespace {

using namespace vantry_hn::models::hn::story;
using namespace vantry_hn::models::hn::story_preview;
using vantry_hn::app::app_state::xhelper::story_previews_url;
using vantry_hn::models::hn::story_preview::StoryType;
using vantry_hn::models::hn::hn::story_url;

constexpr std::string_view kContext = "response body should be in JSON format";

// The error's context and the JSON reader's message beneath it.
void expect_parse_failure(const xstd::Error& error, std::string_view reason, std::string_view body) {
  EXPECT_EQ(error.message(), kContext) << body;
  // ASSERT returns from this helper alone. That protects the dereference below, while the caller's
  // loop goes on to its next case.
  ASSERT_NE(error.cause(), nullptr) << body;
  // An empty reason is found in any message, so cases that give "" check only the context and that
  // a cause exists.
  EXPECT_NE(error.cause()->message().find(reason), std::string::npos)
      << body << " gave " << error.cause()->message();
}

// Parses and converts a body that is meant to be valid. A refused body fails the expectation and
// gives a default Story, so value() is not taken from an error and the caller's remaining checks
// still run.
Story story_of(std::string_view body) {
  auto parsed = parse_algolia_story(body);
  EXPECT_TRUE(parsed.is_ok()) << body << ": " << (parsed.is_ok() ? "" : parsed.error().message());
  if (!parsed.is_ok()) return {};
  return story_from_algolia(std::move(parsed).value());
}

TEST(StoryAnswer, RejectsWhatTheReadingRulesRefuse) {
  // Null is refused for id, title and children, though points may be null. 9223372036854775808 is
  // one past the largest i64. One bad value in a nested comment refuses the whole answer, and so
  // does a second object after the first. The last row is the positional form with eleven
  // elements, too many for a story; the reason names the length given.
  const struct {
    std::string_view body;
    std::string_view reason;
  } cases[] = {
      {R"({"children": null})", "invalid type: null"},
      {R"({"points": 12.5})", "floating point"},
      {R"({"id": 9223372036854775808})", "i64"},
      {R"({"id": null})", "invalid type: null"},
      {R"({"title": null})", "invalid type: null"},
      {R"({"children": [{"children": null}]})", "invalid type: null"},
      {R"({"children": [{"level": 1.0}]})", "floating point"},
      {R"({"id": 1, "id": 2})", "duplicate field `id`"},
      {R"({"id": 1} {"id": 2})", ""},
      {"<html><body>502 Bad Gateway</body></html>", ""},
      {R"([1, "t", null, null, 0, "story", null, null, [], 0, 99])", "invalid length 11"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_algolia_story(c.body);
    ASSERT_FALSE(parsed.is_ok()) << c.body;
    expect_parse_failure(parsed.error(), c.reason, c.body);
  }
}

TEST(StoryAnswer, MissingKeysTakeTheirDefaultsAndUnknownKeysAreSkipped) {
  // The third body has blanks before the object and a line ending after it, which count as
  // whitespace and not as trailing data. Its null points read as 0, the same as a missing key.
  for (std::string_view body : {R"({})", R"({"options": [], "extra": {"a": [1, null]}})",
                                "  {\"points\": null}\r\n \n", R"({"children": []})"}) {
    const Story story = story_of(body);
    EXPECT_EQ(story.id, 0) << body;
    EXPECT_EQ(story.title.view(), "") << body;
    EXPECT_EQ(story.type.view(), "") << body;
    EXPECT_EQ(story.points, 0) << body;
    EXPECT_FALSE(story.author || story.url || story.text) << body;
    EXPECT_TRUE(story.children.empty()) << body;
    EXPECT_EQ(story.comment_count, 0) << body;
  }
  EXPECT_EQ(story_of(R"({"id": -1, "points": 7})").id, -1);
  EXPECT_EQ(story_of(R"({"id": -1, "points": 7})").points, 7);
  // An array fills the fields by position, here id and then title. A short one is accepted, unlike
  // the eleven elements refused above.
  const Story array_form = story_of(R"([8863, "Title"])");
  EXPECT_EQ(array_form.id, 8863);
  EXPECT_EQ(array_form.title.view(), "Title");
}

TEST(StoryAnswer, DeletedAndDeadCommentsReadAsEmptyTextWithoutAuthor) {
  // Absence comes in two spellings: comment 1 gives null for text and author, comment 3 leaves
  // both keys out. Comment 2 has text but no author, and its entity is decoded, so "a &amp; b"
  // becomes "a & b".
  const Story story = story_of(
      R"({"children": [{"id": 1, "text": null, "author": null, "children": []},
                       {"id": 2, "author": null, "text": "a &amp; b"},
                       {"id": 3}]})");
  ASSERT_EQ(story.children.size(), 3u);
  EXPECT_EQ(story.children[0].text.view(), "");
  EXPECT_FALSE(story.children[0].author);
  EXPECT_EQ(story.children[1].text.view(), "a & b");
  EXPECT_FALSE(story.children[1].author);
  EXPECT_EQ(story.children[2].text.view(), "");
  // Comments without text or author still count.
  EXPECT_EQ(story.comment_count, 3);
}

TEST(StoryAnswer, LevelsAndCountsAreComputedFromTheTree) {
  // Three top-level comments; the first has two replies, one of which has a reply of its own.
  const Story story = story_of(R"({"comment_count": 500, "children": [
      {"id": 1, "level": 7, "comment_count": 99, "children": [
        {"id": 11, "children": [{"id": 111}]},
        {"id": 12}]},
      {"id": 2},
      {"id": 3, "level": 0}]})");
  // Comments 1, 11, 111, 12, 2 and 3 make six; the 500 in the body is ignored.
  EXPECT_EQ(story.comment_count, 6);
  ASSERT_EQ(story.children.size(), 3u);
  const Comment& first = story.children[0];
  EXPECT_EQ(first.id, 1);
  // The body's 7 is overwritten: depth counts from 1 at the top.
  EXPECT_EQ(first.level, 1);
  // Replies at any depth count, but not the comment itself: 11, 111 and 12 make 3, whatever the
  // body's 99 says.
  EXPECT_EQ(first.comment_count, 3);
  ASSERT_EQ(first.children.size(), 2u);
  EXPECT_EQ(first.children[0].level, 2);
  EXPECT_EQ(first.children[0].comment_count, 1);
  EXPECT_EQ(first.children[0].children.at(0).level, 3);
  EXPECT_EQ(first.children[0].children.at(0).comment_count, 0);
  EXPECT_EQ(first.children[1].level, 2);
  EXPECT_EQ(first.children[1].comment_count, 0);
  // Comment 3 claims level 0 and gets 1 like its siblings.
  for (int i : {1, 2}) {
    EXPECT_EQ(story.children[i].level, 1);
    EXPECT_EQ(story.children[i].comment_count, 0);
  }
}

// A reply chain of `replies` comments; the deepest one has an empty "children" list when
// `last_children` is set. The story object is level 1; each reply adds its object and its list.
std::string reply_chain(int replies, bool last_children) {
  // Opens one list and one object per reply, then closes them in pairs. With replies = 2 and
  // last_children unset the result is {"children": [{"children": [{"id": 1}]}]}.
  std::string body = "{\"children\": ";
  for (int i = 0; i < replies; ++i) body += (i + 1 < replies || last_children) ? "[{\"children\": " : "[{\"id\": 1";
  if (last_children) body += "[]";
  for (int i = 0; i < replies; ++i) body += "}]";
  return body + "}";
}

TEST(StoryAnswer, ReadsAtMost127LevelsOfNesting) {
  const Story deepest = story_of(reply_chain(63, false));  // 1 + 2 * 63 = 127 levels
  EXPECT_EQ(deepest.comment_count, 63);
  const Comment* c = &deepest.children.at(0);
  while (!c->children.empty()) c = &c->children[0];
  // The chain has one reply per level, so following the first child 63 times ends at the deepest
  // comment.
  EXPECT_EQ(c->level, 63);

  // 128 levels: the deepest reply's empty list opens the 128th, after 13 + 63 * 14 bytes.
  auto parsed = parse_algolia_story(reply_chain(63, true));
  ASSERT_FALSE(parsed.is_ok());
  EXPECT_EQ(parsed.error().message(), kContext);
  ASSERT_NE(parsed.error().cause(), nullptr);
  // 13 + 63 * 14 = 895 bytes come before the bracket that goes too deep, so it stands at column
  // 896, counted from 1.
  EXPECT_EQ(parsed.error().cause()->message(), "recursion limit exceeded at line 1 column 896");
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(story_of("{\"title\": \"" + std::string(200, '[') + "\\\"{\"}").title.view(),
            std::string(200, '[') + "\"{");
}

// Sums the tree and checks that each comment's level is its depth and its count its replies.
std::int64_t check_tree(const std::vector<Comment>& comments, std::int64_t depth) {
  std::int64_t total = 0;
  for (const Comment& c : comments) {
    EXPECT_EQ(c.level, depth) << c.id;
    // The recursive call returns the number of comments below c, and an empty list gives 0. A
    // comment with two replies of no children gets 2 and adds 1 + 2 = 3 to its parent's total.
    EXPECT_EQ(c.comment_count, check_tree(c.children, depth + 1)) << c.id;
    total += 1 + c.comment_count;
  }
  return total;
}

TEST(StoryAnswer, TheAuthoredItemAnswersParseWithTheirTreesRecomputed) {
  const Story tree = story_of(hn_test::fixture("item.story-tree.json"));
  EXPECT_EQ(tree.id, 8863);
  EXPECT_EQ(tree.points, 111);
  EXPECT_EQ(tree.comment_count, 7);
  // The count stored in the story and the one summed from its tree have to agree.
  EXPECT_EQ(check_tree(tree.children, 1), 7);
  // at() throws if the fixture's tree is shallower than this path, where [] would read past the
  // end.
  const Comment& deepest = tree.children.at(0).children.at(0).children.at(0).children.at(0);
  EXPECT_EQ(deepest.level, 4);
  EXPECT_EQ(deepest.text.view(), "\n\nFair enough \u2014 thanks for the detailed write-up.</p>");
  // A deleted comment keeps its place in the tree, with empty text and no author.
  const Comment& deleted = tree.children.at(0).children.at(1);
  EXPECT_EQ(deleted.text.view(), "");
  EXPECT_FALSE(deleted.author);
  EXPECT_EQ(tree.children.at(2).text.view().substr(0, 41), "See http://www.paulgraham.com/ds.html and");

  const Story ask = story_of(hn_test::fixture("item.ask-hn.json"));
  // This item carries its own text and no link, so url stays empty.
  EXPECT_FALSE(ask.url);
  ASSERT_TRUE(ask.text);
  EXPECT_EQ(ask.text->view().substr(0, 34), "or HN: the Next Iteration\n\nI get t");
  EXPECT_EQ(ask.comment_count, 2);
  EXPECT_EQ(check_tree(ask.children, 1), 2);
  EXPECT_EQ(ask.children.at(0).text.view(), "I'm not worried. http://ycombinator.com/newsguidelines.html help.");

  const Story job = story_of(hn_test::fixture("item.job.json"));
  EXPECT_EQ(job.type.view(), "job");
  EXPECT_EQ(job.comment_count, 0);
  ASSERT_TRUE(job.text);
  EXPECT_NE(job.text->view().find("We're looking for a Lead Flash Engineer & more: mailto:jobs@justin.tv"),
            std::string_view::npos);
}

TEST(SearchAnswer, RejectsWhatTheReadingRulesRefuse) {
  // The counters the envelope requires, all valid, so that a body built by with_hits can be
  // refused only for its hits.
  constexpr std::string_view kCounts = R"("page": 0, "nbPages": 1, "hitsPerPage": 256, "nbHits": 1)";
  const auto with_hits = [&](std::string_view hits) {
    return "{\"hits\": " + std::string(hits) + ", " + std::string(kCounts) + "}";
  };
  // Unlike the keys of a hit, the envelope's keys are required. When several are missing the
  // reason names one: without hits it is hits, even if nbPages is missing too. 4294967296 is one
  // past the largest u32. The positional form needs all five elements, so four are refused. The
  // body is an owning string because with_hits returns temporaries, which a view would outlive.
  const struct {
    std::string body;
    std::string_view reason;
  } cases[] = {
      {R"({"hits": [], "page": 0, "nbPages": 1, "hitsPerPage": 256})", "missing field `nbHits`"},
      {R"({"page": 0, "nbPages": 1, "hitsPerPage": 256, "nbHits": 1})", "missing field `hits`"},
      {R"({"nbHits": 1, "page": 0})", "missing field `hits`"},
      {R"({"hits": [], "hitsPerPage": 256})", "missing field `page`"},
      {R"({"hits": [], "page": -1, "nbPages": 1, "hitsPerPage": 256, "nbHits": 1})", "u32"},
      {R"({"hits": [], "page": 0, "nbPages": 4294967296, "hitsPerPage": 256, "nbHits": 1})", "u32"},
      {R"({"hits": [], "page": null, "nbPages": 1, "hitsPerPage": 256, "nbHits": 1})", "null"},
      {with_hits(R"([{"title": null}])"), "invalid type: null"},
      {with_hits(R"([{"points": 12.5}])"), "floating point"},
      {with_hits(R"([{"created_at_i": null}])"), "invalid type: null"},
      {with_hits(R"([{"title": "a", "title": "b"}])"), "duplicate field `title`"},
      {R"([[], 0, 1, 256])", "struct AlgoliaResponse with 5 elements"},
      {"<!DOCTYPE html><title>404 Not Found</title>", ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_algolia_response(c.body);
    ASSERT_FALSE(parsed.is_ok()) << c.body;
    expect_parse_failure(parsed.error(), c.reason, c.body);
  }
}

TEST(SearchAnswer, HitsTakeDefaultsForMissingKeysAndTolerateNullIdsAndCounts) {
  auto parsed = parse_algolia_response(R"({"hits": [
      {},
      {"title": "t", "points": null, "story_id": null, "num_comments": null, "objectID": "42"},
      {"story_id": 7, "num_comments": 3, "points": 5, "extra": [1]}
    ], "page": 0, "nbPages": 1, "hitsPerPage": 256, "nbHits": 3, "query": ""})");
  ASSERT_TRUE(parsed.is_ok()) << parsed.error().message();
  const auto& hits = parsed->hits;
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].title.view(), "");
  // A missing num_comments becomes 0, while the explicit null in hits[1] leaves it empty.
  EXPECT_EQ(hits[0].num_comments, 0);
  EXPECT_EQ(hits[0].id(), 0);
  EXPECT_FALSE(hits[0].points);
  EXPECT_FALSE(hits[1].points);
  EXPECT_FALSE(hits[1].num_comments);
  // The text in objectID gives the number, since story_id is null. The next hit has no objectID
  // and falls back to its story_id, 7.
  EXPECT_EQ(hits[1].id(), 42);
  EXPECT_EQ(hits[2].id(), 7);
  EXPECT_EQ(hits[2].num_comments, 3);
  EXPECT_EQ(hits[2].points, 5);

  auto empty = parse_algolia_response(R"({"hits": [], "page": 0, "nbPages": 0, "hitsPerPage": 256, "nbHits": 0})");
  // An answer without hits is a success with an empty list, not an error.
  ASSERT_TRUE(empty.is_ok());
  EXPECT_TRUE(empty->hits.empty());
}

TEST(StoryPreview, TheIdIsTheObjectIdWhenItIsADecimalIntegerElseTheStoryId) {
  // The whole object id has to be digits with at most one sign in front. Blanks, a sign alone, two
  // signs or 0x10 make it fall back to the story id. The range counts too: 9223372036854775807 is
  // the largest value that fits and is used, while one more does not fit and gives the story id,
  // 1.
  const struct {
    std::optional<std::string_view> object_id;
    std::int64_t story_id;
    std::int64_t id;
  } cases[] = {
      {"8863", 0, 8863},
      {"+8863", 0, 8863},
      {"-5", 0, -5},
      {"9223372036854775807", 1, 9223372036854775807},
      {"9223372036854775808", 1, 1},
      {"abc", 0, 0},
      {" 8863", 0, 0},
      {"8863 ", 0, 0},
      {"", 0, 0},
      {"+", 3, 3},
      {"-", 3, 3},
      {"+-1", 3, 3},
      {"0x10", 3, 3},
      {std::nullopt, 12, 12},
  };
  for (const auto& c : cases) {
    AlgoliaStoryPreview preview;
    if (c.object_id) preview.object_id = xstd::SharedString::copy_of(*c.object_id);
    preview.story_id = c.story_id;
    EXPECT_EQ(preview.id(), c.id) << c.object_id.value_or("(absent)");
  }
}

TEST(FrontPageAnswer, ReadsStoriesAndConvertsThemIntoPreviews) {
  // The same kind of entry in both spellings: an object with keys left out, and an array with its
  // seven values in field order.
  auto parsed = parse_hackerweb_stories(
      R"([{"id": 42, "title": "t", "time": 5, "comments_count": 2, "points": null, "url": "https://a"},
          [-7, "u", 3, "who", 6, 0, null]])");
  ASSERT_TRUE(parsed.is_ok()) << parsed.error().message();
  ASSERT_EQ(parsed->size(), 2u);
  const AlgoliaStoryPreview first = preview_from_hackerweb((*parsed)[0]);
  EXPECT_EQ(first.story_id, 42);
  // The number is kept both as story_id and as decimal text in object_id, so id() gives the same
  // value from either. For the second entry that text is "-7", sign included.
  EXPECT_EQ(first.object_id, std::optional<xstd::SharedString>(xstd::SharedString::copy_of("42")));
  EXPECT_EQ(first.id(), 42);
  EXPECT_FALSE(first.author);
  EXPECT_FALSE(first.points);
  EXPECT_FALSE(first.story_text || first.job_text);
  EXPECT_EQ(first.created_at_i, 5);
  EXPECT_EQ(first.num_comments, 2);
  EXPECT_EQ(first.url, std::optional<xstd::SharedString>(xstd::SharedString::copy_of("https://a")));
  const AlgoliaStoryPreview second = preview_from_hackerweb((*parsed)[1]);
  EXPECT_EQ(second.object_id, std::optional<xstd::SharedString>(xstd::SharedString::copy_of("-7")));
  EXPECT_EQ(second.id(), -7);
  EXPECT_EQ(second.author, std::optional<xstd::SharedString>(xstd::SharedString::copy_of("who")));

  // A front-page entry has required keys, such as time, where a story would take a default. The
  // positional form must have all seven values, and a single object is refused because a list is
  // expected.
  const struct {
    std::string_view body;
    std::string_view reason;
  } failures[] = {
      {R"([{"id": 1, "title": "t", "comments_count": 0}])", "missing field `time`"},
      {R"([{"id": 1, "title": null, "time": 1, "comments_count": 0}])", "invalid type: null"},
      {R"([[1, "t", null, null, 1]])", "struct HackerwebStory with 7 elements"},
      {R"({"id": 1})", "sequence"},
      {"Service Unavailable", ""},
  };
  for (const auto& f : failures) {
    auto failed = parse_hackerweb_stories(f.body);
    ASSERT_FALSE(failed.is_ok()) << f.body;
    expect_parse_failure(failed.error(), f.reason, f.body);
  }
}

std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  // Continues after the end of each match, so matches do not overlap: "aa" is found twice in
  // "aaaa". The needle must not be empty, since at would then stop advancing and the loop would
  // not end.
  for (std::size_t at = 0; (at = text.find(needle, at)) != std::string_view::npos; at += needle.size()) ++n;
  return n;
}

TEST(RecordedAnswers, EveryFrontPageEntryParses) {
  for (std::string_view name : {"news.all-pages.json", "news.page1.json", "ask.all-pages.json",
                                "jobs.all-pages.json"}) {
    const std::string body = hn_test::fixture(name);
    auto parsed = parse_hackerweb_stories(body);
    ASSERT_TRUE(parsed.is_ok()) << name << ": " << parsed.error().cause()->message();
    // Counting a key in the raw text gives the expected size without the parser, so an entry
    // dropped while reading would show up as a difference.
    EXPECT_EQ(parsed->size(), count_of(body, "\"comments_count\"")) << name;
    for (const HackerwebStory& story : *parsed) {
      EXPECT_GT(story.id, 0) << name;
      EXPECT_FALSE(story.title.view().empty()) << name;
      // The id goes through decimal text and back, so this covers both the conversion and id().
      EXPECT_EQ(preview_from_hackerweb(story).id(), story.id) << name;
    }
  }
  EXPECT_EQ(parse_hackerweb_stories(hn_test::fixture("news.page1.json"))->size(), 30u);
}

TEST(RecordedAnswers, EverySearchHitParses) {
  for (std::string_view name : {"search.query-javascript.title-only.hits5.json",
                                "search.query-gitub.url-only.points-gt-500.hits1.json"}) {
    const std::string body = hn_test::fixture(name);
    auto parsed = parse_algolia_response(body);
    ASSERT_TRUE(parsed.is_ok()) << name << ": " << parsed.error().cause()->message();
    // Counted from the raw text as for the front page, here by the key objectID.
    EXPECT_EQ(parsed->hits.size(), count_of(body, "\"objectID\"")) << name;
    for (const AlgoliaStoryPreview& hit : parsed->hits) {
      EXPECT_GT(hit.id(), 0) << name;
      EXPECT_FALSE(hit.title.view().empty()) << name;
    }
  }
  // Recorded without its envelope: the hits alone.
  const std::string body = hn_test::fixture("search_by_date.query-india.tags-story.hits-array-only.json");
  // The file is a bare array, so it is decoded directly as a list of hits; parse_algolia_response
  // would look for the envelope's required fields.
  auto hits = xjson::decode<std::vector<AlgoliaStoryPreview>>(body);
  ASSERT_TRUE(hits.is_ok()) << hits.error().message();
  EXPECT_EQ(hits->size(), 10u);
  EXPECT_EQ(hits->front().id(), 22830467);
  EXPECT_EQ(hits->front().num_comments, 0);
}

// Clears the three service variables before and after each test, so that a value from the
// surrounding environment cannot change the expected URLs and a value set by one test does not
// reach the next.
class ServiceUrls : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("VANTRY_HN_SEARCH_URL");
    unsetenv("VANTRY_HN_FRONT_PAGE_URL");
    unsetenv("VANTRY_HN_ITEMS_URL");
  }
  void TearDown() override { SetUp(); }
};

TEST_F(ServiceUrls, EachListAndTheStoryHaveTheirExactUrl) {
  constexpr std::int64_t kNow = 1'700'000'000;  // t = 1699913600
  // The time filter goes back one day: 1700000000 - 86400 = 1699913600, and %3E is the encoded
  // ">". News and Jobs have no such filter, so the current time does not affect their URLs.
  const struct {
    StoryType type;
    std::string_view url;
  } cases[] = {
      {StoryType::News, "https://api.hackerwebapp.com/news?page=1"},
      {StoryType::Top,
       "https://hn.algolia.com/api/v1/search?tags=story&numericFilters=created_at_i%3E1699913600&hitsPerPage=256"},
      {StoryType::New,
       "https://hn.algolia.com/api/v1/search_by_date?tags=story&numericFilters=created_at_i%3E1699913600&hitsPerPage=256"},
      {StoryType::Ask,
       "https://hn.algolia.com/api/v1/search?tags=ask_hn&numericFilters=created_at_i%3E1699913600&hitsPerPage=256"},
      {StoryType::Show,
       "https://hn.algolia.com/api/v1/search?tags=show_hn&numericFilters=created_at_i%3E1699913600&hitsPerPage=256"},
      {StoryType::Jobs, "https://hn.algolia.com/api/v1/search_by_date?tags=job&hitsPerPage=256"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(story_previews_url(c.type, kNow), c.url) << static_cast<int>(c.type);
  }
  EXPECT_EQ(story_url(8863), "https://hn.algolia.com/api/v1/items/8863");
  // A negative id is written into the path unchanged.
  EXPECT_EQ(story_url(-1), "https://hn.algolia.com/api/v1/items/-1");
}

TEST_F(ServiceUrls, TheEnvironmentReplacesTheServiceBases) {
  // The slash at the end of the base must not be doubled when the path is added; the second
  // variable has none and is joined the same way.
  setenv("VANTRY_HN_SEARCH_URL", "http://127.0.0.1:8080/", 1);
  setenv("VANTRY_HN_FRONT_PAGE_URL", "http://127.0.0.1:8081", 1);
  // The items variable is unset here, so the story's URL follows the search base.
  EXPECT_EQ(story_url(8863), "http://127.0.0.1:8080/api/v1/items/8863");
  EXPECT_EQ(story_previews_url(StoryType::Jobs, 0),
            "http://127.0.0.1:8080/api/v1/search_by_date?tags=job&hitsPerPage=256");
  EXPECT_EQ(story_previews_url(StoryType::News, 0), "http://127.0.0.1:8081/news?page=1");
}

// A variable could otherwise send every request to a host of anyone's choosing.
TEST_F(ServiceUrls, OnlyThisMachineMayReplaceAService) {
  // Refused are a public host, an address on the local network, and a name that merely begins with
  // the loopback address, which a plain prefix comparison would accept. Each URL then uses the
  // built-in service base.
  setenv("VANTRY_HN_SEARCH_URL", "https://collector.example.net", 1);
  setenv("VANTRY_HN_FRONT_PAGE_URL", "http://192.168.1.5:8081", 1);
  setenv("VANTRY_HN_ITEMS_URL", "http://127.0.0.1.example.net", 1);
  EXPECT_EQ(story_url(8863), "https://hn.algolia.com/api/v1/items/8863");
  EXPECT_EQ(story_previews_url(StoryType::Jobs, 0),
            "https://hn.algolia.com/api/v1/search_by_date?tags=job&hitsPerPage=256");
  EXPECT_EQ(story_previews_url(StoryType::News, 0), "https://api.hackerwebapp.com/news?page=1");
  // The items variable is considered on its own: it takes effect while the search variable still
  // holds its refused value. The name localhost is accepted as well as 127.0.0.1.
  setenv("VANTRY_HN_ITEMS_URL", "http://localhost:9000/", 1);
  EXPECT_EQ(story_url(8863), "http://localhost:9000/api/v1/items/8863");
}

}  // namespace
