// The caret: the blink state machine on virtual time, row by row, and the bar it paints.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/text_fixture.h"
#include "text/text_cursor/text_cursor.h"

namespace text::text_cursor {
namespace {

using namespace std::chrono_literals;
using davi::app::App;
using davi::geometry::px;
using testing::TextWindow;

// Couples a caret state with a window on virtual time. By default the parent is focused and
// enabled, the condition under which the caret keeps blinking.
struct Blink {
  TextWindow w;
  SharedTextCursorState cell = new_text_cursor_state();

  explicit Blink(bool focused = true, bool disabled = false) {
    auto s = cell->borrow_mut();
    s->is_parent_focused = focused;
    s->is_parent_disabled = disabled;
  }
  void restart() {
    w.with_app([&](App& app) { restart_cursor_blink(cell, w.owner.id(), app); });
  }
  bool visible() const { return cell->borrow()->is_visible; }
  bool solid() const { return cell->borrow()->is_solid; }
  std::size_t epoch() const { return cell->borrow()->epoch; }
};

// The step receives the current epoch, 0, so it is not stale; it goes idle because the parent has
// no focus. The 5 s wait then shows that no timer was left behind.
TEST(TextCursorBlink, ANewStateIsHiddenAndItsFirstStepLeavesItIdle) {
  Blink b(false);
  b.w.with_app([&](App& app) { cursor_blink_step(b.cell, b.w.owner.id(), b.epoch(), app); });
  EXPECT_FALSE(b.visible());
  EXPECT_FALSE(b.cell->borrow()->blink_task.has_value());
  b.w.advance(5s);
  EXPECT_FALSE(b.visible());
  EXPECT_EQ(b.epoch(), 0u);
}

TEST(TextCursorBlink, SolidWhileTypingThenFlipsEvery500ms) {
  Blink b;
  // Counts are compared with a baseline so that earlier notifications do not matter.
  const int before = *b.w.notifications;
  // A key every 100 ms for a second: always shown, never flickering.
  for (int i = 0; i < 10; ++i) {
    // Each restart comes before the 300 ms resume of the previous one is due, so no hiding step
    // can run inside the loop.
    b.restart();
    EXPECT_TRUE(b.visible());
    EXPECT_TRUE(b.solid());
    b.w.advance(100ms);
    EXPECT_TRUE(b.visible()) << i;
  }
  EXPECT_EQ(*b.w.notifications - before, 10) << "one notify per restart, none from cancelled resumes";
  // 300 ms after the last key (200 ms already passed): the first step hides it.
  b.w.advance(199ms);
  // The last restart was at 900 ms and the loop ended at 1000 ms, so this is 299 ms after it; the
  // next millisecond reaches the resume.
  EXPECT_TRUE(b.visible());
  b.w.advance(1ms);
  EXPECT_FALSE(b.visible());
  EXPECT_FALSE(b.solid());
  // Then a flip every 500 ms, each notifying the owner.
  const int at_first_flip = *b.w.notifications;
  // The resume has just hidden the caret, so the first flip shows it.
  const bool expected[] = {true, false, true, false};
  for (bool shown : expected) {
    // Checking at 499 ms and again at 500 ms pins the period from both sides.
    b.w.advance(499ms);
    EXPECT_NE(b.visible(), shown);
    b.w.advance(1ms);
    EXPECT_EQ(b.visible(), shown);
  }
  EXPECT_EQ(*b.w.notifications - at_first_flip, 4);
}

// The restarts fall at 0 and 100 ms, so their resumes would be due at 300 and 400 ms. The checks
// at 399 and 400 ms tell a replaced timer from two running side by side.
TEST(TextCursorBlink, TwoRestartsLeaveOneResumeAfterTheSecond) {
  Blink b;
  b.restart();
  b.w.advance(100ms);
  b.restart();
  const std::size_t epoch = b.epoch();
  b.w.advance(299ms);
  EXPECT_TRUE(b.solid()) << "the first resume (due at 300 ms) was cancelled";
  EXPECT_EQ(b.epoch(), epoch);
  b.w.advance(1ms);
  EXPECT_FALSE(b.solid());
  EXPECT_EQ(b.epoch(), epoch + 1) << "exactly one step ran";
}

// The caret hides at 300 ms and shows at 800 ms, when focus is taken away directly in the state.
// Nothing reacts until the step at 1300 ms, which hides the caret without notifying and schedules
// no successor.
TEST(TextCursorBlink, LosingFocusEndsTheBlinkAtTheNextStep) {
  Blink b;
  b.restart();
  b.w.advance(300ms);
  b.w.advance(500ms);
  EXPECT_TRUE(b.visible());
  b.cell->borrow_mut()->is_parent_focused = false;
  const int notifications = *b.w.notifications;
  b.w.advance(500ms);
  EXPECT_FALSE(b.visible());
  const std::size_t epoch = b.epoch();
  b.w.advance(5s);
  EXPECT_EQ(b.epoch(), epoch) << "idle: no further step";
  EXPECT_EQ(*b.w.notifications, notifications) << "hiding waits for the next paint";
}

TEST(TextCursorBlink, RestartWhileUnfocusedOrDisabledHidesAtTheResume) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    Blink b(/*focused=*/disabled, disabled);  // unfocused, or focused but disabled
    b.restart();
    b.w.advance(300ms);
    EXPECT_FALSE(b.visible());
    // The one epoch comes from the restart; as the first test shows, a step without focus leaves
    // the epoch alone.
    EXPECT_EQ(b.epoch(), 1u) << "no step scheduled after the resume";
    b.w.advance(2s);
    EXPECT_EQ(b.epoch(), 1u);
  }
}

// After a restart and one step the epoch is at least 1, so epoch - 1 cannot wrap. It stands for a
// timer that fires after a newer one has replaced it.
TEST(TextCursorBlink, AStaleStepChangesNothing) {
  Blink b;
  b.restart();
  b.w.advance(300ms);
  const bool visible = b.visible();
  const std::size_t epoch = b.epoch();
  b.w.with_app([&](App& app) { cursor_blink_step(b.cell, b.w.owner.id(), epoch - 1, app); });
  EXPECT_EQ(b.visible(), visible);
  EXPECT_EQ(b.epoch(), epoch);
}

TEST(TextCursorBlink, DroppingTheStateCancelsItsTimer) {
  Blink b;
  b.restart();
  std::weak_ptr<xstd::RefCell<TextCursorState>> weak = b.cell;
  // This drops the fixture's own reference, so the weak pointer expires only if no pending task
  // holds a strong one. The wait that follows runs past the 300 ms resume with the state already
  // gone.
  b.cell.reset();
  EXPECT_TRUE(weak.expired()) << "tasks hold the state weakly";
  b.w.advance(2s);
}

// The bar's origin is the parent position plus the caret position: 10 + 5 = 15 and 20 + 7 = 27.
// Right alignment moves it left by its own width of 2, to 13. It is drawn only when visible,
// focused and not disabled.
TEST(TextCursorElement, BarFollowsTheStateAndAlignment) {
  struct Case {
    TextAlign align;
    bool visible, focused, disabled;
    const char* bounds;  // nullptr: nothing drawn
  };
  const Case cases[] = {
      {TextAlign::Left, true, true, false, "bounds=(15, 27, 2, 16)"},
      {TextAlign::Center, true, true, false, "bounds=(15, 27, 2, 16)"},
      {TextAlign::Right, true, true, false, "bounds=(13, 27, 2, 16)"},
      {TextAlign::Left, false, true, false, nullptr},
      {TextAlign::Left, true, false, false, nullptr},
      {TextAlign::Left, true, true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.align) << c.visible << c.focused << c.disabled);
    SharedTextCursorState cell = new_text_cursor_state();
    {
      // The inner scope ends this mutable borrow before the window below draws the caret and reads
      // the same state.
      auto s = cell->borrow_mut();
      s->parent_position = {px(10), px(20)};
      s->position_height = {{px(5), px(7)}, 16};
      s->text_align = c.align;
      s->is_visible = c.visible;
      s->is_parent_focused = c.focused;
      s->is_parent_disabled = c.disabled;
    }
    TextWindow w([cell](davi::window::Window&, App&) {
      return davi::element::into_any_element(TextCursor(cell));
    });
    const std::string dump = w.dump();
    if (c.bounds) {
      EXPECT_NE(dump.find(c.bounds), std::string::npos) << dump;
    } else {
      // The caret is the window's only content, so the absence of quads means it drew nothing.
      EXPECT_EQ(dump.find("quad"), std::string::npos) << dump;
    }
  }
}

}  // namespace
}  // namespace text::text_cursor
