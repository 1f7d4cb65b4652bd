/*
 * Exercises a window's root view: the frame rate badge it can draw over its content, finding it
 * from its window, and moving focus with Tab and Shift-Tab. RootWindow opens a test window around
 * such a root; tests advance the platform's clock, simulate frame requests and then read the
 * counter or the last rendered scene. TabbedRoot adds three focusable boxes, which appear only
 * after their handles are stored and a new frame is drawn. The death tests cover a window with a
 * different root and an entity updated again while already being updated.
 */
#include "davi/components/window_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "davi/test/blocks.h"
#include "davi/action/action.h"
#include "davi/components/div.h"

namespace davi::element {
namespace {

using components::window::window_root::fps_counter::FpsCounter;
using components::window::window_root::fps_counter::Switches;
using components::window::window_root::fps_counter::switch_is_set;
using components::window::window_root::window_root::new_window_root;
using components::window::window_root::window_root::window_root_from_window;
using components::window::window_root::window_root::WindowRoot;
using testing::Scripted;

// A 200 x 100 window of the test platform whose root is a WindowRoot over an empty content
// view, with a counter of the given switches.
struct RootWindow {
  // Declared before `app`, which is created from it; members are initialized in this order.
  std::shared_ptr<test::TestPlatform> platform = test::TestPlatform::create();
  app::Application app = app::Application::create(platform);
  app::Entity<WindowRoot> root;
  window::WindowHandle handle;

  explicit RootWindow(Switches switches,
                      std::function<AnyElement(Window&, App&)> content_build = [](Window&, App&) {
                        return AnyElement::make(Empty{});
                      }) {
    handle = app.update([&](App& app) {
      // The content is a scripted view, so a test can supply its own build function; by default
      // the content is Empty and everything in the scene comes from the root.
      auto content = app.new_entity_value(Scripted{std::move(content_build)});
      auto counter = app.new_entity_value(FpsCounter(switches));
      // Must be assigned before the window is opened, because the callback that sets the root view
      // reads it.
      root = app.new_entity_value(WindowRoot(view_of(content), counter, app.focus_handle()));
      platform::WindowParams params;
      params.bounds = {{geometry::px(0), geometry::px(0)}, {geometry::px(200), geometry::px(100)}};
      return app
          .open_native_window(app::type_id<WindowRoot>(), params,
                              [&](Window& w, App&) { w.set_root_view(view_of(root)); })
          .value();
    });
  }
  test::TestWindow& native() { return *platform->window(handle); }
  // Returns a copy, a snapshot that can be inspected outside an app update and does not follow
  // later frames.
  FpsCounter counter() {
    return app.update([&](App& app) { return root.read(app).fps_counter().read(app); });
  }
  std::size_t frames() {
    return app.update([&](App& app) { return app.window(handle.id)->frames_drawn(); });
  }
  // The colour of the topmost quad of the last frame: the counter's box is drawn last.
  color::Hsla top_quad_color() {
    // A scene without quads gives a default colour, so the call also works when no badge is drawn.
    return app.update([&](App& app) {
      const auto& quads = app.window(handle.id)->rendered_frame().scene.quads();
      return quads.empty() ? color::Hsla{} : quads.back().fill.color;
    });
  }
  // Counts glyphs. Where the content is Empty, these can only belong to the badge.
  std::size_t text_sprites() {
    return app.update([&](App& app) {
      return app.window(handle.id)->rendered_frame().scene.monochrome_sprites().size();
    });
  }
  // The clock moves first, so that a frame drawn by the request sees the later time.
  void frame_after(std::chrono::nanoseconds wait) {
    platform->advance_clock(wait);
    native().simulate_request_frame();
  }
};

TEST(FpsSwitches, AnyUnicodeValueTurnsASwitchOnAndAnythingElseLeavesItOff) {
  struct Case {
    const char* name;
    const char* value;
    bool on;
  };
  // What counts is whether the variable is set to valid UTF-8, not what it says: an empty value is
  // on. A byte 0x80 cannot begin a character, and 0xE2 0x82 lacks the third byte its first one
  // announces, so both are off.
  const Case cases[] = {
      {"unset", nullptr, false},
      {"empty", "", true},
      {"a word", "1", true},
      {"non-ASCII UTF-8", "\xc3\xa9t\xc3\xa9", true},
      {"a lone continuation byte", "\x80", false},
      {"a cut sequence", "ab\xe2\x82", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(switch_is_set(c.value), c.on);
  }
}

TEST(FpsCounter, OffItDrawsNothingAndAsksForNoFrame) {
  RootWindow w(Switches{});
  // Opening the window draws the one frame that the rest of the test compares with.
  ASSERT_EQ(w.frames(), 1u);
  for (int i = 0; i < 3; ++i) w.frame_after(std::chrono::milliseconds(16));
  EXPECT_EQ(w.frames(), 1u);
  EXPECT_EQ(w.counter().frame_count(), 0u);
  EXPECT_EQ(w.counter().text(), "0.00 fps");
  // The counter still has a text, "0.00 fps", but none of it reaches the scene.
  EXPECT_EQ(w.text_sprites(), 0u);
}

TEST(FpsCounter, SettlesAtSixtyWithFramesEverySixtiethOfASecondAndAlternatesItsColour) {
  RootWindow w(Switches{.debug_fps = true});
  // Integer division gives 16,666,666 ns, a little less than a sixtieth of a second. Sixty periods
  // last 999,999,960 ns, so 61 instants fit into one second, and 60 intervals over that time print
  // as 60.00.
  const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
  color::Hsla previous = w.top_quad_color();
  for (int frame = 0; frame < 150; ++frame) {
    w.frame_after(period);
    const color::Hsla now = w.top_quad_color();
    // Comparing with the frame before shows that the hue switches on every frame; the next check
    // limits it to two values, red at 0 and blue at 2/3.
    ASSERT_NE(now.h, previous.h) << "frame " << frame;
    ASSERT_TRUE(now.h == 0.0f || now.h == 2.0f / 3.0f) << now.h;
    EXPECT_EQ(now.a, 0.5f);
    previous = now;
  }
  // Each frame callback drew exactly one more frame; only the last second is kept.
  EXPECT_EQ(w.frames(), 151u);
  EXPECT_LE(w.counter().frame_count(), 61u);
  EXPECT_EQ(w.counter().text(), "60.00 fps");

  // A pause: the instants before it fall out of the window and the rate follows.
  w.frame_after(std::chrono::seconds(2));
  // Only the instant of this frame is left, since all the others are at least 2 s old.
  EXPECT_EQ(w.counter().frame_count(), 1u);
  w.frame_after(std::chrono::milliseconds(100));
  // Two instants 100 ms apart make one interval, and 1 / 0.1 s is 10.
  EXPECT_EQ(w.counter().text(), "10.00 fps");
}

TEST(FpsCounter, WithoutRefreshItShowsZeroAndTheWindowStaysStill) {
  RootWindow w(Switches{.no_refresh = true});
  for (int i = 0; i < 3; ++i) w.frame_after(std::chrono::milliseconds(16));
  EXPECT_EQ(w.frames(), 1u);
  // The opening frame was counted, but a single instant has no interval to derive a rate from,
  // hence the 0.00 below.
  EXPECT_EQ(w.counter().frame_count(), 1u);
  EXPECT_EQ(w.counter().text(), "0.00 fps");
  EXPECT_EQ(w.top_quad_color(), color::hsla(0.0f, 1.0f, 0.5f, 0.5f));
  // The badge shows the rate: one glyph per character but the space.
  EXPECT_EQ(w.text_sprites(), std::string("0.00fps").size());
}

TEST(WindowRoot, IsFoundFromItsWindow) {
  RootWindow w(Switches{});
  w.app.update([&](App& app) {
    // Compares entity ids, so it must be the very same root and not just one with equal contents.
    EXPECT_EQ(window_root_from_window(*app.window(w.handle.id)).id(), w.root.id());
  });
}

// Content of three focusable boxes; the middle one is no tab stop.
struct TabbedRoot {
  // Declared before `w`, whose initializer copies this pointer into the build function. The vector
  // is still empty when the window draws its first frame, so that frame has no boxes.
  std::shared_ptr<std::vector<window::FocusHandle>> handles =
      std::make_shared<std::vector<window::FocusHandle>>();
  RootWindow w{Switches{}, [handles = handles](Window&, App&) {
                 auto row = components::div().flex();
                 for (const window::FocusHandle& h : *handles)
                   row.push_child(into_any_element(components::div().size(geometry::px(10)).track_focus(h)));
                 return element::into_any_element(std::move(row));
               }};
  TabbedRoot() {
    w.app.update([&](App& app) {
      handles->push_back(app.focus_handle().tab_stop(true));
      // No tab stop is requested for this one; it can be focused directly but Tab has to pass over
      // it.
      handles->push_back(app.focus_handle());
      handles->push_back(app.focus_handle().tab_stop(true));
      // Pushing into a plain vector tells the window nothing, so it must be marked for redraw; the
      // frame requested after this puts the boxes into the tree, where Tab can find them.
      app.window(w.handle.id)->refresh();
    });
    w.native().simulate_request_frame();
  }
  ~TabbedRoot() {
    // Releases the handles while the app is alive. `handles` is declared before `w` and so
    // destroyed after it, when there is no app left.
    w.app.update([&](App&) { handles->clear(); });
  }
  template <typename A>
  void press() {
    // Dispatches the action itself instead of a key press, so the tests do not depend on key
    // bindings.
    w.app.update([&](App& app) { app.window(w.handle.id)->dispatch_action(A{}, app); });
  }
  std::optional<window::FocusId> focused() {
    return w.app.update([&](App& app) { return app.window(w.handle.id)->focused(); });
  }
  void focus(const window::FocusHandle& h) {
    w.app.update([&](App& app) { app.window(w.handle.id)->focus(h, app); });
  }
  // Indexes follow the order of insertion: 0 and 2 are tab stops, 1 is not.
  window::FocusId id(std::size_t i) const { return (*handles)[i].id(); }
};

TEST(WindowRoot, TabAndShiftTabWalkTheTabStopsFromTheRootsFocusAndWrap) {
  TabbedRoot t;
  // Puts the focus on the root itself, a known starting point outside the three boxes.
  t.focus(t.w.app.update([&](App& app) { return t.w.root.read(app).focus_handle(); }));
  struct Step {
    bool forward;
    std::size_t expected;
  };
  // From the root (no tab stop itself): first, skip the middle, wrap; back again.
  const Step steps[] = {{true, 0}, {true, 2}, {true, 0}, {false, 2}, {false, 0}, {false, 2}};
  // Each step starts from the focus the step before left, so the order of the table matters.
  for (const Step& step : steps) {
    if (step.forward)
      t.press<focus_tab::Tab>();
    else
      t.press<focus_tab::ShiftTab>();
    EXPECT_EQ(t.focused(), std::optional(t.id(step.expected)));
  }
  // A focused element that is no tab stop still counts as a position.
  t.focus((*t.handles)[1]);
  t.press<focus_tab::Tab>();
  // Box 1 lies between the two tab stops, so Tab goes on to 2 and, further down, Shift-Tab goes
  // back to 0.
  EXPECT_EQ(t.focused(), std::optional(t.id(2)));
  // The focus is put back because Tab has moved it to box 2; from there Shift-Tab would reach box
  // 0 as well and show nothing about box 1.
  t.focus((*t.handles)[1]);
  t.press<focus_tab::ShiftTab>();
  EXPECT_EQ(t.focused(), std::optional(t.id(0)));
}

TEST(WindowRoot, TabDoesNothingWhileTheWindowIgnoresFocus) {
  TabbedRoot t;
  t.focus((*t.handles)[0]);
  // Comes after the focus call, so that box 0 already holds the focus when the window starts to
  // ignore it.
  t.w.app.update([&](App& app) { app.window(t.w.handle.id)->set_focus_enabled(false); });
  t.press<focus_tab::Tab>();
  // A working Tab would have moved from box 0 to box 2.
  EXPECT_EQ(t.focused(), std::optional(t.id(0)));
}

using WindowRootDeathTest = ::testing::Test;

TEST_F(WindowRootDeathTest, StopsForAnotherRootAndForASecondLease) {
  // ViewWindow has a root of another type, so the lookup has no WindowRoot to return and must
  // stop.
  EXPECT_DEATH(
      {
        testing::ViewWindow w([](Window&, App&) { return AnyElement::make(Empty{}); });
        w.with_window([](Window& window, App&) { (void)window_root_from_window(window); });
      },
      "root should be window root");
  EXPECT_DEATH(
      {
        RootWindow w(Switches{});
        w.app.update([&](App& app) {
          // The outer update holds the lease on the root for as long as its callback runs, so the
          // inner update of the same entity must stop.
          app.update(w.root, [&](WindowRoot&, app::Context<WindowRoot>&) {
            app.update(w.root, [](WindowRoot&, app::Context<WindowRoot>&) {});
          });
        });
      },
      "cannot lease davi::components::window::window_root::window_root::WindowRoot while it is "
      "already being updated");
  EXPECT_DEATH(
      {
        RootWindow w(Switches{.debug_fps = true});
        w.app.update([&](App& app) {
          const auto counter = w.root.read(app).fps_counter();
          // Rendering the counter needs a lease on it too, so calling render from inside an update
          // of the same counter stops in the same way as two nested updates.
          app.update(counter, [&](FpsCounter&, app::Context<FpsCounter>&) {
            (void)FpsCounter::render(counter, *app.window(w.handle.id), app);
          });
        });
      },
      "cannot lease davi::components::window::window_root::fps_counter::FpsCounter while it is "
      "already being updated");
}

}  // namespace
}  // namespace davi::element
