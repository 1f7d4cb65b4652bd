// The async status icon on the test platform: which mark each status shows, in which colour of
// each look and appearance, and that the hidden ones keep their place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "davi/asset/image_source.h"
#include "davi/svg/svg_renderer.h"
#include "davi/test/blocks.h"
#include "davi/testing/scene_golden.h"
#include "http-client/http_client.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/async_status_icon/async_status_icon.h"
#include "xlog/capture_logger.h"

namespace vantry_ui::components::async_status_icon {
namespace {

using davi::app::App;
using davi::app::AsyncStatus;
using davi::element::testing::ViewWindow;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::window::Window;

// The two marks as distinct shapes, so the scene tells which one was drawn.
constexpr std::string_view kCheck =
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><path d='M0 12 L9 21 L24 3 L22 1 L9 17 L2 10 Z'/></svg>";
constexpr std::string_view kAlert =
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><circle cx='12' cy='12' r='11'/></svg>";

// Stands in for the asset files with two in-memory marks. An unknown path gives a successful
// result holding an empty optional, so a missing asset is told apart from a failed load.
class Icons final : public davi::asset::AssetSource {
 public:
  xstd::Result<std::optional<davi::platform::Bytes>> load(std::string_view path) const override {
    std::string_view text;
    if (path == "tabler-icons/check.svg") text = kCheck;
    else if (path == "tabler-icons/alert-circle.svg") text = kAlert;
    else return std::optional<davi::platform::Bytes>();
    // The bytes are borrowed, not copied. That holds because `text` views a string literal, which
    // lives as long as the program.
    return std::optional<davi::platform::Bytes>(
        davi::platform::Bytes::borrowed({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }
};

// Builds the path from VANTRY_UI_TESTS_DIR, so the working directory of the test run does not
// matter.
void expect_scene_golden(const std::string& dump, const std::string& name) {
  davi::testing::expect_scene_golden(dump,
                                     std::filesystem::path(VANTRY_UI_TESTS_DIR) / "components" / "async_status_icon" /
                                         "golden" / (name + ".scene"),
                                     "async_status_icon_test.cpp");
}

// The order is part of the test: entry i becomes row i of the window and slot i of `after`, and
// the position check below counts on Succeeded being row 2.
const AsyncStatus kStatuses[] = {AsyncStatus::initial(), AsyncStatus::awaiting(), AsyncStatus::succeeded(),
                                 AsyncStatus::errored(xstd::SharedString::from_static(""))};

// One row per status: a 4 px block, the icon, a 4 px block whose left edge is kept.
struct StatusWindow {
  // Declared before `w` because members initialise in that order and the view closure made for `w`
  // copies this pointer. It has four slots, one per row; a further status would need a larger
  // vector and a higher loop bound.
  std::shared_ptr<std::vector<Bounds<Pixels>>> after = std::make_shared<std::vector<Bounds<Pixels>>>(4);
  ViewWindow w;

  StatusWindow(theme::ThemeVariant variant, bool dark)
      : w(
            [after = after](Window&, App&) {
              davi::components::Div column = davi::components::Div{}.flex().flex_col();
              for (std::size_t i = 0; i < 4; ++i) {
                davi::element::testing::Block tail;
                tail.style = davi::element::testing::sized(4, 4);
                // Overwrites slot i on each prepaint, so after a redraw the vector holds the
                // bounds of the latest frame.
                tail.on_prepaint = [after, i](const auto&, Bounds<Pixels> b, Window&) { (*after)[i] = b; };
                davi::components::Div row = div_child_async_status_icon(
                    davi::components::Div{}.flex().flex_row().child(davi::element::testing::Block{
                        davi::element::testing::sized(4, 4), std::nullopt, {}, std::nullopt, {}}),
                    AsyncStatusIcon(kStatuses[i]));
                column.push_child(davi::element::into_any_element(std::move(row).child(std::move(tail))));
              }
              return davi::element::into_any_element(std::move(column));
            },
            [variant, dark](App& app) {
              // The theme goes in first, since the dark switch below acts on the installed one.
              theme::install_theme(app, theme::ThemeChoices{variant});
              if (dark) theme::set_theme_appearance(app, true);
              // The SVG renderer reads from Icons and the HTTP client is a no-op, so the marks
              // come from the two constants above and no network is involved.
              app.set_global(davi::asset::ImageServices(davi::image::ImageLoadServices{
                  std::make_shared<http_client::NoopHttpClient>(),
                  std::make_shared<davi::svg::SvgRenderer>(std::make_shared<Icons>())}));
            }) {}
};

TEST(AsyncStatusIcon, MarksAndColoursPerLookAndAppearance) {
  struct Case {
    std::string name;
    theme::ThemeVariant variant;
    bool dark;
  };
  // The name serves both as the failure trace and as the golden file's name, so renaming a case
  // means renaming its .scene file.
  const Case cases[] = {{"ruravav_light", theme::ThemeVariant::Ruravav, false},
                        {"ruravav_dark", theme::ThemeVariant::Ruravav, true},
                        {"shadow_ui_light", theme::ThemeVariant::ShadowUI, false},
                        {"shadow_ui_dark", theme::ThemeVariant::ShadowUI, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusWindow s(c.variant, c.dark);
    s.w.redraw();  // the icons load in the background: draw again once they are in
    // Copies the sprites and the two expected colours out of one window access, so both sides of
    // the comparison belong to the same frame and theme.
    const auto [sprites, success, danger] = s.w.with_window([](Window& win, App& app) {
      const theme::Theme& t = theme::global_theme(app);
      return std::tuple(win.rendered_frame().scene.monochrome_sprites(),
                        t.intent_scale(theme::ColorIntent::Success).step(10),
                        t.intent_scale(theme::ColorIntent::Danger).step(10));
    });
    // Initial and Awaiting draw nothing; Succeeded a check in success 10, Errored (even with an
    // empty text) the alert mark in danger 10.
    ASSERT_EQ(sprites.size(), 2u);
    // Sprites are compared in drawing order, rows from top to bottom: index 0 is Succeeded and
    // index 1 is Errored.
    EXPECT_EQ(sprites[0].color, success);
    EXPECT_EQ(sprites[1].color, danger);
    // Different tiles prove that two different shapes were drawn; the colours alone would also
    // pass if one mark were used twice.
    EXPECT_NE(sprites[0].tile.tile_id, sprites[1].tile.tile_id);
    // Rows are as tall as the icon, 16 px, not the 4 px blocks beside it. Two hidden rows above
    // put the check at y = 32. Along x, the leading 4 px block plus 16 px of icon put the last
    // block at 20.
    EXPECT_EQ(sprites[0].bounds.origin.y.value, 16.0f * 2);
    // Every row keeps the icon's 16 px, shown or not.
    for (const Bounds<Pixels>& b : *s.after) EXPECT_EQ(b.origin.x.value, 20.0f);
    expect_scene_golden(s.w.dump(), c.name);
  }
}

TEST(AsyncStatusIcon, LogsTheStatus) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  // The status is logged below the error level, so the limit is raised before the window is made.
  // Emptying the log next keeps records of earlier tests out of the search.
  xlog::set_max_level(xlog::LevelFilter::debug);
  (void)log->take();
  // Making the window already draws the icon; the log is read afterwards without a redraw.
  ViewWindow w(
      [](Window&, App&) {
        return davi::element::into_any_element(
            AsyncStatusIcon(AsyncStatus::errored(xstd::SharedString::from_static("timed out"))));
      },
      [](App& app) { theme::install_theme(app, theme::ThemeChoices{}); });
  bool logged = false;
  for (const xlog::CapturedRecord& r : log->take()) {
    // Looks for one matching record among the captured ones, so unrelated messages at debug level
    // do no harm. The message carries the error text in brackets after the status name.
    if (r.target == "vantry_ui::components::async_status_icon::async_status_icon" &&
        r.message == "async_status_icon=Errored(timed out)")
      logged = true;
  }
  EXPECT_TRUE(logged);
  // Sets the limit to error for the tests that follow, rather than restoring a remembered value.
  xlog::set_max_level(xlog::LevelFilter::error);
}

}  // namespace
}  // namespace vantry_ui::components::async_status_icon
