// The title bar on the test platform: what the platform's hit test answers over each part, the
// move flag its listeners keep, the caller's style against the defaults, and the drawn buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>

#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "davi/test/test_platform.h"
#include "davi/testing/scene_golden.h"
#include "title-bar/title_bar/title_bar.h"
#include "title-bar/window_button/window_button.h"
#include "xlog/capture_logger.h"

namespace title_bar {
namespace {

using davi::app::App;
using davi::element::testing::ViewWindow;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;
using davi::platform::MouseButton;
using davi::platform::WindowControlKind;
using davi::window::Window;
using title_bar::TitleBar;
using window_button::WindowIcon;

// A golden scene dump at tests/golden/<name>.scene; VANTRY_UPDATE_GOLDENS=1 rewrites it.
void expect_scene_golden(const std::string& dump, const std::string& name) {
  davi::testing::expect_scene_golden(dump, std::filesystem::path(TITLE_BAR_TESTS_DIR) / "golden" / (name + ".scene"),
                                     "title_bar_test.cpp");
}

Point<Pixels> at(float x, float y) { return {px(x), px(y)}; }

enum class IconFonts : bool { Absent, Present };

davi::test::TestPlatform& test_platform(App& app) { return static_cast<davi::test::TestPlatform&>(*app.platform()); }

// A 200 x 100 window whose top is a title bar holding one 20 x 10 block; the block's bounds are
// kept from the last frame. The caption icon fonts are absent unless asked for, as on Linux.
struct TitleBarWindow {
  std::shared_ptr<Bounds<Pixels>> child = std::make_shared<Bounds<Pixels>>();
  std::function<TitleBar(TitleBar)> style;
  std::optional<ViewWindow> w;

  explicit TitleBarWindow(std::function<TitleBar(TitleBar)> caller_style = [](TitleBar t) { return t; },
                          IconFonts fonts = IconFonts::Absent, std::optional<std::uint32_t> build = std::nullopt)
      : style(std::move(caller_style)) {
    w.emplace(
        [this](Window&, App&) {
          davi::element::testing::Block block;
          block.style = davi::element::testing::sized(20, 10);
          block.on_prepaint = [c = child](const auto&, Bounds<Pixels> b, Window&) { *c = b; };
          return davi::element::into_any_element(
              davi::components::Div{}.size_full().flex().flex_col().child(style(TitleBar().child(std::move(block)))));
        },
        [fonts, build](App& app) {
          davi::test::TestPlatform& platform = test_platform(app);
          platform.set_os_build_number(build);
          if (fonts == IconFonts::Present) return;
          platform.test_text_system()->mark_family_missing("Segoe Fluent Icons");
          platform.test_text_system()->mark_family_missing("Segoe MDL2 Assets");
        });
  }
  std::optional<WindowControlKind> hit_at(Point<Pixels> p) {
    w->native().simulate_mouse_move(p);
    return w->native().simulate_hit_test();
  }
};

TEST(TitleBar, HitTestAnswersTheControlUnderThePointer) {
  TitleBarWindow bar;
  struct Case {
    Point<Pixels> p;
    std::optional<WindowControlKind> kind;
  };
  // Buttons of 35 px at the right end of a 34 px high bar: close, maximize, minimize from the
  // right; the rest of the bar after its 8 px left padding is the caption, below it the
  // window's own content.
  const Case cases[] = {
      {at(1, 1), std::nullopt},                   {at(60, 20), WindowControlKind::Drag},
      {at(9, 5), WindowControlKind::Drag},        {at(94, 33), WindowControlKind::Drag},
      {at(96, 17), WindowControlKind::Minimize},  {at(129, 1), WindowControlKind::Minimize},
      {at(131, 17), WindowControlKind::Maximize}, {at(164, 33), WindowControlKind::Maximize},
      {at(166, 17), WindowControlKind::Close},    {at(199, 0), WindowControlKind::Close},
      {at(100, 35), std::nullopt},                {at(199, 99), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x.value << "," << c.p.y.value);
    EXPECT_EQ(bar.hit_at(c.p), c.kind);
  }
}

TEST(TitleBar, MaximizedWindowShowsRestoreOnTheSameMaximizeArea) {
  TitleBarWindow bar;
  // The second button's glyph, as the triangles of its outline.
  const auto second_glyph = [&] {
    return bar.w->with_window([](Window& win, App&) {
      const auto& paths = win.rendered_frame().scene.paths();
      return paths.size() == 3 ? paths[1].vertices.size() : 0;
    });
  };
  const std::size_t maximize = second_glyph();
  ASSERT_GT(maximize, 0u);
  const std::string restored = bar.w->dump();
  bar.w->native().maximize();
  bar.w->redraw();
  EXPECT_NE(second_glyph(), maximize);  // two overlapping windows in place of one
  EXPECT_GT(second_glyph(), 0u);
  expect_scene_golden(bar.w->dump(), "maximized");
  EXPECT_EQ(bar.hit_at(at(140, 17)), WindowControlKind::Maximize);
  // Fullscreen is not maximized: the maximize glyph comes back.
  bar.w->native().simulate_mouse_move(at(60, 60));
  bar.w->native().toggle_fullscreen();
  bar.w->redraw();
  EXPECT_EQ(second_glyph(), maximize);
  EXPECT_EQ(bar.w->dump(), restored);
  expect_scene_golden(restored, "restored");
}

TEST(TitleBar, HoverAndPressBackgrounds) {
  TitleBarWindow bar;
  const auto quad_count = [&](const std::string& colour) {
    const std::string dump = bar.w->dump();
    std::size_t n = 0;
    for (std::size_t i = dump.find(colour); i != std::string::npos; i = dump.find(colour, i + 1)) ++n;
    return n;
  };
  bar.w->native().simulate_mouse_move(at(180, 10));
  bar.w->redraw();
  expect_scene_golden(bar.w->dump(), "close_hovered");
  bar.w->native().simulate_mouse_move(at(110, 10));
  bar.w->redraw();
  expect_scene_golden(bar.w->dump(), "minimize_hovered");
  bar.w->native().simulate_mouse_down(at(110, 10));
  bar.w->redraw();
  expect_scene_golden(bar.w->dump(), "minimize_pressed");
  bar.w->native().simulate_mouse_up(at(110, 10));
  bar.w->native().simulate_mouse_move(at(60, 60));
  bar.w->redraw();
  EXPECT_EQ(quad_count("quad"), 0u);  // nothing hovered: the bar draws no background at all
}

TEST(TitleBar, CallerStyleWinsExceptLeftPadding) {
  TitleBarWindow plain;
  EXPECT_EQ(plain.child->origin.x, px(8));  // 0.5 rem
  EXPECT_EQ(plain.child->origin.y, px(12));  // centred in 34 px

  TitleBarWindow styled([](TitleBar t) {
    return std::move(t).h(px(50)).pl(px(30)).items_start();
  });
  EXPECT_EQ(styled.child->origin.x, px(8));
  EXPECT_EQ(styled.hit_at(at(60, 45)), WindowControlKind::Drag);
  EXPECT_EQ(styled.hit_at(at(180, 45)), WindowControlKind::Close);
  EXPECT_EQ(styled.hit_at(at(60, 51)), std::nullopt);
}

TEST(TitleBar, EmptyTitleBarStillEndsInTheButtons) {
  ViewWindow w([](Window&, App&) {
    return davi::element::into_any_element(davi::components::Div{}.size_full().flex().flex_col().child(TitleBar()));
  });
  w.native().simulate_mouse_move(at(10, 2));
  EXPECT_EQ(w.native().simulate_hit_test(), WindowControlKind::Drag);
  w.native().simulate_mouse_move(at(190, 2));
  EXPECT_EQ(w.native().simulate_hit_test(), WindowControlKind::Close);
}

// The move flag shows in the mouse-move listener: it logs "on_mouse_move" only while set.
TEST(TitleBar, PressForMoveFlag) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  xlog::set_max_level(xlog::LevelFilter::debug);
  // A move over the bar while the flag is set logs and asks the platform to start a move.
  const auto moved_while_set = [&](TitleBarWindow& bar) {
    (void)log->take();
    const std::size_t starts = bar.w->native().move_starts();
    bar.w->native().simulate_mouse_move(at(50, 20));
    bool logged = false;
    for (const xlog::CapturedRecord& r : log->take()) {
      if (r.target == "title_bar::title_bar::title_bar" && r.message == "on_mouse_move") logged = true;
    }
    const bool started = bar.w->native().move_starts() == starts + 1;
    EXPECT_EQ(logged, started);
    return logged && started;
  };
  enum class Ev { LeftDownIn, LeftUpIn, LeftUpOut, RightDownIn, MiddleDownIn, LeftDownOut, RightDownOut };
  struct Case {
    std::string name;
    std::vector<Ev> events;
    bool set;
  };
  const std::vector<Case> cases = {
      {"left press inside", {Ev::LeftDownIn}, true},
      {"then release inside", {Ev::LeftDownIn, Ev::LeftUpIn}, false},
      {"release outside keeps it", {Ev::LeftDownIn, Ev::LeftUpOut}, true},
      {"right press inside changes nothing", {Ev::RightDownIn}, false},
      {"right press inside keeps it set", {Ev::LeftDownIn, Ev::LeftUpOut, Ev::RightDownIn}, true},
      {"middle press inside keeps it set", {Ev::LeftDownIn, Ev::LeftUpOut, Ev::MiddleDownIn}, true},
      {"left press outside clears it", {Ev::LeftDownIn, Ev::LeftUpOut, Ev::LeftDownOut}, false},
      {"right press outside clears it", {Ev::LeftDownIn, Ev::LeftUpOut, Ev::RightDownOut}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleBarWindow bar;
    davi::test::TestWindow& n = bar.w->native();
    for (Ev e : c.events) {
      const Point<Pixels> in = at(50, 20);
      const Point<Pixels> out = at(50, 70);
      switch (e) {
        case Ev::LeftDownIn: n.simulate_mouse_move(in), n.simulate_mouse_down(in); break;
        case Ev::LeftUpIn: n.simulate_mouse_up(in); break;
        case Ev::LeftUpOut: n.simulate_mouse_move(out, MouseButton::left()), n.simulate_mouse_up(out); break;
        case Ev::RightDownIn: n.simulate_mouse_move(in), n.simulate_mouse_down(in, MouseButton::right()); break;
        case Ev::MiddleDownIn: n.simulate_mouse_move(in), n.simulate_mouse_down(in, MouseButton::middle()); break;
        case Ev::LeftDownOut: n.simulate_mouse_move(out), n.simulate_mouse_down(out), n.simulate_mouse_up(out); break;
        case Ev::RightDownOut:
          n.simulate_mouse_move(out), n.simulate_mouse_down(out, MouseButton::right()),
              n.simulate_mouse_up(out, MouseButton::right());
          break;
      }
    }
    EXPECT_EQ(moved_while_set(bar), c.set);
  }
  xlog::set_max_level(xlog::LevelFilter::error);
}

// Where the caption icon font exists, each glyph is one text run in it, the font picked by the
// build the platform reports at that render; no vector outline is drawn then.
TEST(WindowIcon, GlyphsAreTextInTheIconFontWhereItExists) {
  struct Case {
    std::optional<std::uint32_t> build;
    std::string_view family;
    std::string_view other;
  };
  const Case cases[] = {{std::nullopt, "Segoe MDL2 Assets", "Segoe Fluent Icons"},
                        {21999, "Segoe MDL2 Assets", "Segoe Fluent Icons"},
                        {22000, "Segoe Fluent Icons", "Segoe MDL2 Assets"},
                        {22631, "Segoe Fluent Icons", "Segoe MDL2 Assets"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build.value_or(0));
    TitleBarWindow bar([](TitleBar t) { return t; }, IconFonts::Present, c.build);
    const auto [paths, glyphs, families] = bar.w->with_window([](Window& win, App& app) {
      return std::tuple{win.rendered_frame().scene.paths().size(),
                        win.rendered_frame().scene.monochrome_sprites().size(),
                        test_platform(app).test_text_system()->font_family_names()};
    });
    EXPECT_EQ(paths, 0u);
    EXPECT_EQ(glyphs, 3u);
    EXPECT_NE(std::find(families.begin(), families.end(), c.family), families.end());
    EXPECT_EQ(std::find(families.begin(), families.end(), c.other), families.end());
  }
  // The build is asked again on each render: an updated system switches the font.
  TitleBarWindow bar([](TitleBar t) { return t; }, IconFonts::Present, 19045);
  bar.w->app.update([](App& app) { test_platform(app).set_os_build_number(22000); });
  bar.w->redraw();
  const auto families =
      bar.w->with_window([](Window&, App& app) { return test_platform(app).test_text_system()->font_family_names(); });
  EXPECT_NE(std::find(families.begin(), families.end(), "Segoe Fluent Icons"), families.end());
}

TEST(WindowIcon, TableAndIconFont) {
  struct Row {
    WindowIcon icon;
    std::string_view name;
    char32_t glyph;
    WindowControlKind kind;
  };
  const Row rows[] = {{WindowIcon::Minimize, "Minimize", U'\uE921', WindowControlKind::Minimize},
                      {WindowIcon::Restore, "Restore", U'\uE923', WindowControlKind::Maximize},
                      {WindowIcon::Maximize, "Maximize", U'\uE922', WindowControlKind::Maximize},
                      {WindowIcon::Close, "Close", U'\uE8BB', WindowControlKind::Close}};
  for (const Row& r : rows) {
    EXPECT_EQ(window_button::window_button::name(r.icon), r.name);
    EXPECT_EQ(window_button::window_button::glyph(r.icon), r.glyph);
    EXPECT_EQ(window_button::window_button::control_kind(r.icon), r.kind);
  }
  EXPECT_EQ(window_button::window_button::icon_font_family(21999), "Segoe MDL2 Assets");
  EXPECT_EQ(window_button::window_button::icon_font_family(22000), "Segoe Fluent Icons");
  EXPECT_EQ(window_button::window_button::icon_font_family(std::nullopt), "Segoe MDL2 Assets");
}

}  // namespace
}  // namespace title_bar
