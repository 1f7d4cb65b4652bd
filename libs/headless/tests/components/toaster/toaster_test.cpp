// Toasts in a 200 x 100 test window: stacking, entering and leaving by presence, expiring on
// virtual time, closing by button and by code, and their timers cancelled when they go another
// way or their window closes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "headless/components/toaster/toaster.h"
#include "tests/components/golden_scene.h"
#include "tests/components/scroll/scroll_fixture.h"
#include "theme/theme_global.h"

namespace headless::components::toaster {
namespace {

using namespace std::chrono_literals;
using davi::app::Entity;
using davi::components::div;
using davi::window::ElementId;
using testing::px;
using testing::quads_with;
using testing::ViewWindow;

// Toast n's content is a 60 x 10 box of hue 30n, so the dump shows which toasts are drawn.
std::string fill(int n) { return "color=hsla(" + std::to_string(30 * n) + ", 100%, 50%, 1)"; }
constexpr const char* kCloseFill = "color=hsla(0, 0%, 0%, 1)";

struct ToastOptions {
  std::optional<std::chrono::nanoseconds> duration;
  bool close_button = false;
  std::optional<int> id;  // defaults to n
};

struct ToasterFixture {
  std::optional<Entity<Toaster>> toaster;
  std::vector<Entity<ToastElementRenderer>> renderers;
  std::vector<int> requests;  // toast numbers whose renderer emitted DismissRequested
  std::vector<davi::app::Subscription> listening;
  ViewWindow w;

  explicit ToasterFixture(bool reduce_motion = false)
      : w([this](Window&, App&) {
            return davi::element::into_any_element(div().size_full().child(davi::element::view_of(*toaster)));
          },
          [&](App& app) {
            theme::install_theme(app, {});
            theme::global_theme_mut(app).reduce_motion = reduce_motion;
            toaster = Toaster::create(app);
          }) {
    w.redraw();
  }
  // Handles go before the App does.
  ~ToasterFixture() {
    listening.clear();
    renderers.clear();
    toaster.reset();
  }

  void add(int n, ToastOptions o = {}) {
    w.app.update([&](App& app) {
      ToastStateCell state = davi::components::new_cell<ToastState>();
      Entity<ToastElementRenderer> renderer = app.new_entity_value(ToastElementRenderer{});
      {
        auto s = state->borrow_mut();
        s->id = ElementId::integer(static_cast<std::uint64_t>(o.id.value_or(n)));
        s->event_target.set(renderer);
        s->presence.set(app.new_entity_value(motion::MotionValue(
            0, motion::Tween{motion::ease_in_out_quad_easing(), 0.1f})));
        s->duration = o.duration;
        s->content = [n](App&) {
          return davi::element::into_any_element(
              div().w(px(60)).h(px(10)).bg(davi::color::Hsla{static_cast<float>(n) / 12, 1, 0.5f, 1}));
        };
        if (o.close_button) {
          s->close_button = [](App&) {
            return button::Button::with_id(ElementId::name(xstd::SharedString::from_static("x")))
                .with_base_style(button::refiner([](davi::style::StyleRefinement r) {
                  r.size.width = davi::geometry::Length(davi::geometry::AbsoluteLength(px(10)));
                  r.size.height = davi::geometry::Length(davi::geometry::AbsoluteLength(px(10)));
                  r.background = davi::style::Background(davi::color::Hsla{0, 0, 0, 1});
                  return r;
                }));
          };
        }
      }
      renderers.push_back(renderer);
      listening.push_back(app.subscribe<PopoverContentEvent>(
          renderer, [this, n](Entity<ToastElementRenderer>, const PopoverContentEvent& e, App&) {
            if (e.is_dismiss_requested()) requests.push_back(n);
          }));
      Entity<Toast> toast = Toast::create(state, app);
      toaster->update(app, [&](Toaster& t, davi::app::Context<Toaster>& cx) { t.add_toast(toast, cx); });
    });
  }
  // Emits DismissRequested from toast n's renderer (the n-th added, from 1).
  void dismiss(int n) {
    w.app.update([&](App& app) {
      renderers.at(static_cast<std::size_t>(n - 1)).update(app, [](ToastElementRenderer&, auto& cx) {
        cx.emit(PopoverContentEvent::dismiss_requested());
      });
    });
  }
  // Frames 16 ms apart until the window asks for no more.
  void settle() {
    for (int i = 0; i < 100; ++i) {
      const std::size_t before = w.with_window([](Window& win, App&) { return win.frames_drawn(); });
      w.platform->advance_clock(16ms);
      w.native().simulate_request_frame();
      if (w.with_window([](Window& win, App&) { return win.frames_drawn(); }) == before) return;
    }
    ADD_FAILURE() << "still animating after 100 frames";
  }
  void wait(std::chrono::milliseconds d) {
    w.platform->run_until_parked();
    w.platform->advance_clock(d);
    w.platform->run_until_parked();
  }
  std::size_t listed() {
    return w.app.update([&](App& app) { return toaster->read(app).toasts.read(app).toasts.size(); });
  }
  std::size_t armed() {
    return w.app.update([&](App& app) { return toaster->read(app).armed_timers(); });
  }
  // The y of each drawn toast's content, by toast number; -1 when not drawn.
  float y_of(int n) {
    const std::vector<std::string> q = quads_with(w, fill(n));
    if (q.empty()) return -1;
    const std::size_t open = q[0].find("bounds=(");
    const std::size_t comma = q[0].find(", ", open);
    return std::stof(q[0].substr(comma + 2));
  }
};

TEST(Toaster, StacksTheNewestFiveAndDrawsTheOldestAgainWhenOneCloses) {
  ToasterFixture f;
  for (int n = 1; n <= 6; ++n) f.add(n);
  f.settle();
  EXPECT_EQ(f.y_of(1), -1) << f.w.dump();
  for (int n = 2; n <= 6; ++n) {
    SCOPED_TRACE(n);
    // Top right: 8 px in from the top, a 12 px gap under each 10 px toast, right-aligned.
    EXPECT_FLOAT_EQ(f.y_of(n), 8 + 22 * static_cast<float>(n - 2));
    EXPECT_NE(quads_with(f.w, fill(n))[0].find("bounds=(132, "), std::string::npos) << f.w.dump();
  }
  testing::expect_scene_golden(f.w.dump(), "toaster", "five_toasts_top_right");

  f.dismiss(4);
  f.settle();
  EXPECT_EQ(f.listed(), 5u);
  EXPECT_EQ(f.y_of(4), -1);
  EXPECT_FLOAT_EQ(f.y_of(1), 8);  // back, first of the drawn set
  EXPECT_FLOAT_EQ(f.y_of(6), 8 + 22 * 4);
}

// A toast draws the presence its motion value reached in the previous frame (the value's view
// is its last child), so each frame shows the value of 16 ms before.
TEST(Toaster, ToastsSlideAndFadeInFromTheNearerEdgeAndOutByPlacement) {
  ToasterFixture f;
  f.add(1);
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      f.w.platform->advance_clock(16ms);
      f.w.native().simulate_request_frame();
    }
  };
  // 80 ms into the 100 ms tween: presence 0.92, so 3.6 px above its place (8, drawn at 4.4
  // and snapped to 4) at opacity 0.92.
  frames(6);
  EXPECT_EQ(quads_with(f.w, fill(1).substr(0, fill(1).size() - 2)).size(), 1u);
  EXPECT_EQ(quads_with(f.w, "bounds=(132, 4, 60, 10) color=hsla(30, 100%, 50%, 0.91999996)").size(), 1u)
      << f.w.dump();
  f.settle();
  // Leaving a right-hand placement slides out to the right: 32 ms out, presence 0.7952, 9.2 px.
  f.dismiss(1);
  frames(3);
  EXPECT_EQ(quads_with(f.w, "bounds=(141, 8, 60, 10) color=hsla(30, 100%, 50%, 0.7952)").size(), 1u)
      << f.w.dump();
}

TEST(Toaster, ToastsWithADurationExpireAndHaveNoCloseButton) {
  ToasterFixture f;
  ToastOptions o;
  o.duration = kDefaultDuration;
  o.close_button = true;
  f.add(1, o);
  // In (two frames: the second draws what the first advanced to), without settling frame by
  // frame: the clock is the timer's.
  f.w.platform->advance_clock(500ms);
  f.w.native().simulate_request_frame();
  f.w.platform->advance_clock(16ms);
  f.w.native().simulate_request_frame();
  EXPECT_FLOAT_EQ(f.y_of(1), 8);
  EXPECT_TRUE(quads_with(f.w, kCloseFill).empty());
  f.wait(2483ms);
  EXPECT_TRUE(f.requests.empty());
  f.wait(1ms);
  EXPECT_EQ(f.requests, std::vector<int>{1});
  f.settle();
  EXPECT_EQ(f.listed(), 0u);
  EXPECT_EQ(f.y_of(1), -1);
  EXPECT_EQ(f.armed(), 0u);
}

TEST(Toaster, TheCloseButtonDismissesAToastWithoutADuration) {
  ToasterFixture f;
  f.add(1, {std::nullopt, true, std::nullopt});
  f.settle();
  const std::vector<std::string> close = quads_with(f.w, kCloseFill);
  ASSERT_EQ(close.size(), 1u) << f.w.dump();
  testing::expect_scene_golden(f.w.dump(), "toaster", "toast_with_close_button");
  // The close button sits right of the content: 132 - 18 + 68.
  testing::press(f.w, {px(187), px(12)});
  testing::release(f.w, {px(187), px(12)});
  EXPECT_EQ(f.requests, std::vector<int>{1});
  f.settle();
  EXPECT_EQ(f.listed(), 0u);
}

// A toast's timer must not outlive the toast: it is cancelled once the toast is dismissed
// another way, and when the window closes.
TEST(Toaster, TimersAreCancelledWhenTheToastIsDismissedOrItsWindowCloses) {
  {
    SCOPED_TRACE("dismissed by code first");
    ToasterFixture f;
    f.add(1, {kDefaultDuration, false, std::nullopt});
    f.settle();
    EXPECT_EQ(f.armed(), 1u);
    f.dismiss(1);
    f.w.platform->run_until_parked();
    EXPECT_EQ(f.armed(), 0u);
    f.settle();
    f.wait(5s);
    EXPECT_EQ(f.requests, std::vector<int>{1}) << "only the dismissal by code";
  }
  {
    SCOPED_TRACE("the window closes");
    ToasterFixture f;
    f.add(1, {kDefaultDuration, false, std::nullopt});
    f.settle();
    f.w.with_window([](Window& win, App&) { win.remove_window(); });
    EXPECT_EQ(f.armed(), 0u);
    f.wait(5s);
    EXPECT_TRUE(f.requests.empty());
  }
}

TEST(Toaster, ToastsWithEqualIdsLeaveTogether) {
  ToasterFixture f;
  f.add(1);
  f.add(2, {std::nullopt, false, 1});
  f.add(3);
  f.settle();
  f.dismiss(1);
  f.settle();
  EXPECT_EQ(f.listed(), 1u);
  EXPECT_EQ(f.y_of(2), -1);
  EXPECT_FLOAT_EQ(f.y_of(3), 8);
}

TEST(Toaster, WithReducedMotionADismissedToastLeavesInTheNextFrame) {
  ToasterFixture f(/*reduce_motion=*/true);
  f.add(1);
  f.settle();
  EXPECT_FLOAT_EQ(f.y_of(1), 8);
  f.dismiss(1);
  f.w.platform->advance_clock(16ms);
  f.w.native().simulate_request_frame();
  EXPECT_EQ(f.listed(), 0u);
}

}  // namespace
}  // namespace headless::components::toaster
