// Popovers opened from a trigger on the test platform, with a plain box as content: where each
// anchor puts it, which press opens it, how it closes and where focus goes then, its look as a
// scene, and the backdrop's opacity.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "headless/components/popover/popover_elements.h"
#include "headless/components/popover/popover_placement.h"
#include "headless/components/popover/popover_root.h"
#include "tests/components/golden_scene.h"
#include "tests/components/popover/overlay_fixture.h"
#include "theme/theme_global.h"

namespace headless::components::popover {
namespace {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::components::div;
using davi::geometry::Corner;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::platform::MouseButton;
using davi::window::ElementId;
using davi::window::Window;
using testing::px;

const davi::color::Hsla kBox = davi::color::hsla(0.5f, 1, 0.5f, 1);
const davi::color::Hsla kTrigger = davi::color::hsla(0, 1, 0.5f, 1);
const davi::color::Hsla kShade = davi::color::hsla(0, 0, 0, 0.5f);

// A kit's look for the backdrop: a dark shade over the window.
void shade_backdrops(App& app) {
  *app.global<PopoverElements>().backdrop->borrow_mut() =
      std::make_shared<std::function<davi::components::Div(davi::components::Div, Window&, App&)>>(
          [](davi::components::Div d, Window&, App&) { return std::move(d).bg(kShade); });
}

// The simplest content: a 60 x 30 box placed by the anchor, drawing nothing once asked to close.
struct BoxContent {
  PopoverContentStateCell popover;
  davi::app::Subscription stored;

  PopoverContentStateCell popover_content_state() const { return popover; }
  davi::element::AnyElement render(Window& window, Context<BoxContent>& cx) {
    Entity<PopoverContentRenderer> renderer = *popover->borrow()->renderer().upgrade();
    if (renderer.read(cx.app()).state.is_dismiss_requested()) {
      (void)emit_popover_event(renderer.downgrade(), PopoverContentEvent::dismiss_completed(), cx.app());
      return davi::element::AnyElement::make(davi::element::Empty{});
    }
    return popover_placement(davi::element::into_any_element(div().w(px(60)).h(px(30)).bg(kBox)),
                             PopoverBackdrop::from_entity(renderer), popover->borrow()->anchor, window, cx.app());
  }
};

// A window with a red 80 x 20 trigger at (20, 20) and a focusable button at (200, 20).
struct PopoverFixture {
  std::shared_ptr<std::optional<Entity<BoxContent>>> content = std::make_shared<std::optional<Entity<BoxContent>>>();
  std::shared_ptr<std::optional<davi::window::FocusHandle>> button = std::make_shared<std::optional<davi::window::FocusHandle>>();
  testing::OverlayWindow w;

  PopoverFixture(PopoverAnchor anchor, float width = 300, float height = 200)
      : w(
            [content = content, button = button, anchor](Window&, App& app) {
              if (!*button) *button = app.focus_handle();
              auto open = std::make_shared<std::function<std::optional<Entity<BoxContent>>(Window&, App&)>>(
                  [content](Window&, App& app) {
                    if (!*content) {
                      PopoverContentStateCell popover = PopoverContentState::create(app);
                      davi::app::Subscription stored = store_popover_events(popover->borrow()->renderer(), app);
                      *content = app.new_entity_value(BoxContent{popover, std::move(stored)});
                    }
                    return *content;
                  });
              auto root = PopoverRoot<BoxContent>(
                              ElementId::name(xstd::SharedString::from_static("popover")),
                              [](Entity<PopoverRootRenderer> renderer,
                                 popover_root::popover_root_like::ContentFn<BoxContent> content) {
                                return std::optional(davi::element::into_any_element(
                                    div().id("trigger").w(px(80)).h(px(20)).bg(kTrigger).on_any_mouse_down(
                                        popover_open_handler<BoxContent>(renderer, content))));
                              },
                              open)
                              .anchor(anchor);
              return davi::element::into_any_element(
                  div()
                      .size_full()
                      .child(div().absolute().left(px(20)).top(px(20)).child(std::move(root)))
                      .child(div().absolute().left(px(200)).top(px(20)).w(px(10)).h(px(10)).track_focus(**button)));
            },
            width, height) {}
  ~PopoverFixture() { content->reset(); }

  std::string box() {
    const std::string dump = w.dump();
    const std::size_t at = dump.find("color=hsla(180, 100%, 50%, 1)");
    if (at == std::string::npos) return "none";
    const std::size_t start = dump.rfind("bounds=", at);
    return dump.substr(start, at - 1 - start);
  }
  std::optional<davi::window::FocusId> focused() {
    return w.with_window([](Window& window, App&) { return window.focused(); });
  }
};

PopoverAnchor anchored(PopoverAnchorType type) {
  PopoverAnchor a;
  a.popover_anchor_type = type;
  return a;
}

TEST(Popover, APositionPopoverOpensOnlyOnTheRightButtonAtThePointer) {
  PopoverAnchor anchor = anchored(PopoverAnchorType::Position);
  PopoverFixture f(anchor);
  f.w.click({px(30), px(25)});
  EXPECT_EQ(f.w.overlay_count(), 0u);
  f.w.click({px(30), px(25)}, MouseButton::right());
  EXPECT_EQ(f.w.overlay_count(), 1u);
  EXPECT_EQ(f.box(), "bounds=(30, 30, 60, 30)");  // 5 px below the pointer

  anchor.position_corner = Corner::BottomRight;
  PopoverFixture up(anchor);
  up.w.click({px(90), px(35)}, MouseButton::right());
  EXPECT_EQ(up.box(), "bounds=(30, 0, 60, 30)");  // its bottom-right corner 5 px above the pointer
}

TEST(Popover, AComponentPopoverHangsFromTheTriggersCornerAndStaysInTheWindow) {
  struct Case {
    Corner corner;
    float window_width;
    const char* box;
  };
  // The trigger spans (20, 20) to (100, 40).
  const Case cases[] = {
      {Corner::BottomLeft, 300, "bounds=(20, 45, 60, 30)"},   // below, left edges aligned
      {Corner::BottomRight, 300, "bounds=(40, 45, 60, 30)"},   // below, right edges aligned
      {Corner::TopLeft, 300, "bounds=(20, -15, 60, 30)"},      // above the trigger (no room: not moved down)
      {Corner::BottomLeft, 70, "bounds=(2, 45, 60, 30)"},      // past the right edge: ends 8 px inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    PopoverAnchor anchor = anchored(PopoverAnchorType::Component);
    anchor.component_corner = c.corner;
    PopoverFixture f(anchor, c.window_width);
    // A right press opens it too, and records a point that this anchor ignores.
    f.w.click({px(30), px(30)}, MouseButton::right());
    EXPECT_EQ(f.box(), c.box);
  }
}

TEST(Popover, ACentredPopoverIsAsWideAsAskedWithinItsMargins) {
  struct Case {
    float window_width;
    std::optional<Pixels> center_px;
    const char* box;
  };
  // The content box is 60 px wide inside a box of the computed width, centred in the window.
  const Case cases[] = {
      {1000, px(100), "bounds=(100, 85, 60, 30)"},  // 800 wide: from 100
      {900, px(100), "bounds=(100, 85, 60, 30)"},   // 700 wide: from 100
      {900, std::nullopt, "bounds=(50, 85, 60, 30)"},  // 800 wide: from 50
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    PopoverAnchor anchor = anchored(PopoverAnchorType::Center);
    anchor.center_width = px(800);
    anchor.center_px = c.center_px;
    PopoverFixture f(anchor, c.window_width);
    f.w.click({px(30), px(30)});
    EXPECT_EQ(f.box(), c.box);
  }
}

TEST(Popover, ADrawerLiesAlongItsEdge) {
  struct Case {
    DrawerPlacement placement;
    const char* box;
  };
  const Case cases[] = {{DrawerPlacement::Top, "bounds=(0, 0, 60, 30)"},
                        {DrawerPlacement::Bottom, "bounds=(0, 170, 60, 30)"},
                        {DrawerPlacement::Left, "bounds=(0, 0, 60, 30)"},
                        {DrawerPlacement::Right, "bounds=(240, 0, 60, 30)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    PopoverAnchor anchor = anchored(PopoverAnchorType::Drawer);
    anchor.drawer_placement = c.placement;
    PopoverFixture f(anchor);
    f.w.click({px(30), px(30)});
    EXPECT_EQ(f.box(), c.box);
  }
}

TEST(Popover, ClosingGivesFocusBackOrBlursTheWindow) {
  PopoverFixture f(anchored(PopoverAnchorType::Component));
  // Nothing focused before: blurred after.
  f.w.click({px(30), px(30)});
  EXPECT_TRUE(f.focused().has_value());
  f.w.click({px(250), px(150)});  // the backdrop
  EXPECT_EQ(f.box(), "none");
  EXPECT_EQ(f.w.overlay_count(), 0u);
  EXPECT_FALSE(f.focused().has_value());

  // The button focused before: focused again after.
  f.w.with_window([&](Window& window, App& app) { window.focus(**f.button, app); });
  f.w.click({px(30), px(30)});
  EXPECT_NE(f.focused(), (*f.button)->id());
  f.w.click({px(250), px(150)});
  EXPECT_EQ(f.focused(), (*f.button)->id());
  // Clicks outside while open never reach what lies below: the trigger was not pressed again.
  EXPECT_EQ(f.w.overlay_count(), 0u);
}

// The close protocol seen from outside: the backdrop click only asks, the content's next frame
// answers, and only then does the root remove the overlay and give focus back.
TEST(Popover, AnOutsideClickClosesInTwoStepsThenFocusReturns) {
  PopoverFixture f(anchored(PopoverAnchorType::Component));
  f.w.with_window([&](Window& window, App& app) { window.focus(**f.button, app); });
  f.w.click({px(30), px(30)});
  ASSERT_EQ(f.w.overlay_count(), 1u);
  auto seen = std::make_shared<std::vector<testing::SeenEvent>>();
  Entity<PopoverContentRenderer> renderer =
      f.w.with_window([&](Window&, App& app) { return *(*f.content)->read(app).popover->borrow()->renderer().upgrade(); });
  davi::app::Subscription recording = testing::record_popover_events(f.w, renderer, seen);

  f.w.click({px(250), px(150)});
  testing::expect_closed_in_two_steps(f.w, *seen, (*f.button)->id());
  EXPECT_EQ(f.box(), "none");
}

// An open popover hung below its trigger, with a kit's shaded backdrop over the whole window
// under the content.
TEST(Popover, GoldenSceneOfAnOpenPopover) {
  PopoverAnchor anchor = anchored(PopoverAnchorType::Component);
  anchor.component_corner = Corner::BottomLeft;
  PopoverFixture f(anchor);
  f.w.with_window([](Window&, App& app) { shade_backdrops(app); });
  f.w.click({px(30), px(30)});
  testing::expect_scene_golden(f.w.dump(), "popover", "open_below_trigger");
}

// The backdrop's opacity: its motion value's when it has one, unless the theme reduces motion;
// otherwise 0 when invisible, else 1. Its motion value advances while the backdrop is drawn.
TEST(PopoverBackdrop, OpacityFollowsItsMotionValueUnlessMotionIsReduced) {
  struct Case {
    bool with_motion;
    bool invisible;
    bool reduce_motion;
    const char* alpha;
  };
  const Case cases[] = {
      {true, false, false, "0.25"}, {true, true, false, "0.25"},  {true, false, true, "0.5"},
      {true, true, true, "0"},     {false, false, false, "0.5"}, {false, true, false, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.with_motion << c.invisible << c.reduce_motion);
    std::optional<Entity<motion::MotionValue>> value;
    PopoverContentStateCell popover;
    davi::element::testing::ViewWindow w(
        [&](Window&, App&) {
          PopoverBackdrop plain =
              PopoverBackdrop::from_entity(*popover->borrow()->renderer().upgrade()).invisible(c.invisible);
          if (!c.with_motion) return davi::element::into_any_element(std::move(plain));
          PopoverBackdrop moving = std::move(plain).motion(*value);
          return davi::element::into_any_element(std::move(moving));
        },
        [&](App& app) {
          headless::xinit(app);
          shade_backdrops(app);
          theme::install_theme(app, {});
          theme::global_theme_mut(app).reduce_motion = c.reduce_motion;
          popover = PopoverContentState::create(app);
          value = app.new_entity_value(motion::MotionValue(0.5f, motion::animation_driver::Tween{{}, 0.16f}));
        });
    // The kit's shade (alpha 0.5) times the opacity.
    EXPECT_EQ(w.dump(), std::string("quad order=1 bounds=(0, 0, 200, 100) color=hsla(0, 0%, 0%, ") + c.alpha + ")\n");

    if (c.with_motion && !c.reduce_motion) {
      w.app.update([&](App& app) {
        value->update(app, [](motion::MotionValue& m, auto& cx) {
          m.animate_to(1, cx.app());
          cx.notify();
        });
      });
      w.redraw();
      for (int i = 0; i < 12; ++i) {
        w.platform->advance_clock(std::chrono::milliseconds(16));
        w.native().simulate_request_frame();
      }
      w.redraw();
      EXPECT_EQ(w.dump(), "quad order=1 bounds=(0, 0, 200, 100) color=hsla(0, 0%, 0%, 0.5)\n");
    }
    w.app.update([&](App&) {
      value.reset();
      popover.reset();
    });
  }
}

}  // namespace
}  // namespace headless::components::popover
