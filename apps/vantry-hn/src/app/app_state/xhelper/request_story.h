#pragma once
// The network-runtime part of opening a story: one GET of the items endpoint, its body read
// and parsed as an AlgoliaStory. The main thread turns the answer into a Story.

#include <cstdint>
#include <memory>

#include "http-client/http_client.h"
#include "models/hn/story.h"
#include "scheduler/async.h"
#include "xstd/result.h"

namespace vantry_hn::app::app_state::xhelper::request_story {

// Fails with the client's error, the body reader's, or "response body should be in JSON
// format" above the JSON reader's message; the status is not looked at. Nothing is retried.
scheduler::Async<xstd::Result<models::hn::story::AlgoliaStory>> request(
    std::shared_ptr<const http_client::HttpClient> client, std::int64_t story_id);

}  // namespace vantry_hn::app::app_state::xhelper::request_story
