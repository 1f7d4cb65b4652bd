#pragma once
// The network-runtime parts of the six story list requests. Each sends one GET through hn_get,
// reads the whole body, logs it at DEBUG under its own module path and parses it: the search
// service's answers as AlgoliaResponse (its hits are the list), the front page's as an array
// of HackerwebStory. The status is not looked at; nothing is retried, sorted or capped.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "http-client/http_client.h"
#include "models/hn/story_preview.h"
#include "scheduler/async.h"
#include "xlog/log.h"
#include "xstd/result.h"

namespace vantry_hn::app::app_state::xhelper {

using models::hn::story_preview::StoryType;

// The seconds since the Unix epoch, UTC; injectable so that the time bound can be tested.
using UnixClock = std::int64_t (*)();
std::int64_t system_unix_seconds();

// The URL of one list: the service base, the path and the query. Top, New, Ask and Show ask
// only for items created after `now` - 86400; Jobs and News carry no time.
std::string story_previews_url(StoryType type, std::int64_t now);

// The module path of the type's request operation, which is also its log target.
xlog::Target story_previews_log(StoryType type);

using Previews = std::vector<models::hn::story_preview::AlgoliaStoryPreview>;
using FrontPage = std::vector<models::hn::story_preview::HackerwebStory>;

namespace request_news_story_previews {
scheduler::Async<xstd::Result<FrontPage>> request(
    std::shared_ptr<const http_client::HttpClient> client);
}
namespace request_top_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now = system_unix_seconds);
}
namespace request_new_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now = system_unix_seconds);
}
namespace request_ask_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now = system_unix_seconds);
}
namespace request_show_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client, UnixClock now = system_unix_seconds);
}
namespace request_jobs_story_previews {
scheduler::Async<xstd::Result<Previews>> request(
    std::shared_ptr<const http_client::HttpClient> client);
}

}  // namespace vantry_hn::app::app_state::xhelper
