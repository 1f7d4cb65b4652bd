// Motion values and their drivers: the drivers stepped at chosen instants, and motion values
// drawn in a test window frame by frame on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "headless/components/motion/motion_value.h"
#include "tests/components/scroll/scroll_fixture.h"
#include "theme/theme_global.h"

namespace headless::components::motion {
namespace {

using namespace std::chrono_literals;
using animation_driver::build_driver;
using animation_driver::Instant;
using davi::app::App;
using davi::app::Entity;
using davi::components::div;
using davi::window::Window;
using testing::ViewWindow;

const Instant t0{};
Instant at(float seconds) {
  return t0 + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

Tween linear(float duration) { return Tween{animation_driver::linear_easing(), duration}; }

TEST(EaseInOutQuad, IsSlowAtTheEndsAndHalfWayAtTheMiddle) {
  EXPECT_FLOAT_EQ(ease_in_out_quad(0), 0);
  EXPECT_FLOAT_EQ(ease_in_out_quad(0.25f), 0.125f);
  EXPECT_FLOAT_EQ(ease_in_out_quad(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(ease_in_out_quad(0.75f), 0.875f);
  EXPECT_FLOAT_EQ(ease_in_out_quad(1), 1);
}

TEST(TweenDriver, StepsThroughDelayCyclesAndReversal) {
  struct Case {
    const char* name;
    Tween tween;
    float t;
    DriverStep expected;
  };
  Tween delayed = linear(1);
  delayed.delay = 0.5f;
  Tween reversed = linear(1);
  reversed.repeat = 1;
  reversed.reverse = true;
  Tween paused = linear(1);
  paused.repeat = 2;
  paused.repeat_delay = 0.5f;
  const Case cases[] = {
      {"first step sees zero time", linear(1), 0, {0, 10, 0, false}},
      {"half way", linear(1), 0.5f, {5, 10, 0.5f, false}},
      {"ended", linear(1), 1, {10, 0, 1, true}},
      {"before the delay", delayed, 0.25f, {0, 10, 0, false}},
      {"after the delay", delayed, 1, {5, 10, 0.5f, false}},
      {"second cycle runs backwards", reversed, 1.25f, {7.5f, 10, 0.75f, false}},
      {"odd reversed repeat ends at progress 0 on the target", reversed, 2, {10, 0, 0, true}},
      {"between two cycles", paused, 1.25f, {10, 0, 1, false}},
      {"third cycle", paused, 3.5f, {5, 10, 0.5f, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto driver = build_driver(c.tween, {0, 10, 0}, t0);
    const DriverStep s = driver->step(at(c.t), 0);
    EXPECT_NEAR(s.value, c.expected.value, 1e-4);
    // Between two cycles the slope is measured around progress 1 of the easing.
    if (std::string(c.name) != "between two cycles") {
      EXPECT_NEAR(s.velocity, c.expected.velocity, 1e-2);
    }
    EXPECT_FLOAT_EQ(s.progress, c.expected.progress);
    EXPECT_EQ(s.finished, c.expected.finished);
  }
  // No duration and no delay: finished before its first step, at `to`.
  auto instant = build_driver(linear(0), {0, 10, 0}, t0);
  EXPECT_TRUE(instant->is_finished());
  EXPECT_EQ(instant->step(t0, 0), (DriverStep{10, 0, 1, true}));
}

TEST(KeyframesDriver, FillsInMissingValuesAndTimes) {
  struct Case {
    const char* name;
    Keyframes config;
    float t;
    float value;
    float final_value;
  };
  const Case cases[] = {
      {"no values: current to target", {{}, {}, {}, 1}, 0.5f, 5, 10},
      {"one value: current to it", {{4}, {}, {}, 1}, 0.5f, 2, 4},
      // The inserted current value makes the counts differ, so uniform times are used.
      {"one value with one time", {{4}, {0.9f}, {}, 1}, 0.5f, 2, 4},
      {"three values on their times", {{0, 8, 10}, {0, 0.8f, 1}, {}, 1}, 0.4f, 4, 10},
      {"times outside 0..1 are clamped", {{0, 8, 10}, {-1, 0.8f, 3}, {}, 1}, 0.9f, 9, 10},
      {"a segment eased", {{0, 8, 10}, {0, 0.8f, 1}, {ease_in_out_quad_easing()}, 1}, 0.2f, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto driver = build_driver(c.config, {0, 10, 0}, t0);
    EXPECT_NEAR(driver->step(at(c.t), 0).value, c.value, 1e-4);
    EXPECT_FLOAT_EQ(driver->final_value(), c.final_value);
    EXPECT_EQ(driver->step(at(1), 0), (DriverStep{c.final_value, 0, 1, true}));
  }
}

TEST(SpringDriver, StartingAtRestFinishesAtOnceAndOtherwiseIntegratesFromThePresentValue) {
  const Spring spring{100, 10, 1, 0.01f, 0.01f};
  auto at_rest = build_driver(spring, {5, 5.005f, 0}, t0);
  EXPECT_EQ(at_rest->step(at(0.016f), 5), (DriverStep{5.005f, 0, 1, true}));

  auto moving = build_driver(spring, {0, 10, 0}, t0);
  EXPECT_EQ(moving->step(t0, 0), (DriverStep{0, 0, 0, false}));  // zero time: unchanged
  // Integrated from the value handed in (2), not from where the spring left it (0):
  // a = -100 * (2 - 10) = 800, v = 800 * 0.01 = 8, x = 2 + 8 * 0.01.
  const DriverStep s = moving->step(at(0.01f), 2);
  EXPECT_NEAR(s.velocity, 8, 1e-3);
  EXPECT_NEAR(s.value, 2.08f, 1e-4);
  EXPECT_NEAR(s.progress, 0.208f, 1e-4);
  EXPECT_FALSE(s.finished);
}

TEST(InertiaDriver, StopsAtABoundAndSpringsBackWithItsVelocity) {
  const Inertia inertia{0.0f, 5.0f, 0.8f, 0.35f, 500, 10, 0.5f};
  auto driver = build_driver(inertia, {4, 0, 100}, t0);
  // The projected target 4 + 0.8 * 100 lies beyond the bound.
  EXPECT_FLOAT_EQ(driver->final_value(), 5);
  const DriverStep first = driver->step(at(0.05f), 4);
  EXPECT_FLOAT_EQ(first.value, 5);  // crossed the bound on the first step
  EXPECT_GT(first.velocity, 0);     // still heading out
  float value = first.value;
  bool finished = false;
  for (int i = 2; i < 400 && !finished; ++i) {
    const DriverStep s = driver->step(at(0.05f * static_cast<float>(i) / 5), value);
    value = s.value;
    finished = s.finished;
  }
  EXPECT_TRUE(finished);
  EXPECT_FLOAT_EQ(value, 5);
}

TEST(InertiaDriverDeathTest, BoundsTheWrongWayRoundStopTheProgram) {
  const Inertia inertia{5.0f, 0.0f, 0.8f, 0.35f, 500, 10, 0.5f};
  EXPECT_DEATH((void)build_driver(inertia, {4, 0, 100}, t0), "inertia animation needs min <= max");
}

TEST(MotionValue, AnimateToTheSameTargetChangesNothingAndToTheValueJumps) {
  MotionValue v(0, linear(1));
  v.animate_to(10, at(0));
  ASSERT_TRUE(v.active.has_value());
  const Instant started = v.active->started_at;
  v.animate_to(10, at(0.5f));
  EXPECT_EQ(v.active->started_at, started);
  v.animate_to(0, at(0.6f));  // the value still stands at 0: jumps
  EXPECT_TRUE(v.settled);
  EXPECT_FALSE(v.active.has_value());
  EXPECT_EQ(v.target, 0);
}

// A window drawing one motion value's view, frames 16 ms apart on virtual time.
struct MotionWindow {
  std::optional<Entity<MotionValue>> value;
  ViewWindow w;
  explicit MotionWindow(MotionAnimation animation, bool reduce_motion = false)
      : w([this](Window&, App&) { return davi::element::into_any_element(div().child(*motion_value_view(value))); },
          [&](App& app) {
            theme::install_theme(app, {});
            theme::global_theme_mut(app).reduce_motion = reduce_motion;
            value = app.new_entity_value(MotionValue(0, std::move(animation)));
          }) {}
  ~MotionWindow() { value.reset(); }
  MotionValue get() {
    return w.app.update([&](App& app) { return value->read(app); });
  }
  void animate_to(float x) {
    w.app.update([&](App& app) { value->update(app, [&](MotionValue& m, auto& cx) { m.animate_to(x, cx.app()); cx.notify(); }); });
  }
  // Advances the clock and lets the window draw the frame it asked for; false when it asked
  // for none.
  bool frame() {
    const std::size_t before = w.with_window([](Window& win, App&) { return win.frames_drawn(); });
    w.platform->advance_clock(16ms);
    w.native().simulate_request_frame();
    return w.with_window([](Window& win, App&) { return win.frames_drawn(); }) > before;
  }
};

TEST(MotionValue, EasesToItsTargetFrameByFrameAndSettlesExactly) {
  MotionWindow m(Tween{ease_in_out_quad_easing(), 0.16f});
  m.animate_to(100);
  std::vector<float> seen;
  for (int i = 0; i < 20 && m.frame(); ++i) seen.push_back(m.get().value);
  // The draw that followed animate_to started it at zero elapsed time; ten frames reach
  // 0.16 s, one more follows the end, then none is asked for.
  ASSERT_EQ(seen.size(), 11u) << ::testing::PrintToString(seen);
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
  EXPECT_NEAR(seen[0], 2, 1e-3);                    // 0.1 of the way eased: 0.02
  EXPECT_NEAR(seen[4], 50, 1e-3);                   // half the duration: half the way
  EXPECT_LT(seen[1] - seen[0], seen[5] - seen[4]);  // slow start, fast middle
  EXPECT_EQ(seen[9], 100.0f);                       // exactly, not nearly
  EXPECT_EQ(seen[10], 100.0f);
  EXPECT_TRUE(m.get().settled);
  EXPECT_EQ(m.get().previous_value, 100.0f);
  EXPECT_FALSE(m.get().last_update.has_value());
}

TEST(MotionValue, KeyframesEndingAwayFromTheTargetSnapToTheTarget) {
  MotionWindow m(Keyframes{{0, 5}, {}, {}, 0.05f});
  m.animate_to(10);
  for (int i = 0; i < 20 && m.frame(); ++i) {
  }
  EXPECT_EQ(m.get().value, 10.0f);
  EXPECT_TRUE(m.get().settled);
}

TEST(MotionValue, ReducedMotionJumpsInTheNextFrameAndAsksForOneMore) {
  MotionWindow m(linear(1), /*reduce_motion=*/true);
  m.animate_to(100);  // the draw that follows jumps
  EXPECT_EQ(m.get().value, 100.0f);
  EXPECT_TRUE(m.get().settled);
  EXPECT_TRUE(m.frame());  // the frame it asked for
  EXPECT_FALSE(m.frame());
}

TEST(MotionValue, PausedValuesHoldStill) {
  MotionWindow m(linear(0.1f));
  m.animate_to(100);
  ASSERT_TRUE(m.frame());
  ASSERT_TRUE(m.frame());
  const float held = m.get().value;
  m.w.app.update([&](App& app) { m.value->update(app, [](MotionValue& v, auto& cx) { v.paused = true; cx.notify(); }); });
  EXPECT_TRUE(m.frame());
  EXPECT_FALSE(m.frame());
  EXPECT_EQ(m.get().value, held);
}

TEST(MotionValue, SetValueDerivesVelocityAndCallsListeners) {
  std::vector<float> heard;
  auto listener = std::make_shared<std::function<void(const MotionValue&, App&)>>(
      [&](const MotionValue& v, App&) { heard.push_back(v.value); });
  MotionWindow m(linear(1));
  m.w.app.update([&](App& app) {
    m.value->update(app, [&](MotionValue& v, auto& cx) {
      v.listeners = std::vector<MotionListener>{listener};
      v.set_value(10, cx.app());
      EXPECT_EQ(v.velocity, 0);  // no earlier change to measure from
    });
  });
  m.w.platform->advance_clock(500ms);
  m.w.app.update([&](App& app) {
    m.value->update(app, [&](MotionValue& v, auto& cx) {
      v.set_value(20, cx.app());
      // Measured from the value before the last change: (20 - 0) / 0.5 s.
      EXPECT_FLOAT_EQ(v.velocity, 40);
      EXPECT_EQ(v.previous_value, 10);
    });
  });
  EXPECT_EQ(heard, (std::vector<float>{10, 20}));
}

}  // namespace
}  // namespace headless::components::motion
