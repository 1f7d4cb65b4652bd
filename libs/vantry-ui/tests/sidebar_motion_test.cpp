// The sliding sidebar on virtual time: opening and closing in 0.25 s, drags that collapse it
// below 100 px, reversal without a jump, and the toggle button.
#include "vantry-ui/components/sidebar/sidebar_motion.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "davi/components/div.h"
#include "tests/kit_fixture.h"
#include "vantry-ui/xinit.h"

namespace vantry_ui::components::sidebar {
namespace {

using namespace std::chrono_literals;
using davi::app::App;
using davi::app::Entity;
using davi::components::div;
using davi::geometry::px;
using davi::window::ElementId;
using davi::window::Window;
using testing::ViewWindow;

// These strings are how a pane is found in the scene dump. They must match the fills given in the
// view: hue 0 prints as 0, and hue 2/3 as 240 degrees. Changing a fill without its string makes
// width() report 0.
constexpr const char* kSidebarFill = "color=hsla(0, 100%, 50%, 1)";
constexpr const char* kMainFill = "color=hsla(240, 100%, 50%, 1)";

// Hosts one sidebar and drives it by toggles, drags and virtual time. The view callback captures
// `this`, so the object must stay where it was built. The window is declared last because its
// callbacks use the members above it.
struct SidebarWindow {
  // Empty until the view is first rendered, then set again at every render from the same id.
  // toggle() and collapsed() dereference it, so they need that first draw.
  std::optional<Entity<SidebarMotionRenderer>> renderer;
  std::shared_ptr<int> ends = std::make_shared<int>(0);  // the caller's resize-end listener
  // Stays at -1 until the listener has run, which no real width would be.
  std::shared_ptr<float> last_width_seen = std::make_shared<float>(-1);
  ViewWindow w;
  SidebarWindow(std::optional<float> width, bool collapsed)
      : w([this, width, collapsed](Window& window, App& app) {
            // The same id is used to look up the renderer and to name the SidebarMotion element.
            const ElementId id = ElementId::name(xstd::SharedString::from_static("sidebar_motion_renderer_entity"));
            renderer = sidebar_motion::sidebar_motion_renderer(id, window, app);
            return davi::element::into_any_element(
                div().size_full().flex().flex_row().child(
                    SidebarMotion(id)
                        .renderer(*renderer)
                        .width(width)
                        .default_collapsed(collapsed)
                        .on_resize_end(std::make_shared<const std::function<void(
                                           const Entity<headless::components::resizer::ResizerRenderer>&, App&)>>(
                            [ends = ends, seen = last_width_seen, r = *renderer](
                                const Entity<headless::components::resizer::ResizerRenderer>&, App& app) {
                              ++*ends;
                              *seen = r.read(app).last_width;  // recorded during the drag, before the component's own
                            }))
                        .sidebar(div().size_full().bg(davi::color::Hsla{0, 1, 0.5f, 1}))
                        .main(div().size_full().bg(davi::color::Hsla{2.0f / 3, 1, 0.5f, 1}))));
          },
          [](App& app) {
            theme::install_theme(app, {});
            components::resizer::xinit(app);
          }) {
    w.redraw();
  }
  // Virtual time passes, then the frame it asked for is drawn.
  void after(std::chrono::milliseconds d) {
    // Pending work runs first, so that timers it starts are in place before the clock moves. The
    // second run handles what the advance made due, and only then is the frame drawn.
    w.platform->run_until_parked();
    w.platform->advance_clock(d);
    w.platform->run_until_parked();
    w.redraw();
  }
  // The sidebar's drawn width: its fill's quad, 0 when not drawn.
  float width() {
    // Reads the first quad with the sidebar's fill, so the result is the width on the last drawn
    // frame and not the width the state is heading for.
    const std::vector<std::string> quads = testing::lines_with(w.dump(), kSidebarFill);
    if (quads.empty()) return 0;
    float x = 0, y = 0, wd = 0, h = 0;
    std::sscanf(quads.front().c_str() + quads.front().find("bounds=(") + 8, "%f, %f, %f, %f", &x, &y, &wd, &h);
    return wd;
  }
  // Flips the state, notifies and draws without moving the clock, so the time given to the next
  // after() counts from the start of the slide.
  void toggle() {
    w.app.update([&](App& app) {
      renderer->update(app, [&](SidebarMotionRenderer& r, davi::app::Context<SidebarMotionRenderer>& cx) {
        r.toggle(app);
        cx.notify();
      });
    });
    w.redraw();
  }
  void drag(float from, float to) {
    w.native().simulate_mouse_move({px(from), px(50)});
    w.native().simulate_mouse_down({px(from), px(50)});
    w.redraw();
    // A 5 px move with the button held comes before the move to the target. Each step is followed
    // by a redraw, so the next event meets a frame that reflects the previous one.
    w.native().simulate_mouse_move({px(from - 5), px(50)}, davi::platform::MouseButton::left());
    w.redraw();
    w.native().simulate_mouse_move({px(to), px(50)}, davi::platform::MouseButton::left());
    w.redraw();
    w.native().simulate_mouse_up({px(to), px(50)});
    w.redraw();
  }
  bool collapsed() {
    return w.app.update([&](App& app) { return renderer->read(app).is_collapsed(); });
  }
};

TEST(SidebarMotion, OpensAtItsWidthAndSlidesShutAndOpenInAQuarterSecond) {
  SidebarWindow f(120.0f, false);
  EXPECT_EQ(f.width(), 120);
  EXPECT_FALSE(testing::lines_with(f.w.dump(), kMainFill).empty());
  f.toggle();
  f.after(125ms);  // half-way in time: the ease is at one half
  EXPECT_NEAR(f.width(), 60, 1);
  // 125 + 130 = 255 ms is just past the quarter second; the further 16 ms gives one more frame on
  // which the finished state is drawn.
  f.after(130ms);
  f.after(16ms);
  EXPECT_EQ(f.width(), 0);
  EXPECT_TRUE(f.collapsed());
  f.toggle();
  // 62 ms is 0.248 of the time, which gives about 14.8 of the 120 px; the tolerance covers that
  // rounding.
  f.after(62ms);  // a quarter of the time: 2 * 0.25^2 = 0.125 of the way
  EXPECT_NEAR(f.width(), 15, 1.5);
  f.after(200ms);
  f.after(16ms);
  EXPECT_EQ(f.width(), 120);
  EXPECT_FALSE(f.collapsed());
}

// Being open and having a width are separate: with no width given, the toggle clears the collapsed
// state, yet the sidebar is still drawn at 0.
TEST(SidebarMotion, StartsCollapsedWhenToldAndWithoutAWidthOpensToNothing) {
  SidebarWindow f(std::nullopt, true);
  EXPECT_EQ(f.width(), 0);
  f.toggle();
  f.after(300ms);
  f.after(16ms);
  EXPECT_FALSE(f.collapsed());
  EXPECT_EQ(f.width(), 0);
}

TEST(SidebarMotion, AReleaseBelow100CollapsesAndTheNextOpeningReturnsToTheReleasedWidth) {
  SidebarWindow f(150.0f, false);
  f.drag(150, 80);
  // The drag made several moves but must report its end once.
  EXPECT_EQ(*f.ends, 1);
  EXPECT_EQ(*f.last_width_seen, 80) << "the caller's listener runs after the drag recorded the width";
  // The state is collapsed as soon as the button is released, before any time has passed for the
  // slide.
  EXPECT_TRUE(f.collapsed());
  f.after(300ms);
  f.after(16ms);
  EXPECT_EQ(f.width(), 0);
  f.toggle();
  f.after(300ms);
  f.after(16ms);
  // The 100 px limit is applied when a drag is released, not when the sidebar opens, so a width of
  // 80 is restored as it was.
  EXPECT_EQ(f.width(), 80);
}

// Pins the edge of the limit: only widths under 100 collapse. The wait after the drag would reveal
// a slide that began by mistake.
TEST(SidebarMotion, AReleaseAtExactly100KeepsItOpen) {
  SidebarWindow f(150.0f, false);
  f.drag(150, 100);
  f.after(300ms);
  EXPECT_FALSE(f.collapsed());
  EXPECT_EQ(f.width(), 100);
  // Closing and opening again returns to the dragged width.
  f.toggle();
  f.after(300ms);
  f.after(16ms);
  f.toggle();
  f.after(300ms);
  f.after(16ms);
  EXPECT_EQ(f.width(), 100);
}

TEST(SidebarMotion, ASecondToggleTurnsBackFromWhereTheSidebarStands) {
  SidebarWindow f(120.0f, false);
  f.toggle();
  f.after(100ms);
  // 100 ms is 0.4 of the time, so the ease stands at 2 * 0.4^2 = 0.32 and about 81.6 of the 120 px
  // remain. The test compares with the measured value and needs only a point strictly between the
  // ends.
  const float mid = f.width();
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 120);
  f.toggle();
  f.after(1ms);
  EXPECT_NEAR(f.width(), mid, 1.0f) << "no jump when the animation turns";
  f.after(300ms);
  f.after(16ms);
  EXPECT_EQ(f.width(), 120);
}

TEST(SidebarMotion, TheToggleButtonFlipsTheSidebarAndStopsTheClickThere) {
  auto below = std::make_shared<int>(0);
  std::optional<Entity<SidebarMotionRenderer>> renderer;
  ViewWindow w(
      [&](Window& window, App& app) {
        const ElementId id = ElementId::name(xstd::SharedString::from_static("s"));
        renderer = sidebar_motion::sidebar_motion_renderer(id, window, app);
        headless::components::button::Button b = sidebar_motion::sidebar_toggle(
            sidebar_motion::icon_toggle_button(headless::components::button::Button::with_id(
                ElementId::name(xstd::SharedString::from_static("toggle")))),
            *renderer);
        // A fixed 20 x 20 size puts the button, the first child of an unpadded root, under the
        // click at (5, 5).
        b.style().size.width = davi::geometry::Length(davi::geometry::AbsoluteLength(px(20)));
        b.style().size.height = davi::geometry::Length(davi::geometry::AbsoluteLength(px(20)));
        return davi::element::into_any_element(
            div()
                .id("below")
                .size_full()
                .on_click([below](const davi::components::ClickEvent&, Window&, App&) { ++*below; })
                .child(std::move(b))
                .child(SidebarMotion(id).renderer(*renderer).width(100.0f).sidebar(div()).main(div())));
      },
      [](App& app) {
            theme::install_theme(app, {});
            components::resizer::xinit(app);
          });
  w.redraw();
  w.native().simulate_click({px(5), px(5)});
  w.redraw();
  EXPECT_TRUE(w.app.update([&](App& app) { return renderer->read(app).is_collapsed(); }));
  // The button lies inside a clickable parent, so a click it let through would raise this count.
  EXPECT_EQ(*below, 0);
  w.native().simulate_click({px(5), px(5)});
  w.redraw();
  // The second click needs no wait: the collapsed state flips at once, even while the first slide
  // is unfinished.
  EXPECT_FALSE(w.app.update([&](App& app) { return renderer->read(app).is_collapsed(); }));
}

TEST(SidebarMotionDeathTest, RenderingWithoutAResizerRendererStopsTheProgram) {
  EXPECT_DEATH(
      {
        ViewWindow w([](Window&, App& app) {
          static std::optional<Entity<SidebarMotionRenderer>> lone;
          // Builds the renderer directly instead of through sidebar_motion_renderer, which leaves
          // it without its resizer. The static keeps the entity across renders, and the death
          // test's statement runs in a child process, so nothing of it remains for other tests.
          if (!lone) lone = app.new_entity_value(SidebarMotionRenderer{});
          return davi::element::AnyElement::make(davi::element::view_of(*lone));
        });
        w.redraw();
      },
      "resizer_renderer_entity must be initialized by init");
}

}  // namespace
}  // namespace vantry_ui::components::sidebar
