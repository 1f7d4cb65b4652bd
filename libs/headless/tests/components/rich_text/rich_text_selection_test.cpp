// Selecting rich text with the pointer (drag across blocks, double and triple click), the two
// copy commands, links and autoscroll. The test platform's text system gives every glyph of the
// 16-pixel text 8 pixels and every line 26; the page has an 8-pixel margin and 8 pixels between
// blocks, so a character's column and a block's line place the pointer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/keymap/keystroke.h"
#include "headless/actions.h"
#include "headless/xinit.h"
#include "tests/components/rich_text/kit.h"

namespace headless::testing {
namespace {

// Column `col` of the line whose top is `top` (a pixel into the glyph).
Point<Pixels> at(int col, float top) { return {px(8 + 8 * col + 1.0f), px(top + 13)}; }

// "Hello " 0..6, "brave" 6..11, " world" 11..17, end 17; "Second para here" 18..34, end 34.
const std::string kTwoParagraphs = "Hello **brave** world\n\nSecond para here";
constexpr float kFirst = 8, kSecond = 42;

std::pair<std::size_t, std::size_t> range_of(const rt::TextSelectionState& s) {
  if (!s.range) return {999, 999};
  return {s.range->start.utf8_ix, s.range->end.utf8_ix};
}

TEST(RichTextSelection, DragAcrossBlocksSelectsAndCopiesBothWays) {
  RichTextWindow w(kTwoParagraphs, 400, 200);
  w.press(at(2, kFirst));
  w.drag_to(at(6, kSecond));
  EXPECT_EQ(range_of(w.selection()), (std::pair<std::size_t, std::size_t>{2, 24}));
  EXPECT_TRUE(w.selection().is_mouse_selecting);
  EXPECT_FALSE(w.selection().lines.empty());
  w.release(at(6, kSecond));
  EXPECT_FALSE(w.selection().is_mouse_selecting);
  EXPECT_EQ(w.copied(headless::rich_text::CopyRichText()), "llo \nbrave\n world\nSecond");
  EXPECT_EQ(w.copied(headless::rich_text::Copy()), "llo **brave** world\n\nSecond");
  // The highlight spans from the first line's left edge (where the second line's part starts) to
  // the end of the first line, over both lines.
  EXPECT_NE(w.dump().find("path order=3 bounds=(8, 8, 136, 60) color=hsla(224.00002, 100%, 50%, 0.1764706)"),
            std::string::npos)
      << w.dump();
}

// With the default bindings, the keystrokes reach the focused rich text's two copy commands; a
// press on the text is what focuses it.
TEST(RichTextSelection, DefaultKeysCopyTheWholeDocumentDraggedOver) {
  RichTextWindow w(kTwoParagraphs, 400, 200);
  w.app.update([](davi::app::App& app) { xinit(app); });
  w.press({px(2), px(2)});
  w.drag_to({px(390), px(kSecond + 20)});
  w.release({px(390), px(kSecond + 20)});
  EXPECT_EQ(range_of(w.selection()), (std::pair<std::size_t, std::size_t>{0, 34}));
  const auto type = [&](const char* keys) {
    w.platform->write_to_clipboard(davi::platform::ClipboardItem::text("<nothing>"));
    w.with_window([&](davi::window::Window& window, davi::app::App& app) {
      window.reset_event_flags();
      window.dispatch_keyboard_event(davi::platform::KeyDownEvent{*davi::keymap::parse_keystroke(keys), false, false},
                                     app);
    });
    return w.platform->read_from_clipboard().value().first_text().value_or("");
  };
  EXPECT_EQ(type("ctrl-shift-c"), "Hello \nbrave\n world\nSecond para here");
  EXPECT_EQ(type("ctrl-c"), kTwoParagraphs);
  EXPECT_EQ(type("cmd-c"), "<nothing>");
}

TEST(RichTextSelection, DraggingUpPastTheAnchorReversesTheEnds) {
  RichTextWindow w(kTwoParagraphs, 400, 200);
  w.press(at(3, kSecond));
  w.drag_to(at(1, kFirst));
  const rt::TextSelectionState s = w.selection();
  EXPECT_EQ(range_of(s), (std::pair<std::size_t, std::size_t>{1, 21}));
  EXPECT_TRUE(s.is_reversed);
  w.drag_to(at(8, kSecond));
  EXPECT_EQ(range_of(w.selection()), (std::pair<std::size_t, std::size_t>{21, 26}));
  EXPECT_FALSE(w.selection().is_reversed);
}

TEST(RichTextSelection, DoubleAndTripleClicksSelectWordsLinesAndCells) {
  const std::string doc = kTwoParagraphs + "\n\n| a | b |\n|---|---|\n| cell one | two |\n";
  struct Case {
    const char* name;
    Point<Pixels> point;
    std::size_t clicks;
    const char* rich_text;  // CopyRichText of the selection
    const char* markup;     // Copy of the selection
  };
  const float table_body = kSecond + 26 + 8 + 26;
  const Case cases[] = {
      // The word ends where the next run starts: the run walk adds that run's empty piece.
      {"word in a strong run", at(7, kFirst), 2, "brave\n", "**brave**"},
      {"first word", at(1, kFirst), 2, "Hello", "Hello"},
      {"last word", at(14, kSecond), 2, "here", "here"},
      {"source line", at(2, kFirst), 3, "Hello \nbrave\n world", "Hello **brave** world"},
      // A cell's range ends where the next cell's text starts.
      {"table cell", {px(8 + 8 + 1.0f), px(table_body + 13)}, 3, "cell one\n", "cell one | "},
      {"single click", at(3, kFirst), 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichTextWindow w(doc, 400, 300);
    w.click(c.point, c.clicks);
    EXPECT_EQ(w.copied(headless::rich_text::CopyRichText()), c.rich_text);
    EXPECT_EQ(w.copied(headless::rich_text::Copy()), c.markup);
  }
}

TEST(RichTextSelection, APressOutsideClearsTheSelectionAndCopyThenWritesNothing) {
  RichTextWindow w(kTwoParagraphs, 400, 200);
  w.click(at(7, kFirst), 2);
  ASSERT_TRUE(w.selection().range.has_value());
  w.click({px(200), px(kSecond + 26 + 20)});
  EXPECT_FALSE(w.selection().range.has_value());
  EXPECT_EQ(w.copied(headless::rich_text::CopyRichText()), "<nothing>");
}

TEST(RichTextSelection, EveryButtonPressesAlike) {
  using davi::platform::MouseButton;
  struct Case {
    const char* name;
    MouseButton button;
    bool outside;
    std::size_t clicks;
    std::pair<std::size_t, std::size_t> range;  // {999, 999}: none
  };
  const Case cases[] = {
      {"right, outside", MouseButton::right(), true, 1, {999, 999}},
      {"middle, outside", MouseButton::middle(), true, 1, {999, 999}},
      {"right, on the text", MouseButton::right(), false, 1, {21, 21}},
      {"middle, on the text", MouseButton::middle(), false, 1, {21, 21}},
      {"right, twice on a word", MouseButton::right(), false, 2, {18, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichTextWindow w(kTwoParagraphs, 400, 200);
    w.click(at(7, kFirst), 2);
    ASSERT_EQ(range_of(w.selection()), (std::pair<std::size_t, std::size_t>{6, 11}));
    w.with_window([](davi::window::Window& window, davi::app::App&) { window.blur(); });
    const Point<Pixels> where = c.outside ? Point<Pixels>{px(200), px(kSecond + 26 + 20)} : at(3, kSecond);
    w.press(where, c.clicks, c.button);
    w.release(where, c.button);
    EXPECT_EQ(range_of(w.selection()), c.range);
    const bool focused = w.with_window([&](davi::window::Window& window, davi::app::App& app) {
      return window.focused() == std::optional(w.renderer.read(app).focus_handle.get().id());
    });
    EXPECT_EQ(focused, !c.outside);
  }
}

TEST(RichTextSelection, NotSelectableTextIgnoresDrags) {
  RichTextWindow w(kTwoParagraphs, 400, 200, /*selectable=*/false);
  w.press(at(2, kFirst));
  w.drag_to(at(6, kSecond));
  EXPECT_FALSE(w.selection().range.has_value());
}

TEST(RichTextSelection, DraggingPastTheBottomEdgeAsksToScrollTheHeadIntoView) {
  RichTextWindow w(kTwoParagraphs, 400, 200);
  w.press(at(2, kFirst));
  // Below the window: the head goes to the end of the last run, and the prepaint of the frame
  // the move causes asks for the caret there with three lines above and below it (no list
  // encloses the text here to take the request).
  w.native().simulate_mouse_move({px(30), px(400)}, davi::platform::MouseButton::left());
  std::optional<davi::geometry::Bounds<Pixels>> asked;
  w.with_window([&](davi::window::Window& window, davi::app::App&) { asked = window.take_autoscroll(); });
  ASSERT_TRUE(asked.has_value());
  const auto s = w.selection();
  EXPECT_EQ(range_of(s).second, 34u);
  EXPECT_FLOAT_EQ(asked->origin.x.value, s.range->end.position.x.value - 1);
  EXPECT_FLOAT_EQ(asked->origin.y.value, s.range->end.position.y.value - 3 * 26);
  EXPECT_FLOAT_EQ(asked->size.width.value, 2);
  EXPECT_FLOAT_EQ(asked->size.height.value, 6 * 26);
  // A frame without a move asks for nothing more.
  w.redraw();
  w.with_window([&](davi::window::Window& window, davi::app::App&) { asked = window.take_autoscroll(); });
  EXPECT_FALSE(asked.has_value());
}

TEST(RichTextLinks, AReleaseOverThePressedLinkOpensItOnlyThroughTheAllowList) {
  const std::string doc = "[good](https://example.com) and [bad](javascript:alert(1)) and [other](https://other.org)";
  // "good" 0..4, " and " 4..9, "bad" 9..12, " and " 12..17, "other" 17..22.
  using davi::platform::MouseButton;
  struct Case {
    const char* name;
    int press_col, release_col;
    std::vector<std::string> opened;
    MouseButton button = MouseButton::left();
  };
  const Case cases[] = {
      {"same link", 1, 2, {"https://example.com"}},
      {"same link, middle button", 1, 2, {"https://example.com"}, MouseButton::middle()},
      {"same link, right button", 1, 2, {"https://example.com"}, MouseButton::right()},
      {"refused scheme", 10, 10, {}},
      {"released over another link", 1, 19, {}},
      {"released on plain text", 1, 6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RichTextWindow w(doc, 600, 100);
    w.press(at(c.press_col, kFirst), 1, c.button);
    w.release(at(c.release_col, kFirst), c.button);
    EXPECT_EQ(w.platform->opened_urls(), c.opened);
  }
}

TEST(RichTextLinks, APendingLinkIsClearedByAReleaseElsewhereAndTheCallbackReplacesOpening) {
  const std::string doc = "[good](https://example.com) plain text";
  RichTextWindow w(doc, 600, 100);
  auto clicked = std::make_shared<std::vector<std::string>>();
  *w.adjust = [clicked](rt::RichTextProps<KitBox>& p) {
    p.on_link_click = [clicked](const xstd::SharedString& url, davi::window::Window&, davi::app::App&) {
      clicked->emplace_back(url.view());
    };
  };
  w.redraw();
  // Pressed on the link, released on plain text: nothing, and the press is forgotten.
  w.press(at(1, kFirst));
  w.release(at(8, kFirst));
  // A press on plain text that is released over the link does not open it either.
  w.press(at(8, kFirst));
  w.release(at(2, kFirst));
  EXPECT_TRUE(clicked->empty());
  w.click(at(2, kFirst));
  EXPECT_EQ(*clicked, std::vector<std::string>{"https://example.com"});
  EXPECT_TRUE(w.platform->opened_urls().empty());
}

}  // namespace
}  // namespace headless::testing
