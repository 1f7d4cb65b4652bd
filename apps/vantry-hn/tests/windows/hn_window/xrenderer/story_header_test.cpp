// The story header: what it shows of the story, where its links go, and its three buttons.
#include <gtest/gtest.h>

#include <chrono>

#include "app/app_state/xhelper/summarize.h"
#include "tests/windows/hn_window/story_fixture.h"
#include "windows/hn_window/story_title.h"
#include "windows/hn_window/xrenderer/story_header.h"

namespace story_test {
namespace {

using vantry_hn::app::toaster::Toast;
using vantry_hn::app::toaster::ToastKind;

std::int64_t seconds_ago(std::int64_t s) {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() - s;
}

// An absent url or author stays unset in the story. With comments there is one comment holding one
// reply; without them the children stay empty, which is what disables expand-all and the comments
// summary.
Story story(std::optional<const char*> url, std::optional<const char*> author, bool with_comments) {
  Story s;
  s.id = 5;
  s.title = xstd::SharedString::from_static("A story title");
  s.points = 1;
  // The extra 30 seconds put the age clearly past the three-hour mark, so the header reads "3
  // hours ago" however long the window takes to open.
  s.created_at_i = seconds_ago(3 * 3600 + 30);
  if (url) s.url = xstd::SharedString::from_static(*url);
  if (author) s.author = xstd::SharedString::from_static(*author);
  if (with_comments) s.children = {comment(50, 1, "first", {comment(51, 2, "second")})};
  return s;
}

// Returns a copy taken at the time of the call, so a test has to call it again after each click.
std::vector<Toast> toasts(StoryWindow& w) {
  return w.app.update([&](App& a) { return w.window_state.read(a).toaster.read(a).toasts; });
}
bool conversation_open(StoryWindow& w) {
  return w.app.update([&](App& a) { return w.window_state.read(a).is_conversation_open; });
}

TEST(StoryHeader, SiteTextIsTheDomainOrADash) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"https://Blog.Example.com/a/b?c=d", "blog.example.com"},
      {"http://news.ycombinator.com:8080/item", "news.ycombinator.com"},
      {"http://10.0.0.1/x", "-"},
      {"http://[::1]:80/", "-"},
      {"http://0x7f.1/", "-"},
      {"not a url", "-"},
      {"mailto:someone@example.com", "-"},
      {"", "-"},
  };
  for (const auto& [url, site] : cases) {
    EXPECT_EQ(vantry_hn::windows::hn_window::story_title::site_text(url), site) << url;
  }
}

TEST(StoryHeader, ShowsTheStoryAndItsLinksOpenTheSiteAndTheAuthor) {
  StoryWindow w(story("https://Sub.Example.com/post?id=1", "alice", true));
  for (const char* text : {"A story title", "sub.example.com", "1 points", "by", "alice", "3 hours ago"}) {
    EXPECT_TRUE(w.shows(text)) << text;
  }
  w.click_text("sub.example.com");
  w.click_text("alice");
  // The link opens the url as stored, capitals included, although the text shown for it is
  // lowercased.
  EXPECT_EQ(w.opened(), (std::vector<std::string>{"https://Sub.Example.com/post?id=1",
                                                  "https://news.ycombinator.com/user?id=alice"}));
}

TEST(StoryHeader, AnIpAddressSiteShowsADashAndAMissingAuthorLinksNowhere) {
  StoryWindow w(story("http://10.0.0.1/x", std::nullopt, true));
  ASSERT_EQ(w.text_bounds("-").size(), 2u) << "site, then author";
  // The author's dash is clicked first, while the list of opened urls is still empty; after the
  // site's click an empty list could no longer be expected.
  w.click_text("-", 1);
  EXPECT_TRUE(w.opened().empty());
  w.click_text("-", 0);
  EXPECT_EQ(w.opened(), (std::vector<std::string>{"http://10.0.0.1/x"}));

  // With neither url nor author, the one dash left is the author's.
  StoryWindow plain(story(std::nullopt, std::nullopt, true));
  EXPECT_EQ(plain.text_bounds("-").size(), 1u) << "no site link without a url";
}

TEST(StoryHeader, TheStoryTextShowsItsLinks) {
  Story s = story(std::nullopt, "alice", false);
  const std::string text = "Ask HN: see https://ask.example/q first";
  s.text = xstd::SharedString::copy_of(text);
  StoryWindow w(s);
  // The text sits a body gap (space 16) under the meta row; 1 rem text, glyphs half an em wide.
  const Bounds<Pixels> meta = w.text_bounds("by").at(0);
  // Below the meta row comes the 16 px gap, and 8 px more lands inside the first line of the text.
  const float y = meta.origin.y.value + meta.size.height.value + 16 + 8;
  // "ask.example" starts at character 20, so x = 16 + 8 * 20 + 4 = 180: the left inset, 20 glyphs
  // of 8 px, and half a glyph to hit the middle of the letter.
  w.click({px(16 + 8 * static_cast<float>(text.find("ask.example")) + 4), px(y)});
  // This click lands on the first letter, outside the link, and must add nothing to the opened
  // urls.
  w.click({px(16 + 4), px(y)});
  EXPECT_EQ(w.opened(), (std::vector<std::string>{"https://ask.example/q"}));
}

TEST(StoryHeader, WithoutCommentsOnlyTheContentSummaryButtonWorks) {
  StoryWindow w(story(std::nullopt, "alice", false));
  // From left to right: expand-all, the content summary, the comments summary.
  const auto buttons = w.buttons_below(0);
  ASSERT_GE(buttons.size(), 3u);
  // Working expand-all would change its icon, so comparing the icon before and after the click
  // shows whether the click was taken.
  const auto plus = w.icon_in(buttons[0]);
  for (const auto& b : {buttons[0], buttons[2]}) w.click(b.center());
  EXPECT_EQ(w.icon_in(w.buttons_below(0).at(0)), plus) << "expand-all is disabled";
  EXPECT_TRUE(toasts(w).empty()) << "the comments summary is disabled";

  w.click(buttons[1].center());
  EXPECT_EQ(toasts(w), (std::vector<Toast>{{ToastKind::Error, xstd::SharedString::copy_of(
                                                                   vantry_hn::app::app_state::xhelper::kNoModel)}}));
  EXPECT_FALSE(conversation_open(w)) << "nothing was asked of a provider";
}

TEST(StoryHeader, TheCommentsSummaryWithoutAModelAsksForAKey) {
  StoryWindow w(story(std::nullopt, "alice", true));
  w.click(w.buttons_below(0).at(2).center());
  // Asserted rather than expected, because the next line indexes the first toast.
  ASSERT_EQ(toasts(w).size(), 1u);
  EXPECT_EQ(toasts(w)[0].text.view(), vantry_hn::app::app_state::xhelper::kNoModel);
  EXPECT_FALSE(conversation_open(w));
}

TEST(StoryHeader, SummaryButtonsNameThemselvesInTooltips) {
  StoryWindow w(story(std::nullopt, "alice", true));
  const auto buttons = w.buttons_below(0);
  const std::vector<std::pair<std::size_t, const char*>> cases = {{1, "Summarize story content"},
                                                                   {2, "Summarize story comments"}};
  for (const auto& [index, label] : cases) {
    SCOPED_TRACE(label);
    // The move is settled before the clock advances, so the button already counts as hovered when
    // the tooltip delay passes.
    w.native().simulate_mouse_move(buttons[index].center());
    w.platform->run_until_parked();
    w.platform->advance_clock(std::chrono::seconds(1));
    w.redraw();
    EXPECT_TRUE(w.shows(label));
    // Moves off the buttons and lets time pass, so the next label is looked for without the
    // previous tooltip in place.
    w.native().simulate_mouse_move({px(700), px(500)});
    w.platform->advance_clock(std::chrono::seconds(1));
    w.redraw();
  }
}

}  // namespace
}  // namespace story_test
