// Tooltips on the test platform: shown after the framework's 500 ms hover delay in the theme's
// look, the plain box style, and the look as a golden scene dump.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "headless/components/tooltip/tooltip.h"
#include "tests/components/golden_scene.h"
#include "tests/components/scroll/scroll_fixture.h"
#include "theme/theme_global.h"

namespace headless::components::tooltip {
namespace {

using namespace std::chrono_literals;
using davi::app::App;
using davi::components::div;
using davi::components::Div;
using davi::window::Window;
using testing::px;
using testing::quads_with;
using testing::ViewWindow;

constexpr const char* kWhite = "color=hsla(0, 0%, 100%, 1)";
// Hue is a fraction of a turn and the dump prints degrees and percentages, so the fixture's
// Hsla{2/3, 1, 0.25, 1} reads as 240, 100%, 25%.
constexpr const char* kKitFill = "color=hsla(240, 100%, 25%, 1)";

// A 30 x 30 element with a "Settings" tooltip; `kit` installs a look over the plain box.
struct TooltipFixture {
  // Declared before `w`, whose initialiser copies this pointer into the render lambda: members are
  // initialised in declaration order, so moving it below `w` would copy an unconstructed pointer.
  std::shared_ptr<int> builds = std::make_shared<int>(0);
  ViewWindow w;
  explicit TooltipFixture(bool kit)
      : w([builds = builds](Window&, App&) {
            // The element is the root's only child, at the top left corner, so the tests hover it
            // at (10, 10) and leave it at (150, 80).
            return davi::element::into_any_element(div().size_full().child(
                div().id("settings").size(px(30)).tooltip([builds](Window&, App& app) {
                  // Counts runs of the tooltip builder, not frames, so a test can tell a new
                  // tooltip from a redraw of the one already showing.
                  ++*builds;
                  return tooltip_view("Settings", app);
                })));
          },
          [kit](App& app) {
            theme::install_theme(app, {});
            if (!kit) return;
            theme::global_theme_mut(app).tooltip_builder =
                std::make_shared<const std::function<Div(Div, Window&, App&)>>([](Div d, Window&, App&) {
                  // The fill is set after the box style, so it overrides the white that style
                  // sets; in the other order the white would win.
                  return std::move(tooltip_box_style(std::move(d))).bg(davi::color::Hsla{2.0f / 3, 1, 0.25f, 1});
                });
          }) {
    w.redraw();
  }
  // Lets the tasks the last input started begin, then lets virtual time pass.
  void wait(std::chrono::milliseconds d) {
    w.platform->run_until_parked();
    w.platform->advance_clock(d);
    // The second run lets tasks woken by the clock finish, so the redraw below draws their result.
    w.platform->run_until_parked();
    w.redraw();
  }
};

TEST(Tooltip, ShowsAfterTheHoverDelayInTheThemesLook) {
  TooltipFixture f(/*kit=*/true);
  f.w.native().simulate_mouse_move({px(10), px(10)});
  f.wait(499ms);
  // The two waits add up because the pointer rests in between: nothing at 499 ms, the tooltip at
  // 499 + 1 = 500 ms.
  EXPECT_TRUE(quads_with(f.w, kKitFill).empty());
  EXPECT_EQ(*f.builds, 0);
  f.wait(1ms);
  EXPECT_EQ(quads_with(f.w, kKitFill).size(), 1u) << f.w.dump();
  EXPECT_TRUE(quads_with(f.w, kWhite).empty()) << "the kit's background replaces the white";
  testing::expect_scene_golden(f.w.dump(), "tooltip", "tooltip_shown");
  // Leaving hides it; coming back builds a new Tooltip.
  f.w.native().simulate_mouse_move({px(150), px(80)});
  f.wait(1ms);
  EXPECT_TRUE(quads_with(f.w, kKitFill).empty());
  f.w.native().simulate_mouse_move({px(10), px(10)});
  f.wait(500ms);
  // One build for each time it was shown; the redraws in between added none.
  EXPECT_EQ(*f.builds, 2);
}

TEST(Tooltip, WithoutAKitLookThePlainBoxIsDrawn) {
  TooltipFixture f(/*kit=*/false);
  f.w.native().simulate_mouse_move({px(10), px(10)});
  f.wait(500ms);
  EXPECT_EQ(quads_with(f.w, kWhite).size(), 1u) << f.w.dump();
}

TEST(TooltipBoxStyle, ReplacesShadowsAndBackgroundAndKeepsOtherFields) {
  // The 30 px blur matches neither expected shadow, so a leftover old one would show up in the
  // checks below.
  davi::style::BoxShadow old;
  old.blur_radius = px(30);
  Div d = tooltip_box_style(div().shadow({old}).bg(davi::color::Hsla{0, 1, 0.5f, 1}).w(px(40)));
  const davi::style::StyleRefinement& s = d.style();
  ASSERT_TRUE(s.box_shadow.has_value());
  // Two entries, not three: the list was replaced, not appended to.
  ASSERT_EQ(s.box_shadow->size(), 2u);
  EXPECT_EQ((*s.box_shadow)[0].offset.y, px(4));
  EXPECT_EQ((*s.box_shadow)[0].blur_radius, px(6));
  EXPECT_EQ((*s.box_shadow)[0].spread_radius, px(-1));
  EXPECT_EQ((*s.box_shadow)[1].offset.y, px(2));
  EXPECT_EQ((*s.box_shadow)[1].spread_radius, px(-2));
  EXPECT_EQ((*s.box_shadow)[1].color, (davi::color::Hsla{0, 0, 0, 0.1f}));
  EXPECT_EQ(s.background, davi::style::Background(davi::color::Hsla{0, 0, 1, 1}));
  EXPECT_EQ(s.text.white_space, davi::style::WhiteSpace::Nowrap);
  EXPECT_EQ(s.text.font_size, davi::geometry::AbsoluteLength(davi::geometry::rems(0.875f)));
  EXPECT_EQ(s.margin.top, davi::geometry::Length(davi::geometry::AbsoluteLength(davi::geometry::rems(0.75f))));
  EXPECT_EQ(s.padding.left, davi::geometry::DefiniteLength(davi::geometry::AbsoluteLength(davi::geometry::rems(0.5f))));
  EXPECT_EQ(s.padding.top, davi::geometry::DefiniteLength(davi::geometry::AbsoluteLength(davi::geometry::rems(0.125f))));
  // The width set before the call is a field the box style leaves alone.
  EXPECT_EQ(s.size.width, davi::geometry::Length(davi::geometry::AbsoluteLength(px(40))));
}

}  // namespace
}  // namespace headless::components::tooltip
