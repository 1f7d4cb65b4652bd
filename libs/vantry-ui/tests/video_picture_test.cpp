// A playing video's new picture in an answer on the offscreen Linux window: the window does not
// draw again, only the picture's pixels are rasterised over the last frame, and that frame is
// the one a full redraw gives, with whatever lies over the video (its control overlay).
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/testing/png_golden.h"
#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "headless/components/video_player/video_player.h"
#include "headless/xinit.h"
#include "tests/kit_fixture.h"
#include "tests/media_fixture.h"
#include "vantry-ui/components/rich_text/rich_text.h"
#include "vantry-ui/xinit.h"
#include "video/testing/quiet_backend.h"

namespace vantry_ui::video_picture_test {
namespace {

using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::geometry::px;
using davi::window::Window;
using davi_linux::render::SurfacePlane;

constexpr int kWidth = 360, kHeight = 480;

constexpr const char* kAnswer =
    "The clip, as promised:\n\n"
    "<video src=\"https://v.test/clip.mp4\"></video>\n\n"
    "It plays in a loop.\n";

// Plays until told otherwise; shows picture n, an 8 x 6 NV12 picture of its own shade.
class SteppedBackend final : public video::testing::QuietBackend {
 public:
  void play() override { set(video::PlaybackState::Playing); }
  void pause() override { set(video::PlaybackState::Paused); }
  void stop() override { set(video::PlaybackState::Stopped); }
  video::PlaybackState playback_state() const override {
    std::lock_guard lock(mutex_);
    return state_;
  }
  std::optional<std::pair<double, double>> video_size() override { return std::pair{16.0, 12.0}; }
  std::optional<double> duration() override { return 10; }
  std::optional<video::VideoFrame> on_video_stream_tick() override {
    std::lock_guard lock(mutex_);
    return frame_;
  }
  void show(int n) {
    auto luma = std::make_shared<SurfacePlane>(SurfacePlane{8, 6, 1, std::vector<std::uint8_t>(48)});
    for (std::size_t i = 0; i < luma->bytes.size(); ++i) luma->bytes[i] = static_cast<std::uint8_t>(40 * n + 3 * i);
    auto chroma = std::make_shared<SurfacePlane>(
        SurfacePlane{4, 3, 2, std::vector<std::uint8_t>(24, static_cast<std::uint8_t>(90 + 30 * n))});
    std::lock_guard lock(mutex_);
    frame_ = video::VideoFrame{std::move(luma), std::move(chroma), 8, 6, false};
  }
  video::TextureView shown_luma() {
    std::lock_guard lock(mutex_);
    return frame_ ? frame_->luma : nullptr;
  }

 private:
  void set(video::PlaybackState s) {
    std::lock_guard lock(mutex_);
    state_ = s;
  }
  mutable std::mutex mutex_;
  video::PlaybackState state_ = video::PlaybackState::Playing;
  std::optional<video::VideoFrame> frame_;
};

struct Player {
  std::shared_ptr<davi::test::TestPlatform> inner = davi::test::TestPlatform::create();
  std::shared_ptr<davi::platform::offscreen_testing::OffscreenPlatform> platform;
  std::optional<davi::app::Application> application;
  std::shared_ptr<SteppedBackend> backend = std::make_shared<SteppedBackend>();
  std::vector<davi::app::Entity<davi::element::testing::Scripted>> roots;
  davi::window::WindowHandle handle;
  davi::platform::offscreen_testing::OffscreenWindow* native = nullptr;

  Player() {
    auto text = davi_linux::testing::text_system_with_fonts(
        {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf", "lilex/Lilex-Regular.ttf"});
    EXPECT_TRUE(text.is_ok());
    platform = std::make_shared<davi::platform::offscreen_testing::OffscreenPlatform>(inner, *text);
    application.emplace(davi::app::Application::create(platform));
    backend->show(0);
    handle = application->update([&](App& app) {
      testing::install_look(app, testing::all_looks()[0]);
      testing::install_media_services(app, /*decodes=*/false);
      headless::xinit(app);
      app.set_global(headless::components::video_player::VideoBackendOpener{
          [backend = backend](std::string_view, headless::components::video_player::GpuDevice)
              -> xstd::Result<headless::components::video_player::VideoBackendHandle> {
            return headless::components::video_player::VideoBackendHandle(backend);
          }});
      roots.push_back(app.new_entity_value(davi::element::testing::Scripted{[](Window&, App& app) {
        Div page = div();
        page.style().refine(components::window::window_root_style(theme::global_theme(app)));
        return davi::element::into_any_element(std::move(page).size_full().p(px(16)).child(
            components::rich_text::RichText("RichText", xstd::SharedString::from_static(kAnswer))));
      }}));
      const auto root = roots.back();
      davi::platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(kWidth), px(kHeight)}};
      return app
          .open_native_window(davi::app::type_id<davi::element::testing::Scripted>(), params,
                              [root](Window& w, App&) { w.set_root_view(davi::element::view_of(root)); })
          .value();
    });
    native = platform->last_window;
    EXPECT_TRUE(native->draw_frames().is_ok());
    // The blocks measured, then drawn as cached views, then replayed.
    frame();
    for (int i = 0; i < 3; ++i) {
      application->update([&](App& app) { app.notify(roots[0].id()); });
      frame();
    }
  }
  void frame() {
    native->simulate_request_frame();
    inner->run_until_parked();
  }
  std::size_t frames_drawn() {
    return application->update([&](App& app) { return app.window(handle.id)->frames_drawn(); });
  }
  // Reads the rendered frame's scene.
  template <typename F>
  auto with_scene(F&& f) {
    return application->update([&](App& app) { return f(app.window(handle.id)->rendered_frame().scene); });
  }
  std::vector<davi::scene::Surface> surfaces() {
    return with_scene([](const davi::scene::Scene& s) { return s.surfaces(); });
  }
  std::size_t quads() {
    return with_scene([](const davi::scene::Scene& s) { return s.quads().size(); });
  }
  std::size_t paint_operations() {
    return with_scene([](const davi::scene::Scene& s) { return s.paint_operations().size(); });
  }
  // The frame drawn afresh (every view rendered and painted again), drawn whole by a renderer
  // of its own.
  std::vector<std::uint8_t> full_redraw() {
    application->update([&](App& app) { app.window(handle.id)->refresh(); });
    frame();
    return with_scene([&](const davi::scene::Scene& scene) {
      davi_linux::render::CpuRenderer renderer(platform->last_atlas);
      EXPECT_TRUE(renderer.resize(kWidth, kHeight).is_ok());
      EXPECT_TRUE(renderer.draw(scene, false).is_ok());
      return renderer.target().pixels();
    });
  }
  void move_pointer_over_video() {
    const std::vector<davi::scene::Surface> surfaces = this->surfaces();
    ASSERT_EQ(surfaces.size(), 1u);
    const auto& b = surfaces[0].bounds;
    const davi::geometry::Point<davi::geometry::Pixels> at{px(b.origin.x.value + b.size.width.value / 2),
                                                          px(b.origin.y.value + b.size.height.value / 2)};
    native->pointer = at;
    application->update([&](App& app) {
      davi::platform::MouseMoveEvent move;
      move.position = at;
      (void)app.window(handle.id)->dispatch_event(davi::platform::InputEvent(move), app);
    });
    frame();
  }
};

TEST(VideoPicture, ANewPictureRedrawsOnlyItsSurfaceAndMatchesAFullRedraw) {
  struct Case {
    const char* name;
    bool overlay;  // the pointer moved over the player: its pause control lies over the picture
  };
  for (const Case& c : {Case{"pointer away", false}, Case{"control shown over the picture", true}}) {
    SCOPED_TRACE(c.name);
    Player p;
    if (c.overlay) p.move_pointer_over_video();
    const std::size_t operations = p.paint_operations();
    for (int n = 1; n <= 2; ++n) {
      const std::size_t drawn = p.frames_drawn();
      p.backend->show(n);
      p.frame();
      EXPECT_EQ(p.frames_drawn(), drawn) << "picture " << n << " drew the window";
      ASSERT_EQ(p.surfaces().size(), 1u);
      EXPECT_EQ(p.surfaces()[0].y_texture, p.backend->shown_luma());
    }
    EXPECT_EQ(p.paint_operations(), operations);
    const std::vector<std::uint8_t> partial = p.native->canvas->target().pixels();
    EXPECT_TRUE(partial == p.full_redraw()) << "the fed frame differs from a full redraw";
  }
}

// Something else makes the window draw: the video's block is replayed from the last frame and
// must replay the newest picture, and later pictures still go straight to the surface. When
// playback ends, the view draws again (its play control comes back).
TEST(VideoPicture, AFedPictureSurvivesAReplayAndPlaybackEndingRedrawsTheView) {
  Player p;
  p.backend->show(1);
  p.frame();
  p.application->update([&](App& app) { app.notify(p.roots[0].id()); });
  p.frame();
  EXPECT_EQ(p.surfaces().at(0).y_texture, p.backend->shown_luma());
  const std::size_t drawn = p.frames_drawn();
  p.backend->show(2);
  p.frame();
  EXPECT_EQ(p.frames_drawn(), drawn);
  EXPECT_EQ(p.surfaces().at(0).y_texture, p.backend->shown_luma());

  const std::size_t quads = p.quads();
  p.backend->stop();
  p.frame();
  EXPECT_EQ(p.frames_drawn(), drawn + 1);
  EXPECT_GT(p.quads(), quads) << "the play control is drawn over the stopped video";
  const std::vector<std::uint8_t> partial = p.native->canvas->target().pixels();
  EXPECT_TRUE(partial == p.full_redraw());
}

}  // namespace
}  // namespace vantry_ui::video_picture_test
