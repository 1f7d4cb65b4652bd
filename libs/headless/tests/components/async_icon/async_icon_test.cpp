// The async icon on the test platform: the turn of its sprite frame by frame on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "davi/asset/image_source.h"
#include "davi/svg/svg_renderer.h"
#include "http-client/http_client.h"
#include "headless/components/async_icon/async_icon.h"
#include "tests/components/golden_scene.h"
#include "tests/components/scroll/scroll_fixture.h"

namespace headless::components::async_icon {
namespace {

using namespace std::chrono_literals;
using async_icon::Svg;
using davi::app::App;
using davi::window::Window;
using testing::ViewWindow;

constexpr std::string_view kArrow =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><path d='M8 0 L16 16 L0 16 Z'/></svg>";

class ArrowAssets final : public davi::asset::AssetSource {
 public:
  xstd::Result<std::optional<davi::platform::Bytes>> load(std::string_view path) const override {
    if (path != "icons/loader.svg") return std::optional<davi::platform::Bytes>();
    return std::optional<davi::platform::Bytes>(
        davi::platform::Bytes::borrowed({reinterpret_cast<const std::uint8_t*>(kArrow.data()), kArrow.size()}));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }
};

struct IconWindow {
  ViewWindow w;
  IconWindow()
      : w(
            [](Window&, App&) {
              Svg icon = davi::components::svg::svg().with_path("icons/loader.svg");
              icon.style().size = {davi::geometry::Length(davi::geometry::px(16)), davi::geometry::Length(davi::geometry::px(16))};
              return davi::element::into_any_element(AsyncIcon(std::move(icon)));
            },
            [](App& app) {
              app.set_global(davi::asset::ImageServices(davi::image::ImageLoadServices{
                  std::make_shared<http_client::NoopHttpClient>(),
                  std::make_shared<davi::svg::SvgRenderer>(std::make_shared<ArrowAssets>())}));
            }) {}
  // The icon's turn in radians, from its sprite's rotation, in [0, 2π).
  float turn() {
    const auto sprites = w.with_window([](Window& win, App&) { return win.rendered_frame().scene.monochrome_sprites(); });
    EXPECT_EQ(sprites.size(), 1u);
    if (sprites.empty()) return NAN;
    const auto& m = sprites[0].transformation.rotation_scale;
    float a = std::atan2(m[1][0], m[0][0]);
    if (a < -1e-4f) a += 2 * std::numbers::pi_v<float>;
    return a;
  }
  void frame_at(std::chrono::milliseconds since_last) {
    w.platform->advance_clock(since_last);
    w.native().simulate_request_frame();
  }
};

TEST(AsyncIcon, TurnsOnceACycleEasedInAndOut) {
  constexpr float pi = std::numbers::pi_v<float>;
  IconWindow icon;
  EXPECT_NEAR(icon.turn(), 0, 1e-4);  // the first frame starts the spin
  struct Step {
    std::chrono::milliseconds at;  // since the previous step
    float turn;
  };
  // Eased progress 0.125 at a quarter of the cycle (an eighth of a turn), half a turn at half
  // the cycle (upside down), 0.875 at three quarters, upright at the end, and again.
  const Step steps[] = {{200ms, 2 * pi * 0.125f}, {200ms, pi}, {200ms, 2 * pi * 0.875f}, {200ms, 0},
                        {400ms, pi}};
  for (const Step& s : steps) {
    icon.frame_at(s.at);
    SCOPED_TRACE(s.turn);
    const float got = icon.turn();
    // Upright is as near 0 as near a full turn.
    EXPECT_NEAR(std::min(std::abs(got - s.turn), 2 * pi - std::abs(got - s.turn)), 0, 1e-3);
  }
  testing::expect_scene_golden(icon.w.dump(), "async_icon", "half_turn");
}

TEST(AsyncIcon, KeepsAskingForFrames) {
  IconWindow icon;
  for (int i = 0; i < 3; ++i) {
    const std::size_t before = icon.w.with_window([](Window& win, App&) { return win.frames_drawn(); });
    icon.frame_at(16ms);
    EXPECT_GT(icon.w.with_window([](Window& win, App&) { return win.frames_drawn(); }), before);
  }
}

}  // namespace
}  // namespace headless::components::async_icon
