/*
 * Fetches one story and puts it into the window's state. fetch() does the network half: GET,
 * optional status check, body, parse. request_story() prepares the window on the main thread,
 * sends that half to the network runtime and passes its pending answer to store_answer(), which
 * writes the result back through the app. A LatestRequest kept in the window state ties the two
 * halves together: opening another story supersedes the earlier one, whose answer then arrives as
 * an empty optional and is ignored.
 */
#include "app/app_state/xhelper/request_story.h"

#include <fmt/format.h>

#include "app/app_globals.h"
#include "models/hn/hn.h"
#include "xlog/log.h"
#include "xruntime/xruntime.h"

namespace vantry_hn::app::app_state::xhelper::request_story {

namespace {
constexpr xlog::Target kLog{"vantry_hn::app::app_state::xhelper::request_story"};

using davi::app::App;
using davi::app::AsyncApp;
using davi::app::AsyncStatus;
using davi::app::Context;
using davi::app::Entity;
using models::hn::story::AlgoliaStory;
using models::hn::story::Story;
using windows::hn_window::xstate::HNContentTab;
using windows::hn_window::xstate::HNWindowState;

// Takes the response by value so that the coroutine owns the body for as long as the read is
// suspended. The text is logged before parsing, so an answer that fails to parse can still be seen
// in the log.
scheduler::Async<xstd::Result<AlgoliaStory>> read_story(http_client::Response response) {
  xstd::Result<std::string> body =
      co_await models::hn::hn::read_body_text(std::move(response.body));
  if (!body.is_ok()) co_return std::move(body).error();
  kLog.debug("request, body={}", body.value());
  co_return models::hn::story::parse_algolia_story(body.value());
}

// The debug form of the answer: the record named "Story" and only the fields that identify it.
std::string debug_story(const AlgoliaStory& s) {
  auto text = [](const std::optional<xstd::SharedString>& v) {
    return v ? fmt::format("Some(\"{}\")", v->view()) : std::string("None");
  };
  // Doubled braces print as single ones. A story with id 7, title "A", type "story" and neither
  // points nor URL gives: Story { id: 7, title: "A", points: None, type: "story", url: None }.
  return fmt::format("Story {{ id: {}, title: \"{}\", points: {}, type: \"{}\", url: {} }}", s.id,
                     s.title.view(), s.points ? fmt::format("Some({})", *s.points) : "None",
                     s.type.view(), text(s.url));
}

// Replaces the whole value and notifies once per call, so a run of set() calls is a run of
// separate notifications. Capturing `value` by reference relies on update() running the closure
// before it returns.
template <typename T>
void set(App& app, const Entity<T>& entity, T value) {
  entity.update(app, [&](T& v, Context<T>& cx) {
    v = std::move(value);
    cx.notify();
  });
}

// Waits for the network answer and turns it into state. There are three ends: superseded writes
// nothing, failure writes the status and a toast, success writes the status and the story.
// Entities are taken by value to keep the handles across the wait.
scheduler::Async<xstd::Result<void>> store_answer(
    scheduler::Task<std::optional<xstd::Result<AlgoliaStory>>> answer, Entity<AsyncStatus> status,
    Entity<std::optional<Story>> story, Entity<toaster::Toaster> toaster, AsyncApp cx) {
  std::optional<xstd::Result<AlgoliaStory>> answered = co_await std::move(answer);
  if (!answered) co_return xstd::ok();  // superseded
  xstd::Result<AlgoliaStory> result = std::move(*answered);
  if (!result.is_ok()) {
    xstd::Error error = std::move(result).error();
    // Made once, so the status and the toast show the same words.
    const std::string text = toaster::error_text(error);
    (void)cx.update([&](App& app) {
      set(app, status, AsyncStatus::errored(xstd::SharedString::copy_of(text)));
      toaster::show_toast(app, toaster, toaster::ToastKind::Error, text);
    });
    // The fetch error is what the task reports; the result of the update above is discarded so
    // that it cannot take its place.
    co_return error;
  }
  kLog.debug("story={}", debug_story(result.value()));
  Story converted = models::hn::story::story_from_algolia(std::move(result).value());
  // Two updates in a fixed order. An observer that runs between them sees Succeeded with the story
  // still absent and must cope with that. If the first update fails, CO_TRY ends the task and the
  // story is not written.
  CO_TRY(cx.update([&](App& app) { set(app, status, AsyncStatus::succeeded()); }));
  CO_TRY(cx.update([&](App& app) { set(app, story, std::optional<Story>(std::move(converted))); }));
  co_return xstd::ok();
}

}  // namespace

namespace {
// Shared by request() and request_checked(), which differ only in `check_status`. With false, a
// 404 page goes on to the parser like any other body; with true it ends here with its code in the
// message.
scheduler::Async<xstd::Result<AlgoliaStory>> fetch(
    std::shared_ptr<const http_client::HttpClient> client, std::int64_t story_id,
    bool check_status) {
  namespace hn = models::hn::hn;
  // co_await stays outside CO_TRY: g++ 12 cannot compile it inside a statement expression.
  xstd::Result<http_client::Response> response =
      co_await hn::hn_get(std::move(client), hn::story_url(story_id));
  if (!response.is_ok()) co_return std::move(response).error();
  const std::uint16_t code = response.value().status;
  // Tested before the body is read, so nothing is spent on a page that will be refused.
  if (check_status && !http_client::is_success(code)) {
    co_return xstd::make_error(fmt::format("story request failed with HTTP status {}", code));
  }
  co_return co_await read_story(std::move(response).value());
}
}  // namespace

scheduler::Async<xstd::Result<AlgoliaStory>> request(
    std::shared_ptr<const http_client::HttpClient> client, std::int64_t story_id) {
  return fetch(std::move(client), story_id, false);
}

scheduler::Async<xstd::Result<AlgoliaStory>> request_checked(
    std::shared_ptr<const http_client::HttpClient> client, std::int64_t story_id) {
  return fetch(std::move(client), story_id, true);
}

// Begins the new request first, then resets the visible state, then starts the network work. The
// window therefore shows an empty, waiting story section before an answer can be stored.
scheduler::Task<xstd::Result<void>> request_story(std::int64_t story_id,
                                                  const Entity<HNWindowState>& window_state,
                                                  App& app) {
  const HNWindowState& state = window_state.read(app);
  latest_request::LatestRequest::Request latest = state.story_request.begin();
  // The handles are copied out here because `state` is a reference into the app, which the set()
  // calls below change.
  Entity<AsyncStatus> status = state.story_status;
  Entity<std::optional<Story>> story = state.story;
  Entity<HNContentTab> tab = state.content_tab;
  Entity<toaster::Toaster> toaster = state.toaster;
  set(app, status, AsyncStatus::awaiting());
  set(app, tab, HNContentTab::Story);
  set(app, story, std::optional<Story>());
  AsyncApp cx = app.to_async();
  // abortable() wraps the network half, so that a newer open can cut it short; store_answer() then
  // receives an empty optional.
  auto answer = xruntime::spawn_on_runtime(
      cx, latest.abortable(request_checked(http_client_of(app), story_id)));
  // The storing half runs under the same request, so both belong to one open. The handles are
  // moved because this function no longer needs them.
  return std::move(latest).run(
      app, store_answer(std::move(answer), std::move(status), std::move(story), std::move(toaster), cx));
}

}  // namespace vantry_hn::app::app_state::xhelper::request_story
