#include "app/app_state/xhelper/request_story.h"

#include "models/hn/hn.h"
#include "xlog/log.h"

namespace vantry_hn::app::app_state::xhelper::request_story {

namespace {
constexpr xlog::Target kLog{"vantry_hn::app::app_state::xhelper::request_story"};
}

scheduler::Async<xstd::Result<models::hn::story::AlgoliaStory>> request(
    std::shared_ptr<const http_client::HttpClient> client, std::int64_t story_id) {
  namespace hn = models::hn::hn;
  // co_await stays outside CO_TRY: g++ 12 cannot compile it inside a statement expression.
  xstd::Result<http_client::Response> response =
      co_await hn::hn_get(std::move(client), hn::story_url(story_id));
  if (!response.is_ok()) co_return std::move(response).error();
  xstd::Result<std::string> body = co_await hn::read_body_text(std::move(response.value().body));
  if (!body.is_ok()) co_return std::move(body).error();
  kLog.debug("request, body={}", body.value());
  co_return models::hn::story::parse_algolia_story(body.value());
}

}  // namespace vantry_hn::app::app_state::xhelper::request_story
