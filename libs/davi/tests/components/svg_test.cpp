// The Svg element in a test-platform window: asset and external documents, the tint, the
// transformation, and errors that draw nothing.

#include "davi/components/svg.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "davi/test/blocks.h"
#include "davi/asset/image_source.h"
#include "xlog/capture_logger.h"

namespace davi::components::svg {
namespace {

using element::testing::ViewWindow;
using geometry::px;

// Draws Svg elements in a test window and reads back the monochrome sprites, the log or the scene
// dump. icon_window() installs image services that read assets from DotAssets, then renders
// whatever Svg the given function builds. This one document is used both as the asset and as the
// content of the external file, so the two ways of loading can be checked alike. The last test
// needs no window and checks the transformation matrix by itself.
constexpr std::string_view kDot =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><circle cx='8' cy='8' r='8'/></svg>";

// An asset source that knows a single path. An unknown path is a successful load with an empty
// optional, not an error, and the error test relies on that difference.
class DotAssets final : public asset::AssetSource {
 public:
  xstd::Result<std::optional<platform::Bytes>> load(std::string_view path) const override {
    if (path != "icons/dot.svg") return std::optional<platform::Bytes>();
    // Borrowing without a copy is enough here: kDot views a string literal, which lives as long as
    // the program.
    return std::optional<platform::Bytes>(
        platform::Bytes::borrowed({reinterpret_cast<const std::uint8_t*>(kDot.data()), kDot.size()}));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }
};

// `make` is copied into the render callback, which outlives this call, and runs again for every
// render, so each one gets a fresh Svg. The second callback puts the services in place that
// loading an icon needs.
ViewWindow icon_window(std::function<Svg()> make) {
  return ViewWindow(
      [make](window::Window&, app::App&) { return element::AnyElement::make(make()); },
      [](app::App& app) {
        app.set_global(asset::ImageServices(image::ImageLoadServices{
            std::make_shared<http_client::NoopHttpClient>(),
            std::make_shared<davi::svg::SvgRenderer>(std::make_shared<DotAssets>())}));
      });
}

// Sets both sides to the same length; a side of 0 is used below to provoke the zero-size error.
Svg sized(float side) {
  Svg e = svg();
  e.style().size = {geometry::Length(px(side)), geometry::Length(px(side))};
  return e;
}

// Returns a copy of the sprites in the last rendered frame, so calls before and after a frame can
// be compared.
std::vector<scene::MonochromeSprite> sprites(ViewWindow& w) {
  return w.with_window([](window::Window& win, app::App&) {
    return win.rendered_frame().scene.monochrome_sprites();
  });
}

TEST(SvgElement, AssetIconsAreTintedWithTheTextColour) {
  ViewWindow w = icon_window([] { return sized(16).with_path("icons/dot.svg"); });
  const auto drawn = sprites(w);
  ASSERT_EQ(drawn.size(), 1u);
  // No colour is set on the element, so the tint is that of a default text style.
  EXPECT_EQ(drawn[0].color, style::TextStyle{}.color);
  EXPECT_EQ(drawn[0].bounds.size.width.value, 16.0f);
}

TEST(SvgElement, ExternalFilesAreReadInTheBackgroundThenDrawn) {
  // Named for this process alone: test processes run side by side.
  const std::string file = ::testing::TempDir() + "/svg_element_dot-" + std::to_string(std::random_device()()) + ".svg";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the window can read it.
  std::ofstream(file) << kDot;
  ViewWindow w = icon_window([file] {
    Svg e = sized(16);
    e.external_path = xstd::SharedString::copy_of(file);
    return e;
  });
  // The first frame does not wait for the file: loading goes on in the background and nothing is
  // drawn meanwhile.
  EXPECT_TRUE(sprites(w).empty());
  // Lets the background read finish; the frame simulated next then has a document to draw.
  w.platform->run_until_parked();
  w.native().simulate_request_frame();
  w.platform->run_until_parked();
  EXPECT_EQ(sprites(w).size(), 1u);
  std::remove(file.c_str());
}

TEST(SvgElement, ErrorsAreLoggedAndDrawNothing) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  // Records below error level are left out, so the emptiness checks below concern errors. The
  // take() that follows drops what earlier tests left behind.
  xlog::set_max_level(xlog::LevelFilter::error);
  (void)log->take();
  {
    ViewWindow w = icon_window([] { return sized(0).with_path("icons/dot.svg"); });
    EXPECT_TRUE(sprites(w).empty());
    const auto records = log->take();
    // An assertion rather than an expectation, because back() on an empty vector is undefined.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().message, "can't render at a zero size");
  }
  {
    // An asset the source does not have: nothing drawn, nothing logged.
    ViewWindow w = icon_window([] { return sized(16).with_path("icons/none.svg"); });
    EXPECT_TRUE(sprites(w).empty());
    EXPECT_TRUE(log->take().empty());
  }
}

// Follows one pointer over an icon: outside, inside, a click, out and in again, then the wait for
// the tooltip. The padding puts the 16 px icon at (50, 20) to (66, 36), so (100, 80) is outside
// and (58, 28) is its centre.
TEST(SvgElement, AnIconHoversClicksAndShowsATooltipLikeADiv) {
  using namespace std::chrono_literals;
  auto clicks = std::make_shared<int>(0);
  // Filled by the setup callback below and read when the tooltip is built, hence the shared slot.
  auto tip = std::make_shared<app::Entity<element::testing::Scripted>>();
  const color::Hsla red = color::hsla(0, 1, 0.5f, 1);
  ViewWindow w(
      [clicks, tip, red](window::Window&, app::App&) {
        Svg icon = sized(16).with_path("icons/dot.svg");
        icon.interactivity.element_id = window::ElementId::name(xstd::SharedString::from_static("bell"));
        // At (50, 20), away from where the pointer starts.
        return element::into_any_element(div().size_full().pl(px(50)).pt(px(20)).child(
            std::move(icon)
                .hover([red](StyleBuilder s) { return std::move(s).text_color(red); })
                .on_click([clicks](const ClickEvent&, window::Window&, app::App&) { ++*clicks; })
                .tooltip([tip](window::Window&, app::App&) { return element::view_of(*tip); })));
      },
      [tip](app::App& app) {
        app.set_global(asset::ImageServices(image::ImageLoadServices{
            std::make_shared<http_client::NoopHttpClient>(),
            std::make_shared<davi::svg::SvgRenderer>(std::make_shared<DotAssets>())}));
        *tip = app.new_entity_value(element::testing::Scripted{[](window::Window&, app::App&) {
          return element::into_any_element(div().size(px(12)).bg(color::hsla(2.0f / 3, 1, 0.5f, 1)));
        }});
      });
  auto& n = w.native();
  n.simulate_mouse_move({px(100), px(80)});
  ASSERT_EQ(sprites(w).size(), 1u);
  EXPECT_EQ(sprites(w)[0].color, style::TextStyle{}.color);
  n.simulate_mouse_move({px(58), px(28)});
  ASSERT_EQ(sprites(w).size(), 1u);
  EXPECT_EQ(sprites(w)[0].color, red);
  n.simulate_click({px(58), px(28)});
  EXPECT_EQ(*clicks, 1);
  // Leaving and coming back starts a new hover after the click.
  n.simulate_mouse_move({px(100), px(80)});
  n.simulate_mouse_move({px(59), px(28)});
  w.platform->run_until_parked();
  // Tooltips wait for a delay on the test clock, so time is advanced by hand.
  w.platform->advance_clock(500ms);
  // The 12 px blue box sits one pixel right of and below the pointer at (59, 28).
  EXPECT_NE(w.dump().find("bounds=(60, 29, 12, 12) color=hsla(240, 100%, 50%, 1)"), std::string::npos) << w.dump();
  // Empties the slot inside an update, while the App is still there to take the entity back.
  w.app.update([&](app::App&) { *tip = {}; });
}

TEST(SvgElement, TransformationTurnsAboutTheCentreAndMovesInDevicePixels) {
  const geometry::Point<geometry::Pixels> centre{px(8), px(8)};
  davi::svg::Transformation half_turn;
  half_turn.rotate = geometry::Radians{std::numbers::pi_v<float>};
  // For half a turn both diagonal entries are cos(pi) = -1. The centre maps to -8 + translation,
  // which must be 8, so the translation is 16. Tolerances are needed because pi is rounded to a
  // float.
  const auto m = half_turn.into_matrix(centre, 1.0f);
  EXPECT_NEAR(m.rotation_scale[0][0], -1.0f, 1e-6f);
  EXPECT_NEAR(m.rotation_scale[1][1], -1.0f, 1e-6f);
  // The centre stays put: (8, 8) maps to itself.
  EXPECT_NEAR(m.rotation_scale[0][0] * 8 + m.rotation_scale[0][1] * 8 + m.translation[0], 8.0f, 1e-4f);
  davi::svg::Transformation moved;
  moved.translate = {px(10), px(0)};
  // With a scale factor of 2, a move of 10 px becomes 20 device pixels.
  const auto t = moved.into_matrix(centre, 2.0f);
  EXPECT_EQ(t.translation[0], 20.0f);
  EXPECT_EQ(t.translation[1], 0.0f);
}

}  // namespace
}  // namespace davi::components::svg
