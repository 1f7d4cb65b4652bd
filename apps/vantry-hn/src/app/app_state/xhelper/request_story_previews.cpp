/*
 * Builds the URLs of the story lists and fetches them. The table kStoryLists holds what differs
 * between the lists: service, path, tag filter, time bound and log target. The request functions
 * are thin entries over it: the five search lists go through search(), while News calls
 * fetch_body() itself because its answer has another format. Both routes build the URL with
 * story_previews_url() and return errors to the caller unchanged.
 */
#include "app/app_state/xhelper/request_story_previews.h"

#include <array>
#include <chrono>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "models/hn/hn.h"
#include "xlog/log.h"

namespace vantry_hn::app::app_state::xhelper {

namespace {
namespace hn = models::hn::hn;
namespace preview = models::hn::story_preview;

constexpr std::int64_t kOneDaySeconds = 86400;

// Decides both the base address and the form of the query in story_previews_url().
enum class Service : std::uint8_t { FrontPage, Search };

// One list request: where it asks and under which module path (also its log target) it logs.
struct StoryList {
  // Must equal the row's position in kStoryLists; the static_assert below the table enforces it.
  StoryType type;
  xlog::Target log;
  Service service;
  std::string_view path;
  std::string_view tags;  // Search: the "tags" filter
  bool last_day;          // Search: only items created after now - kOneDaySeconds
};

// Indexed by the numeric value of StoryType, so rows cannot be reordered freely. The tags and
// last_day of the FrontPage row are placeholders, as its URL is built without them.
constexpr std::array<StoryList, 6> kStoryLists{{
    {StoryType::News,
     xlog::Target("vantry_hn::app::app_state::xhelper::request_news_story_previews"),
     Service::FrontPage, "/news", "", false},
    {StoryType::Top,
     xlog::Target("vantry_hn::app::app_state::xhelper::request_top_story_previews"),
     Service::Search, "/api/v1/search", "story", true},
    {StoryType::New,
     xlog::Target("vantry_hn::app::app_state::xhelper::request_new_story_previews"),
     Service::Search, "/api/v1/search_by_date", "story", true},
    {StoryType::Ask,
     xlog::Target("vantry_hn::app::app_state::xhelper::request_ask_story_previews"),
     Service::Search, "/api/v1/search", "ask_hn", true},
    {StoryType::Show,
     xlog::Target("vantry_hn::app::app_state::xhelper::request_show_story_previews"),
     Service::Search, "/api/v1/search", "show_hn", true},
    {StoryType::Jobs,
     xlog::Target("vantry_hn::app::app_state::xhelper::request_jobs_story_previews"),
     Service::Search, "/api/v1/search_by_date", "job", false},
}};

// Runs at compile time. If the Top and Show rows were swapped, the row at index 1 would hold the
// value 4 and the build would stop, instead of one list quietly loading another's stories.
constexpr bool rows_follow_the_type_values() {
  for (std::size_t i = 0; i < kStoryLists.size(); ++i) {
    if (static_cast<std::size_t>(kStoryLists[i].type) != i) return false;
  }
  return true;
}
static_assert(rows_follow_the_type_values(), "kStoryLists is indexed by StoryType");

// at() throws std::out_of_range for a value beyond the table, such as a new StoryType without a
// row.
const StoryList& story_list(StoryType type) {
  return kStoryLists.at(static_cast<std::size_t>(type));
}

// Shared by the search lists and News. The log target is passed in so that each body is logged
// under its own list's name. Client and URL are taken by value because they must last through the
// awaits.
scheduler::Async<xstd::Result<std::string>> fetch_body(
    std::shared_ptr<const http_client::HttpClient> client, std::string url, xlog::Target log) {
  // co_await stays outside CO_TRY: g++ 12 cannot compile it inside a statement expression.
  xstd::Result<http_client::Response> response =
      co_await hn::hn_get(std::move(client), std::move(url));
  if (!response.is_ok()) co_return std::move(response).error();
  xstd::Result<std::string> body = co_await hn::read_body_text(std::move(response.value().body));
  // A failed read has no text to log; its error goes back to the caller.
  if (body.is_ok()) log.debug("request, body={}", body.value());
  co_return body;
}

// Can fail at three points: the GET, the body read and the parse. Each returns its error as it is.
// On success only the hits are kept, in the order the service sent them.
scheduler::Async<xstd::Result<Previews>> search(
    std::shared_ptr<const http_client::HttpClient> client, StoryType type, std::int64_t now) {
  xstd::Result<std::string> body =
      co_await fetch_body(std::move(client), story_previews_url(type, now), story_list(type).log);
  if (!body.is_ok()) co_return std::move(body).error();
  xstd::Result<preview::AlgoliaResponse> answer = preview::parse_algolia_response(body.value());
  if (!answer.is_ok()) co_return std::move(answer).error();
  co_return std::move(answer.value().hits);
}
}  // namespace

// The cast drops the fraction of a second, which does not matter for a bound one day back.
std::int64_t system_unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

xlog::Target story_previews_log(StoryType type) {
  return story_list(type).log;
}

// Does no request of its own and takes the time as a parameter, so the same input gives the same
// URL.
std::string story_previews_url(StoryType type, std::int64_t now) {
  const StoryList& list = story_list(type);
  // The front page takes no filters, so `now` is ignored and a caller may pass 0.
  if (list.service == Service::FrontPage) {
    return fmt::format("{}{}?page=1", hn::front_page_base(), list.path);
  }
  // The tags go into the query unescaped, so the values in the table must already be fit for a
  // URL.
  std::string url = fmt::format("{}{}?tags={}", hn::search_base(), list.path, list.tags);
  if (list.last_day) {
    // "%3E" is the encoded ">". With now = 1700000000 the bound is 1700000000 - 86400 =
    // 1699913600, which gives "&numericFilters=created_at_i%3E1699913600".
    fmt::format_to(std::back_inserter(url), "&numericFilters=created_at_i%3E{}",
                   now - kOneDaySeconds);
  }
  // Asks for one page of up to 256 hits; no further page is requested here.
  return url + "&hitsPerPage=256";
}

namespace request_news_story_previews {
// Does not use search(): the body is an array of front-page stories without the envelope that
// carries hits, so it has its own parser and result type.
scheduler::Async<xstd::Result<FrontPage>> request(
    std::shared_ptr<const http_client::HttpClient> client) {
  const xlog::Target log = story_list(StoryType::News).log;
  log.debug("request_news_story_previews");
  xstd::Result<std::string> body =
      co_await fetch_body(std::move(client), story_previews_url(StoryType::News, 0), log);
  if (!body.is_ok()) co_return std::move(body).error();
  co_return preview::parse_hackerweb_stories(body.value());
}
}  // namespace request_news_story_previews

namespace request_top_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now) {
  // The clock is read for each request, so the one-day window moves forward with every refresh.
  // New, Ask and Show do the same.
  co_return co_await search(std::move(client), StoryType::Top, now());
}
}  // namespace request_top_story_previews

namespace request_new_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now) {
  co_return co_await search(std::move(client), StoryType::New, now());
}
}  // namespace request_new_story_previews

namespace request_ask_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now) {
  co_return co_await search(std::move(client), StoryType::Ask, now());
}
}  // namespace request_ask_story_previews

namespace request_show_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now) {
  co_return co_await search(std::move(client), StoryType::Show, now());
}
}  // namespace request_show_story_previews

namespace request_jobs_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client) {
  // The 0 is not used while the Jobs row has last_day false. If that flag were set, the bound
  // would become 0 - 86400 = -86400 and exclude nothing, so a clock would have to be passed in as
  // the others do.
  co_return co_await search(std::move(client), StoryType::Jobs, 0);
}
}  // namespace request_jobs_story_previews

}  // namespace vantry_hn::app::app_state::xhelper
