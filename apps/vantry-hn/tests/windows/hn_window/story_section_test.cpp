// The story section: the list of the header and the visible comments, its state across stories
// and renders, and how the list follows a changed number of rows.
#include <gtest/gtest.h>

#include "tests/windows/hn_window/story_fixture.h"
#include "windows/hn_window/comment_section/comment_section.h"
#include "windows/hn_window/xrenderer/story_list.h"

namespace story_test {
namespace {

using davi::components::list::ListOffset;
using vantry_hn::windows::hn_window::xrenderer::StorySectionRenderer;
using vantry_hn::windows::hn_window::xrenderer::sync_list_state;

// Comment i gets id 1000 + i and its reply 100000 + i, so the authors to look for are "user1000"
// and "user100000" for the first pair. The story's own author, "op", never matches the "user"
// prefix.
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

// Replaces the story inside the existing entity instead of opening another window, so whatever the
// section keeps between renders is still there when the new story arrives.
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
  // The icon is centred: (800 - 48) / 2 = 376 and (600 - 48) / 2 = 276, with a rem of 16 px.
  EXPECT_NE(dump.find("bounds=(376, 276, 48, 48)"), std::string::npos) << "the 3 rem icon in the middle";
  EXPECT_TRUE(w.with_window([](Window& win, App&) { return win.rendered_frame().rendered_texts.empty(); }));
}

TEST(StorySection, ANewStoryStartsOverAndTheSameStoryKeepsItsToggles) {
  StoryWindow w(with_comments(1, 3, true), 800, 1200);
  EXPECT_FALSE(w.shows("user100000"));
  // Measuring from the first comment's author skips the header's square buttons, so index 0 is
  // that comment's reply toggle.
  w.click(w.buttons_below(w.text_bounds("user1000").at(0).origin.y.value).at(0).center());
  ASSERT_TRUE(w.shows("user100000"));

  show(w, with_comments(1, 3, true));  // the same story loaded again
  EXPECT_TRUE(w.shows("user100000"));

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
  // Each comment row paints one text starting with "user", its author, so counting those texts
  // counts the rows built for the frame.
  const auto built = [&] {
    return w.with_window([](Window& win, App&) {
      int n = 0;
      for (const auto& [text, bounds] : win.rendered_frame().rendered_texts) n += text.rfind("user", 0) == 0 ? 1 : 0;
      return n;
    });
  };
  EXPECT_TRUE(w.shows("user1000"));
  EXPECT_LE(built(), 6) << "a 600 px window holds a few rows";
  for (int i = 0; i < 4; ++i) {
    // A negative y moves towards the end of the list. The platform settles after each step, so the
    // next one starts from a list that has taken up the previous scroll.
    w.native().simulate_scroll_wheel({px(400), px(300)}, davi::platform::ScrollDelta::pixels(0, -20000));
    w.platform->run_until_parked();
  }
  EXPECT_FALSE(w.shows("user1000"));
  EXPECT_LE(built(), 6);
  // The lower bound is needed because a list that painted nothing would also meet the upper one.
  EXPECT_GE(built(), 1) << "rows further down are shown";
  EXPECT_FALSE(w.shows("Many"));

  // The new id makes this another story although its rows look the same; the scroll position
  // reached above must not carry over.
  show(w, with_comments(2, 3000));
  EXPECT_TRUE(w.shows("Many")) << "another story opens at its top";
}

// The list after a render with `rows` rows, from a list of 11 items scrolled to `top`.
struct Sync {
  const char* name;
  bool story_changed;
  std::size_t rows;
  // An item index and the pixels scrolled into that item. Item 0 is the header, so index 4 is the
  // fourth comment.
  ListOffset top;
  ListOffset expected;
  // Whether the list object survives the sync, as opposed to a new one taking its place.
  bool same_list;
};

TEST(StorySection, TheListFollowsTheRowCount) {
  // The header adds one item to the rows. With 3 rows there are 4 items, 0 to 3, so a top at item
  // 4 is clamped to the end and loses its 7 px. With 4 rows item 4 is the last one and the offset
  // stays.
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
    sync_list_state(state, false);
    // The copy shares its state with the original: jumping on it scrolls the list held by `state`,
    // and comparing the two later tells whether the sync kept that list.
    davi::components::list::ListState before = *state.list_state;
    before.jump_to(c.top);
    state.rows = std::make_shared<const std::vector<Comment>>(c.rows);
    sync_list_state(state, c.story_changed);
    EXPECT_EQ(state.list_state->entry_count(), c.rows + 1);
    EXPECT_EQ(*state.list_state == before, c.same_list);
    EXPECT_EQ(state.list_state->resolved_anchor(), c.expected);
  }
  // A renderer that was never given rows must still get a list, since the header needs an item.
  StorySectionRenderer fresh;
  sync_list_state(fresh, false);
  ASSERT_TRUE(fresh.list_state);
  EXPECT_EQ(fresh.list_state->entry_count(), 1u) << "the header alone";
}

}  // namespace
}  // namespace story_test

namespace story_test {
namespace {

using vantry_hn::windows::hn_window::comment_section::kPieceBytes;
using vantry_hn::windows::hn_window::comment_section::kPiecesPerFrame;
using vantry_hn::windows::hn_window::comment_section::text_pieces;
using vantry_hn::windows::hn_window::comment_section::TextRange;

// The pieces put back together: a gap between two pieces must be nothing or one line feed.
std::string joined(std::string_view text, const std::vector<TextRange>& pieces) {
  // Walks the pieces in order, with `at` as the end of the previous one. For "ab\ncd" cut into {0,
  // 2} and {3, 5}, the skipped line feed is put back and the result equals the input.
  std::string out;
  std::size_t at = 0;
  for (const TextRange& p : pieces) {
    if (p.start != at) {
      EXPECT_EQ(text.substr(at, p.start - at), "\n") << "at " << at;
      out += '\n';
    }
    out += text.substr(p.start, p.end - p.start);
    at = p.end;
  }
  // Catches a lost tail, which the check of the gaps between pieces cannot see.
  EXPECT_EQ(at, text.size());
  return out;
}

TEST(CommentPieces, CutWhereTheTextAllowsAndNeverInsideACharacterOrCodeBlock) {
  std::string paragraphs;
  while (paragraphs.size() < 40000) paragraphs += "A paragraph of words.\n\nAnother line\nand more " + std::string(300, 'w') + ". ";
  std::string spaces;
  while (spaces.size() < 40000) spaces += "word ";
  std::string accents;
  while (accents.size() < 40000) accents += "\u00e9\u4e2d";  // 2- and 3-byte characters, no spaces
  // 33,001 bytes without a line feed; the code block below covers all but the first 2,000. The
  // size limit still holds here, so this block has to be cut inside.
  std::string code_text = std::string(3000, 'x') + " " + std::string(30000, 'y');
  struct Case {
    const char* name;
    std::string text;
    std::vector<TextRange> code;
  };
  const std::vector<Case> cases = {
      {"paragraphs", paragraphs, {}},
      {"spaces only", spaces, {}},
      {"no break at all", accents, {}},
      {"a code block without line feeds", code_text, {{2000, code_text.size()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TextRange> pieces = text_pieces(c.text, c.code);
    EXPECT_GT(pieces.size(), 3u);
    EXPECT_EQ(joined(c.text, pieces), c.text);
    for (const TextRange& p : pieces) {
      EXPECT_LE(p.end - p.start, kPieceBytes);
      // In UTF-8 a continuation byte has the top bits 10. The two bytes of the first accent are C3
      // and A9: C3 passes as a start, while A9 masked with C0 gives 80 and fails.
      EXPECT_NE(static_cast<unsigned char>(c.text[p.start]) & 0xC0, 0x80) << "cut inside a character";
    }
  }
  // Cuts prefer a blank line: every piece of the paragraphs but the last ends before one.
  const std::vector<TextRange> p = text_pieces(paragraphs, {});
  for (std::size_t k = 0; k + 1 < p.size(); ++k) EXPECT_EQ(paragraphs.substr(p[k].end, 2), "\n\n");
  // Outside a block when possible: a block that fits between cuts is never cut.
  std::string small_blocks;
  std::vector<TextRange> blocks;
  // Blocks lie at 0 to 1000, 1500 to 2500 and so on, with 500 spaces between them as room for a
  // cut.
  while (small_blocks.size() < 40000) {
    blocks.push_back({small_blocks.size(), small_blocks.size() + 1000});
    small_blocks += std::string(1000, 'c') + std::string(500, ' ');
  }
  // The comparisons are strict, so a piece may end exactly where a block starts or ends.
  for (const TextRange& piece : text_pieces(small_blocks, blocks))
    for (const TextRange& b : blocks) EXPECT_FALSE(piece.end > b.start && piece.end < b.end);
  // Short texts are one piece.
  EXPECT_EQ(text_pieces("short", {}), (std::vector<TextRange>{{0, 5}}));
}

TEST(StorySection, AHugeCommentAppearsPieceByPieceWhileInputIsAnswered) {
  std::string text;
  for (int i = 0; text.size() < 60000; ++i) text += "para" + std::to_string(i) + " " + std::string(1500, 'l') + "\n\n";
  // Drops the two line feeds after the last paragraph, so the text ends in visible characters.
  text.resize(text.size() - 2);
  Story s;
  s.id = 1;
  s.title = xstd::SharedString::from_static("Huge");
  s.children.push_back(comment(7, 1, text));
  s.children.push_back(comment(8, 1, "after"));
  const std::size_t total = text_pieces(text, {}).size();
  // Leaves more than three frames' worth of pieces, so the comment is still incomplete when the
  // click below is made.
  ASSERT_GT(total, 3 * kPiecesPerFrame);

  // Tall enough to show the whole comment: the next comment's author sits below what is shown.
  StoryWindow w(std::move(s), 1200, 40000);
  // The next comment is pushed down as the huge one grows, so the top of its author measures how
  // much text is shown.
  const auto below = [&] { return w.text_bounds("user8").at(0).origin.y.value; };
  const auto frame = [&] {
    w.native().simulate_request_frame();
    w.platform->run_until_parked();
  };
  // The first entry comes from the frame drawn by the constructor, so `tops[k]` is the position
  // after k more requested frames.
  std::vector<float> tops{below()};
  frame();
  tops.push_back(below());
  EXPECT_GT(tops[1], tops[0]) << "more of the comment in the next frame";
  // Input between frames is answered.
  w.click_text("user8");
  EXPECT_EQ(w.opened(), (std::vector<std::string>{"https://news.ycombinator.com/user?id=user8"}));
  // One frame per piece is more than the growth needs, which leaves frames at the end to prove
  // that the position settles.
  for (std::size_t k = 0; k < total; ++k) {
    frame();
    tops.push_back(below());
  }
  // Two more pieces a frame until the whole text is shown, then nothing moves.
  const std::size_t growing_frames = (total - kPiecesPerFrame + kPiecesPerFrame - 1) / kPiecesPerFrame;
  // The first frame shows one batch and the rest is rounded up to whole batches. With 41 pieces at
  // 2 a frame, 39 remain and take 20 frames, so entries 1 to 20 must grow and later ones must
  // repeat the last position.
  for (std::size_t k = 1; k < tops.size(); ++k) {
    if (k <= growing_frames) {
      EXPECT_GT(tops[k], tops[k - 1]) << "frame " << k;
    } else {
      EXPECT_EQ(tops[k], tops[k - 1]) << "frame " << k;
    }
  }
}

}  // namespace
}  // namespace story_test
