#include "app/app_state/xhelper/request_story_previews.h"

#include <chrono>
#include <fmt/format.h>
#include <string_view>

#include "models/hn/hn.h"
#include "xlog/log.h"

namespace vantry_hn::app::app_state::xhelper {

namespace {
namespace hn = models::hn::hn;
namespace preview = models::hn::story_preview;

constexpr std::int64_t kOneDaySeconds = 86400;

// Every log record of a request goes under its operation's module path.
constexpr xlog::Target kNewsLog{"vantry_hn::app::app_state::xhelper::request_news_story_previews"};
constexpr xlog::Target kTopLog{"vantry_hn::app::app_state::xhelper::request_top_story_previews"};
constexpr xlog::Target kNewLog{"vantry_hn::app::app_state::xhelper::request_new_story_previews"};
constexpr xlog::Target kAskLog{"vantry_hn::app::app_state::xhelper::request_ask_story_previews"};
constexpr xlog::Target kShowLog{"vantry_hn::app::app_state::xhelper::request_show_story_previews"};
constexpr xlog::Target kJobsLog{"vantry_hn::app::app_state::xhelper::request_jobs_story_previews"};

scheduler::Async<xstd::Result<std::string>> fetch_body(
    std::shared_ptr<const http_client::HttpClient> client, std::string url, xlog::Target log) {
  // co_await stays outside CO_TRY: g++ 12 cannot compile it inside a statement expression.
  xstd::Result<http_client::Response> response =
      co_await hn::hn_get(std::move(client), std::move(url));
  if (!response.is_ok()) co_return std::move(response).error();
  xstd::Result<std::string> body = co_await hn::read_body_text(std::move(response.value().body));
  if (body.is_ok()) log.debug("request, body={}", body.value());
  co_return body;
}

scheduler::Async<xstd::Result<Previews>> search(
    std::shared_ptr<const http_client::HttpClient> client, StoryType type, std::int64_t now,
    xlog::Target log) {
  xstd::Result<std::string> body =
      co_await fetch_body(std::move(client), story_previews_url(type, now), log);
  if (!body.is_ok()) co_return std::move(body).error();
  xstd::Result<preview::AlgoliaResponse> answer = preview::parse_algolia_response(body.value());
  if (!answer.is_ok()) co_return std::move(answer).error();
  co_return std::move(answer.value().hits);
}
}  // namespace

std::int64_t system_unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string story_previews_url(StoryType type, std::int64_t now) {
  const std::int64_t t = now - kOneDaySeconds;
  switch (type) {
    case StoryType::News:
      return hn::front_page_base() + "/news?page=1";
    case StoryType::Top:
      return fmt::format("{}/api/v1/search?tags=story&numericFilters=created_at_i%3E{}&hitsPerPage=256",
                         hn::search_base(), t);
    case StoryType::New:
      return fmt::format(
          "{}/api/v1/search_by_date?tags=story&numericFilters=created_at_i%3E{}&hitsPerPage=256",
          hn::search_base(), t);
    case StoryType::Ask:
      return fmt::format("{}/api/v1/search?tags=ask_hn&numericFilters=created_at_i%3E{}&hitsPerPage=256",
                         hn::search_base(), t);
    case StoryType::Show:
      return fmt::format("{}/api/v1/search?tags=show_hn&numericFilters=created_at_i%3E{}&hitsPerPage=256",
                         hn::search_base(), t);
    case StoryType::Jobs:
      return hn::search_base() + "/api/v1/search_by_date?tags=job&hitsPerPage=256";
  }
  return {};
}

namespace request_news_story_previews {
scheduler::Async<xstd::Result<FrontPage>> request(
    std::shared_ptr<const http_client::HttpClient> client) {
  kNewsLog.debug("request_news_story_previews");
  xstd::Result<std::string> body =
      co_await fetch_body(std::move(client), story_previews_url(StoryType::News, 0), kNewsLog);
  if (!body.is_ok()) co_return std::move(body).error();
  co_return preview::parse_hackerweb_stories(body.value());
}
}  // namespace request_news_story_previews

namespace request_top_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now) {
  co_return co_await search(std::move(client), StoryType::Top, now(), kTopLog);
}
}  // namespace request_top_story_previews

namespace request_new_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now) {
  co_return co_await search(std::move(client), StoryType::New, now(), kNewLog);
}
}  // namespace request_new_story_previews

namespace request_ask_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now) {
  co_return co_await search(std::move(client), StoryType::Ask, now(), kAskLog);
}
}  // namespace request_ask_story_previews

namespace request_show_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now) {
  co_return co_await search(std::move(client), StoryType::Show, now(), kShowLog);
}
}  // namespace request_show_story_previews

namespace request_jobs_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client) {
  co_return co_await search(std::move(client), StoryType::Jobs, 0, kJobsLog);
}
}  // namespace request_jobs_story_previews

}  // namespace vantry_hn::app::app_state::xhelper
