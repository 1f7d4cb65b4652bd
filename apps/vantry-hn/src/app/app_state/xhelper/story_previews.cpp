/*
 * Loads the story lists into the window's state and keeps them fresh. request_story_previews()
 * marks the list as loading, runs fetch() on the network runtime and lets store() write the answer
 * on the main thread. refresh_story_previews() does this for the selected type, and auto_refresh()
 * calls it on a timer. All types share one list_request and one list_status, though each has its
 * own list entity, so asking for one type supersedes a pending request for another.
 */
#include "app/app_state/xhelper/story_previews.h"

#include <utility>

#include "app/app_globals.h"
#include "app/toaster.h"
#include "xlog/log.h"
#include "xruntime/xruntime.h"

namespace vantry_hn::app::app_state::xhelper {

namespace {
constexpr xlog::Target kScheduleLog{
    "vantry_hn::app::app_state::xhelper::schedule_request_story_previews"};

using davi::app::App;
using davi::app::AsyncApp;
using davi::app::AsyncStatus;
using davi::app::Context;
using davi::app::Entity;
using windows::hn_window::xstate::HNWindowState;
using windows::hn_window::xstate::PreviewList;
namespace preview = models::hn::story_preview;

// The runtime part of one type, as previews.
scheduler::Async<xstd::Result<Previews>> fetch(StoryType type,
                                               std::shared_ptr<const http_client::HttpClient> c) {
  // The search lists already come as Previews and are passed on with their errors; their default
  // clock is used.
  switch (type) {
    case StoryType::Top: co_return co_await request_top_story_previews::request(std::move(c));
    case StoryType::New: co_return co_await request_new_story_previews::request(std::move(c));
    case StoryType::Ask: co_return co_await request_ask_story_previews::request(std::move(c));
    case StoryType::Show: co_return co_await request_show_story_previews::request(std::move(c));
    case StoryType::Jobs: co_return co_await request_jobs_story_previews::request(std::move(c));
    // News shares its branch with default, so every path returns a value. A type without its own
    // case would load the front page.
    case StoryType::News:
    default: {
      xstd::Result<FrontPage> page = co_await request_news_story_previews::request(std::move(c));
      if (!page.is_ok()) co_return std::move(page).error();
      // Front-page stories are converted one by one, in order, so that store() can treat all types
      // alike.
      Previews previews;
      previews.reserve(page.value().size());
      for (auto& story : page.value()) {
        previews.push_back(preview::preview_from_hackerweb(std::move(story)));
      }
      co_return previews;
    }
  }
}

// Awaits the answer, then writes status and list. A superseded request must write nothing, since
// the shared status by then belongs to the newer one.
scheduler::Async<xstd::Result<void>> store(
    StoryType type, scheduler::Task<std::optional<xstd::Result<Previews>>> answer,
    Entity<AsyncStatus> status, Entity<PreviewList> list, Entity<toaster::Toaster> toaster,
    AsyncApp cx) {
  std::optional<xstd::Result<Previews>> answered = co_await std::move(answer);
  if (!answered) co_return xstd::ok();  // superseded
  xstd::Result<Previews> previews = std::move(*answered);
  if (!previews.is_ok()) {
    // The list held stays on screen (the sidebar shows it while Errored); the user learns why
    // it is not fresh, and the next refresh or a retry asks again.
    const std::string text = toaster::error_text(previews.error());
    (void)cx.update([&](App& app) {
      status.update(app, [&](AsyncStatus& s, Context<AsyncStatus>& scx) {
        s = AsyncStatus::errored(xstd::SharedString::copy_of(text));
        scx.notify();
      });
      toaster::show_toast(app, toaster, toaster::ToastKind::Error, text);
    });
    // Returned as well as shown, so whoever holds the task can log it.
    co_return std::move(previews).error();
  }
  // News is left out, so this count is logged for the search lists only.
  if (type != StoryType::News) {
    story_previews_log(type).debug("story_previews.len={}", previews.value().size());
  }
  // Status and list change within one update on the main thread. If the update fails, CO_TRY ends
  // the task with that error.
  CO_TRY(cx.update([&](App& app) {
    status.update(app, [](AsyncStatus& s, Context<AsyncStatus>& scx) {
      s = AsyncStatus::succeeded();
      scx.notify();
    });
    // The new list is built in full before it replaces the old one, so observers never see it half
    // filled. Each preview becomes a new entity on every refresh, even for a story already listed,
    // so a handle to an old row does not follow the story into the new list.
    PreviewList fresh;
    fresh.reserve(previews.value().size());
    for (auto& p : previews.value()) fresh.push_back(app.new_entity_value(std::move(p)));
    list.update(app, [&](PreviewList& l, Context<PreviewList>& lcx) {
      l = std::move(fresh);
      lcx.notify();
    });
  }));
  co_return xstd::ok();
}

// Makes its first pass at once and then waits one period after each pass. The loop has no exit of
// its own.
scheduler::Async<void> auto_refresh(WindowState state, std::chrono::milliseconds period,
                                    AsyncApp cx) {
  for (;;) {
    xstd::Result<void> pass = cx.update([&](App& app) {
      // Read again on every pass, so the setting can change while the loop runs. With a period of
      // 60000 ms, turning it on takes effect within about a minute.
      const bool enabled = state.read(app).is_auto_refresh_enabled;
      kScheduleLog.debug("is_auto_refresh_enabled={}", enabled);
      // Detached, so a slow request does not hold up the timer. If it is still running at the next
      // pass, the new request supersedes it.
      if (enabled) detach_and_log_err(app, refresh_story_previews(state, app));
    });
    // A failed pass is logged and the loop goes on to the next one.
    if (!pass.is_ok()) kScheduleLog.error("{}", pass.error().message());
    // Outside the update and reached after a failed pass too; without this wait the loop would
    // spin.
    co_await cx.background_executor().timer(period);
  }
}

}  // namespace

scheduler::Task<xstd::Result<void>> request_story_previews(StoryType type, const WindowState& state,
                                                           App& app) {
  auto client = http_client_of(app);
  const HNWindowState& s = state.read(app);
  // Begun before the status is set, so an older request is already superseded when Awaiting
  // appears. The list itself is not cleared, and its old rows remain until store() replaces them.
  latest_request::LatestRequest::Request latest = s.list_request.begin();
  Entity<AsyncStatus> status = s.list_status;
  Entity<PreviewList> list = s.previews_of(type);
  Entity<toaster::Toaster> toaster = s.toaster;
  status.update(app, [](AsyncStatus& v, Context<AsyncStatus>& cx) {
    v = AsyncStatus::awaiting();
    cx.notify();
  });
  AsyncApp cx = app.to_async();
  // The same request wraps the fetch here and the storing below, so a newer call replaces the pair
  // as a whole.
  auto answer = xruntime::spawn_on_runtime(cx, latest.abortable(fetch(type, std::move(client))));
  return std::move(latest).run(app, store(type, std::move(answer), std::move(status),
                                          std::move(list), std::move(toaster), cx));
}

scheduler::Task<xstd::Result<void>> refresh_story_previews(const WindowState& state, App& app) {
  // The selection is an entity inside the window state, hence two reads. It is taken at the time
  // of the call; a later change of selection does not redirect this request.
  const StoryType selected = state.read(app).story_type.read(app);
  return request_story_previews(selected, state, app);
}

// Runs the loop on the main-thread executor, where it may read the window state. The loop gets its
// own copy of the state handle and an async app handle, as it goes on after this call has
// returned.
scheduler::Task<void> schedule_request_story_previews(const WindowState& state,
                                                      std::chrono::milliseconds period, App& app) {
  return app.foreground_executor().spawn(auto_refresh(state, period, app.to_async()));
}

}  // namespace vantry_hn::app::app_state::xhelper
