// The scrollbar on the test platform, over a 200 x 100 region scrolling 1,000 px of content:
// the thumb's size and place, dragging it, clicking the track, the wheel, the hiding timer on
// virtual time, and a virtualised list frozen while its thumb is dragged.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "davi/components/list/list.h"
#include "headless/components/scrollbar/scrollbar.h"
#include "tests/components/scroll/scroll_fixture.h"

namespace headless::components::scrollbar {
namespace {

using namespace std::chrono_literals;
using namespace xstd::literals;
using davi::app::App;
using davi::components::div;
using davi::components::scroll::ScrollHandle;
using davi::window::Window;
using testing::drag_to;
using testing::press;
using testing::px;
using testing::quads_with;
using testing::release;
using testing::ViewWindow;

// The ready thumb colour as the scene dump prints it.
constexpr const char* kThumb = "color=hsla(0, 0%, 64%, 0.5)";

// A region 200 x 100 scrolling `content` px through `handle`, a vertical scrollbar along its
// right edge (x 188..200; track 5..95).
struct ScrollbarFixture {
  ScrollHandle handle;
  std::shared_ptr<float> content = std::make_shared<float>(1000);
  ViewWindow w;
  ScrollbarFixture()
      : w([handle = handle, content = content](Window&, App&) {
          return davi::element::into_any_element(
              div()
                  .relative()
                  .size_full()
                  .child(div()
                             .id("region")
                             .track_scroll(handle)
                             .overflow_y_scroll()
                             .size_full()
                             .child(div().w_full().h(px(*content))))
                  .child(div().absolute().top(px(0)).right(px(0)).bottom(px(0)).child(
                      Scrollbar(davi::window::ElementId::name("bar"_ss), handle))));
        }) {
    w.redraw();
  }
  float y() const { return handle.offset().y.value; }
};

TEST(Scrollbar, ThumbSizeAndPlaceFollowTheOffset) {
  ScrollbarFixture f;
  // 100 of 1,000 px in view: 10 px in viewport units, so the 25 px floor; 22.5 px on the
  // 90 px track.
  EXPECT_EQ(quads_with(f.w, kThumb).size(), 1u) << f.w.dump();
  EXPECT_NE(f.w.dump().find("bounds=(188, 5, 8, 22.5) " + std::string(kThumb)), std::string::npos)
      << f.w.dump();
  f.handle.set_offset(px(0), px(-450));
  f.w.redraw();
  // Half way: 37.5 of the 75 free viewport px, so 5 + 37.5 * 0.9 on the track.
  EXPECT_NE(f.w.dump().find("bounds=(188, 38.75, 8, 22.5)"), std::string::npos) << f.w.dump();
}

TEST(Scrollbar, DragKeepsTheGrabPointUnderThePointerAndClampsAtTheEnds) {
  ScrollbarFixture f;
  press(f.w, {px(192), px(10)});  // 5 px into the thumb
  struct Step {
    float pointer_y;
    float offset;
  };
  // Free track: 90 - 22.5 = 67.5 px for 900 px of scrolling.
  const Step steps[] = {{43.75f, -450}, {200, -900}, {-50, 0}, {26.875f, -225}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.pointer_y);
    drag_to(f.w, {px(192), px(s.pointer_y)});
    EXPECT_FLOAT_EQ(f.y(), s.offset);
  }
  // The thumb moved with the pointer: its top is 5 px above it.
  EXPECT_NE(f.w.dump().find("bounds=(188, 21.875, 8, 22.5) color=hsla(0, 0%, 64%, 0.5)"), std::string::npos)
      << f.w.dump();
  // Released away from the scrollbar: the drag ends; later moves with a button held elsewhere
  // do not scroll.
  release(f.w, {px(50), px(50)});
  drag_to(f.w, {px(192), px(80)});
  EXPECT_FLOAT_EQ(f.y(), -225);
}

TEST(Scrollbar, TrackClicksCentreTheThumbOnThePointer) {
  struct Case {
    float from;  // offset before the click
    float y;     // pointer on the bar
    float offset;
  };
  // Grab at half the thumb (11.25 px): offset = -900 * (y - 16.25) / 67.5, clamped. The thumb
  // lies at 5..27.5 from offset 0 and at 72.5..95 from -900.
  const Case cases[] = {{0, 50, -450}, {0, 80, -850}, {0, 94, -900}, {0, 97, -900},
                        {-900, 50, -450}, {-900, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.from) + " " + ::testing::PrintToString(c.y));
    ScrollbarFixture f;
    f.handle.set_offset(px(0), px(c.from));
    f.w.redraw();
    press(f.w, {px(192), px(c.y)});
    release(f.w, {px(192), px(c.y)});
    EXPECT_FLOAT_EQ(f.y(), c.offset);
  }
}

// The region under the bar scrolls by wheel too; one step must move the content once.
TEST(Scrollbar, WheelOverTheBarScrollsOnce) {
  ScrollbarFixture f;
  f.w.native().simulate_mouse_move({px(194), px(50)});
  f.w.native().simulate_scroll_wheel({px(194), px(50)}, davi::platform::ScrollDelta::pixels(0, -120));
  f.w.redraw();
  EXPECT_FLOAT_EQ(f.y(), -120);
}

TEST(Scrollbar, ThumbHidesASecondAfterTheLastActivity) {
  ScrollbarFixture f;
  auto& platform = *f.w.platform;
  // Never entered: the thumb shows.
  platform.advance_clock(5s);
  f.w.redraw();
  EXPECT_EQ(quads_with(f.w, kThumb).size(), 1u);

  f.w.native().simulate_mouse_move({px(50), px(50)});
  platform.advance_clock(600ms);
  f.w.native().simulate_mouse_move({px(60), px(50)});  // restarts the timer
  platform.advance_clock(600ms);
  platform.run_until_parked();
  f.w.redraw();
  EXPECT_EQ(quads_with(f.w, kThumb).size(), 1u) << "1.2 s after the first move, 0.6 s after the last";
  platform.advance_clock(400ms);
  platform.run_until_parked();
  f.w.redraw();
  EXPECT_TRUE(quads_with(f.w, kThumb).empty()) << f.w.dump();

  // Moves outside the viewport do not show it; the wheel inside does.
  f.w.native().simulate_mouse_move({px(50), px(150)});
  f.w.redraw();
  EXPECT_TRUE(quads_with(f.w, kThumb).empty());
  f.w.native().simulate_scroll_wheel({px(50), px(50)}, davi::platform::ScrollDelta::pixels(0, -10));
  f.w.redraw();
  EXPECT_EQ(quads_with(f.w, kThumb).size(), 1u);

  // A dragged thumb stays drawn though its timer ran out.
  press(f.w, {px(192), px(10)});
  platform.advance_clock(2s);
  platform.run_until_parked();
  drag_to(f.w, {px(192), px(300)});
  f.w.redraw();
  EXPECT_EQ(quads_with(f.w, kThumb).size(), 1u);
  release(f.w, {px(192), px(300)});
  EXPECT_TRUE(quads_with(f.w, kThumb).empty());
}

TEST(Scrollbar, NothingToScrollDrawsNothingAndIgnoresThePointer) {
  ScrollbarFixture f;
  *f.content = 100;  // fits exactly
  f.w.redraw();
  EXPECT_TRUE(quads_with(f.w, kThumb).empty()) << f.w.dump();
  press(f.w, {px(192), px(50)});
  f.w.native().simulate_scroll_wheel({px(194), px(50)}, davi::platform::ScrollDelta::pixels(0, -50));
  f.w.redraw();
  EXPECT_FLOAT_EQ(f.y(), 0);
}

// A virtualised list of 100 entries of 20 px in the same 200 x 100 region.
TEST(Scrollbar, DraggingAListFreezesItsContentHeight) {
  using namespace davi::components::list;
  ListState state(100, ListAnchor::Top, px(0));
  state.cell()->borrow_mut()->measure_mode = ListMeasureMode::AllPending;  // a known total
  ViewWindow w([state](Window&, App&) {
    return davi::element::into_any_element(
        div()
            .relative()
            .size_full()
            .child(list(state,
                        [](std::uint64_t, Window&, App&) {
                          return davi::element::into_any_element(div().w_full().h(px(20)));
                        })
                       .size_full())
            .child(div().absolute().top(px(0)).right(px(0)).bottom(px(0)).child(
                Scrollbar(davi::window::ElementId::name("bar"_ss), state))));
  });
  w.redraw();
  w.redraw();  // the second frame knows the list's bounds
  EXPECT_EQ(state.scrollbar_max_offset().height, px(1900));
  press(w, {px(192), px(10)});
  EXPECT_TRUE(state.cell()->borrow()->drag_base_height.has_value());
  drag_to(w, {px(192), px(10 + 0.5f * (90 - 90 * 25.0f / 100))});  // half the free track
  EXPECT_FLOAT_EQ(state.offset_to_pixels(state.resolved_anchor()).value, 950);
  release(w, {px(192), px(50)});
  EXPECT_FALSE(state.cell()->borrow()->drag_base_height.has_value());
}

// Both bars over a 200 x 100 region scrolling 400 x 1,000 px, each track shortened at its far
// end by 12 px (pixels on one, rems on the other) to clear the corner; the vertical thumb is
// hovered. Vertical: 25 of 78 track px scaled to 19.5, at 37.5 / 100 of the track. Horizontal:
// half the view, 89 of 178 track px, half way along the free track.
TEST(Scrollbar, GoldenSceneOfBothBars) {
  ScrollHandle handle;
  ViewWindow w([handle](Window&, App&) {
    auto slot = [] { return div().absolute().right(px(0)).bottom(px(0)); };
    return davi::element::into_any_element(
        div()
            .relative()
            .size_full()
            .child(div().id("region").track_scroll(handle).overflow_scroll().size_full().child(
                div().w(px(400)).h(px(1000))))
            .child(slot().top(px(0)).child(
                Scrollbar(davi::window::ElementId::name("v"_ss), handle)
                    .insets(ScrollbarInsets{.bottom = px(12)})))
            .child(slot().left(px(0)).child(
                Scrollbar(davi::window::ElementId::name("h"_ss), handle)
                    .axis(Axis::Horizontal)
                    .insets(ScrollbarInsets{.right = davi::geometry::rems(0.75f)}))));
  });
  w.with_window([](Window& window, App&) { window.set_base_rem_size(px(16)); });
  handle.set_offset(px(-100), px(-450));
  w.redraw();
  w.native().simulate_mouse_move({px(192), px(40)});
  w.redraw();
  EXPECT_EQ(w.dump(),
            "quad order=1 bounds=(188, 34.25, 8, 19.5) color=hsla(0, 0%, 64%, 0.2)\n"
            "quad order=2 bounds=(49.5, 88, 89, 8) color=hsla(0, 0%, 64%, 0.5)\n");
  // Round ends: half the thumb's thickness.
  w.with_window([](Window& window, App&) {
    for (const davi::scene::Quad& q : window.rendered_frame().scene.quads())
      EXPECT_EQ(q.corner_radii.top_left.value, 4 * window.scale_factor());
  });
}

}  // namespace
}  // namespace headless::components::scrollbar
