// The story lists and opening a story, against the loopback Hacker News.

#include <atomic>

#include "app/app_state/xhelper/request_story.h"
#include "app/app_state/xhelper/story_previews.h"
#include "tests/app/flows_fixture.h"

namespace flows_test {
namespace {

using davi::app::AsyncStatus;
using vantry_hn::models::hn::story_preview::StoryType;
using vantry_hn::app::toaster::ToastKind;
using vantry_hn::windows::hn_window::xstate::HNContentTab;
using vantry_hn::windows::hn_window::xstate::PreviewList;
namespace xhelper = vantry_hn::app::app_state::xhelper;
using namespace std::chrono_literals;

// Entity ids show whether a list was replaced. A reload that brings the same stories still makes
// new entities, so equal ids mean that the very same list was kept.
std::vector<davi::app::EntityId> ids_of(App& app, const Entity<PreviewList>& list) {
  std::vector<davi::app::EntityId> out;
  for (const auto& p : list.read(app)) out.push_back(p.id());
  return out;
}

// The lengths a request logged under its operation's own target.
std::vector<std::string> logged_lengths(xlog::CaptureLogger* logger, StoryType type) {
  // Taking the records empties the logger, including records of other targets, so each call
  // reports only what was logged since the last one. Without a logger the result is empty, and
  // callers that expect a record must check for null first.
  std::vector<std::string> out;
  if (logger == nullptr) return out;
  const std::string target(xhelper::story_previews_log(type).name());
  for (const auto& r : logger->take()) {
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (r.target == target && r.message.rfind("story_previews.len=", 0) == 0)
      out.push_back(r.message);
  }
  return out;
}

TEST_F(Flows, TheNewsListIsRequestedAtOnceAndEachOtherTypeOnDemand) {
  // Set before start() so that a length record of the first News request would be captured too, if
  // there were one.
  xlog::set_max_level(xlog::LevelFilter::debug);
  start();
  ASSERT_TRUE(settle([&](App& app) {
    return window(app).list_status.read(app) == AsyncStatus::succeeded();
  }));
  with_app([&](App& app) {
    const auto& news = window(app).previews_of(StoryType::News).read(app);
    ASSERT_EQ(news.size(), 30u);
    EXPECT_EQ(news[0].read(app).title.view(), "Snopes asks community for donations");
  });
  // Start-up asks for News alone. The other lists have sent nothing yet, which the loop below
  // relies on when it counts one request for each type.
  EXPECT_EQ(targets(), std::vector<std::string>{"/news"});
  EXPECT_TRUE(logged_lengths(logger_, StoryType::News).empty());

  const struct {
    StoryType type;
    const char* path;
  } rows[] = {{StoryType::Top, "/api/v1/search"},
              {StoryType::New, "/api/v1/search_by_date"},
              {StoryType::Ask, "/api/v1/search"},
              {StoryType::Show, "/api/v1/search"},
              {StoryType::Jobs, "/api/v1/search_by_date"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.type));
    // Taken before the call, so that the check after it proves exactly one new request for this
    // type.
    const std::size_t before = server_.requests().size();
    with_app([&](App& app) {
      vantry_hn::app::detach_and_log_err(app, xhelper::request_story_previews(row.type, window_, app));
      // The status changes within the call itself, before any answer can arrive. That is what
      // makes the wait below meaningful, since the status left by the previous row was already
      // succeeded.
      EXPECT_EQ(window(app).list_status.read(app), AsyncStatus::awaiting());
    });
    ASSERT_TRUE(settle([&](App& app) {
      return window(app).list_status.read(app) == AsyncStatus::succeeded();
    }));
    ASSERT_EQ(server_.requests().size(), before + 1);
    // Top, Ask and Show share a path, and so do New and Jobs, so this tells the two endpoints
    // apart but not the types. The list sizes below show which type was filled.
    EXPECT_EQ(targets().back(), row.path);
    with_app([&](App& app) {
      // Each type has a list of its own: loading this one leaves the 30 News previews in place.
      EXPECT_EQ(window(app).previews_of(row.type).read(app).size(), 5u);
      EXPECT_EQ(window(app).previews_of(StoryType::News).read(app).size(), 30u);
    });
    if (logger_ != nullptr) {
      EXPECT_EQ(logged_lengths(logger_, row.type),
                std::vector<std::string>{"story_previews.len=5"});
    }
  }
}

TEST_F(Flows, AFailedListIsErroredAndToastedAndAFailedRefreshKeepsTheListItHeld) {
  // The page has status 500 and an HTML body. The error expected for it is the one about JSON, not
  // one about the status.
  const std::string error_page = dt::response(500, "<html>Internal Server Error</html>", "Content-Type: text/html\r\n");
  // The argument is the total number of toasts expected so far, not the number of new ones: 1
  // after the first failure and 2 after the second, because the successful load between them adds
  // none.
  const auto failed_with_a_toast = [&](std::size_t toasts) {
    with_app([&](App& app) {
      const AsyncStatus& status = window(app).list_status.read(app);
      ASSERT_EQ(status.kind(), AsyncStatus::Kind::Errored);
      EXPECT_NE(status.error().view().find("response body should be in JSON format"), std::string_view::npos);
      const auto& shown = window(app).toaster.read(app).toasts;
      ASSERT_EQ(shown.size(), toasts);
      EXPECT_EQ(shown.back().kind, ToastKind::Error);
      EXPECT_EQ(shown.back().text, status.error());
    });
  };
  const auto ask_again = [&] {
    with_app([&](App& app) {
      vantry_hn::app::detach_and_log_err(app, xhelper::request_story_previews(StoryType::News, window_, app));
    });
  };
  // Routed before start(), because start-up requests the News list by itself.
  route("/news", answer(error_page));
  start();
  ASSERT_TRUE(settle([&](App& app) { return window(app).list_status.read(app).kind() == AsyncStatus::Kind::Errored; }));
  failed_with_a_toast(1);
  with_app([&](App& app) { EXPECT_TRUE(window(app).previews_of(StoryType::News).read(app).empty()); });
  // Asking again loads it once the server answers.
  route("/news", answer(dt::response(200, hn_test::fixture("news.page1.json"))));
  // The status is Errored at this point and the wait is for succeeded; after the next change of
  // route it is the other way round. Neither wait can be satisfied by the state left from the step
  // before.
  ask_again();
  ASSERT_TRUE(settle([&](App& app) { return window(app).list_status.read(app) == AsyncStatus::succeeded(); }));
  std::vector<davi::app::EntityId> held;
  with_app([&](App& app) { held = ids_of(app, window(app).previews_of(StoryType::News)); });
  EXPECT_EQ(held.size(), 30u);
  // A refresh that fails keeps the list held, and says why.
  route("/news", answer(error_page));
  ask_again();
  ASSERT_TRUE(settle([&](App& app) { return window(app).list_status.read(app).kind() == AsyncStatus::Kind::Errored; }));
  failed_with_a_toast(2);
  // Comparing ids rather than sizes proves that the previews are the same entities, not a reloaded
  // list of equal length.
  with_app([&](App& app) { EXPECT_EQ(ids_of(app, window(app).previews_of(StoryType::News)), held); });
}

TEST_F(Flows, TheHourlyRefreshReplacesTheSelectedListAndKeepsTheSelection) {
  start();
  ASSERT_TRUE(settle([&](App& app) {
    return window(app).list_status.read(app) == AsyncStatus::succeeded();
  }));
  // Sets up the two things a refresh must leave alone: Ask as the selected type and an open story.
  // The request count is taken only once the story has loaded, so its request does not disturb the
  // hourly counts.
  with_app([&](App& app) {
    window(app).story_type.update(app, [](StoryType& t, auto& cx) {
      t = StoryType::Ask;
      cx.notify();
    });
    vantry_hn::app::detach_and_log_err(app, xhelper::request_story::request_story(8863, window_, app));
  });
  ASSERT_TRUE(settle([&](App& app) { return window(app).story.read(app).has_value(); }));
  const std::size_t before = server_.requests().size();

  // Auto-refresh is off: an hour passes without a request.
  platform_->advance_clock(3600s);
  platform_->run_until_parked();
  EXPECT_EQ(server_.requests().size(), before);

  with_app([&](App& app) {
    // The clock has moved exactly one hour by now, so each round of the loop below starts on a
    // whole hour.
    window_.update(app, [](HNWindowState& s, auto&) { s.is_auto_refresh_enabled = true; });
  });
  std::vector<davi::app::EntityId> previous;
  for (int hour = 0; hour < 2; ++hour) {
    SCOPED_TRACE(hour);
    // Stops one second short of the hour to show that nothing is sent early, then adds the last
    // second. In round 0 the count goes from before to before + 1, in round 1 from before + 1 to
    // before + 2.
    platform_->advance_clock(3599s);
    platform_->run_until_parked();
    EXPECT_EQ(server_.requests().size(), before + hour);
    platform_->advance_clock(1s);
    // Waits on the list, not on its status, which still reads succeeded from the first load. On
    // the first round previous is empty, so five previews are enough; on the second the ids must
    // differ as well.
    ASSERT_TRUE(settle([&](App& app) {
      return ids_of(app, window(app).previews_of(StoryType::Ask)).size() == 5 &&
             ids_of(app, window(app).previews_of(StoryType::Ask)) != previous;
    }));
    EXPECT_EQ(server_.requests().size(), before + hour + 1);
    EXPECT_EQ(targets().back(), "/api/v1/search");
    with_app([&](App& app) {
      previous = ids_of(app, window(app).previews_of(StoryType::Ask));
      EXPECT_EQ(window(app).story_type.read(app), StoryType::Ask);
      ASSERT_TRUE(window(app).story.read(app).has_value());
      EXPECT_EQ(window(app).story.read(app)->id, 8863);
      EXPECT_EQ(window(app).previews_of(StoryType::News).read(app).size(), 30u);
    });
  }
}

// Story A is asked for, then story B (or list Top, then list Jobs): B shows, and whatever A's
// server does afterwards (answers late, or stalls until the client's time-out) changes nothing.
// A's request is cancelled: its connection is closed by the client.
TEST_F(Flows, TheNewestRequestWinsAndTheOneItSupersededIsCancelled) {
  enum class Late : std::uint8_t { Answers, TimesOut };
  const struct {
    bool story;  // else a list
    Late late;
  } rows[] = {{true, Late::Answers}, {true, Late::TimesOut}, {false, Late::Answers}, {false, Late::TimesOut}};
  // The app is started once for all four rows, so the state carries over: Jobs is already filled
  // when the last row begins, and toasts are compared with a count taken in the same row.
  start();
  ASSERT_TRUE(settle([&](App& app) { return window(app).list_status.read(app) == AsyncStatus::succeeded(); }));
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.story ? "story" : "list") + (row.late == Late::Answers ? ", answers" : ", times out"));
    // Held back by the gate. The newer request goes to another path, /api/v1/items/8863 or
    // /api/v1/search_by_date, so it can finish while this one waits.
    const std::string slow_path = row.story ? "/api/v1/items/1" : "/api/v1/search";
    const std::string late_body =
        row.story ? R"({"id":1,"title":"Story A","children":[]})" : hn_test::fixture("search.query-javascript.title-only.hits5.json");
    // The handler runs on the server's side and may still be running when this round ends, so it
    // shares ownership of the flag and the gate. Each row gets a fresh pair.
    auto closed = std::make_shared<std::atomic<bool>>(false);
    auto late = std::make_shared<dt::Gate>();
    route(slow_path, [=, kind = row.late](dt::Connection& c, const dt::ReceivedRequest&) {
      late->wait();
      if (kind == Late::Answers) c.send(dt::response(200, late_body));
      *closed = c.wait_closed();
    });
    with_app([&](App& app) {
      if (row.story) {
        vantry_hn::app::detach_and_log_err(app, xhelper::request_story::request_story(1, window_, app));
      } else {
        vantry_hn::app::detach_and_log_err(app, xhelper::request_story_previews(StoryType::Top, window_, app));
      }
    });
    // The first request must have reached the server before the second is made; otherwise there
    // might be no connection whose closing could be observed.
    ASSERT_TRUE(dt::eventually([&] { return targets().back() == slow_path; }));
    with_app([&](App& app) {
      if (row.story) {
        vantry_hn::app::detach_and_log_err(app, xhelper::request_story::request_story(8863, window_, app));
      } else {
        vantry_hn::app::detach_and_log_err(app, xhelper::request_story_previews(StoryType::Jobs, window_, app));
      }
    });
    const auto& status_of = [&](App& app) -> const AsyncStatus& {
      return (row.story ? window(app).story_status : window(app).list_status).read(app);
    };
    ASSERT_TRUE(settle([&](App& app) { return status_of(app) == AsyncStatus::succeeded(); }));
    std::size_t toasts = 0;
    // Counted after the newer request has succeeded and before the older one is let go, so any
    // later difference comes from the older one.
    with_app([&](App& app) { toasts = window(app).toaster.read(app).toasts.size(); });

    // A's server has its turn: it answers, or it stalls past the client's time-out.
    late->open();
    // Goes one second past a minute. This clock governs the client's time-outs, while the hourly
    // refresh follows the platform's own clock.
    if (row.late == Late::TimesOut) clock_->advance(61s);
    EXPECT_TRUE(dt::eventually([&] { return closed->load(); })) << "A's request was not cancelled";
    // Gives a late result the chance to reach the app. Without this step the checks below could
    // pass merely because nothing had been processed yet.
    platform_->run_until_parked();
    with_app([&](App& app) {
      EXPECT_EQ(status_of(app), AsyncStatus::succeeded());
      EXPECT_EQ(window(app).toaster.read(app).toasts.size(), toasts);
      if (row.story) {
        ASSERT_TRUE(window(app).story.read(app).has_value());
        EXPECT_EQ(window(app).story.read(app)->id, 8863);
      } else {
        // Top stays empty even in the row where its server sent a complete page.
        EXPECT_TRUE(window(app).previews_of(StoryType::Top).read(app).empty());
        EXPECT_EQ(window(app).previews_of(StoryType::Jobs).read(app).size(), 5u);
      }
    });
  }
}

TEST_F(Flows, OpeningAStoryShowsItOrTheErrorWithAToast) {
  // Handlers that stall count themselves first: the test waits for each to stall, so that none
  // is still starting on the server's thread when the test's locals are gone.
  std::atomic<int> stalled{0};
  dt::Gate release;
  route("/api/v1/items/404", answer(dt::response(404, R"({"status":404,"error":"Not Found"})")));
  // The response arrives whole but its JSON breaks off, so the failure is in parsing and not in
  // the connection.
  route("/api/v1/items/7", answer(dt::response(200, R"({"id":7,"title":)")));
  route("/api/v1/items/60", [&](dt::Connection& c, const dt::ReceivedRequest&) {
    ++stalled;
    release.wait();
    c.reset();
  });
  // A body cut short by a reset, and one that stops coming.
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"id\":8863,";
  route("/api/v1/items/61", [&](dt::Connection& c, const dt::ReceivedRequest&) {
    // The header promises 500 bytes and only the 11 bytes of {"id":8863, follow, so the client is
    // still waiting for the rest when the connection is reset.
    c.send(head);
    c.reset();
  });
  route("/api/v1/items/62", [&](dt::Connection& c, const dt::ReceivedRequest&) {
    // Sent before the stall is counted, so that once the test sees the count this handler has
    // already passed its partial body on.
    c.send(head);
    ++stalled;
    release.wait();
  });
  start();
  ASSERT_TRUE(settle([&](App& app) {
    return window(app).list_status.read(app) == AsyncStatus::succeeded();
  }));

  const struct {
    std::int64_t id;
    bool times_out;
    const char* error;  // none: opens
  } rows[] = {
      {8863, false, nullptr},
      {404, false, "story request failed with HTTP status 404"},
      {7, false, "response body should be in JSON format"},
      {60, true, "Request error"},
      {61, false, "response body: "},
      {62, true, "operation timed out"},
  };
  int stalls = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    std::size_t toasts = 0;
    with_app([&](App& app) {
      toasts = window(app).toaster.read(app).toasts.size();
      vantry_hn::app::detach_and_log_err(app, xhelper::request_story::request_story(row.id, window_, app));
      // These three changes happen within the call, ahead of any answer. The 404 row follows the
      // one that opened a story, so it also shows that the old story is cleared at once.
      EXPECT_EQ(window(app).story_status.read(app), AsyncStatus::awaiting());
      EXPECT_EQ(window(app).content_tab.read(app), HNContentTab::Story);
      EXPECT_FALSE(window(app).story.read(app).has_value());
    });
    if (row.times_out) {
      ++stalls;
      // Both stalling handlers share the counter and stay blocked until the end of the test, so
      // the counts add up: item 60 waits for 1 and item 62 for 2.
      ASSERT_TRUE(dt::eventually([&] { return stalled.load() == stalls; }));
    }
    // The clock moves on until the client has seen the stall: a body that stalls after its first
    // bytes times out only a minute after those bytes arrived.
    ASSERT_TRUE(settle([&](App& app) {
      const bool awaiting = window(app).story_status.read(app).kind() == AsyncStatus::Kind::Awaiting;
      // The condition moves the clock itself: each poll that still finds the request awaiting adds
      // another 61 seconds, and the moves stop as soon as the status changes.
      if (awaiting && row.times_out) clock_->advance(61s);
      return !awaiting;
    }));
    with_app([&](App& app) {
      const auto& status = window(app).story_status.read(app);
      const auto& shown = window(app).toaster.read(app).toasts;
      if (row.error == nullptr) {
        EXPECT_EQ(status, AsyncStatus::succeeded());
        ASSERT_TRUE(window(app).story.read(app).has_value());
        const auto& story = *window(app).story.read(app);
        EXPECT_EQ(story.title.view(), "My YC app: Dropbox - Throw away your USB drive");
        ASSERT_FALSE(story.children.empty());
        EXPECT_EQ(story.children[0].level, 1);
        EXPECT_EQ(shown.size(), toasts);
      } else {
        ASSERT_EQ(status.kind(), AsyncStatus::Kind::Errored);
        EXPECT_NE(status.error().view().find(row.error), std::string_view::npos) << status.error().view();
        // The whole cause chain on one line: a toast shows three lines at most.
        EXPECT_EQ(status.error().view().find('\n'), std::string_view::npos) << status.error().view();
        if (row.id != 404) {  // the one error with no cause
          // A message longer than the expected fragment means that more than that fragment was
          // reported, which is where the cause appears.
          EXPECT_GT(status.error().view().size(), std::string_view(row.error).size()) << status.error().view();
        }
        EXPECT_FALSE(window(app).story.read(app).has_value());
        ASSERT_EQ(shown.size(), toasts + 1);
        EXPECT_EQ(shown.back().kind, ToastKind::Error);
        EXPECT_EQ(shown.back().text, status.error());
      }
    });
  }
  // The handlers for items 60 and 62 are still waiting on this gate, which they hold by reference,
  // and they can only finish once it opens.
  release.open();
}

}  // namespace
}  // namespace flows_test
