// The scroll area on the test platform: wheel scrolling over long content, the handle kept
// across frames, which scrollbars each axis setting builds, wheel capture at the ends of the
// range, and the caller's style yielding to the area's full size.
#include <gtest/gtest.h>

#include <memory>

#include "headless/components/scroll_area/scroll_area.h"
#include "tests/components/scroll/scroll_fixture.h"

namespace headless::components::scroll_area {
namespace {

using namespace xstd::literals;
using davi::app::App;
using davi::components::div;
using davi::components::scroll::ScrollHandle;
using davi::geometry::Size;
using davi::platform::ScrollDelta;
using davi::window::HitboxBehavior;
using davi::window::Window;
using testing::Point;
using testing::px;
using testing::quads_with;
using testing::ViewWindow;

// Matched as a substring of the scene dump, right after a quad's bounds, so colour and place are
// checked on the same quad.
constexpr const char* kThumb = "color=hsla(0, 0%, 64%, 0.5)";

// 20 rows of 50 x `width` px: 1,000 px of content in the 200 x 100 window.
davi::element::AnyElement rows(float width) {
  davi::components::Div column = div().flex().flex_col().w(px(width));
  // Without flex_shrink_0 a column squeezed to the 100 px viewport could shrink its rows, and the
  // 900 px scroll range the tests count on would go.
  for (int i = 0; i < 20; ++i)
    column.push_child(davi::element::into_any_element(div().w(px(width)).h(px(50)).flex_shrink_0()));
  return davi::element::into_any_element(std::move(column));
}

// Positive and negative deltas are added to the offset, so a negative `dy` moves towards the end:
// -120 from the top gives an offset of -120. The pointer is moved to the same point first, and the
// redraw brings the painted thumb up to date with the new offset.
void wheel(ViewWindow& w, float dx, float dy) {
  w.native().simulate_mouse_move({px(50), px(50)});
  w.native().simulate_scroll_wheel({px(50), px(50)}, ScrollDelta::pixels(dx, dy));
  w.redraw();
}

TEST(ScrollArea, WheelScrollsLongContentAndTheFirstHandleIsKept) {
  ScrollHandle first, later;
  // The view closure captures by value and is not mutable, so the count sits behind a shared
  // pointer that it can still increment. The first build passes `first`; builds after it pass
  // `later`.
  auto frames = std::make_shared<int>(0);
  ViewWindow w([=](Window&, App&) {
    return davi::element::into_any_element(
        ScrollArea::with_id(davi::window::ElementId::name("area"_ss))
            .scroll_handle(++*frames == 1 ? first : later)
            .child(rows(100)));
  });
  w.redraw();
  // 1,000 px of rows less the 100 px viewport. The test's own handle sees this because copies of a
  // ScrollHandle share their state.
  EXPECT_EQ(first.max_offset().height, px(900));
  EXPECT_EQ(first.bounds().size.height, px(100));
  wheel(w, 0, -120);
  EXPECT_EQ(first.offset().y, px(-120));
  // -120 - 5000 would be -5120; the range stops at -900.
  wheel(w, 0, -5000);  // clamped at the end
  EXPECT_EQ(first.offset().y, px(-900));
  EXPECT_EQ(later.offset().y, px(0));
  EXPECT_EQ(later.max_offset().height, px(0)) << "a later handle is never attached";
  // The vertical thumb sits at the bottom of its track (5..95).
  EXPECT_NE(w.dump().find("bounds=(188, 72.5, 8, 22.5) " + std::string(kThumb)), std::string::npos) << w.dump();
}

// Which bars are built shows in their strips' hitboxes: 12 px along the right edge and along
// the bottom edge. The content scrolls both ways, but only the enabled axes get a bar.
TEST(ScrollArea, AxisPicksTheScrollbars) {
  using Bounds = testing::Bounds<testing::Pixels>;
  // The strips start at 200 - 12 = 188 and 100 - 12 = 88. Both run the full length of their edge,
  // so with two bars they overlap in the bottom right corner.
  const Bounds vertical{{px(188), px(0)}, {px(12), px(100)}};
  const Bounds horizontal{{px(0), px(88)}, {px(200), px(12)}};
  struct Case {
    const char* name;
    // No value stands for both axes.
    std::optional<Axis> axis;
    bool vertical, horizontal;
  };
  const Case cases[] = {{"both", std::nullopt, true, true},
                        {"vertical", Axis::Vertical, true, false},
                        {"horizontal", Axis::Horizontal, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewWindow w([axis = c.axis](Window&, App&) {
      return davi::element::into_any_element(ScrollArea().axis(axis).child(rows(100)));
    });
    w.redraw();
    w.with_window([&](Window& window, App&) {
      bool found_v = false, found_h = false;
      // Other hitboxes of the frame, such as one over the whole viewport, match neither strip and
      // are passed over. A bar that is switched off must leave no hitbox with its strip's exact
      // bounds.
      for (const davi::window::Hitbox& h : window.rendered_frame().hitboxes) {
        found_v |= h.bounds == vertical;
        found_h |= h.bounds == horizontal;
      }
      EXPECT_EQ(found_v, c.vertical);
      EXPECT_EQ(found_h, c.horizontal);
    });
  }
}

// Calls the decision function directly, without a window. An axis captures the wheel while -max <=
// offset <= 0 and the axis setting includes it. Both axes give BlockScroll, one gives the variant
// named after it, none gives Normal. For example, offset (-5, -11) with a range of 10 each way is
// past the end only vertically, so just horizontal scrolling is captured.
TEST(ScrollArea, WheelCaptureHoldsInsideTheRangeEndsIncluded) {
  struct Case {
    const char* name;
    std::optional<Axis> axis;
    // `x` and `y` are the scroll offset, zero or negative inside the range; `max_w` and `max_h`
    // are the scrollable distances as positive numbers.
    float x, y, max_w, max_h;
    HitboxBehavior capture;
  };
  const Case cases[] = {
      {"both axes in range", std::nullopt, -5, -5, 10, 10, HitboxBehavior::BlockScroll},
      {"ends included", std::nullopt, -10, 0, 10, 10, HitboxBehavior::BlockScroll},
      {"nothing to scroll still captures", std::nullopt, 0, 0, 0, 0, HitboxBehavior::BlockScroll},
      {"negative zero at a zero range", std::nullopt, -0.0f, -0.0f, 0, 0, HitboxBehavior::BlockScroll},
      {"past the end vertically", std::nullopt, -5, -11, 10, 10, HitboxBehavior::BlockHorizontalScroll},
      {"above the start horizontally", std::nullopt, 1, -5, 10, 10, HitboxBehavior::BlockVerticalScroll},
      {"out of range on both", std::nullopt, 1, 1, 10, 10, HitboxBehavior::Normal},
      {"vertical axis only", Axis::Vertical, -5, -5, 10, 10, HitboxBehavior::BlockVerticalScroll},
      {"horizontal axis only", Axis::Horizontal, -5, -5, 10, 10, HitboxBehavior::BlockHorizontalScroll},
      {"vertical axis out of range", Axis::Vertical, -5, -20, 10, 10, HitboxBehavior::Normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scroll::scroll::wheel_capture(c.axis, Point<testing::Pixels>{px(c.x), px(c.y)},
                                            Size<testing::Pixels>{px(c.max_w), px(c.max_h)}),
              c.capture);
  }
}

// The caller's 40 x 30 px must lose to the full size, while the caller's background must still be
// painted.
TEST(ScrollArea, FillsItsParentWhateverSizeTheCallerSet) {
  ScrollHandle handle;
  ViewWindow w([handle](Window&, App&) {
    return davi::element::into_any_element(
        div().size_full().child(ScrollArea()
                                    .h(px(40))
                                    .w(px(30))
                                    .overflow_scroll()
                                    .bg(davi::color::hsla(0.5f, 1, 0.5f, 1))
                                    .scroll_handle(handle)
                                    .child(rows(100))));
  });
  w.redraw();
  // The hue is given as a fraction of a turn, so 0.5 prints as 180.
  EXPECT_NE(w.dump().find("bounds=(0, 0, 200, 100) color=hsla(180, 100%, 50%, 1)"), std::string::npos) << w.dump();
  // The quad above shows only the painted box; the handle's bounds show that the scrolling
  // viewport fills the window too.
  EXPECT_EQ(handle.bounds().size, (Size<testing::Pixels>{px(200), px(100)}));
}

}  // namespace
}  // namespace headless::components::scroll_area
