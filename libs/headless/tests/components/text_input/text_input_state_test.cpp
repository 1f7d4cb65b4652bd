/*
 * Drives a text input's renderer through edits, selection, undo and layout, and checks the state
 * it leaves behind. Field opens a window on a test platform, creates the renderer beside it rather
 * than inside the window's view, and hands both to a callback within one app update. Two shared
 * counters record input callbacks and change notifications, which tells a refused edit from an
 * empty one. Time moves when a test advances the platform's clock, and that is what separates undo
 * groups. Offsets are UTF-8 bytes except where a Utf16Range is used.
 */
#include "headless/components/text_input/text_input_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "davi/element/element.h"
#include "davi/test/test_platform.h"
#include "text/text_cursor/text_cursor_like.h"
#include "text/text_selection/text_selection_like.h"

namespace {

using namespace std::chrono_literals;
using davi::app::App;
using davi::app::Context;
using davi::window::Window;
using headless::components::text_input::TextInputProps;
using headless::components::text_input::TextInputRenderer;
using headless::components::text_input::xrenderer::ByteRange;
using headless::components::text_input::xrenderer::Utf16Range;


// Gives the window a root view that draws nothing, so opening or drawing it never touches the
// renderer under test.
struct EmptyView {
  davi::element::AnyElement render(Window&, Context<EmptyView>&) {
    return davi::element::AnyElement::make(davi::element::Empty{});
  }
};

// A text input's renderer in a window of the test platform (virtual time), driven directly.
struct Field {
  // Members are initialised in declaration order, and app's initialiser reads platform, so
  // platform has to stay above it.
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  davi::window::WindowHandle handle;
  davi::app::Entity<EmptyView> view;
  davi::app::Entity<TextInputRenderer> renderer;
  // The counters are shared because the callbacks capture their own reference by value and do not
  // depend on the address of the Field.
  std::shared_ptr<int> notifications = std::make_shared<int>(0);
  std::shared_ptr<int> inputs = std::make_shared<int>(0);

  // Opens the window, then creates the renderer, applies the props and starts observing it. Tests
  // that check notifications compare with a reading taken just before the action instead of
  // assuming the count starts at zero.
  explicit Field(TextInputProps props = {}) {
    // A caller may pass props without a callback list. An existing list is kept and the counter
    // goes after its entries.
    if (!props.on_input) props.on_input.emplace();
    props.on_input->push_back(std::make_shared<const std::function<void(TextInputRenderer&, Window&)>>(
        [n = inputs](TextInputRenderer&, Window&) { ++*n; }));
    handle = app.update([&](App& app) {
      view = app.new_entity_value(EmptyView{});
      davi::platform::WindowParams params;
      params.bounds = {{davi::geometry::px(0), davi::geometry::px(0)},
                       {davi::geometry::px(400), davi::geometry::px(100)}};
      return app
          .open_native_window(davi::app::type_id<EmptyView>(), params,
                              [&](Window& w, App&) { w.set_root_view(davi::element::view_of(view)); })
          .value();
    });
    app.update([&](App& app) {
      renderer = app.new_entity<TextInputRenderer>([&](Context<TextInputRenderer>& cx) {
        return TextInputRenderer(text::text_cursor::new_text_cursor_state(),
                                 text::text_selection::new_text_selection_state(), cx.app());
      });
      // props is moved from here, through the reference capture, so nothing later in the
      // constructor may read it.
      renderer.update(app, [&](TextInputRenderer& r, Context<TextInputRenderer>&) {
        headless::components::text_input::xrenderer::apply_props(r, std::move(props), std::nullopt, app);
      });
      app.observe(renderer, [n = notifications](App&) {
           ++*n;
           return true;
         })
          .detach();
    });
  }

  // f(renderer, window, context) inside one update.
  template <typename F>
  decltype(auto) with(F&& f) {
    // decltype(auto) hands f's result through both updates unchanged, including void. The lambdas
    // in the tests have no declared return type, so a member such as marked_range comes back as a
    // copy and not as a reference into the renderer.
    return app.update([&](App& app) -> decltype(auto) {
      Window& window = *app.window(handle.id);
      return renderer.update(app, [&](TextInputRenderer& r, Context<TextInputRenderer>& cx) -> decltype(auto) {
        return f(r, window, cx);
      });
    });
  }
  // The range counts UTF-16 units, as a platform input method does. With nullopt the renderer
  // picks the target itself: marked range, then selection, then caret.
  void replace(std::optional<Utf16Range> range, std::string text) {
    with([&](TextInputRenderer& r, Window& w, Context<TextInputRenderer>& cx) {
      r.replace_text_in_range(range, text, w, cx);
      r.laid_out_this_frame = false;  // as the paint would
    });
  }
  void type(std::string text) { replace(std::nullopt, std::move(text)); }
  void undo() {
    with([](TextInputRenderer& r, Window& w, Context<TextInputRenderer>& cx) { r.undo(w, cx); });
  }
  void redo() {
    with([](TextInputRenderer& r, Window& w, Context<TextInputRenderer>& cx) { r.redo(w, cx); });
  }
  void move_to(std::size_t at) {
    with([&](TextInputRenderer& r, Window&, Context<TextInputRenderer>& cx) { r.move_to(at, cx); });
  }
  // Moves virtual time first and then runs the work that has become due, so tests about pauses
  // need no real sleeping.
  void advance(std::chrono::milliseconds by) {
    platform->advance_clock(by);
    platform->run_until_parked();
  }
  std::string text() {
    return with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) { return r.rope.get().to_string(); });
  }
  std::size_t cursor() {
    return with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) { return r.cursor_offset(); });
  }
  std::optional<ByteRange> selection() {
    return with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) { return r.selection_range(); });
  }
};

// The text arrives as the default value, so it is in place before the first edit and adds nothing
// to the undo history. Being a C string, it ends at the first NUL.
TextInputProps with_text(const char* text) {
  TextInputProps props;
  props.default_value = xstd::SharedString::copy_of(text);
  return props;
}

// -- Creation -----------------------------------------------------------------------------------

struct ProbeView {
  // Runs inside render, because element state is looked up by id while the window is drawing a
  // frame.
  std::function<void(Window&, App&)> probe;
  davi::element::AnyElement render(Window& window, Context<ProbeView>& cx) {
    probe(window, cx.app());
    return davi::element::AnyElement::make(davi::element::Empty{});
  }
};

// The renderer is element state of the field: the same entity, with the same cells, frame after
// frame; another field gets its own.
TEST(TextInputState, TheRendererIsKeptUnderTheFieldsElementId) {
  auto platform = davi::test::TestPlatform::create();
  auto app = davi::app::Application::create(platform);
  // Each render appends one entry to both lists, so front and back stand for the first and the
  // latest frame.
  std::vector<davi::app::Entity<TextInputRenderer>> seen, other;
  davi::app::Entity<ProbeView> view;
  const auto handle = app.update([&](App& app) {
    view = app.new_entity_value(ProbeView{[&](Window& w, App& app) {
      seen.push_back(headless::components::text_input::xrenderer::text_input_renderer(
          w, davi::window::ElementId::name(xstd::SharedString::from_static("field")), app));
      // Asked for in the same window and the same render as "field", so the id alone accounts for
      // a different entity.
      other.push_back(headless::components::text_input::xrenderer::text_input_renderer(
          w, davi::window::ElementId::name(xstd::SharedString::from_static("other")), app));
    }});
    davi::platform::WindowParams params;
    params.bounds = {{davi::geometry::px(0), davi::geometry::px(0)}, {davi::geometry::px(200), davi::geometry::px(100)}};
    return app
        .open_native_window(davi::app::type_id<ProbeView>(), params,
                            [&](Window& w, App&) { w.set_root_view(davi::element::view_of(view)); })
        .value();
  });
  // Asks for another frame after the one drawn on opening, which gives the lists a second entry.
  app.update([&](App& app) { app.window(handle.id)->refresh(); });
  // With one frame, front and back would be the same entry and comparing them would prove nothing.
  // Stopping here also keeps front and back from being called on an empty vector.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front().id(), seen.back().id());
  EXPECT_NE(seen.back().id(), other.back().id());
  app.update([&](App& app) {
    const TextInputRenderer& first = seen.front().read(app);
    EXPECT_EQ(first.text_cursor, seen.back().read(app).text_cursor);
    EXPECT_NE(first.text_cursor, other.back().read(app).text_cursor);
    // Looking the renderer up does not give it props; that is the job of apply_props, which this
    // test does not call.
    EXPECT_FALSE(first.props.is_set());
    // The creation's blink step leaves the caret of an unfocused input hidden and idle.
    EXPECT_FALSE(text::text_cursor::cursor_state(first.text_cursor)->is_visible);
    EXPECT_FALSE(text::text_cursor::cursor_state(first.text_cursor)->blink_task.has_value());
  });
}

// -- Edits ---------------------------------------------------------------------------------------

TEST(TextInputState, AnEditReplacesTheMarkedRangeBeforeTheSelectionBeforeTheCaret) {
  // The first two ranges are in bytes and the given one in UTF-16 units. The text is ASCII, so the
  // numbers agree.
  struct Case {
    const char* name;
    std::optional<ByteRange> marked, selected;
    std::optional<Utf16Range> given;
    std::string text;
    std::size_t cursor;
  };
  // All cases start from "hello" with the caret at 3. With 0..2 marked and 1..4 selected, "!"
  // replaces "he", giving "!llo" and a caret just after the insert at 1. Had the selection won,
  // the text would be "h!o".
  const std::vector<Case> cases = {
      {"caret only: insert at the caret", {}, {}, {}, "hel!lo", 4},
      {"selection", {}, ByteRange{1, 4}, {}, "h!o", 2},
      {"marked range wins over the selection", ByteRange{0, 2}, ByteRange{1, 4}, {}, "!llo", 1},
      {"a given range wins over both", ByteRange{0, 2}, ByteRange{1, 4}, Utf16Range{4, 5}, "hell!", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f(with_text("hello"));
    f.move_to(3);
    // The ranges are set directly on the renderer after the caret is placed, so the competing
    // targets differ and the resulting text shows which one was used.
    f.with([&](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
      r.marked_range = c.marked;
      if (c.selected) text::text_selection::set_selection(r.text_selection, c.selected->start, c.selected->end);
    });
    f.replace(c.given, "!");
    EXPECT_EQ(f.text(), c.text);
    EXPECT_EQ(f.cursor(), c.cursor);
    // Both ranges are cleared whichever one was replaced, since their offsets describe the text
    // before the edit.
    EXPECT_EQ(f.selection(), std::nullopt);
    EXPECT_EQ(f.with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) { return r.marked_range; }),
              std::nullopt);
    EXPECT_EQ(*f.inputs, 1);
  }
}

TEST(TextInputState, RejectedAndReadOnlyEditsChangeNothing) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read only" : "rejected");
    TextInputProps props = with_text("abc");
    props.read_only = read_only;
    // The predicate sees the whole text that would result, not the inserted part. Typing "xyz"
    // over 1..2 of "abc" gives "axyzc", five bytes and so refused, while "xyz" alone would pass
    // the limit of three.
    if (!read_only)
      props.accept_text = std::make_shared<const std::function<bool(std::string_view)>>(
          [](std::string_view candidate) { return candidate.size() <= 3; });
    Field f(std::move(props));
    f.move_to(1);
    f.with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
      text::text_selection::set_selection(r.text_selection, 1, 2);
    });
    // Read after the caret and selection are set up, so that notifications from the setup are not
    // blamed on the refused edit.
    const int notified = *f.notifications;
    f.type("xyz");
    EXPECT_EQ(f.text(), "abc");
    // The caret is stored apart from the selection: set_selection left it where move_to put it, at
    // 1, and the refused edit must leave it there too.
    EXPECT_EQ(f.cursor(), 1u);
    EXPECT_EQ(f.selection(), (ByteRange{1, 2}));
    EXPECT_EQ(*f.inputs, 0);
    EXPECT_EQ(*f.notifications, notified);
    // A refused edit must not leave an entry, or the next undo would appear to do nothing.
    EXPECT_TRUE(f.with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
      return r.history.undo_stack.empty();
    }));
  }
}

// Replacing nothing with nothing (a Backspace at the start) is still an edit: an empty history
// entry, the input callbacks and a notification.
TEST(TextInputState, AnEmptyEditIsRecordedAndReported) {
  Field f(with_text("abc"));
  const int notified = *f.notifications;
  // The explicit empty range names the start of the text, so the result does not depend on where
  // the caret is.
  f.replace(Utf16Range{0, 0}, "");
  EXPECT_EQ(f.text(), "abc");
  EXPECT_EQ(*f.inputs, 1);
  EXPECT_GT(*f.notifications, notified);
  f.with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
    // ASSERT_EQ returns from the lambda, not from the test, and needs a function returning void.
    // It guards the call to back() below.
    ASSERT_EQ(r.history.undo_stack.size(), 1u);
    const auto& entry = r.history.undo_stack.back();
    EXPECT_EQ(entry.replaced_text, "");
    EXPECT_EQ(entry.inserted_text, "");
    EXPECT_EQ(entry.range, (ByteRange{0, 0}));
    EXPECT_EQ(entry.inserted_range, (ByteRange{0, 0}));
  });
}

// Characters above U+FFFF are two UTF-16 units and four bytes; platform ranges that cut one are
// rounded past it and clamped to the text.
TEST(TextInputState, Utf16RangesLandOnCharacterBoundaries) {
  // In bytes the emoji covers 1..5 and b is 5..6; in UTF-16 units they are 1..3 and 3..4. The
  // literal is split because a "b" straight after \x80 would be read as another hex digit.
  Field f(with_text("a\xF0\x9F\x98\x80" "b"));
  f.with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
    Utf16Range adjusted;
    // Unit 2 lies between the emoji's halves, so the end moves up to 3. The second argument
    // receives the range really used.
    EXPECT_EQ(r.text_for_range({1, 2}, &adjusted), "\xF0\x9F\x98\x80");
    EXPECT_EQ(adjusted, (Utf16Range{1, 3}));
    // The start at 2 moves past the emoji to 3, and the end at 99 is cut to the text's length, 4.
    EXPECT_EQ(r.text_for_range({2, 99}, &adjusted), "b");
    EXPECT_EQ(adjusted, (Utf16Range{3, 4}));
    // An empty range inside the emoji stays empty and lands after it, at byte 5, so an insertion
    // cannot split the character.
    EXPECT_EQ(r.range_for_edit(Utf16Range{2, 2}), (ByteRange{5, 5}));
    EXPECT_EQ(r.range_to_utf16({1, 5}), (Utf16Range{1, 3}));
  });
  f.replace(Utf16Range{2, 4}, "");  // from between the halves: the emoji stays whole
  EXPECT_EQ(f.text(), "a\xF0\x9F\x98\x80");
}

// -- Word, grapheme and line boundaries ------------------------------------------------------------

TEST(TextInputState, WordBoundariesSkipLeadingSeparators) {
  // The words cover 0..3 and 5..8, with two spaces at 3..5. Moving by word from 3 or 4 first
  // crosses the spaces and then runs to the far side of the next word.
  Field f(with_text("foo  bar"));
  f.with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
    EXPECT_EQ(r.next_word_end(0), 3u);
    EXPECT_EQ(r.next_word_end(3), 8u);
    EXPECT_EQ(r.next_word_end(4), 8u);
    EXPECT_EQ(r.previous_word_start(8), 5u);
    EXPECT_EQ(r.previous_word_start(4), 0u);
    // The non-word pair is the mirror image: it crosses the separators and stops where the
    // neighbouring word begins or ends.
    EXPECT_EQ(r.next_non_word_end(3), 5u);
    EXPECT_EQ(r.previous_non_word_start(5), 3u);
  });
  // CJK and emoji separate words; a word reached after many kilobytes is found backwards too.
  std::string text = "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80word";
  // Each turn adds four bytes, a space and a three-byte dash, so 1200 bytes of separators follow
  // the word.
  for (int k = 0; k < 300; ++k) text += " \xE2\x80\x94";  // em dashes: not word characters
  Field g(with_text(text.c_str()));
  g.with([&](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
    // The ideographs take 0..6, the emoji 7..11 and "word" 11..15, so the first word end is 15 and
    // the search skips everything before 11.
    EXPECT_EQ(r.next_word_end(0), 15u);
    EXPECT_EQ(r.previous_word_start(text.size()), 11u);
    EXPECT_EQ(r.previous_non_word_start(text.size()), 15u);
    EXPECT_EQ(r.next_non_word_end(15), text.size());
  });
}

TEST(TextInputState, DoubleClickSelectsTheWordOrTheSeparatorsAroundTheOffset) {
  struct Case {
    std::size_t at;
    ByteRange selected;
  };
  // An offset lies between two characters. If either neighbour belongs to a word, that word is
  // selected, as at 3, where "o" is before and a space after. The separators are selected when
  // neither neighbour does, as at 4.
  const std::vector<Case> cases = {
      {4, {3, 5}},  // between the two spaces: both spaces
      {8, {5, 8}},  // at the end: the last word
      {0, {0, 3}},  // at the start: the first word
      {1, {0, 3}},  // inside a word
      {3, {0, 3}},  // at a word's end
      {5, {5, 8}},  // at a word's start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Field f(with_text("foo  bar"));
    f.with([&](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) { r.select_word(c.at); });
    EXPECT_EQ(f.selection(), c.selected);
    // The caret goes to the end of the new selection, wherever in it the click landed.
    EXPECT_EQ(f.cursor(), c.selected.end);
  }
}

TEST(TextInputState, GraphemeBoundariesKeepClustersWhole) {
  // e + combining acute, a family emoji joined with ZWJs, a CJK character.
  const std::string text = "e\xCC\x81\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE4\xB8\xAD";
  // In bytes the accented e is 0..3, the joined emoji 3..14 (4 + 3 + 4) and the CJK character
  // 14..17. Stepping by code point would stop at 1, 7 and 10, inside a cluster.
  Field f(with_text(text.c_str()));
  f.with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
    EXPECT_EQ(r.next_grapheme_boundary(0), 3u);
    EXPECT_EQ(r.next_grapheme_boundary(3), 14u);
    EXPECT_EQ(r.previous_grapheme_boundary(14), 3u);
    EXPECT_EQ(r.previous_grapheme_boundary(17), 14u);
  });
}

TEST(TextInputState, LinesComeFromTheLastLayout) {
  TextInputProps props = with_text("ab\ncde\n");
  props.multi_line = true;
  Field f(std::move(props));
  f.with([](TextInputRenderer& r, Window& w, Context<TextInputRenderer>& cx) {
    // Line bounds are taken from laid-out lines, so the layout has to run before line_start,
    // line_end and select_line.
    r.layout_lines(w);
    // Offset 4 is between "c" and "d" on the second line, which covers 3..6. The line end is 6,
    // before the newline, not 7.
    r.move_to(4, cx);
    EXPECT_EQ(r.line_start(), 3u);
    EXPECT_EQ(r.line_end(), 6u);
    // The argument is a text offset, here inside "ab", and not a line index. The newline at 2
    // stays out of the selection.
    r.select_line(1);
    EXPECT_EQ(r.selection_range(), (ByteRange{0, 2}));
    EXPECT_EQ(r.cursor_offset(), 2u);
  });
}

TEST(TextInputState, SelectToKeepsTheAnchorAcrossIt) {
  Field f(with_text("hello world"));
  f.move_to(5);
  f.with([](TextInputRenderer& r, Window& w, Context<TextInputRenderer>&) {
    r.layout_lines(w);
    // The caret at 5 becomes the anchor. The range stays ordered as 2..5, and is_reversed records
    // that the moving end is the lower one.
    r.select_to(2);
    EXPECT_EQ(r.selection_range(), (ByteRange{2, 5}));
    EXPECT_TRUE(text::text_selection::selection_state(r.text_selection)->is_reversed);
    r.select_to(8);  // crosses the anchor
    EXPECT_EQ(r.selection_range(), (ByteRange{5, 8}));
    EXPECT_FALSE(text::text_selection::selection_state(r.text_selection)->is_reversed);
    EXPECT_EQ(r.cursor_offset(), 8u);
  });
}

// -- History --------------------------------------------------------------------------------------

TEST(TextInputState, OneUndoTakesBackEditsMadeWithinASecond) {
  Field f;
  f.type("a");
  f.advance(400ms);
  f.type("b");
  f.undo();
  EXPECT_EQ(f.text(), "");
  f.redo();
  EXPECT_EQ(f.text(), "ab");
  EXPECT_EQ(f.cursor(), 2u);
  // The edits are still two entries after the redo, so a group is formed while undoing or redoing
  // and not by merging entries as they are typed.
  EXPECT_TRUE(f.with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
    return r.history.redo_stack.empty() && r.history.undo_stack.size() == 2;
  }));
}

TEST(TextInputState, APauseSplitsTheHistoryIntoGroups) {
  Field f(with_text("hello"));
  f.move_to(2);
  f.type("x");
  f.type("y");
  // x and y were typed at the same virtual instant, while this pause of 1.5 seconds puts z in a
  // group of its own. The first undo therefore removes z and the second removes x and y together.
  f.advance(1500ms);
  f.type("z");
  EXPECT_EQ(f.text(), "hexyzllo");
  f.undo();
  EXPECT_EQ(f.text(), "hexyllo");
  EXPECT_EQ(f.cursor(), 4u);
  f.undo();
  EXPECT_EQ(f.text(), "hello");
  const int notified = *f.notifications;
  f.undo();  // nothing left: no change, nobody notified
  EXPECT_EQ(f.text(), "hello");
  EXPECT_EQ(*f.notifications, notified);
}

TEST(TextInputState, RedoAfterANewEditReappliesAtTheRecordedPositionsClamped) {
  Field f(with_text("abcdef"));
  f.move_to(6);
  f.type("XYZ");
  f.undo();
  f.advance(2s);
  f.with([](TextInputRenderer& r, Window&, Context<TextInputRenderer>&) {
    text::text_selection::set_selection(r.text_selection, 0, 6);
  });
  f.type("q");  // the text is now shorter than the undone edit's position
  // The new edit did not discard the undone one. "XYZ" was recorded at 6, but the text is now "q",
  // so the position is clamped to 1 and the caret ends at 1 + 3 = 4.
  f.redo();
  EXPECT_EQ(f.text(), "qXYZ");
  EXPECT_EQ(f.cursor(), 4u);
}

// -- Styles and rows -------------------------------------------------------------------------------

TEST(TextInputState, PlaceholderShowsOnlyForEmptyTextAndFadesWithoutItsOwnStyle) {
  // placeholder can be unset, which differs from an empty string in the props though neither is
  // shown. shown and faded are the expected results.
  struct Case {
    const char* name;
    const char* text;
    std::optional<const char*> placeholder;
    bool placeholder_style, disabled;
    bool shown, faded;
  };
  const std::vector<Case> cases = {
      {"empty placeholder", "", "", false, false, false, false},
      {"placeholder shown", "", "Type", false, false, true, true},
      {"placeholder with a style of its own", "", "Type", true, false, true, false},
      {"text hides it", "x", "Type", false, false, false, false},
      {"disabled fades", "x", {}, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextInputProps props = with_text(c.text);
    if (c.placeholder) props.placeholder = xstd::SharedString::copy_of(*c.placeholder);
    // The added refinement is empty: having a placeholder style at all is enough to stop the
    // fading.
    if (c.placeholder_style) props.placeholder_style_refinements.emplace();
    props.disabled = c.disabled;
    Field f(std::move(props));
    f.with([&](TextInputRenderer& r, Window& w, Context<TextInputRenderer>&) {
      EXPECT_EQ(r.show_placeholder(), c.shown);
      const float alpha = r.text_style(w).color.a;
      // The comparison is exact, so the renderer must use this very factor. 0.4f is a different
      // float, and with a base alpha of 1 it would fail.
      EXPECT_EQ(alpha, c.faded ? davi::style::TextStyle{}.color.a * 0.39999998f : davi::style::TextStyle{}.color.a);
      // The placeholder is dereferenced when it is expected to show, which keeps the case without
      // one from reading an empty optional.
      EXPECT_EQ(r.shown_text().view(), c.shown ? std::string_view(*c.placeholder) : std::string_view(c.text));
    });
  }
}

TEST(TextInputState, RowCountFollowsRowsThenBoundsThenAtLeastOne) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<unsigned> rows, min_rows, max_rows;
    std::size_t row_count;
  };
  std::string twenty;
  // Nineteen newlines make twenty rows, since the last one opens an empty row. That is well above
  // the cap of 5.
  for (int k = 0; k < 19; ++k) twenty += "line\n";
  // An explicit row count is taken as it is, even zero. The minimum of one row applies when rows
  // is unset, as for the empty text.
  const std::vector<Case> cases = {
      {"rows given as zero", "a\nb", 0u, {}, {}, 0},
      {"min rows raise one line", "one", {}, 3u, {}, 3},
      {"max rows cap many lines", twenty, {}, {}, 5u, 5},
      {"visual rows by default", "a\nb\nc", {}, {}, {}, 3},
      {"empty text is one row", "", {}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextInputProps props = with_text(c.text.c_str());
    props.multi_line = true;
    props.rows = c.rows, props.min_rows = c.min_rows, props.max_rows = c.max_rows;
    Field f(std::move(props));
    f.with([&](TextInputRenderer& r, Window& w, Context<TextInputRenderer>&) {
      // The layout leaves its results on the renderer, which the checks below read.
      // laid_out_this_frame is the flag Field::replace clears after an edit.
      r.layout_lines(w);
      EXPECT_EQ(r.row_count, c.row_count);
      EXPECT_TRUE(r.laid_out_this_frame);
      EXPECT_GT(r.line_height, 0.0f);
    });
  }
}

}  // namespace
