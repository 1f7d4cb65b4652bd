// The button on the test platform: its state styles frame by frame, the disabled form, and the
// hold-to-repeat task on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "davi/components/svg.h"
#include "headless/components/button/button.h"
#include "headless/components/button/xstate.h"
#include "tests/components/golden_scene.h"
#include "tests/components/scroll/scroll_fixture.h"

namespace headless::components::button {
namespace {

using namespace std::chrono_literals;
using davi::app::App;
using davi::color::Hsla;
using davi::style::StyleRefinement;
using davi::style::StyleRefiner;
using davi::window::Window;
using testing::press;
using testing::px;
using testing::quads_with;
using testing::release;
using testing::ViewWindow;

const Hsla kBase{0, 0, 0.5f, 1};      // "hsla(0, 0%, 50%, 1)"
const Hsla kHover{0.5f, 1, 0.5f, 1};  // cyan
const Hsla kActive{0, 1, 0.5f, 1};    // red
// Hue is a fraction of a full turn, so 0.25 prints as 90 degrees, the "hsla(90, 100%, 50%, 1)"
// that painted() looks for.
const Hsla kSelected{0.25f, 1, 0.5f, 1};

// Sets the background and leaves the other fields as they came, so it can be stacked with box()
// without either undoing the other.
StyleRefiner fill(Hsla c) {
  return refiner([c](StyleRefinement s) {
    s.background = davi::style::Background(c);
    return s;
  });
}
// Sets the size alone. With the button at the origin, (50, 25) is its centre and (150, 75) lies
// outside it in both directions; the tests use these two points for "on" and "off" the button.
StyleRefiner box() {
  return refiner([](StyleRefinement s) {
    s.size.width = davi::geometry::Length(davi::geometry::AbsoluteLength(px(100)));
    s.size.height = davi::geometry::Length(davi::geometry::AbsoluteLength(px(50)));
    return s;
  });
}

// Returns the colour itself when at least one quad is drawn in it, and an empty string otherwise.
std::string fill_of(ViewWindow& w, const std::string& colour) {
  return quads_with(w, "color=" + colour).empty() ? "" : colour;
}

// What a 100 x 50 button at the origin paints: which of the four fills, or none.
std::string painted(ViewWindow& w) {
  // These must match the printed form of the four constants character for character. If more than
  // one were painted, the earlier in this list would be reported.
  for (const char* c : {"hsla(0, 0%, 50%, 1)", "hsla(180, 100%, 50%, 1)", "hsla(0, 100%, 50%, 1)",
                        "hsla(90, 100%, 50%, 1)"})
    if (!fill_of(w, c).empty()) return c;
  // The dump becomes part of the result, so a failed comparison prints the whole scene.
  return "none: " + w.dump();
}

// Both default to false, so an empty pair of braces means the plain button.
struct Flags {
  bool disabled = false;
  bool selected = false;
};

// Gives each state its own colour, so that the colour found in the scene tells which style won.
Button make(Flags f) {
  return Button::with_id(davi::window::ElementId::name(xstd::SharedString::from_static("b")))
      .with_base_style(box())
      .with_base_style(fill(kBase))
      .with_hover_style(fill(kHover))
      .with_active_style(fill(kActive))
      .with_selected_style(fill(kSelected))
      .with_disabled(f.disabled)
      .with_selected(f.selected);
}

TEST(Button, StateStylesFollowThePointerAndTheFlags) {
  struct Case {
    const char* name;
    Flags flags;
    const char* idle;
    const char* hovered;
    const char* pressed;
  };
  // Each row gives the expected colour in the order idle, hovered, pressed.
  const Case cases[] = {
      {"plain", {}, "hsla(0, 0%, 50%, 1)", "hsla(180, 100%, 50%, 1)", "hsla(0, 100%, 50%, 1)"},
      // Selected: in base and hover alike, and no pressed style.
      {"selected", {false, true}, "hsla(90, 100%, 50%, 1)", "hsla(90, 100%, 50%, 1)", "hsla(90, 100%, 50%, 1)"},
      {"disabled", {true, false}, "hsla(0, 0%, 50%, 1)", "hsla(0, 0%, 50%, 1)", "hsla(0, 0%, 50%, 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A window for each case, so that no hover or press is carried into the next one.
    ViewWindow w([flags = c.flags](Window&, App&) { return make(flags).into_any_element(); });
    w.native().simulate_mouse_move({px(150), px(75)});
    w.redraw();
    EXPECT_EQ(painted(w), c.idle);
    w.native().simulate_mouse_move({px(50), px(25)});
    w.redraw();
    EXPECT_EQ(painted(w), c.hovered);
    press(w, {px(50), px(25)});
    // Read between press and release, since the pressed style is meant to show while the mouse
    // button is down.
    EXPECT_EQ(painted(w), c.pressed);
    release(w, {px(50), px(25)});
  }
}

// Red serves here as the focus style and no hover or pressed style is set, so red after the press
// can come from focus alone.
TEST(Button, OnlyEnabledButtonsShowThePointingHandAndOnlyFocusableOnesTheFocusStyle) {
  struct Case {
    const char* name;
    bool disabled;
    bool focusable;
    davi::platform::CursorStyle cursor;
    const char* after_press;  // pressed, released and left
  };
  const Case cases[] = {
      {"focusable", false, true, davi::platform::CursorStyle::PointingHand, "hsla(0, 100%, 50%, 1)"},
      {"not focusable", false, false, davi::platform::CursorStyle::PointingHand, "hsla(0, 0%, 50%, 1)"},
      {"disabled", true, true, davi::platform::CursorStyle::Arrow, "hsla(0, 0%, 50%, 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewWindow w([c](Window&, App&) {
      Button b = Button::with_id(davi::window::ElementId::name(xstd::SharedString::from_static("b")))
                     .with_base_style(box())
                     .with_base_style(fill(kBase))
                     .with_focus_style(fill(kActive))
                     .with_disabled(c.disabled);
      // Written straight into the interactivity after the builder calls; the disabled case sets it
      // to true as well, to show that a disabled button takes no focus style even then.
      b.interactivity_mut().focusable = c.focusable;
      return std::move(b).into_any_element();
    });
    w.native().simulate_hover_status(true);
    w.native().simulate_mouse_move({px(50), px(25)});
    w.redraw();
    EXPECT_EQ(w.platform->cursor_style(), c.cursor);
    press(w, {px(50), px(25)});
    release(w, {px(50), px(25)});
    // Moves off the button before looking, so that what is left is a lasting state and not the
    // pointer resting there.
    w.native().simulate_mouse_move({px(150), px(75)});
    w.redraw();
    EXPECT_EQ(painted(w), c.after_press);
  }
}

// Two base refiners set the background, red and then grey, and red is painted. The size from box()
// still applies although it comes last, because neither of the earlier two sets a size.
TEST(Button, TheFirstRefinerPushedWins) {
  ViewWindow w([](Window&, App&) {
    return Button::with_id(davi::window::ElementId::name(xstd::SharedString::from_static("b")))
        .with_base_style(fill(kActive))
        .with_base_style(fill(kBase))
        .with_base_style(box())
        .into_any_element();
  });
  w.redraw();
  EXPECT_EQ(painted(w), "hsla(0, 100%, 50%, 1)");
}

TEST(Button, DisabledButtonsTakeNoClicks) {
  // The enabled pass proves that this press and release do reach a listener; without it, a count
  // of zero for the disabled button would show nothing.
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled);
    // Shared with the view builder, which makes a new button when it draws; the count must outlive
    // those buttons.
    auto clicks = std::make_shared<int>(0);
    ViewWindow w([clicks, disabled](Window&, App&) {
      return make({disabled, false})
          .with_interactivity([&](davi::components::Interactivity& i) {
            i.click_listeners.push_back(std::make_shared<std::function<void(const davi::components::ClickEvent&, Window&, App&)>>(
                [clicks](const davi::components::ClickEvent&, Window&, App&) { ++*clicks; }));
          })
          .into_any_element();
    });
    w.redraw();
    press(w, {px(50), px(25)});
    release(w, {px(50), px(25)});
    EXPECT_EQ(*clicks, disabled ? 0 : 1);
  }
}

TEST(Button, PlainSelectedAndDisabledLooks) {
  ViewWindow w([](Window&, App&) {
    // Replaces the id "b" that make() gives, so that the three siblings do not share one id.
    const auto one = [](const char* id, Flags f) {
      Button b = make(f);
      b.interactivity_mut().element_id = davi::window::ElementId::name(xstd::SharedString::from_static(id));
      return std::move(b).into_any_element();
    };
    return davi::element::into_any_element(davi::components::div()
                                               .flex()
                                               .flex_row()
                                               .w(px(200))
                                               .child(one("plain", {}))
                                               .child(one("selected", {false, true}))
                                               .child(one("disabled", {true, false})));
  });
  // Three widths of 100 px do not fit in 200 px, so each shrinks to about 66.7 px. The third then
  // starts near 133 px, and x = 150 falls on it.
  w.native().simulate_mouse_move({px(150), px(25)});
  w.redraw();
  // Three in a row, shrunk to a third of the window each; the pointer rests on the disabled
  // one, which keeps its base look.
  testing::expect_scene_golden(w.dump(), "button", "plain_selected_disabled");
}

// A holdable 100 x 50 button: on_hold after 500 ms, then every 100 ms.
struct HoldFixture {
  // The three pointers are declared before the window because members are initialised in that
  // order and the window's view builder copies them.
  std::shared_ptr<int> holds = std::make_shared<int>(0);
  // Set to false, the next redraw puts an empty div in place of the button.
  std::shared_ptr<bool> drawn = std::make_shared<bool>(true);
  // Read when the view is built, so a change shows only after a redraw.
  std::shared_ptr<bool> disabled = std::make_shared<bool>(false);
  ViewWindow w;
  // Pass nullopt to leave the repeat interval unset.
  explicit HoldFixture(std::optional<std::chrono::milliseconds> interval = 100ms)
      : w([holds = holds, drawn = drawn, disabled = disabled, interval](Window&, App&) {
          if (!*drawn) return davi::element::into_any_element(davi::components::div());
          Button b = make({*disabled, false}).with_hold_delay(500ms).with_on_hold([holds](Window&, App&) { ++*holds; });
          if (interval) b.repeat_interval = *interval;
          return std::move(b).into_any_element();
        }) {
    w.redraw();
  }
  // Moves virtual time forward, then runs the tasks that have become due, so that the count can be
  // read straight after.
  void wait(std::chrono::milliseconds d) {
    w.platform->advance_clock(d);
    w.platform->run_until_parked();
  }
};

TEST(HoldableButton, FiresAfterTheDelayThenEveryIntervalUntilReleased) {
  HoldFixture f;
  press(f.w, {px(50), px(25)});
  f.wait(499ms);
  // One millisecond short of the 500 ms delay, which pins the boundary together with the next
  // step.
  EXPECT_EQ(*f.holds, 0) << "not before the hold time";
  f.wait(1ms);
  EXPECT_EQ(*f.holds, 1);
  f.wait(250ms);
  // The clock stands at 750 ms after the press: calls came at 500, 600 and 700 ms.
  EXPECT_EQ(*f.holds, 3);
  release(f.w, {px(50), px(25)});
  f.wait(1s);
  EXPECT_EQ(*f.holds, 3);
}

// Each block has its own fixture, so counts and clocks start afresh.
TEST(HoldableButton, ShortClicksLeavingTheButtonAndNewPressesCancelTheWait) {
  {
    SCOPED_TRACE("a click shorter than the delay");
    HoldFixture f;
    press(f.w, {px(50), px(25)});
    f.wait(300ms);
    release(f.w, {px(50), px(25)});
    f.wait(1s);
    EXPECT_EQ(*f.holds, 0);
  }
  {
    SCOPED_TRACE("the pointer leaves while held");
    HoldFixture f;
    press(f.w, {px(50), px(25)});
    f.wait(300ms);
    // The mouse button is still down when the pointer leaves at 300 ms; leaving alone is enough to
    // end the wait.
    testing::drag_to(f.w, {px(150), px(75)});
    f.wait(1s);
    EXPECT_EQ(*f.holds, 0);
  }
  {
    SCOPED_TRACE("a second press restarts the delay");
    HoldFixture f;
    press(f.w, {px(50), px(25)});
    f.wait(300ms);
    // There is no release in between. The first press would have fired at 500 ms, yet at 600 ms
    // the count is still 0; the new wait ends at 300 + 500 = 800 ms.
    press(f.w, {px(50), px(25)});
    f.wait(300ms);
    EXPECT_EQ(*f.holds, 0);
    f.wait(200ms);
    EXPECT_EQ(*f.holds, 1);
  }
  {
    SCOPED_TRACE("no interval: once");
    HoldFixture f(std::nullopt);
    press(f.w, {px(50), px(25)});
    f.wait(2s);
    EXPECT_EQ(*f.holds, 1);
  }
  {
    // Disabled, the button keeps its task but no longer listens for what would end it.
    SCOPED_TRACE("disabled while held");
    HoldFixture f;
    press(f.w, {px(50), px(25)});
    *f.disabled = true;
    f.w.redraw();
    release(f.w, {px(50), px(25)});
    // The release came before this wait, yet the calls at 500, 600 and 700 ms still arrive, which
    // makes three.
    f.wait(700ms);
    EXPECT_EQ(*f.holds, 3);
  }
  {
    SCOPED_TRACE("the button is drawn no more");
    HoldFixture f;
    press(f.w, {px(50), px(25)});
    f.wait(600ms);
    *f.drawn = false;
    // Calls at 500 and 600 ms have been counted by now. Once a frame is drawn without the button,
    // the repeats end and the count stays at 2.
    f.w.redraw();
    f.wait(1s);
    EXPECT_EQ(*f.holds, 2);
  }
}

// The handler and a short repeat interval are set but no hold delay, and two seconds of pressing
// bring no call: the interval alone does not start a hold.
TEST(HoldableButton, WithoutAHandlerOrADelayNothingIsHeld) {
  auto holds = std::make_shared<int>(0);
  ViewWindow w([holds](Window&, App&) {
    return make({}).with_repeat_interval(10ms).with_on_hold([holds](Window&, App&) { ++*holds; }).into_any_element();
  });
  w.redraw();
  press(w, {px(50), px(25)});
  w.platform->advance_clock(2s);
  w.platform->run_until_parked();
  EXPECT_EQ(*holds, 0);
}

// A sole svg child makes an icon button; adding text, having text alone or having no child does
// not. Look flag 1 makes even a text button count as one, while flag 0 has no such effect.
TEST(IsIconButton, OneSvgChildOrTheSecondLookFlag) {
  using davi::components::svg::svg;
  const auto id = [] { return davi::window::ElementId::name(xstd::SharedString::from_static("b")); };
  EXPECT_TRUE(xstate::is_icon_button(Button::with_id(id()).child(svg())));
  EXPECT_FALSE(xstate::is_icon_button(Button::with_id(id()).child(svg()).child("Text")));
  EXPECT_FALSE(xstate::is_icon_button(Button::with_id(id()).child("Text")));
  EXPECT_FALSE(xstate::is_icon_button(Button::with_id(id())));
  EXPECT_TRUE(xstate::is_icon_button(Button::with_id(id()).child("Text").with_look_flag(1, true)));
  EXPECT_FALSE(xstate::is_icon_button(Button::with_id(id()).child("Text").with_look_flag(0, true)));
}

// Emptying the children slot and then asking about the button must end the process with this
// message, not return an answer.
TEST(ButtonDeathTest, ReadingTakenSlotsStopsTheProgram) {
  // The statement runs in a child process, so the abort does not end the test run.
  EXPECT_DEATH(
      {
        Button b = Button::create();
        b.children.reset();
        (void)xstate::is_icon_button(b);
      },
      "default option value must be present");
}

}  // namespace
}  // namespace headless::components::button
