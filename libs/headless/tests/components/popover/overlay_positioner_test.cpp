// Placing an overlay's box by its corner and keeping it inside a 200 x 100 window, and the
// content renderer's event channel.
#include <gtest/gtest.h>

#include "headless/components/popover/overlay_positioner.h"
#include "headless/components/popover/popover_content.h"
#include "tests/components/scroll/scroll_fixture.h"

namespace headless::components::popover {
namespace {

using davi::app::App;
using davi::components::div;
using davi::geometry::Bounds;
using davi::geometry::Corner;
using davi::geometry::Edges;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::Size;
using davi::window::Window;
using testing::px;
using testing::ViewWindow;

// Calls overlay_placement directly, without drawing, so each row checks arithmetic alone: take the
// anchor or the own origin, step back by the corner, then fit the result to the viewport.
TEST(OverlayPositioner, PlacesTheBoxByItsCornerAndKeepsItInTheWindow) {
  using Mode = OverlayPositionMode;
  const Size<Pixels> viewport{px(200), px(100)};
  // This origin counts only without an anchor or in Local mode, where x is 10 + 5 + 1 = 16. An
  // anchor in Window mode replaces it, so (20, 20) stays (20, 20).
  const Bounds<Pixels> own{{px(10), px(10)}, {}};
  // The margin applies once a box crosses the window's edge, not before. At x = 180 the box would
  // end at 230, so it moves to 200 - 8 - 50 = 142; at x = 148 it ends at 198 and stays.
  const OverlayFitMode margin8 = OverlayFitMode::keep_in_window_with_margin(Edges<Pixels>::all(px(8)));
  struct Case {
    const char* what;
    Size<Pixels> content;
    // A row's {} is the default fit, which still keeps the box in the window but without a margin:
    // 180 becomes 200 - 50 = 150.
    OverlayFitMode fit;
    std::optional<Point<Pixels>> anchor;
    std::optional<Point<Pixels>> offset;
    // The box's corner that lies on the point: with BottomRight at (100, 60), a 50 x 30 box starts
    // at (50, 30).
    Corner corner;
    Mode mode;
    Point<Pixels> expected;
  };
  const Size<Pixels> box{px(50), px(30)};
  // A flip swaps the corner to the other side of the point, on each axis that overflows: at x =
  // 180 the box starts at 130. If the flipped box leaves the window too, as 190 px at x = 100
  // would from -90, the first corner stays and the box shifts to 200 - 190 = 10. An oversized box
  // keeps its left or top edge in view: 250 px starts at 8, not at 200 - 8 - 250 = -58.
  const Case cases[] = {
      {"top-left at the point", box, {}, Point<Pixels>{px(20), px(20)}, {}, Corner::TopLeft, Mode::Window,
       {px(20), px(20)}},
      {"bottom-right at the point", box, {}, Point<Pixels>{px(100), px(60)}, {}, Corner::BottomRight,
       Mode::Window, {px(50), px(30)}},
      {"no anchor: the own origin plus the offset", box, {}, {}, Point<Pixels>{px(1), px(2)}, Corner::TopLeft,
       Mode::Window, {px(11), px(12)}},
      {"local: the own origin plus anchor and offset", box, {}, Point<Pixels>{px(5), px(5)},
       Point<Pixels>{px(1), px(2)}, Corner::TopLeft, Mode::Local, {px(16), px(17)}},
      {"past the right edge: moved back, no margin", box, {}, Point<Pixels>{px(180), px(20)}, {},
       Corner::TopLeft, Mode::Window, {px(150), px(20)}},
      {"past the right edge: ends 8 px inside", box, margin8, Point<Pixels>{px(180), px(20)}, {},
       Corner::TopLeft, Mode::Window, {px(142), px(20)}},
      {"past the bottom edge: ends 8 px inside", box, margin8, Point<Pixels>{px(20), px(90)}, {},
       Corner::TopLeft, Mode::Window, {px(20), px(62)}},
      {"wider than the window: starts 8 px from the left", {px(250), px(30)}, margin8,
       Point<Pixels>{px(10), px(10)}, {}, Corner::TopLeft, Mode::Window, {px(8), px(10)}},
      {"taller than the window: starts 8 px from the top", {px(50), px(150)}, margin8,
       Point<Pixels>{px(10), px(10)}, {}, Corner::TopLeft, Mode::Window, {px(10), px(8)}},
      {"inside but within the margin: left alone", box, margin8, Point<Pixels>{px(148), px(20)}, {},
       Corner::TopLeft, Mode::Window, {px(148), px(20)}},
      {"flip across", box, OverlayFitMode::flip_corner(), Point<Pixels>{px(180), px(20)}, {}, Corner::TopLeft,
       Mode::Window, {px(130), px(20)}},
      {"flip down to up", box, OverlayFitMode::flip_corner(), Point<Pixels>{px(20), px(90)}, {},
       Corner::TopLeft, Mode::Window, {px(20), px(60)}},
      {"flip both ways", box, OverlayFitMode::flip_corner(), Point<Pixels>{px(180), px(90)}, {},
       Corner::TopLeft, Mode::Window, {px(130), px(60)}},
      {"no flip fits: kept in the window instead", {px(190), px(30)}, OverlayFitMode::flip_corner(),
       Point<Pixels>{px(100), px(0)}, {}, Corner::TopLeft, Mode::Window, {px(10), px(0)}},
      {"flip from a bottom corner", box, OverlayFitMode::flip_corner(), Point<Pixels>{px(20), px(10)}, {},
       Corner::BottomLeft, Mode::Window, {px(20), px(10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bounds<Pixels> placed = overlay_positioner::overlay_placement(c.content, own, viewport, c.fit, c.anchor,
                                                                        c.offset, c.corner, c.mode);
    EXPECT_EQ(placed.origin, c.expected);
    // Fitting moves the box without shrinking it, even the 250 px one in a 200 px window.
    EXPECT_EQ(placed.size, c.content);
  }
}

// The children move as one box, rounded to whole pixels, and their hitboxes move with them.
TEST(OverlayPositioner, ShiftsItsChildrenAsOneBoxToWholePixels) {
  // Declared before the window, which is destroyed first, because the click handler holds a
  // reference to it.
  bool clicked = false;
  ViewWindow w([&clicked](Window&, App&) {
    return davi::element::into_any_element(div().size_full().child(
        OverlayPositioner{}
            .at({px(180.4f), px(20.6f)})
            .fit(OverlayFitMode::keep_in_window_with_margin(Edges<Pixels>::all(px(8))))
            .child(davi::element::into_any_element(div()
                                                       .id("first")
                                                       .w(px(50))
                                                       .h(px(30))
                                                       .bg(davi::color::hsla(0, 1, 0.5f, 1))
                                                       .on_click([&clicked](auto&&...) { clicked = true; })))
            .child(davi::element::into_any_element(
                div().w(px(20)).h(px(10)).bg(davi::color::hsla(0.5f, 1, 0.5f, 1))))));
  });
  // Children in a row: a 70 x 30 box, 180.4 + 70 - 200 + 8 = 58.4 back, so x = 122 (rounded).
  EXPECT_EQ(w.dump(),
            "quad order=1 bounds=(122, 21, 50, 30) color=hsla(0, 100%, 50%, 1)\n"
            "quad order=2 bounds=(172, 21, 20, 10) color=hsla(180, 100%, 50%, 1)\n");
  // x = 125 is inside the first child only where it was drawn, from 122 to 172. A hitbox left at
  // the requested 180.4 would miss this press.
  testing::press(w, {px(125), px(25)});
  testing::release(w, {px(125), px(25)});
  EXPECT_TRUE(clicked);
}

TEST(PopoverContentState, StoresEveryEventItsRendererEmits) {
  ViewWindow w([](Window&, App&) { return davi::element::into_any_element(div()); });
  // Held for the whole test, because renderer is a weak handle that current() upgrades on each
  // call.
  auto state = w.app.update([](App& app) { return PopoverContentState::create(app); });
  auto renderer = state->borrow()->renderer();
  davi::app::Subscription stored = w.app.update([&](App& app) { return store_popover_events(renderer, app); });
  auto current = [&] { return w.app.update([&](App& app) { return renderer.upgrade()->read(app).state; }); };
  EXPECT_EQ(current(), PopoverContentEvent::idle());
  for (const PopoverContentEvent& e :
       {PopoverContentEvent::dismiss_requested(), PopoverContentEvent::dismiss_completed(),
        PopoverContentEvent::message(xstd::SharedString::from_static("note"))}) {
    // Emitting and reading use separate updates, so current() sees what was stored once the
    // emitting update has returned. The last event carries text, so a payload is compared too.
    EXPECT_TRUE(w.app.update([&](App& app) { return emit_popover_event(renderer, e, app); }));
    EXPECT_EQ(current(), e);
  }
  // The anchor starts as the default one.
  EXPECT_EQ(state->borrow()->anchor->borrow()->popover_anchor_type, PopoverAnchorType::None);
}

}  // namespace
}  // namespace headless::components::popover
