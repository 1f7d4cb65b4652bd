// The story section: the list of the header and the visible comments, its state across stories
// and renders, and how the list follows a changed number of rows.
#include <gtest/gtest.h>

#include "tests/story/story_fixture.h"
#include "views/story/story_list.h"

namespace story_test {
namespace {

using davi::components::list::ListOffset;
using vantry_hn::windows::hn_window::xrenderer::StorySectionRenderer;
using vantry_hn::windows::hn_window::xrenderer::sync_list_state;

// Comment ids count up from 1000 and reply ids from 100000, so the two ranges stay apart for the
// counts used here. The tests recognise rows by texts made from these ids, such as user1000 and
// user100000.
Story with_comments(std::int64_t id, int count, bool replies = false) {
  Story s;
  s.id = id;
  s.title = xstd::SharedString::from_static("Many");
  s.author = xstd::SharedString::from_static("op");
  for (int i = 0; i < count; ++i) {
    std::vector<Comment> children;
    if (replies) children.push_back(comment(100000 + i, 2, "a reply"));
    s.children.push_back(comment(1000 + i, 1, "comment number " + std::to_string(i), std::move(children)));
  }
  return s;
}

// Stores the story, or clears it with nullopt, and notifies before redrawing, so that whatever
// observes the entity learns of the change.
void show(StoryWindow& w, std::optional<Story> story) {
  w.app.update([&](App& a) {
    w.story_entity.update(a, [&](std::optional<Story>& s, davi::app::Context<std::optional<Story>>& cx) {
      s = std::move(story);
      cx.notify();
    });
  });
  w.redraw();
}

TEST(StorySection, WithoutAStoryShowsTheInboxPlaceholder) {
  StoryWindow w(std::nullopt);
  const std::string dump = w.dump();
  EXPECT_NE(dump.find("quad order=1 bounds=(0, 0, 800, 600) fill=slash"), std::string::npos) << dump;
  // A 48 px icon centred in 800 x 600 starts at (800 - 48) / 2 = 376 and (600 - 48) / 2 = 276.
  EXPECT_NE(dump.find("bounds=(376, 276, 48, 48)"), std::string::npos) << "the 3 rem icon in the middle";
  EXPECT_TRUE(w.with_window([](Window& win, App&) { return win.rendered_frame().rendered_texts.empty(); }));
}

TEST(StorySection, ANewStoryStartsOverAndTheSameStoryKeepsItsToggles) {
  StoryWindow w(with_comments(1, 3, true), 800, 1200);
  EXPECT_FALSE(w.shows("user100000"));
  // The first button below the top of the first comment's author line is the one that unfolds its
  // reply.
  w.click(w.buttons_below(w.text_bounds("user1000").at(0).origin.y.value).at(0).center());
  ASSERT_TRUE(w.shows("user100000"));

  show(w, with_comments(1, 3, true));  // the same story loaded again
  EXPECT_TRUE(w.shows("user100000"));

  // This story differs from the one before in its id alone, so the id decides whether the toggles
  // survive.
  show(w, with_comments(2, 3, true));
  EXPECT_FALSE(w.shows("user100000"));
  show(w, with_comments(1, 3, true));
  EXPECT_FALSE(w.shows("user100000")) << "the toggles belonged to the story shown last";
}

TEST(StorySection, AStoryWithoutCommentsIsTheHeaderAlone) {
  StoryWindow w(with_comments(1, 0));
  EXPECT_TRUE(w.shows("Many"));
  EXPECT_EQ(w.text_bounds("by").size(), 1u);
}

TEST(StorySection, ThousandsOfCommentsBuildOnlyTheRowsInView) {
  StoryWindow w(with_comments(1, 3000));
  const auto built = [&] {
    return w.with_window([](Window& win, App&) {
      int n = 0;
      // rfind with position 0 is a prefix test: it counts the texts that begin with "user", a
      // measure of how many comment rows were built.
      for (const auto& [text, bounds] : win.rendered_frame().rendered_texts) n += text.rfind("user", 0) == 0 ? 1 : 0;
      return n;
    });
  };
  EXPECT_TRUE(w.shows("user1000"));
  EXPECT_LE(built(), 6) << "a 600 px window holds a few rows";
  // Each step asks for 20000 px downwards, and running until parked lets the list handle it before
  // the next one arrives.
  for (int i = 0; i < 4; ++i) {
    w.native().simulate_scroll_wheel({px(400), px(300)}, davi::platform::ScrollDelta::pixels(0, -20000));
    w.platform->run_until_parked();
  }
  EXPECT_FALSE(w.shows("user1000"));
  EXPECT_LE(built(), 6);
  // The upper bound alone would also hold for an empty frame.
  EXPECT_GE(built(), 1) << "rows further down are shown";
  EXPECT_FALSE(w.shows("Many"));

  // The row count is again 3000, so the return to the top comes from the changed story and not
  // from a changed count.
  show(w, with_comments(2, 3000));
  EXPECT_TRUE(w.shows("Many")) << "another story opens at its top";
}

// The list after a render with `rows` rows, from a list of 11 items scrolled to `top`.
struct Sync {
  const char* name;
  bool story_changed;
  std::size_t rows;
  // An item index with a pixel offset into that item. Item 0 is the header, so row n is item n +
  // 1.
  ListOffset top;
  ListOffset expected;
  // Whether the list object itself survives the sync; another story gets a new one.
  bool same_list;
};

TEST(StorySection, TheListFollowsTheRowCount) {
  // The boundary lies between 4 and 3 rows. Four rows make 5 items, so item 4 is still the last
  // one and keeps its 7 px; three rows make items 0 to 3, so the anchor falls to the end position,
  // 4, with no offset left.
  const std::vector<Sync> cases = {
      {"unchanged count", false, 10, {4, px(7)}, {4, px(7)}, true},
      {"more rows keep the top", false, 20, {4, px(7)}, {4, px(7)}, true},
      {"fewer rows that still hold the top", false, 6, {4, px(7)}, {4, px(7)}, true},
      {"fewer rows than the top", false, 3, {4, px(7)}, {4, px(0)}, true},
      {"the top becomes the last item", false, 4, {4, px(7)}, {4, px(7)}, true},
      {"another story", true, 10, {4, px(7)}, {0, px(0)}, false},
  };
  for (const Sync& c : cases) {
    SCOPED_TRACE(c.name);
    StorySectionRenderer state;
    state.rows = std::make_shared<const std::vector<Comment>>(10);
    // The first sync creates the list with 11 entries, the ten rows and the header, as the
    // starting point for the case.
    sync_list_state(state, false);
    // The copy refers to the same list: jumping through it moves the one held by state, and
    // comparing it later tells whether that list was replaced.
    davi::components::list::ListState before = *state.list_state;
    before.jump_to(c.top);
    state.rows = std::make_shared<const std::vector<Comment>>(c.rows);
    sync_list_state(state, c.story_changed);
    EXPECT_EQ(state.list_state->entry_count(), c.rows + 1);
    EXPECT_EQ(*state.list_state == before, c.same_list);
    EXPECT_EQ(state.list_state->resolved_anchor(), c.expected);
  }
  // No rows were ever assigned here, which must count as zero rows.
  StorySectionRenderer fresh;
  sync_list_state(fresh, false);
  ASSERT_TRUE(fresh.list_state);
  EXPECT_EQ(fresh.list_state->entry_count(), 1u) << "the header alone";
}

}  // namespace
}  // namespace story_test
