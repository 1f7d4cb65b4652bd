// The requests end to end: the real HttpClient against a loopback server serving the fixtures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state/xhelper/request_story.h"
#include "app/app_state/xhelper/request_story_previews.h"
#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "tests/models/hn/fixtures.h"
#include "models/hn/story.h"
#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace {

namespace xhelper = vantry_hn::app::app_state::xhelper;
using default_http_client::DefaultHttpClient;
using default_http_client::testing::answer_each;
using default_http_client::testing::block_on;
using default_http_client::testing::ReceivedRequest;
using default_http_client::testing::response;
using default_http_client::testing::TestServer;

// The time the list requests take as now. They ask for stories created after one day before it:
// 1700000000 - 86400 = 1699913600.
constexpr std::int64_t kNow = 1'700'000'000;
std::int64_t fixed_clock() { return kNow; }

// Serves the recorded answers by path; anything else is a 404 HTML page.
std::string serve_fixtures(const ReceivedRequest& request) {
  // The path is the target up to the question mark. Without a query, find gives npos and substr
  // keeps the whole target.
  const std::string_view target = request.target;
  const auto path = target.substr(0, target.find('?'));
  // Jobs have to be recognised by their tag before the routes are tried, because the list of new
  // stories uses the same search_by_date path.
  if (target.find("tags=job") != std::string_view::npos) {
    return response(200, hn_test::fixture("search.query-gitub.url-only.points-gt-500.hits1.json"));
  }
  for (const auto& r : hn_test::kRoutes)
    if (path == r.path) return response(200, hn_test::fixture(r.fixture));
  // Items 1 to 3 are odd answers: bytes that are not UTF-8, a 500 whose id is null, and a 503 with
  // a JSON object that has no story fields. An id without a route, such as 404, falls through to
  // the HTML page.
  if (path == "/api/v1/items/1") return response(200, "\xff\xfe not text");
  if (path == "/api/v1/items/2") return response(500, R"({"error": "internal", "id": null})");
  if (path == "/api/v1/items/3") return response(503, R"({"status": 503})");
  return response(404, "<html><body>Not Found</body></html>", "Content-Type: text/html\r\n");
}

// Points the two address variables at server_ for the length of each test, so that the requests
// reach the loopback server through a real client.
class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VANTRY_HN_SEARCH_URL", server_.url("").c_str(), 1);
    // The front page address ends in a slash and the search address does not. The logged URLs show
    // the results: the server's URL followed by /news?page=1 or by /api/v1/items/8863, each joined
    // with a single slash.
    setenv("VANTRY_HN_FRONT_PAGE_URL", (server_.url("") + "/").c_str(), 1);
    auto client = DefaultHttpClient::create();
    ASSERT_TRUE(client.is_ok());
    client_ = std::move(client).value();
  }
  void TearDown() override {
    // The environment belongs to the process, so a leftover value would send later tests to a
    // server that is gone.
    unsetenv("VANTRY_HN_SEARCH_URL");
    unsetenv("VANTRY_HN_FRONT_PAGE_URL");
  }

  // Being a member, the server runs before SetUp asks for its URL. It is declared before client_
  // and therefore destroyed after it.
  TestServer server_{answer_each(serve_fixtures)};
  std::shared_ptr<const http_client::HttpClient> client_;
};

// Every record of the test program; one logger per process, installed on first use.
xlog::CaptureLogger& capture() {
  // The initialiser of a static runs once, so a missing logger is reported by the first test that
  // asks and not again by the others.
  static xlog::CaptureLogger* const logger = [] {
    xlog::CaptureLogger* installed = xlog::capture_logger();
    EXPECT_NE(installed, nullptr) << "another logger was installed first";
    return installed;
  }();
  if (logger != nullptr) return *logger;
  // Keeps the test running after the failure above; what it logs goes elsewhere.
  static xlog::CaptureLogger unused;
  return unused;
}

TEST_F(Loopback, AnswersAllSixListKindsEachUnderItsOwnTarget) {
  xlog::CaptureLogger& logger = capture();
  xlog::set_max_level(xlog::LevelFilter::debug);
  logger.take();
  const std::string t = std::to_string(kNow - 86400);
  // The five search lists in the order they are requested below. The checks use the position in
  // this table, so both must be kept in step. News has a different element type and is checked
  // separately.
  const struct {
    std::string_view name;
    std::size_t hits;
    std::string target;
  } expected[] = {
      {"top", 5, "/api/v1/search?tags=story&numericFilters=created_at_i%3E" + t + "&hitsPerPage=256"},
      {"new", 5, "/api/v1/search_by_date?tags=story&numericFilters=created_at_i%3E" + t + "&hitsPerPage=256"},
      {"ask", 5, "/api/v1/search?tags=ask_hn&numericFilters=created_at_i%3E" + t + "&hitsPerPage=256"},
      {"show", 5, "/api/v1/search?tags=show_hn&numericFilters=created_at_i%3E" + t + "&hitsPerPage=256"},
      {"jobs", 1, "/api/v1/search_by_date?tags=job&hitsPerPage=256"},
  };
  // The calls in a braced list are evaluated from left to right and each blocks until it is done,
  // so the server receives the requests in the table's order.
  const auto lists = {
      block_on(xhelper::request_top_story_previews::request(client_, fixed_clock)),
      block_on(xhelper::request_new_story_previews::request(client_, fixed_clock)),
      block_on(xhelper::request_ask_story_previews::request(client_, fixed_clock)),
      block_on(xhelper::request_show_story_previews::request(client_, fixed_clock)),
      block_on(xhelper::request_jobs_story_previews::request(client_)),
  };
  std::size_t i = 0;
  for (const auto& list : lists) {
    // Two layers are checked in turn: whether block_on gave an outcome at all, then whether that
    // outcome is a success.
    ASSERT_TRUE(list.has_value()) << expected[i].name;
    ASSERT_TRUE(list->is_ok()) << expected[i].name << ": " << list->error().report();
    EXPECT_EQ((*list)->size(), expected[i].hits) << expected[i].name;
    ++i;
  }
  EXPECT_EQ((*lists.begin())->value().front().id(), 12684980);

  auto news = block_on(xhelper::request_news_story_previews::request(client_));
  xlog::set_max_level(xlog::LevelFilter::error);
  ASSERT_TRUE(news.has_value());
  ASSERT_TRUE(news->is_ok()) << news->error().report();
  EXPECT_EQ((*news)->size(), 30u);
  EXPECT_EQ((*news)->front().id, 14839972);

  const auto requests = server_.requests();
  // Must stop the test on a mismatch, as the checks below index up to requests[5].
  ASSERT_EQ(requests.size(), 6u);
  for (std::size_t r = 0; r < 5; ++r) EXPECT_EQ(requests[r].target, expected[r].target);
  EXPECT_EQ(requests[5].target, "/news?page=1");
  for (const ReceivedRequest& request : requests) {
    EXPECT_EQ(request.method, "GET");
    // Comparing the whole list of values also rules out a header that was sent twice.
    EXPECT_EQ(request.values("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(request.body, "");
  }

  // Each body is logged under its operation's module path.
  std::vector<std::string> body_targets;
  for (const xlog::CapturedRecord& e : logger.take()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (e.message.rfind("request, body=", 0) == 0) body_targets.push_back(e.target);
  }
  const std::string kModule = "vantry_hn::app::app_state::xhelper::request_";
  EXPECT_EQ(body_targets, (std::vector<std::string>{
                              kModule + "top_story_previews", kModule + "new_story_previews",
                              kModule + "ask_story_previews", kModule + "show_story_previews",
                              kModule + "jobs_story_previews", kModule + "news_story_previews"}));
}

TEST_F(Loopback, AnswersAStoryWithItsCommentTree) {
  auto answer = block_on(xhelper::request_story::request(client_, 8863));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->is_ok()) << answer->error().report();
  // The answer is moved into the conversion, which turns the search service's form into the
  // application's story, so it must not be read afterwards.
  const auto story = vantry_hn::models::hn::story::story_from_algolia(std::move(*answer).value());
  EXPECT_EQ(story.id, 8863);
  EXPECT_EQ(story.comment_count, 7);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/v1/items/8863");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST_F(Loopback, AnErrorPageOrABodyThatIsNotTextFails) {
  // Here 404 is a story id without a route. The message shows that the request fails because the
  // HTML page is not JSON, not because of the status.
  auto missing = block_on(xhelper::request_story::request(client_, 404));
  ASSERT_TRUE(missing.has_value());
  ASSERT_FALSE(missing->is_ok());
  EXPECT_EQ(missing->error().message(), "response body should be in JSON format");

  // The text check comes before the JSON parser: bytes that are not UTF-8 give the stream's
  // message and not the JSON one.
  auto binary = block_on(xhelper::request_story::request(client_, 1));
  ASSERT_TRUE(binary.has_value());
  ASSERT_FALSE(binary->is_ok());
  EXPECT_EQ(binary->error().message(), "stream did not contain valid UTF-8");
}

TEST_F(Loopback, AnErrorStatusWithAJsonObjectBodyIsReadLikeAnyAnswer) {
  // Item 3 answers 503 with an object holding only a status. It still parses, and the missing
  // fields take their defaults: id 0, an empty title and no children.
  auto defaults = block_on(xhelper::request_story::request(client_, 3));
  ASSERT_TRUE(defaults.has_value());
  ASSERT_TRUE(defaults->is_ok()) << defaults->error().report();
  const auto story = vantry_hn::models::hn::story::story_from_algolia(std::move(*defaults).value());
  EXPECT_EQ(story.id, 0);
  EXPECT_EQ(story.title.view(), "");
  EXPECT_TRUE(story.children.empty());

  // The status does not excuse the body: a null id still fails as JSON.
  auto invalid = block_on(xhelper::request_story::request(client_, 2));
  ASSERT_TRUE(invalid.has_value());
  ASSERT_FALSE(invalid->is_ok());
  EXPECT_EQ(invalid->error().message(), "response body should be in JSON format");
}

TEST_F(Loopback, LogsTheUrlAndTheWholeBodyAtDebugUnderTheRequestsTargets) {
  xlog::CaptureLogger& logger = capture();
  xlog::set_max_level(xlog::LevelFilter::debug);
  logger.take();
  auto news = block_on(xhelper::request_news_story_previews::request(client_));
  auto story = block_on(xhelper::request_story::request(client_, 8863));
  // Lowered before the ASSERTs, which leave the test at once on failure and would keep the debug
  // level for the tests after it.
  xlog::set_max_level(xlog::LevelFilter::error);
  ASSERT_TRUE(news.has_value() && news->is_ok());
  ASSERT_TRUE(story.has_value() && story->is_ok());

  constexpr std::string_view kNews = "vantry_hn::app::app_state::xhelper::request_news_story_previews";
  constexpr std::string_view kHn = "vantry_hn::models::hn::hn";
  constexpr std::string_view kStory = "vantry_hn::app::app_state::xhelper::request_story";
  // The URL lines come from the shared hn module and the bodies from each operation. The news
  // request also logs its own name first; the story request does not.
  const std::vector<std::pair<std::string_view, std::string>> expected = {
      {kNews, "request_news_story_previews"},
      {kHn, "api_url=" + server_.url("") + "/news?page=1"},
      {kNews, "request, body=" + hn_test::fixture("news.page1.json")},
      {kHn, "api_url=" + server_.url("") + "/api/v1/items/8863"},
      {kStory, "request, body=" + hn_test::fixture("item.story-tree.json")},
  };
  std::vector<std::pair<std::string_view, std::string>> ours;
  std::vector<xlog::CapturedRecord> entries = logger.take();
  for (xlog::CapturedRecord& e : entries) {
    // Records with targets outside the application are dropped, so that the rest can be compared
    // exactly, order included. The messages are moved out, since entries is not used again.
    if (e.target.rfind("vantry_hn::", 0) == 0) ours.emplace_back(e.target, std::move(e.message));
  }
  EXPECT_EQ(ours, expected);
}

}  // namespace
