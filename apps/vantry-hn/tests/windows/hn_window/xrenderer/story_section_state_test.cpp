/*
 * Checks which comments of a small fixed tree become rows as replies are toggled one by one or all
 * at once, without opening a window. Each test creates the renderer entity inside an application
 * update, changes it through the toggle functions and rebuilds the rows from the story and that
 * state. A toggled id means the opposite of the current default, so the same toggle shows replies
 * under one default and hides them under the other.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "davi/app/app.h"
#include "davi/test/test_platform.h"
#include "windows/hn_window/xrenderer/story_section_state.h"

namespace {

using davi::app::App;
using vantry_hn::models::hn::story::Comment;
using vantry_hn::models::hn::story::Story;
using namespace vantry_hn::windows::hn_window::xrenderer;

// `comment_count` covers the direct children only, and it is read before the move empties the
// vector.
Comment comment(std::int64_t id, std::vector<Comment> children = {}) {
  Comment c;
  c.id = id;
  c.text = xstd::SharedString::from_static("text");
  c.comment_count = static_cast<std::int64_t>(children.size());
  c.children = std::move(children);
  return c;
}

// 1 ─┬─ 2 ─── 3
//    └─ 4
// 5
// 6 ─── 7
Story story() {
  Story s;
  s.id = 100;
  s.children = {comment(1, {comment(2, {comment(3)}), comment(4)}), comment(5), comment(6, {comment(7)})};
  return s;
}

std::vector<std::int64_t> ids(const CommentRows& rows) {
  std::vector<std::int64_t> out;
  for (const Comment& c : *rows) {
    EXPECT_TRUE(c.children.empty()) << "a row carries no subtree";
    out.push_back(c.id);
  }
  return out;
}

class StorySectionState : public ::testing::Test {
 protected:
  // Builds the rows afresh from the current toggles and ignores the list stored in the renderer,
  // so a toggle shows up here without any sync.
  std::vector<std::int64_t> visible(App& app) { return ids(build_rows(story_, renderer_.read(app))); }

  std::shared_ptr<davi::test::TestPlatform> platform_ = davi::test::TestPlatform::create();
  davi::app::Application app_ = davi::app::Application::create(platform_);
  Story story_ = story();
  // Empty until a test assigns it, because creating an entity needs the `App` that an update
  // passes in.
  davi::app::Entity<StorySectionRenderer> renderer_;
};

TEST_F(StorySectionState, ReplyTogglesFollowTheDefaultAndKeepNestedChoices) {
  app_.update([&](App& app) {
    renderer_ = app.new_entity_value(StorySectionRenderer{});
    // No rows are stored yet; the one item is the header.
    EXPECT_EQ(renderer_.read(app).item_count(), 1u);
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));  // before any story

    // The toggle is set before the story is taken up, to prove that a new story clears old toggles
    // and switches to hidden replies.
    renderer_.update(app, [](StorySectionRenderer& s, auto&) {
      s.toggled_comment_ids.insert(6);
      s.take_up_story(100);
    });
    EXPECT_TRUE(renderer_.read(app).toggled_comment_ids.empty());
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 5, 6}));  // replies hidden by default

    toggle_comment(app, renderer_, 1);
    // Opening 1 reveals its direct replies 2 and 4. Comment 3 stays hidden because 2 follows the
    // default until it is toggled itself.
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 2, 4, 5, 6}));
    toggle_comment(app, renderer_, 2);
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    // Collapsing 1 hides 3 too, though 2 is expanded; expanding 1 brings 2's choice back.
    toggle_comment(app, renderer_, 1);
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 5, 6}));
    toggle_comment(app, renderer_, 1);
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));

    // A comment without replies can be toggled; nothing visible changes.
    toggle_comment(app, renderer_, 5);
    EXPECT_TRUE(renderer_.read(app).toggled_comment_ids.contains(5));
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  });
}

TEST_F(StorySectionState, ToggleAllFlipsTheDefaultAndForgetsEveryToggle) {
  app_.update([&](App& app) {
    renderer_ = app.new_entity_value(StorySectionRenderer{});
    renderer_.update(app, [](StorySectionRenderer& s, auto&) { s.take_up_story(100); });
    toggle_comment(app, renderer_, 6);
    toggle_all_comments(app, renderer_);
    EXPECT_TRUE(renderer_.read(app).toggled_comment_ids.empty());
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
    // Replies are shown by default now, so toggling 2 hides its reply 3.
    toggle_comment(app, renderer_, 2);
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 2, 4, 5, 6, 7}));
    toggle_all_comments(app, renderer_);
    EXPECT_TRUE(renderer_.read(app).replies_hidden_by_default);
    EXPECT_EQ(visible(app), (std::vector<std::int64_t>{1, 5, 6}));
  });
}

TEST_F(StorySectionState, ARebuildReplacesTheSharedListAndADeepThreadFlattens) {
  app_.update([&](App& app) {
    renderer_ = app.new_entity_value(StorySectionRenderer{});
    CommentRows held = build_rows(story_, renderer_.read(app));
    // Stores the same shared list that `held` points to, as a render would; the 7 rows and the
    // header make 8 items.
    renderer_.update(app, [&](StorySectionRenderer& s, auto&) { s.rows = held; });
    EXPECT_EQ(renderer_.read(app).item_count(), 8u);
    // A fresh renderer shows replies, so the flip hides them and leaves the 3 top-level comments.
    toggle_all_comments(app, renderer_);
    CommentRows next = build_rows(story_, renderer_.read(app));
    EXPECT_EQ(held->size(), 7u);  // the list a frame still holds is untouched
    EXPECT_EQ(next->size(), 3u);

    // A 100,000-deep reply chain: no recursion to overflow.
    Story deep;
    Comment leaf = comment(100000);
    // Built from the deepest reply upwards by moves, so no step copies the chain below it. The
    // parents' counts stay 0.
    for (std::int64_t id = 99999; id >= 1; --id) {
      Comment parent = comment(id);
      parent.children.push_back(std::move(leaf));
      leaf = std::move(parent);
    }
    deep.children.push_back(std::move(leaf));
    // The default state shows replies, so every comment in the chain becomes a row, the deepest
    // last.
    StorySectionRenderer open;
    const CommentRows rows = build_rows(deep, open);
    ASSERT_EQ(rows->size(), 100000u);
    EXPECT_EQ(rows->back().id, 100000);
    // Unwind the chain without deep recursion in the destructor.
    std::vector<Comment> pending;
    pending.swap(deep.children);
    // Each round takes the children out before the assignment destroys their parent, so one
    // childless comment is destroyed at a time. Looking at the last element alone is enough
    // because each level holds a single comment.
    while (!pending.empty()) {
      std::vector<Comment> next_level;
      next_level.swap(pending.back().children);
      pending = std::move(next_level);
    }
  });
}

}  // namespace
