// The frame callback's pacing on virtual time: input bursts keep an active window presenting,
// the core's own 60-per-second throttle, the frame-time profile line, and the frame requests
// that let an idle window's platform sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "davi/app/frame_profile.h"
#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "davi/window/input_rate.h"

namespace davi::window {
namespace {

using namespace std::chrono_literals;
using element::testing::ViewWindow;
using geometry::px;

TEST(InputRateTracker, SixInputsWithinTheWindowBoostForASecondAfterTheLast) {
  struct Case {
    const char* name;
    std::vector<int> at_ms;      // input times
    std::optional<int> boosted;  // boosted_until, ms; none: never boosted
  };
  const Case cases[] = {
      {"six within 100 ms", {0, 10, 20, 30, 40, 50}, 1050},
      {"five are not enough", {0, 10, 20, 30, 40}, std::nullopt},
      {"the first exactly 100 ms before the sixth still counts", {0, 20, 40, 60, 80, 100}, 1100},
      {"the first 101 ms before the sixth has gone", {0, 20, 40, 60, 80, 101}, std::nullopt},
      {"a single later input does not extend it", {0, 1, 2, 3, 4, 5, 500}, 1005},
      {"a later burst does", {0, 1, 2, 3, 4, 5, 500, 501, 502, 503, 504, 505}, 1505},
  };
  const scheduler::Instant t0{std::chrono::hours(1)};
  for (const Case& c : cases) {
    InputRateTracker tracker(t0);
    for (int ms : c.at_ms) tracker.record_input(t0 + std::chrono::milliseconds(ms));
    const scheduler::Instant expected =
        c.boosted ? t0 + std::chrono::milliseconds(*c.boosted) : t0;
    EXPECT_EQ(tracker.boosted_until(), expected) << c.name;
  }
}

// A window whose every mouse move dirties it, as hovering over live content does.
struct BurstWindow : ViewWindow {
  BurstWindow()
      : ViewWindow([](Window&, App&) {
          return element::into_any_element(components::div().size_full().on_mouse_move(
              [](const platform::MouseMoveEvent&, Window& window, App&) { window.refresh(); }));
        }) {}
  std::size_t presents() { return native().scenes().size(); }
  void frame() { native().simulate_request_frame(); }
  void burst() {
    for (int i = 0; i < 6; ++i) {
      platform->advance_clock(10ms);
      native().simulate_mouse_move({px(5.0f + i), px(5)});
      frame();  // draws the input's frame
    }
  }
};

TEST(FramePacing, AnActiveWindowKeepsPresentingForASecondAfterABurstThenStops) {
  BurstWindow w;
  w.native().simulate_active_status(true);
  w.frame();
  w.burst();
  // Nothing is dirty now, yet each frame presents again until a second after the last input.
  std::size_t presents = w.presents();
  for (int tick = 1; tick <= 9; ++tick) {
    w.platform->advance_clock(100ms);
    EXPECT_TRUE(w.native().frame_requested()) << tick;
    w.frame();
    EXPECT_EQ(w.presents(), ++presents) << tick;
  }
  w.platform->advance_clock(100ms);  // exactly one second after the sixth input
  w.frame();
  EXPECT_EQ(w.presents(), presents);
  EXPECT_FALSE(w.native().frame_requested());
  EXPECT_EQ(w.with_window([](Window& window, App&) { return window.frames_drawn(); }), 8u);
}

TEST(FramePacing, AnInactiveWindowPresentsNothingAfterABurst) {
  BurstWindow w;
  w.native().simulate_active_status(false);
  w.frame();
  w.burst();
  const std::size_t presents = w.presents();
  EXPECT_FALSE(w.native().frame_requested());
  w.platform->advance_clock(100ms);
  w.frame();
  EXPECT_EQ(w.presents(), presents);
}

TEST(FramePacing, ThePlatformWithoutPacingGetsAtMostOneFrameEvery16667Microseconds) {
  ViewWindow w([](Window&, App&) { return element::AnyElement::make(element::Empty{}); });
  w.platform->set_frame_pacing(2);
  auto frames = [&] { return w.with_window([](Window& window, App&) { return window.frames_drawn(); }); };
  auto forced_frame_after = [&](scheduler::Duration wait) {
    w.platform->advance_clock(wait);
    w.native().simulate_request_frame({.present_requested = false, .draw_forced = true});
  };
  const std::size_t start = frames();
  forced_frame_after(1s);
  EXPECT_EQ(frames(), start + 1);
  // 16.666 ms later the call ends early: no draw, no next-frame callback, no completed frame;
  // the waiting callback keeps the window asking for frames.
  bool ran = false;
  w.with_window([&](Window& window, App&) { window.on_next_frame([&](Window&, App&) { ran = true; }); });
  const std::size_t completed = w.native().completed_frames();
  forced_frame_after(16'666us);
  EXPECT_EQ(frames(), start + 1);
  EXPECT_FALSE(ran);
  EXPECT_EQ(w.native().completed_frames(), completed);
  EXPECT_TRUE(w.native().frame_requested());
  // The skipped call counts as the last frame: 16.667 ms after it the window draws.
  forced_frame_after(16'667us);
  EXPECT_EQ(frames(), start + 2);
  EXPECT_TRUE(ran);
  // Without the platform asking for it, nothing throttles.
  w.platform->set_frame_pacing(0);
  forced_frame_after(1ms);
  EXPECT_EQ(frames(), start + 3);
}

TEST(FramePacing, AnIdleWindowAsksForNoFrameUntilSomethingChanges) {
  ViewWindow w([](Window&, App&) { return element::AnyElement::make(element::Empty{}); });
  // The opening frame is drawn but not yet presented.
  EXPECT_TRUE(w.native().frame_requested());
  w.native().simulate_request_frame();
  EXPECT_FALSE(w.native().frame_requested());
  w.native().simulate_request_frame();
  EXPECT_FALSE(w.native().frame_requested());
  // Each kind of pending work asks again, and one frame callback settles it.
  struct Case {
    const char* name;
    void (*make_work)(Window&);
  };
  const Case cases[] = {
      {"dirty", [](Window& window) { window.invalidator().set_dirty(true); }},
      {"next-frame callback", [](Window& window) { window.on_next_frame([](Window&, App&) {}); }},
      {"animation frame", [](Window& window) {
         window.on_next_frame([](Window& w, App&) { w.refresh(); });
       }},
  };
  for (const Case& c : cases) {
    w.with_window([&](Window& window, App&) { c.make_work(window); });
    EXPECT_TRUE(w.native().frame_requested()) << c.name;
    w.native().simulate_request_frame();
    EXPECT_FALSE(w.native().frame_requested()) << c.name;
  }
  // A draw outside the frame callback (the effect flush) leaves a frame to present.
  w.redraw();
  EXPECT_TRUE(w.native().frame_requested());
  const std::size_t presents = w.native().scenes().size();
  w.native().simulate_request_frame();
  EXPECT_EQ(w.native().scenes().size(), presents + 1);
  EXPECT_FALSE(w.native().frame_requested());
}

TEST(FramePacing, OnlyExactlyOneSwitchesTheProfileOn) {
  for (const char* off : {static_cast<const char*>(nullptr), "", "true", "01", "1 ", "0"})
    EXPECT_FALSE(app::profile_switch_on(off)) << (off ? off : "unset");
  EXPECT_TRUE(app::profile_switch_on("1"));
}

// The switch is read once per process: the profiled run is a fresh child.
TEST(FramePacingDeathTest, WithTheProfileOnEachDrawnFrameWritesItsDurationAndNothingElseDoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VANTRY_PROFILE", "1", 1);
        ViewWindow w([](Window&, App&) { return element::AnyElement::make(element::Empty{}); });
        // Two frames drawn by the frame callback, one present-only call, one with nothing to do.
        w.native().simulate_request_frame({.present_requested = false, .draw_forced = true});
        w.native().simulate_request_frame({.present_requested = false, .draw_forced = true});
        w.native().simulate_request_frame({.present_requested = true, .draw_forced = false});
        w.native().simulate_request_frame();
        std::fputs("done\n", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^frame duration: [0-9.e+-]+(s|ms|\xC2\xB5s|ns)\nframe duration: [0-9.e+-]+(s|ms|\xC2\xB5s|ns)\n"
      "done\n$");
}

}  // namespace
}  // namespace davi::window
