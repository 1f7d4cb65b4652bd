// The story sidebar: the loader, the rows of a recorded front page, opening a story from a row
// or its comment count, the author's page, previews without author or points, and a list that
// failed (with a retry, or the list held).

#include <cstdio>

#include "app/app_state/xhelper/story_previews.h"
#include "models/hn/story_preview.h"
#include "tests/views/sidebar/sidebar_fixture.h"

namespace sidebar_test {
namespace {

namespace preview = vantry_hn::models::hn::story_preview;
using flows_test::dt::eventually;

constexpr const char* kFirstTitle = "Snopes asks community for donations";

// The loader: the 2 rem icon in the middle of the sidebar (below the 48 px title bar).
bool shows_loader(const std::string& dump) {
  return dump.find("bounds=(144, 308, 32, 32)") != std::string::npos;
}

TEST_F(Views, TheLoaderShowsUntilTheFrontPageArrivesThenOnlyTheVisibleRowsAreBuilt) {
  const std::string body = hn_test::fixture("news.page1.json");
  auto gate = hold("/news", body);
  open();
  ASSERT_TRUE(requested("/news"));
  redraw();
  EXPECT_EQ(list_status(), AsyncStatus::awaiting());
  EXPECT_TRUE(shows_loader(dump()));
  EXPECT_FALSE(shows("by"));
  EXPECT_TRUE(row_quads().empty());

  gate->open();
  ASSERT_TRUE(list_loaded());
  EXPECT_FALSE(shows_loader(dump()));
  const auto stories = preview::parse_hackerweb_stories(body).value();
  ASSERT_EQ(stories.size(), 30u);
  // 552 px of sidebar hold six 96 px rows (the sixth cut); later ones are not built.
  for (std::size_t i = 0; i < stories.size(); ++i) {
    SCOPED_TRACE(i);
    const auto at = drawn(std::string(stories[i].title.view()));
    if (i >= 6) {
      EXPECT_TRUE(at.empty());
      continue;
    }
    ASSERT_EQ(at.size(), 1u);
    EXPECT_FLOAT_EQ(at[0].origin.x.value, 96);  // after the 6 rem points box
    EXPECT_GT(at[0].origin.y.value, 48 + 96.0f * static_cast<float>(i));
    EXPECT_LT(at[0].origin.y.value, 48 + 96.0f * static_cast<float>(i + 1));
  }
  // The first row in full: points, title, "by", author, age and comment count.
  for (const char* text : {"46", kFirstTitle, "danso", "13 comments"}) EXPECT_TRUE(shows(text)) << text;
  EXPECT_EQ(drawn("by").size(), 6u);
  bool aged = false;
  const auto author_y = drawn("danso").front().origin.y;
  with_frame([&](const davi::window::FrameRecord& f) {
    for (const auto& [text, at] : f.rendered_texts) {
      if (text.ends_with(" days ago") && at.front().origin.y == author_y) aged = true;
    }
    return 0;
  });
  EXPECT_TRUE(aged);
  // Every row but the last ends with a 1 px separator; scrolled to the end, the last has none.
  const auto rows = row_quads();
  ASSERT_EQ(rows.size(), 6u);
  for (const auto& row : rows) EXPECT_NE(row.find("border="), std::string::npos) << row;
  native().simulate_scroll_wheel({px(150), px(300)}, davi::platform::ScrollDelta::pixels(0, -5000));
  redraw();
  const auto last_title = drawn(std::string(stories.back().title.view()));
  ASSERT_EQ(last_title.size(), 1u);
  EXPECT_FALSE(shows(kFirstTitle));
  std::size_t visible = 0;
  for (const auto& story : stories) visible += shows(std::string(story.title.view())) ? 1 : 0;
  const auto end_rows = row_quads();
  ASSERT_EQ(end_rows.size() + 1, visible);
  for (const auto& row : end_rows) EXPECT_NE(row.find("border="), std::string::npos) << row;
  float last_quad_top = 0;
  std::sscanf(end_rows.back().c_str() + end_rows.back().find("bounds=(0, ") + 11, "%f", &last_quad_top);
  EXPECT_LE(last_quad_top + 96, last_title[0].origin.y.value);
}

TEST_F(Views, ARowOrItsCommentCountOpensTheStoryOnceAndTheAuthorOnlyOpensTheUserPage) {
  for (const char* id : {"14839972", "14839745"}) {
    route(std::string("/api/v1/items/") + id,
          flows_test::answer(flows_test::dt::response(200, hn_test::fixture("item.story-tree.json"))));
  }
  open();
  ASSERT_TRUE(list_loaded());

  click_text(kFirstTitle);
  with_app([&](App& app) {
    EXPECT_EQ(window(app).content_tab.read(app), vantry_hn::windows::hn_window::xstate::HNContentTab::Story);
  });
  ASSERT_TRUE(settle_and_draw([&](App& app) { return window(app).story.read(app).has_value(); }));
  EXPECT_EQ(story_requests(), std::vector<std::string>{"/api/v1/items/14839972"});

  // The count lies on the row: one open, not two.
  click_text("30 comments");
  ASSERT_TRUE(eventually([&] { return story_requests().size() >= 2; }));
  ASSERT_TRUE(settle_and_draw([&](App& app) {
    return window(app).story_status.read(app) == AsyncStatus::succeeded();
  }));
  EXPECT_EQ(story_requests(), (std::vector<std::string>{"/api/v1/items/14839972", "/api/v1/items/14839745"}));

  click_text("danso");
  redraw();
  EXPECT_EQ(platform_->opened_urls(), std::vector<std::string>{"https://news.ycombinator.com/user?id=danso"});
  EXPECT_EQ(story_requests().size(), 2u);
  with_app([&](App& app) { EXPECT_EQ(window(app).story_status.read(app), AsyncStatus::succeeded()); });
}

TEST_F(Views, APreviewWithoutAuthorOrPointsShowsADashAndZeroAndAListOfOneHasNoSeparator) {
  route("/api/v1/search",
        flows_test::answer(flows_test::dt::response(
            200, R"({"hits":[{"objectID":"77","title":"A lone story","created_at_i":1500000000,"num_comments":2}],)"
                 R"("page":0,"nbPages":1,"hitsPerPage":1,"nbHits":1})")));
  open();
  ASSERT_TRUE(list_loaded());
  with_app([&](App& app) {
    vantry_hn::app::detach_and_log_err(app, vantry_hn::app::app_state::xhelper::request_story_previews(
                                                StoryType::Top, window_, app));
    window(app).story_type.update(app, [](StoryType& t, auto& cx) {
      t = StoryType::Top;
      cx.notify();
    });
  });
  ASSERT_TRUE(list_loaded());
  for (const char* text : {"A lone story", "0", "-", "2 comments", "by"}) EXPECT_TRUE(shows(text)) << text;
  const auto rows = row_quads();
  ASSERT_EQ(rows.size(), 0u) << "a lone row draws no separator quad";

  click_text("-");
  redraw();
  EXPECT_TRUE(platform_->opened_urls().empty());
  EXPECT_TRUE(story_requests().empty());
}

TEST_F(Views, AFailedListOffersARetryUntilOneIsHeldWhichAFailedRefreshKeepsOnShow) {
  namespace dt = flows_test::dt;
  const std::string error_page = dt::response(500, "<html>Internal Server Error</html>", "Content-Type: text/html\r\n");
  const auto errored = [&](App& app) { return window(app).list_status.read(app).kind() == AsyncStatus::Kind::Errored; };
  route("/news", flows_test::answer(error_page));
  open();
  ASSERT_TRUE(settle_and_draw(errored));
  EXPECT_TRUE(shows("The stories could not be loaded."));
  EXPECT_FALSE(shows_loader(dump()));
  EXPECT_TRUE(row_quads().empty());

  // Retry asks again.
  route("/news", flows_test::answer(dt::response(200, hn_test::fixture("news.page1.json"))));
  const std::size_t before = targets().size();
  click_text("Retry");
  ASSERT_TRUE(list_loaded());
  EXPECT_EQ(targets().size(), before + 1);
  EXPECT_TRUE(shows(kFirstTitle));
  EXPECT_FALSE(shows("The stories could not be loaded."));

  // A refresh that fails leaves the list on show.
  route("/news", flows_test::answer(error_page));
  click_tool(1);
  ASSERT_TRUE(settle_and_draw(errored));
  EXPECT_TRUE(shows(kFirstTitle));
  EXPECT_EQ(row_quads().size(), 6u);
  EXPECT_FALSE(shows("Retry"));

  // Before any request the sidebar is empty.
  with_app([&](App& app) {
    window(app).list_status.update(app, [&](AsyncStatus& s, auto& cx) {
      s = AsyncStatus::initial();
      cx.notify();
    });
  });
  redraw();
  EXPECT_FALSE(shows(kFirstTitle));
  EXPECT_FALSE(shows_loader(dump()));
  EXPECT_TRUE(row_quads().empty());
  EXPECT_TRUE(shows("Vantry HN - News"));
}

}  // namespace
}  // namespace sidebar_test
