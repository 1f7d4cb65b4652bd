// The comment tree as the user sees it: replies hidden at first, shown and hidden per comment
// with the row's button and all at once with the header's, rows indented by level, authors
// linking to their pages.
#include <gtest/gtest.h>

#include "tests/windows/hn_window/story_fixture.h"

namespace story_test {
namespace {

// 10 ─── 11 ─── 12 ─── 13
// 20 ─── 21
// 30 (no author, no replies)
Story tree() {
  Story s;
  s.id = 1;
  s.title = xstd::SharedString::from_static("Tree");
  s.author = xstd::SharedString::from_static("op");
  s.children = {comment(10, 1, "ten", {comment(11, 2, "eleven", {comment(12, 3, "twelve", {comment(13, 4, "thirteen")})})}),
                comment(20, 1, "twenty", {comment(21, 2, "twenty-one")}), comment(30, 1, "thirty")};
  s.children[2].author.reset();
  return s;
}

std::vector<std::string> authors_shown(StoryWindow& w) {
  std::vector<std::string> shown;
  for (const char* name : {"user10", "user11", "user12", "user13", "user20", "user21", "-"})
    if (w.shows(name)) shown.emplace_back(name);
  return shown;
}

using Names = std::vector<std::string>;

// The reply button of the comment by `author`: the first square button below its meta row.
Bounds<Pixels> toggle_of(StoryWindow& w, const std::string& author) {
  const auto meta = w.text_bounds(author);
  EXPECT_FALSE(meta.empty()) << author;
  const auto buttons = w.buttons_below(meta.empty() ? 0 : meta[0].origin.y.value);
  EXPECT_FALSE(buttons.empty()) << author;
  return buttons.empty() ? Bounds<Pixels>{} : buttons[0];
}

TEST(CommentTree, RepliesStartHiddenAndEachButtonTogglesItsOwnComment) {
  StoryWindow w(tree(), 800, 2000);
  EXPECT_EQ(authors_shown(w), (Names{"user10", "user20", "-"}));

  w.click(toggle_of(w, "user10").center());
  EXPECT_EQ(authors_shown(w), (Names{"user10", "user11", "user20", "-"}));
  w.click(toggle_of(w, "user11").center());
  EXPECT_EQ(authors_shown(w), (Names{"user10", "user11", "user12", "user20", "-"}));

  // Hiding 10 hides its whole subtree; showing it again brings back 11's own choice.
  w.click(toggle_of(w, "user10").center());
  EXPECT_EQ(authors_shown(w), (Names{"user10", "user20", "-"}));
  w.click(toggle_of(w, "user10").center());
  EXPECT_EQ(authors_shown(w), (Names{"user10", "user11", "user12", "user20", "-"}));
}

TEST(CommentTree, TheRowButtonShowsPlusWhileHiddenAndMinusWhileShown) {
  StoryWindow w(tree(), 800, 2000);
  // The header's expand-all button shows the plus icon while replies are hidden by default.
  const Bounds<Pixels> expand_all = w.buttons_below(0).at(0);
  const std::optional<std::string> plus = w.icon_in(expand_all);
  ASSERT_TRUE(plus);
  EXPECT_EQ(w.icon_in(toggle_of(w, "user10")), plus);

  w.click(toggle_of(w, "user10").center());
  const std::optional<std::string> minus = w.icon_in(toggle_of(w, "user10"));
  ASSERT_TRUE(minus);
  EXPECT_NE(minus, plus);
  EXPECT_EQ(w.icon_in(toggle_of(w, "user20")), plus);

  // After expand-all the header shows the same minus.
  w.click(expand_all.center());
  EXPECT_EQ(w.icon_in(w.buttons_below(0).at(0)), minus);
}

TEST(CommentTree, ACommentWithoutRepliesHasNoButton) {
  StoryWindow w(tree(), 800, 2000);
  const float thirty = w.text_bounds("-").at(0).origin.y.value;
  EXPECT_TRUE(w.buttons_below(thirty).empty());
}

TEST(CommentTree, ExpandAllShowsEveryReplyAndASecondPressForgetsTheToggles) {
  StoryWindow w(tree(), 800, 2000);
  w.click(toggle_of(w, "user20").center());  // a per-comment choice made before
  const Bounds<Pixels> expand_all = w.buttons_below(0).at(0);
  w.click(expand_all.center());
  EXPECT_EQ(authors_shown(w), (Names{"user10", "user11", "user12", "user13", "user20", "user21", "-"}));
  w.click(toggle_of(w, "user11").center());
  EXPECT_EQ(authors_shown(w), (Names{"user10", "user11", "user20", "user21", "-"}));

  w.click(expand_all.center());
  EXPECT_EQ(authors_shown(w), (Names{"user10", "user20", "-"}));
  w.click(toggle_of(w, "user10").center());
  EXPECT_EQ(authors_shown(w), (Names{"user10", "user11", "user20", "-"})) << "11 was toggled before";
}

TEST(CommentTree, RowsAreIndentedTwoRemPerLevel) {
  StoryWindow w(tree(), 800, 2000);
  w.click(w.buttons_below(0).at(0).center());
  const float top = w.text_bounds("by").at(1).origin.x.value;  // item 0 is the header's "by"
  const std::vector<std::pair<std::string, float>> cases = {
      {"user10", 0}, {"user11", 32}, {"user12", 64}, {"user13", 96}, {"user21", 32}};
  for (const auto& [author, indent] : cases) {
    SCOPED_TRACE(author);
    const auto bounds = w.text_bounds(author);
    ASSERT_FALSE(bounds.empty());
    // "by" and a space sit before the author link.
    EXPECT_FLOAT_EQ(bounds[0].origin.x.value - w.text_bounds("user10").at(0).origin.x.value, indent);
  }
  EXPECT_FLOAT_EQ(top, 16) << "a top-level comment has no padding beyond the body's";
}

TEST(CommentTree, AuthorLinksOpenTheirUserPages) {
  StoryWindow w(tree(), 800, 2000);
  w.click_text("user20");
  w.click_text("-");
  EXPECT_EQ(w.opened(), (Names{"https://news.ycombinator.com/user?id=user20", "https://news.ycombinator.com/user?id=-"}));
}

}  // namespace
}  // namespace story_test
