// The text field on the test platform: typing, deleting across grapheme clusters, selecting by
// keys and by mouse, undo and redo on virtual time, the input method's composition round trip,
// the clipboard (paste newlines, a masked field's secret), and the placeholder and disabled
// looks.
#include <gtest/gtest.h>

#include <chrono>

#include "davi/keymap/keystroke.h"
#include "headless/actions.h"
#include "headless/xinit.h"
#include "headless/components/text_input/xhelper.h"
#include "tests/components/text_field/text_field_fixture.h"

namespace headless::components::text_field {
namespace {

using namespace std::chrono_literals;
using davi::platform::Utf16Range;
using testing::FieldWindow;
using text_input::TextInputProps;
using text_input::TextInputRenderer;
namespace ti = headless::text_input;

// Family (man, ZWJ, woman, ZWJ, girl): one cluster of 18 bytes, 8 UTF-16 units.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
// e with a combining acute accent: one cluster of 3 bytes.
const std::string kAccented = "e\xCC\x81";
const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本, 3 bytes each

TEST(TextField, TypedTextIsInsertedAtTheCaret) {
  FieldWindow f;
  f.focus_field();
  f.type("h");
  // An e with an acute accent as one code point of two bytes. Offsets count bytes, so the five
  // characters put the caret at 6.
  f.type("\xC3\xA9");
  f.type("llo");
  EXPECT_EQ(f.text(), "h\xC3\xA9llo");
  EXPECT_EQ(f.cursor(), 6u);
  // After the "h", at a character boundary. The six inserted bytes then move the caret from 1 to
  // 7.
  f.place_caret(1);
  f.type(kNihon);
  EXPECT_EQ(f.text(), "h" + kNihon + "\xC3\xA9llo");
  EXPECT_EQ(f.cursor(), 7u);
}

// Runs each deleting action on a fresh field and checks both the text and the caret, in byte
// offsets.
TEST(TextField, DeletingRemovesWholeClustersWordsAndLines) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t caret;
    // A reference, so the table does not own its actions; they are the named locals below, which
    // live as long as the table does.
    const davi::action::Action& action;
    std::string expected;
    std::size_t caret_after;
  };
  const ti::Backspace backspace;
  const ti::Delete del;
  const ti::DeleteStartWord start_word;
  const ti::DeleteEndWord end_word;
  const ti::DeleteStartLine start_line;
  const ti::DeleteEndLine end_line;
  // The carets are byte offsets: 19 is the "a" plus the 18 byte family, and 4 is the "x" plus the
  // 3 byte accented e. Deleting a word from inside it takes just the part before the caret: "foo
  // bar" at 6 loses "ba" and leaves the caret at 4.
  const Case cases[] = {
      {"backspace over a ZWJ emoji", "a" + kFamily + "b", 19, backspace, "ab", 1},
      {"delete over a ZWJ emoji", "a" + kFamily + "b", 1, del, "ab", 1},
      {"backspace over a combining mark", "x" + kAccented, 4, backspace, "x", 1},
      {"delete over a combining mark", kAccented + "x", 0, del, "x", 0},
      {"backspace over CJK", kNihon, 6, backspace, kNihon.substr(0, 3), 3},
      {"delete over CJK", kNihon, 0, del, kNihon.substr(3), 0},
      {"backspace at the start", "ab", 0, backspace, "ab", 0},
      {"delete at the end", "ab", 2, del, "ab", 2},
      {"word backwards", "foo  bar", 8, start_word, "foo  ", 5},
      {"word forwards has no handler", "foo  bar", 3, end_word, "foo  bar", 3},
      {"word backwards from inside a word", "foo bar", 6, start_word, "foo r", 4},
      {"line backwards", "one two", 4, start_line, "two", 0},
      {"line forwards", "one two", 4, end_line, "one ", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new field per case keeps the caret and undo history of one case out of the next.
    FieldWindow f(c.text);
    f.focus_field();
    f.place_caret(c.caret);
    f.act(c.action);
    EXPECT_EQ(f.text(), c.expected);
    EXPECT_EQ(f.cursor(), c.caret_after);
  }
}

TEST(TextField, DeletingASelectionRemovesItWhateverTheKey) {
  FieldWindow f("hello world");
  f.focus_field();
  f.place_caret(5);
  // From 5 the selection runs over the space and the whole next word, to the end at 11.
  f.act(ti::SelectEndWord{});
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{5, 11}));
  // With a bare caret this action would delete backwards; here it removes exactly the selected
  // range 5 to 11 and leaves "hello" alone.
  f.act(ti::DeleteStartWord{});
  EXPECT_EQ(f.text(), "hello");
  EXPECT_EQ(f.selection(), std::nullopt);
}

TEST(TextField, KeyboardSelectionGrowsFromTheCaretAndCollapses) {
  // 21 bytes: "a" at 0, the family from 1 to 19, "b" at 19 and "c" at 20.
  FieldWindow f("a" + kFamily + "bc");
  f.focus_field();
  f.place_caret(19);
  f.act(ti::SelectLeft{});
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{1, 19})) << "one cluster";
  // The moving end goes on from 1 to 0 while the other end stays at 19.
  f.act(ti::SelectLeft{});
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{0, 19}));
  // The moving end steps 0, 1, 19, 20. It crosses the anchor on the way, and the range then lies
  // on the anchor's other side.
  f.act(ti::SelectRight{});
  f.act(ti::SelectRight{});
  f.act(ti::SelectRight{});
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{19, 20})) << "the anchor stayed at 19";
  f.act(ti::Home{});
  EXPECT_EQ(f.cursor(), 19u) << "Home with a selection collapses it to its start";
  EXPECT_EQ(f.selection(), std::nullopt);
  // With the selection gone, the same action now moves the caret to the start of the line.
  f.act(ti::Home{});
  EXPECT_EQ(f.cursor(), 0u);
  f.act(ti::SelectAll{});
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{0, 21}));
  // Right collapses a selection to its end, the mirror of what Home did above, and does not move
  // one character further.
  f.act(ti::Right{});
  EXPECT_EQ(f.cursor(), 21u);
  EXPECT_EQ(f.selection(), std::nullopt);
}

TEST(TextField, MouseDragSelectsAndClicksPlaceTheCaret) {
  FieldWindow f("hello brave world");
  // The field has not been focused by the test, so this click has to do both: place the caret and
  // take the focus.
  f.native().simulate_click(FieldWindow::at(3));
  f.redraw();
  EXPECT_EQ(f.cursor(), 3u);
  EXPECT_TRUE(f.with_window([&](davi::window::Window& w, davi::app::App& app) { return f.renderer.read(app).is_focused(w); }))
      << "a click focuses the field";
  // The pointer is brought to the spot before the button goes down, so the press starts the drag
  // at offset 1, which becomes the anchor.
  f.native().simulate_mouse_move(FieldWindow::at(1));
  f.native().simulate_mouse_down(FieldWindow::at(1));
  f.redraw();
  // The held button is passed along with the move; that is what makes it a drag and not a hover.
  f.native().simulate_mouse_move(FieldWindow::at(8), davi::platform::MouseButton::left());
  f.redraw();
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{1, 8}));
  // 0.2 of a character is x 2.6, nearer to the left edge of the first character than to its right,
  // so it resolves to offset 0. The anchor stays at 1.
  f.native().simulate_mouse_move(FieldWindow::at(0.2f), davi::platform::MouseButton::left());
  f.redraw();
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{0, 1})) << "back across the anchor";
  f.native().simulate_mouse_up(FieldWindow::at(0.2f));
  f.redraw();
  // Released: moves no longer select.
  f.native().simulate_mouse_move(FieldWindow::at(5));
  f.redraw();
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{0, 1}));
  // The selection is painted as one path.
  EXPECT_NE(f.dump().find("path"), std::string::npos) << f.dump();
}

TEST(TextField, DoubleClickSelectsAWordAndTripleClickTheLine) {
  FieldWindow f("hello brave world");
  f.focus_field();
  // The click count travels in the event, so the test sends 1, 2 and 3 in turn and does not depend
  // on timing.
  f.native().simulate_click(FieldWindow::at(8));
  f.native().simulate_click(FieldWindow::at(8), davi::platform::MouseButton::left(), 2);
  f.redraw();
  // Offset 8 is inside "brave", which covers 6 to 11. The caret ends up at the end of the selected
  // word.
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{6, 11}));
  EXPECT_EQ(f.cursor(), 11u);
  f.native().simulate_click(FieldWindow::at(8), davi::platform::MouseButton::left(), 3);
  f.redraw();
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{0, 17}));
  EXPECT_EQ(f.cursor(), 17u);
}

// Edits are grouped by the time between them, and undo and redo move by whole groups. The clock is
// virtual, so the pauses are exact.
TEST(TextField, UndoAndRedoTakeBackWholeGroupsOfEditsWithinASecond) {
  FieldWindow f("mid");
  f.focus_field();
  f.place_caret(1);
  f.type("a");
  // Under a second, so "b" joins the group that "a" started.
  f.advance(400ms);
  f.type("b");
  // Over a second, so "c" starts a group of its own.
  f.advance(1500ms);
  f.type("c");
  EXPECT_EQ(f.text(), "mabcid");
  f.act(ti::Undo{});
  EXPECT_EQ(f.text(), "mabid") << "the burst after the pause";
  f.act(ti::Undo{});
  EXPECT_EQ(f.text(), "mid") << "both keys typed 400 ms apart";
  f.act(ti::Undo{});
  EXPECT_EQ(f.text(), "mid") << "empty stack";
  // The first redo brings back "a" and "b" together, with the caret at 3, where it stood once "b"
  // was typed.
  f.act(ti::Redo{});
  EXPECT_EQ(f.text(), "mabid");
  EXPECT_EQ(f.cursor(), 3u) << "after the second key";
  f.act(ti::Redo{});
  EXPECT_EQ(f.text(), "mabcid");
}

TEST(TextField, OnlyAFocusedFieldTakesThePlatformsTextInput) {
  FieldWindow f("ab");
  EXPECT_FALSE(f.native().has_input_handler());
  f.focus_field();
  EXPECT_TRUE(f.native().has_input_handler());
  f.with_window([](davi::window::Window& w, davi::app::App&) { w.blur(); });
  // The handler is registered while a frame is drawn, so losing the focus shows in the platform
  // after the next frame.
  f.redraw();
  EXPECT_FALSE(f.native().has_input_handler()) << "the next frame registered none";
  // False tells the platform that nobody took the text.
  EXPECT_FALSE(f.native().simulate_text_input("x"));
  EXPECT_EQ(f.text(), "ab");
}

TEST(TextField, TheCallersTextColourWinsOverTheWindows) {
  const davi::color::Hsla red = davi::color::red();
  // The refinement sets the text colour and leaves the rest of the style as it came in.
  FieldWindow f("ab", [red](TextInputProps& p) {
    p.style_refinements.emplace();
    p.style_refinements->push_back(std::make_shared<const std::function<davi::style::StyleRefinement(
                                       davi::style::StyleRefinement)>>([red](davi::style::StyleRefinement s) {
      s.text.color = red;
      return s;
    }));
  });
  // Asks the renderer for the style it resolves against the window, which is where the caller's
  // colour has to win.
  const davi::color::Hsla color = f.with_window([&](davi::window::Window& w, davi::app::App& app) {
    return f.renderer.read(app).text_style(w).color;
  });
  EXPECT_EQ(color, red);
}

TEST(TextField, CompositionRoundTripThroughThePlatform) {
  FieldWindow f("ab");
  f.focus_field();
  f.place_caret(2);
  // Runs one input method call against the focused field and redraws, so the next call sees the
  // new text laid out. ASSERT_TRUE returns from this lambda alone; the test itself goes on.
  auto ime = [&](const std::function<void(davi::platform::TextInputHandler&)>& call) {
    ASSERT_TRUE(f.native().with_input_handler(call)) << "a focused field registers a handler";
    f.redraw();
  };
  std::optional<Utf16Range> marked;
  std::optional<davi::platform::SelectedTextRange> selected;
  ime([&](auto& h) { selected = h.selected_text_range(); });
  EXPECT_EQ(selected, std::nullopt) << "a bare caret is not reported";
  // With no range given, the text goes in at the caret, and the second call replaces the marked
  // "n" rather than adding to it. The last argument counts from the start of the new text: {1, 1}
  // is the caret after "n".
  ime([](auto& h) { h.replace_and_mark_text_in_range(std::nullopt, "n", Utf16Range{1, 1}); });
  ime([](auto& h) { h.replace_and_mark_text_in_range(std::nullopt, "ni", Utf16Range{2, 2}); });
  EXPECT_EQ(f.text(), "abni");
  ime([&](auto& h) { marked = h.marked_text_range(); });
  // In units of the whole text: "ab" takes 0 and 1, the composed "ni" takes 2 to 4.
  EXPECT_EQ(marked, (Utf16Range{2, 4}));
  // The final text replaces the marked range and ends the composition.
  ime([](auto& h) { h.replace_text_in_range(std::nullopt, "\xE4\xBD\xA0\xF0\x9F\x98\x80"); });  // 你😀
  EXPECT_EQ(f.text(), "ab\xE4\xBD\xA0\xF0\x9F\x98\x80");
  // 2 bytes for "ab", 3 for the Chinese character and 4 for the emoji.
  EXPECT_EQ(f.cursor(), 9u);
  ime([&](auto& h) { marked = h.marked_text_range(); });
  EXPECT_EQ(marked, std::nullopt);
  // UTF-16 ranges count the emoji as two units.
  std::optional<davi::platform::TextForRange> read;
  // In UTF-16 the Chinese character is unit 2 and the emoji units 3 and 4, so {3, 4} cuts the
  // surrogate pair in half.
  ime([&](auto& h) { read = h.text_for_range(Utf16Range{3, 4}); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "\xF0\x9F\x98\x80") << "a range ending inside a pair takes the whole character";
  EXPECT_EQ(read->range, (Utf16Range{3, 5}));

  // A cancelled composition leaves the text as it was and an empty marked range at its start.
  ime([](auto& h) { h.replace_and_mark_text_in_range(std::nullopt, "zz", std::nullopt); });
  ime([](auto& h) { h.replace_and_mark_text_in_range(std::nullopt, "", std::nullopt); });
  EXPECT_EQ(f.text(), "ab\xE4\xBD\xA0\xF0\x9F\x98\x80");
  ime([&](auto& h) { marked = h.marked_text_range(); });
  // The end of the text in UTF-16 units: 2 + 1 + 2 = 5, where the byte offset is 9.
  EXPECT_EQ(marked, (Utf16Range{5, 5}));
  // Ends the composition, whose empty marked range is still set, before the next part starts from
  // a selection.
  ime([](auto& h) { h.unmark_text(); });

  // With text selected, the first composition key replaces the selection.
  f.act(ti::SelectAll{});
  ime([&](auto& h) { selected = h.selected_text_range(); });
  // A real selection is reported, unlike the bare caret above, and again in UTF-16 units: 0 to 5
  // for 9 bytes.
  EXPECT_EQ(selected, (davi::platform::SelectedTextRange{{0, 5}, false}));
  ime([](auto& h) { h.replace_and_mark_text_in_range(std::nullopt, "k", std::nullopt); });
  EXPECT_EQ(f.text(), "k");
}

TEST(TextField, PasteTurnsEveryLineEndIntoASpace) {
  FieldWindow f("[]");
  f.focus_field();
  f.place_caret(1);
  // All three kinds of line end are in here. "\r\n" has to give one space, not two, so it must be
  // matched as a pair.
  f.platform->write_to_clipboard(davi::platform::ClipboardItem::text("one\r\ntwo\rthree\nfour"));
  f.act(ti::Paste{});
  EXPECT_EQ(f.text(), "[one two three four]");
}

TEST(TextField, CopyAndCutWriteTheSelection) {
  FieldWindow f("copy me");
  f.focus_field();
  // Copy without a selection must leave the clipboard alone; it is still empty here.
  f.act(ti::Copy{});
  EXPECT_EQ(f.platform->read_from_clipboard(), std::nullopt) << "nothing selected";
  f.place_caret(5);
  // Selects from 5 to the end at 7, so the cut takes "me" and leaves the space before it.
  f.act(ti::SelectEnd{});
  f.act(ti::Cut{});
  EXPECT_EQ(f.platform->read_from_clipboard(), davi::platform::ClipboardItem::text("me"));
  EXPECT_EQ(f.text(), "copy ");
}

TEST(TextField, AMaskedFieldNeverHandsOutItsText) {
  FieldWindow f("sk-secret", [](TextInputProps& p) { p.masked = true; });
  f.focus_field();
  // A marker text: if a copy or cut from the masked field wrote anything, the clipboard would no
  // longer hold it.
  f.platform->write_to_clipboard(davi::platform::ClipboardItem::text("before"));
  f.act(ti::SelectAll{});
  f.act(ti::Copy{});
  EXPECT_EQ(f.platform->read_from_clipboard(), davi::platform::ClipboardItem::text("before"));
  f.act(ti::Cut{});
  EXPECT_EQ(f.platform->read_from_clipboard(), davi::platform::ClipboardItem::text("before"));
  EXPECT_EQ(f.text(), "") << "cut still removes the selection";
  // Three characters in four bytes, so counting bytes and counting characters give different
  // results in the checks below.
  f.type("k\xC3\xA9y");
  // The layout and the input method see one bullet per character.
  const std::size_t shown = f.read([](const TextInputRenderer& r) { return r.line_boxes.at(0).len(); });
  EXPECT_EQ(shown, 3 * text_input::xhelper::kMaskBullet.size());
  std::optional<davi::platform::TextForRange> read;
  // A bullet is one UTF-16 unit, so 0 to 3 covers the whole text and the handler must answer with
  // bullets, not with the typed letters.
  f.native().with_input_handler([&](auto& h) { read = h.text_for_range(Utf16Range{0, 3}); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->text, "\u2022\u2022\u2022");
  // The caret sits after the third bullet, not after the fourth byte.
  const float caret_x = f.read([](const TextInputRenderer& r) { return r.text_cursor->borrow()->position_height.position.x.value; });
  // Three bullets at 8 px put the caret at 24; using the byte offset of 4 would put it at 32.
  EXPECT_FLOAT_EQ(caret_x, 3 * testing::kCharWidth);
}

TEST(TextField, PlaceholderShowsWhileEmptyAndDisabledTextWhileDisabled) {
  FieldWindow f("", [](TextInputProps& p) { p.placeholder = xstd::SharedString::from_static("Search"); });
  // The length of the first laid-out line tells which text is on show: 6 for "Search", 2 for the
  // typed "ab".
  auto shown_len = [&] { return f.read([](const TextInputRenderer& r) { return r.line_boxes.at(0).len(); }); };
  EXPECT_EQ(shown_len(), 6u) << "the placeholder is laid out";
  f.focus_field();
  f.type("ab");
  EXPECT_EQ(shown_len(), 2u);
  f.act(ti::SelectAll{});
  f.act(ti::Backspace{});
  EXPECT_EQ(shown_len(), 6u) << "back once the text is empty";

  // "(hidden)" is 8 bytes long and "secret" 6, so the length proves that the replacement was laid
  // out and not the field's value.
  FieldWindow d("secret", [](TextInputProps& p) {
    p.disabled = true;
    p.disabled_text = std::make_shared<const std::function<xstd::SharedString(const xstd::SharedString&)>>(
        [](const xstd::SharedString&) { return xstd::SharedString::from_static("(hidden)"); });
  });
  EXPECT_EQ(d.read([](const TextInputRenderer& r) { return r.line_boxes.at(0).len(); }), 8u);
}

TEST(TextField, ReadOnlyFieldsTakeNoKeysNorClicks) {
  FieldWindow f("fixed", [](TextInputProps& p) { p.read_only = true; });
  f.focus_field();
  f.act(ti::SelectAll{});
  f.act(ti::Backspace{});
  EXPECT_EQ(f.text(), "fixed");
  EXPECT_EQ(f.selection(), std::nullopt);
  // A double click that would select the word in an editable field must leave no selection here.
  f.native().simulate_click(FieldWindow::at(3), davi::platform::MouseButton::left(), 2);
  f.redraw();
  EXPECT_EQ(f.selection(), std::nullopt);
}

// Follows the caret through focus, blinking and typing. The clock moves when the test moves it, so
// the phases are exact.
TEST(TextField, CaretShowsOnFocusAndBlinksOnVirtualTime) {
  FieldWindow f("ab");
  auto caret_drawn = [&] {
    f.redraw();
    // Two conditions: the scene has something with bounds in it, and the cursor's own flag says
    // visible. The flag follows the blinking.
    return f.dump().find("bounds=(") != std::string::npos &&
           f.read([](const TextInputRenderer& r) { return r.text_cursor->borrow()->is_visible; });
  };
  EXPECT_FALSE(caret_drawn()) << "unfocused";
  f.focus_field();
  EXPECT_TRUE(caret_drawn());
  f.advance(300ms);
  EXPECT_FALSE(caret_drawn()) << "blinking resumes 300 ms after the last change";
  // Half a second after it went dark the caret is back on.
  f.advance(500ms);
  EXPECT_TRUE(caret_drawn());
  f.type("c");
  // One millisecond short of the 300 at which it went dark after focusing, so the keystroke must
  // have restarted the wait.
  f.advance(299ms);
  EXPECT_TRUE(caret_drawn()) << "solid while typing";
}

}  // namespace
}  // namespace headless::components::text_field

namespace headless::components::text_field {
namespace {

using testing::FieldWindow;
using testing::kCharWidth;
using testing::kLineHeight;
using text_input::TextInputProps;
using text_input::TextInputRenderer;
namespace ti = headless::text_input;

// The height of the text area as of the last frame, so a change in props or text shows after a
// redraw.
float element_height(FieldWindow& f) {
  return f.read([](const TextInputRenderer& r) { return r.text_bounds.size.height.value; });
}
// Zero at the left end and negative once the text has moved left.
float scroll_x(FieldWindow& f) {
  return f.read([](const TextInputRenderer& r) { return r.scroll_handle.offset().x.value; });
}

TEST(TextInputElement, RowsOfAMultiLineInputFollowTheBounds) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<unsigned> rows, min_rows, max_rows;
    float height;
  };
  // Twenty lines joined by nineteen newlines, with none at the end, which would count as another
  // line.
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += i == 0 ? "a" : "\na";
  // min_rows lifts one line to 3 rows (78 px) and max_rows cuts twenty to 5 (130 px). An explicit
  // 0 for rows counts as a value, not as unset, and gives no height.
  const Case cases[] = {
      {"min_rows 3, one line", "one", {}, 3, {}, 3 * kLineHeight},
      {"max_rows 5, twenty lines", twenty, {}, {}, 5, 5 * kLineHeight},
      {"rows 0", "one", 0, {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FieldWindow f(c.text, [&](TextInputProps& p) {
      p.multi_line = true;
      p.rows = c.rows;
      p.min_rows = c.min_rows;
      p.max_rows = c.max_rows;
    });
    f.redraw();
    EXPECT_FLOAT_EQ(element_height(f), c.height);
  }
  // A single-line input is one line tall whatever its text.
  FieldWindow single(twenty);
  single.redraw();
  EXPECT_FLOAT_EQ(element_height(single), kLineHeight);
}

TEST(TextInputElement, LongLinesScrollToKeepTheCaretInView) {
  FieldWindow f(std::string(40, 'x'));  // 320 px in a 200 px window
  f.focus_field();
  // Moves the caret to offset 40, which is outside the window until the text scrolls by 198 - 320
  // = -122 px.
  f.act(ti::End{});
  f.redraw();
  // The viewport is 198 px (2 px kept for the caret): the caret's x of 320 sits at its right edge.
  EXPECT_FLOAT_EQ(scroll_x(f), 198 - 40 * kCharWidth);
  // With the caret back at x 0 the scroll offset has to return to 0, so the text follows the caret
  // in both directions.
  f.act(ti::Home{});
  f.redraw();
  EXPECT_FLOAT_EQ(scroll_x(f), 0);
}

TEST(TextInputElement, RightAtASoftWrapFirstMovesTheCaretToTheNextRow) {
  // 25 characters fit a 200 px row: "aaaa bbbb ..." wraps after the space at 25.
  FieldWindow f("aaaaaaaaaaaaaaaaaaaaaaaa bbbb", [](TextInputProps& p) { p.multi_line = true; });
  f.focus_field();
  // Offset 25 names two places, the end of the upper row and the start of the lower one. Placed
  // directly, the caret belongs to the upper row.
  f.place_caret(25);
  f.redraw();
  auto caret = [&] {
    return f.read([](const TextInputRenderer& r) { return r.text_cursor->borrow()->position_height.position; });
  };
  const bool wrapped = f.read([](const TextInputRenderer& r) { return r.visual_row_count == 2; });
  // The steps below make sense just when the text takes two rows, so the test stops here if it
  // does not wrap.
  ASSERT_TRUE(wrapped);
  EXPECT_FLOAT_EQ(caret().y.value, 0) << "at the end of the upper row";
  f.act(ti::Right{});
  EXPECT_EQ(f.cursor(), 25u);
  EXPECT_FLOAT_EQ(caret().y.value, kLineHeight) << "same offset, start of the lower row";
  // Now on the lower row, the next Right moves the offset as usual.
  f.act(ti::Right{});
  EXPECT_EQ(f.cursor(), 26u);
  // Back: the first Left lands on the lower row's start, the second only moves the caret up.
  f.act(ti::Left{});
  EXPECT_EQ(f.cursor(), 25u);
  EXPECT_FLOAT_EQ(caret().y.value, kLineHeight);
  f.act(ti::Left{});
  EXPECT_EQ(f.cursor(), 25u);
  EXPECT_FLOAT_EQ(caret().y.value, 0);
  // The caret is on the upper row again, so this Left passes over the space to 24.
  f.act(ti::Left{});
  EXPECT_EQ(f.cursor(), 24u);
}

TEST(TextInputElement, InputCallbacksRunAtTheFirstPaintAndAfterEveryEdit) {
  // Shared, because the callback is built anew with the props of each render and all of them have
  // to count in one place.
  auto calls = std::make_shared<int>(0);
  FieldWindow f("", [calls](TextInputProps& p) {
    p.on_input.emplace();
    p.on_input->push_back(std::make_shared<const std::function<void(TextInputRenderer&, davi::window::Window&)>>(
        [calls](TextInputRenderer&, davi::window::Window&) { ++*calls; }));
  });
  // A second frame after the one the constructor drew: painting again must not call the callback
  // again.
  f.redraw();
  EXPECT_EQ(*calls, 1) << "once at the first paint, though nothing was typed";
  f.focus_field();
  f.type("a");
  f.act(ti::Backspace{});
  // One for the first paint, one for the typed letter and one for the deletion.
  EXPECT_EQ(*calls, 3);
}

TEST(TextInputElement, DefaultKeysReachTheFocusedInput) {
  FieldWindow f("one two");
  // Sets up the default key bindings; without it the key presses below would reach no action.
  f.with_window([](davi::window::Window&, davi::app::App& app) { headless::xinit(app); });
  f.focus_field();
  // Sends real key-down events, so the path from keystroke through binding to action is tested,
  // unlike act(), which starts at the action.
  auto press = [&](const char* keys) {
    const auto parsed = davi::keymap::parse_keystroke_sequence(keys);
    ASSERT_TRUE(parsed);
    for (const auto& k : *parsed) f.native().simulate_input(davi::platform::KeyDownEvent{k.keystroke, false, false});
    f.redraw();
  };
  press("end");
  press("ctrl-backspace");
  EXPECT_EQ(f.text(), "one ");
  // ctrl-delete's later binding, DeleteEndWord, is not handled: the keystroke goes on to its
  // earlier one, Delete, which takes one character, or the selection.
  press("home");
  press("ctrl-delete");
  EXPECT_EQ(f.text(), "ne ");
  // Selects all of "ne " from the start, where the caret has been since "home".
  press("shift-end");
  EXPECT_EQ(f.selection(), (std::pair<std::size_t, std::size_t>{0, 3}));
  // Takes the moving end back from 3 to 2, so "ne" is selected and the following delete leaves the
  // space.
  press("shift-left");
  press("ctrl-delete");
  EXPECT_EQ(f.text(), " ");
}

}  // namespace
}  // namespace headless::components::text_field

namespace headless::components::text_field {
namespace {

using testing::FieldWindow;
using testing::kCharWidth;
using testing::kLineHeight;
using text_input::TextInputProps;
using text_input::TextInputRenderer;

TEST(TextInputElement, SelectionGeometryCoversEveryLineBetweenItsEnds) {
  FieldWindow f("aaaa\nbbbbbbbb\ncc", [](TextInputProps& p) { p.multi_line = true; });
  f.focus_field();
  // Column 2 of the first line. The lines start at offsets 0, 5 and 14, so selecting to 15 ends at
  // column 1 of the third line.
  f.place_caret(2);
  f.edit([](TextInputRenderer& r) { r.select_to(15); });
  const auto state = f.read([](const TextInputRenderer& r) {
    const auto s = ::text::text_selection::selection_state(r.text_selection);
    // The range is dereferenced unchecked; the selection made above guarantees that there is one.
    return std::pair{*s->range, s->lines};
  });
  EXPECT_FLOAT_EQ(state.first.start.position.x.value, 2 * kCharWidth);
  EXPECT_FLOAT_EQ(state.first.end.position.x.value, 1 * kCharWidth);
  EXPECT_FLOAT_EQ(state.first.end.position.y.value, 2 * kLineHeight);
  ASSERT_EQ(state.second.size(), 3u);
  // The widths are those of the whole lines, not of the selected parts: the first is 4 characters
  // although the selection starts at 2, and the last is 2 although it ends at 1.
  const float widths[] = {4 * kCharWidth, 8 * kCharWidth, 2 * kCharWidth};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(state.second[i].width, widths[i]);
    EXPECT_FLOAT_EQ(state.second[i].y, static_cast<float>(i) * kLineHeight);
  }
  EXPECT_NE(f.dump().find("path"), std::string::npos);
}

TEST(TextInputElement, AMultiLineInputScrollsByWheelThroughItsScrollArea) {
  // Five lines of 26 px make 130 px in a viewport of two rows, 52 px, so there is room to scroll
  // by 30.
  FieldWindow f("1\n2\n3\n4\n5", [](TextInputProps& p) {
    p.multi_line = true;
    p.max_rows = 2;
  });
  f.focus_field();
  f.place_caret(0);
  f.native().simulate_mouse_move(FieldWindow::at(1));
  f.native().simulate_scroll_wheel(FieldWindow::at(1), davi::platform::ScrollDelta::pixels(0, -30));
  f.redraw();
  f.redraw();
  // The visible range is half-open and counts from 0: {1, 4} stands for the rows at 26, 52 and 78
  // px.
  const auto [offset_y, visible] = f.read([](const TextInputRenderer& r) {
    return std::pair{r.scroll_handle.offset().y.value, r.visible_range};
  });
  EXPECT_FLOAT_EQ(offset_y, -30);
  EXPECT_EQ(visible, (std::pair<std::size_t, std::size_t>{1, 4})) << "rows 2 to 4 meet the viewport from 30 to 82 px";
  // Typing moves the view back to the caret.
  f.type("x");
  f.redraw();
  EXPECT_FLOAT_EQ(f.read([](const TextInputRenderer& r) { return r.scroll_handle.offset().y.value; }), 0);
}

TEST(TextField, AKeyHeldForASequenceIsTypedWhenTheSequenceTimesOut) {
  FieldWindow f("");
  f.with_window([](davi::window::Window&, davi::app::App& app) {
    std::vector<davi::keymap::KeyBinding> bindings;
    // The sequence makes a lone "q" ambiguous: it may start the binding or be plain text, so it is
    // held back until the next key or the timeout.
    bindings.push_back(davi::keymap::KeyBinding::make("q w", std::make_unique<headless::text_input::SelectAll>(), "TextInput"));
    app.bind_keys(std::move(bindings));
  });
  f.focus_field();
  const auto q = davi::keymap::parse_keystroke("q->q");  // the key and the text it types
  ASSERT_TRUE(q);
  f.native().simulate_input(davi::platform::KeyDownEvent{*q, false, false});
  EXPECT_EQ(f.text(), "") << "waiting for the sequence's second key";
  EXPECT_TRUE(f.with_window([](davi::window::Window& w, davi::app::App&) { return w.has_pending_keystrokes(); }));

  // The window core replays the key from inside its own update: the handler uses that update.
  f.advance(std::chrono::seconds(2));
  f.redraw();
  EXPECT_EQ(f.text(), "q");
  EXPECT_EQ(f.cursor(), 1u);
}

TEST(TextField, InputMethodBoundsAreInWindowCoordinates) {
  FieldWindow f("abcd");
  f.focus_field();
  std::optional<davi::geometry::Bounds<davi::geometry::Pixels>> bounds;
  std::optional<std::size_t> index;
  // Asks both ways: the bounds of the characters 1 to 3, and the character at x 25, which is one
  // pixel into the fourth.
  ASSERT_TRUE(f.native().with_input_handler([&](davi::platform::TextInputHandler& h) {
    bounds = h.bounds_for_range({1, 3});
    index = h.character_index_for_point({davi::geometry::px(3 * kCharWidth + 1), davi::geometry::px(5)});
  }));
  ASSERT_TRUE(bounds);
  // "bc" starts after one 8 px character, is 16 px wide and as tall as the line.
  EXPECT_FLOAT_EQ(bounds->origin.x.value, kCharWidth);
  EXPECT_FLOAT_EQ(bounds->origin.y.value, 0);
  EXPECT_FLOAT_EQ(bounds->size.width.value, 2 * kCharWidth);
  EXPECT_FLOAT_EQ(bounds->size.height.value, kLineHeight);
  EXPECT_EQ(index, 3u);
}

}  // namespace
}  // namespace headless::components::text_field
