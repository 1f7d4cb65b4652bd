#pragma once
// Opening a story. The network-runtime part: one GET of the items endpoint, its body read and
// parsed as an AlgoliaStory. The main-thread part (request_story) shows the story section at
// once and stores the converted Story when the answer comes.

#include <cstdint>
#include <memory>

#include "davi/app/app.h"
#include "http-client/http_client.h"
#include "models/hn/story.h"
#include "scheduler/async.h"
#include "scheduler/task.h"
#include "windows/hn_window/xstate/hn_window_state.h"
#include "xstd/result.h"

namespace vantry_hn::app::app_state::xhelper::request_story {

// Fails with the client's error, the body reader's, or "response body should be in JSON
// format" above the JSON reader's message; the status is not looked at. Nothing is retried.
scheduler::Async<xstd::Result<models::hn::story::AlgoliaStory>> request(
    std::shared_ptr<const http_client::HttpClient> client, std::int64_t story_id);

// As request(), but an answer whose status is not 2xx fails with "story request failed with
// HTTP status N" before its body is read: an error page is no story.
scheduler::Async<xstd::Result<models::hn::story::AlgoliaStory>> request_checked(
    std::shared_ptr<const http_client::HttpClient> client, std::int64_t story_id);

// At once, three separate notified updates: story status Awaiting, content tab Story, story
// absent. When the answer arrives: status Succeeded, then the converted story. A failure sets
// the status Errored with the error's text and adds that text as an error toast; the task ends
// with the error. The newest open wins: an open started before it is cancelled and writes
// nothing (its task ends with success).
scheduler::Task<xstd::Result<void>> request_story(
    std::int64_t story_id,
    const davi::app::Entity<windows::hn_window::xstate::HNWindowState>& window_state,
    davi::app::App& app);

}  // namespace vantry_hn::app::app_state::xhelper::request_story
