// The story lists and opening a story, against the loopback Hacker News.

#include "app/app_state/xhelper/request_story.h"
#include "app/app_state/xhelper/story_previews.h"
#include "flows_fixture.h"

namespace flows_test {
namespace {

using davi::app::AsyncStatus;
using vantry_hn::app::app_state::xhelper::StoryType;
using vantry_hn::app::toaster::ToastKind;
using vantry_hn::windows::hn_window::xstate::HNContentTab;
using vantry_hn::windows::hn_window::xstate::PreviewList;
namespace xhelper = vantry_hn::app::app_state::xhelper;
using namespace std::chrono_literals;

// Entity ids in list order. Two loads of the same fixture hold equal stories, so the refresh test
// tells a replaced list from the old one by these ids.
std::vector<davi::app::EntityId> ids_of(App& app, const Entity<PreviewList>& list) {
  std::vector<davi::app::EntityId> out;
  for (const auto& p : list.read(app)) out.push_back(p.id());
  return out;
}

TEST_F(Flows, TheNewsListIsRequestedAtOnceAndEachOtherTypeOnDemand) {
  start();
  ASSERT_TRUE(settle([&](App& app) {
    return window(app).list_status.read(app) == AsyncStatus::succeeded();
  }));
  with_app([&](App& app) {
    const auto& news = window(app).previews_of(StoryType::News).read(app);
    ASSERT_EQ(news.size(), 30u);
    EXPECT_EQ(news[0].read(app).title.view(), "Snopes asks community for donations");
  });
  // Start-up asks for the front page alone; the other lists wait until they are requested.
  EXPECT_EQ(targets(), std::vector<std::string>{"/news"});

  // The expected targets carry no query, so Top, Ask and Show look alike here; only the path is
  // compared.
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
    const std::size_t before = server_.requests().size();
    with_app([&](App& app) {
      vantry_hn::app::detach_and_log_err(app, xhelper::request_story_previews(row.type, window_, app));
      // One status serves all the lists. It has to turn to awaiting within the call itself, or the
      // wait below could end at once on the previous list's success.
      EXPECT_EQ(window(app).list_status.read(app), AsyncStatus::awaiting());
    });
    ASSERT_TRUE(settle([&](App& app) {
      return window(app).list_status.read(app) == AsyncStatus::succeeded();
    }));
    ASSERT_EQ(server_.requests().size(), before + 1);
    EXPECT_EQ(targets().back(), row.path);
    with_app([&](App& app) {
      // The search fixture holds 5 hits. News keeps its 30 because loading one type leaves that
      // list alone.
      EXPECT_EQ(window(app).previews_of(row.type).read(app).size(), 5u);
      EXPECT_EQ(window(app).previews_of(StoryType::News).read(app).size(), 30u);
    });
  }
}

TEST_F(Flows, AFailedListIsErroredSoTheSidebarStopsLoading) {
  // The route has to be in place before start(), which sends the first request for the news list.
  route("/news", answer(dt::response(500, "<html>Internal Server Error</html>", "Content-Type: text/html\r\n")));
  start();
  ASSERT_TRUE(settle([&](App& app) { return window(app).list_status.read(app).kind() == AsyncStatus::Kind::Errored; }));
  with_app([&](App& app) { EXPECT_TRUE(window(app).previews_of(StoryType::News).read(app).empty()); });
  // Asking again loads it once the server answers.
  route("/news", answer(dt::response(200, hn_test::fixture("news.page1.json"))));
  // An errored status does not block a new request: the same call goes through awaiting to
  // succeeded and fills the list that was empty.
  with_app([&](App& app) {
    vantry_hn::app::detach_and_log_err(app, xhelper::request_story_previews(StoryType::News, window_, app));
  });
  ASSERT_TRUE(settle([&](App& app) { return window(app).list_status.read(app) == AsyncStatus::succeeded(); }));
  with_app([&](App& app) { EXPECT_EQ(window(app).previews_of(StoryType::News).read(app).size(), 30u); });
}

TEST_F(Flows, TheHourlyRefreshReplacesTheSelectedListAndKeepsTheSelection) {
  start();
  ASSERT_TRUE(settle([&](App& app) {
    return window(app).list_status.read(app) == AsyncStatus::succeeded();
  }));
  // Only the selected type changes here, with no request for the Ask list, so that the hourly
  // refresh is what loads it. The open story is there to show that a refresh leaves it alone.
  with_app([&](App& app) {
    window(app).story_type.update(app, [](StoryType& t, auto& cx) {
      t = StoryType::Ask;
      cx.notify();
    });
    vantry_hn::app::detach_and_log_err(app, xhelper::request_story::request_story(8863, window_, app));
  });
  ASSERT_TRUE(settle([&](App& app) { return window(app).story.read(app).has_value(); }));
  // Counted once the story has arrived, so its own request is already included.
  const std::size_t before = server_.requests().size();

  // Auto-refresh is off: an hour passes without a request.
  platform_->advance_clock(3600s);
  platform_->run_until_parked();
  EXPECT_EQ(server_.requests().size(), before);

  with_app([&](App& app) {
    window_.update(app, [](HNWindowState& s, auto&) { s.is_auto_refresh_enabled = true; });
  });
  std::vector<davi::app::EntityId> previous;
  // Two rounds show that the timer repeats. In round 0 the count stays at before until the last
  // second and then becomes before + 1; in round 1 it goes from before + 1 to before + 2.
  for (int hour = 0; hour < 2; ++hour) {
    SCOPED_TRACE(hour);
    // One second short of the hour nothing may be sent yet.
    platform_->advance_clock(3599s);
    platform_->run_until_parked();
    EXPECT_EQ(server_.requests().size(), before + hour);
    platform_->advance_clock(1s);
    ASSERT_TRUE(settle([&](App& app) {
      // Size alone would not do in the second round, since the old list also has 5 entries and the
      // wait would end at once. In the first round previous is empty, so 5 entries are enough.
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

TEST_F(Flows, OpeningAStoryShowsItOrTheErrorWithAToast) {
  // Holds the handler for story 60 so that no answer comes back while the test waits. That request
  // can then end only through the client's own timeout.
  dt::Gate release;
  route("/api/v1/items/404", answer(dt::response(404, R"({"status":404,"error":"Not Found"})")));
  route("/api/v1/items/7", answer(dt::response(200, R"({"id":7,"title":)")));
  route("/api/v1/items/60", [&](dt::Connection& c, const dt::ReceivedRequest&) {
    release.wait();
    c.reset();
  });
  start();
  ASSERT_TRUE(settle([&](App& app) {
    return window(app).list_status.read(app) == AsyncStatus::succeeded();
  }));

  // The rows share one window and run in order: the story opened by the first row is what the
  // second has to clear. The failures are an HTTP error status, a body cut off in the middle of
  // its JSON, and a request that times out.
  const struct {
    std::int64_t id;
    bool times_out;
    const char* error;  // none: opens
  } rows[] = {
      {8863, false, nullptr},
      {404, false, "story request failed with HTTP status 404"},
      {7, false, "response body should be in JSON format"},
      {60, true, "Request error"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    // Toasts stay from row to row, so each row compares with the number it started from.
    std::size_t toasts = 0;
    with_app([&](App& app) {
      toasts = window(app).toaster.read(app).toasts.size();
      vantry_hn::app::detach_and_log_err(app, xhelper::request_story::request_story(row.id, window_, app));
      EXPECT_EQ(window(app).story_status.read(app), AsyncStatus::awaiting());
      EXPECT_EQ(window(app).content_tab.read(app), HNContentTab::Story);
      // The earlier story goes away as soon as the request starts, not when the answer arrives.
      EXPECT_FALSE(window(app).story.read(app).has_value());
    });
    if (row.times_out) {
      // The request must have reached the server before the clock moves, so that the advance falls
      // while it is waiting for its answer.
      ASSERT_TRUE(dt::eventually([&] {
        const auto t = targets();
        return !t.empty() && t.back() == "/api/v1/items/60";
      }));
      platform_->run_until_parked();
      // This clock is separate from the platform clock that drives the hourly refresh; moving it
      // by 61 seconds takes the request past its time limit.
      clock_->advance(61s);
    }
    ASSERT_TRUE(settle([&](App& app) {
      // Compares the kind, because an errored status also carries its message.
      return window(app).story_status.read(app).kind() != AsyncStatus::Kind::Awaiting;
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
        EXPECT_FALSE(window(app).story.read(app).has_value());
        ASSERT_EQ(shown.size(), toasts + 1);
        EXPECT_EQ(shown.back().kind, ToastKind::Error);
        // The toast repeats the status message in full, so the pane and the toast tell the user
        // the same thing.
        EXPECT_EQ(shown.back().text, status.error());
      }
    });
  }
  // Lets the waiting handler finish, so that the server is not left with a blocked connection.
  release.open();
}

}  // namespace
}  // namespace flows_test
