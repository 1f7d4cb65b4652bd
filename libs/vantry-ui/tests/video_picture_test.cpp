// A playing video's new picture in an answer on the offscreen Linux window: the window does not
// draw again, only the picture's pixels are rasterised over the last frame, and that frame is
// the one a full redraw gives, with whatever lies over the video (its control overlay). Each
// picture reaches the screen also when the backend writes it into the texture on show (the
// media engine's state machine over an engine of the test's) and while another view draws at
// every frame.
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
#include "video/engine/engine_backend.h"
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

// Picture n: an 8 x 6 NV12 picture of its own shade, its number in the first luma sample.
void shade(SurfacePlane& luma, SurfacePlane& chroma, int n) {
  for (std::size_t i = 0; i < luma.bytes.size(); ++i)
    luma.bytes[i] = static_cast<std::uint8_t>(40 * n + 3 * i);
  luma.bytes[0] = static_cast<std::uint8_t>(n);
  std::fill(chroma.bytes.begin(), chroma.bytes.end(), static_cast<std::uint8_t>(90 + 30 * n));
}
std::shared_ptr<SurfacePlane> luma_plane() {
  return std::make_shared<SurfacePlane>(SurfacePlane{8, 6, 1, std::vector<std::uint8_t>(48)});
}
std::shared_ptr<SurfacePlane> chroma_plane() {
  return std::make_shared<SurfacePlane>(SurfacePlane{4, 3, 2, std::vector<std::uint8_t>(24)});
}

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
    auto luma = luma_plane();
    auto chroma = chroma_plane();
    shade(*luma, *chroma, n);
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

// The media engine as the Windows backend's state machine sees it, over CPU planes: each
// transfer copies the picture on the engine's screen into the backend's one texture.
struct EngineScript {
  int picture = 0;                                  // on the engine's screen
  video::engine::Status tick = video::engine::kOk;  // the next OnVideoStreamTick's answer
  video::engine::Status transfer = video::engine::kOk;
  // A picture is ready once: later ticks answer S_FALSE until the next.
  void ready(int n) { picture = n, tick = video::engine::kOk; }
};
constexpr video::engine::Status kFalse = 1;                                              // S_FALSE
constexpr video::engine::Status kFail = static_cast<video::engine::Status>(0x80004005);  // E_FAIL

class PictureEngine final : public video::engine::MediaEngine {
 public:
  explicit PictureEngine(std::shared_ptr<EngineScript> script) : script_(std::move(script)) {}
  video::engine::Status play() override { return 0; }
  video::engine::Status pause() override { return 0; }
  video::engine::Status set_current_time(double) override { return 0; }
  video::engine::Status set_loop(bool) override { return 0; }
  video::engine::Status set_volume(double) override { return 0; }
  video::engine::Status set_muted(bool) override { return 0; }
  double current_time() override { return 0; }
  std::uint16_t ready_state() override { return 4; }
  video::engine::Status native_video_size(std::uint32_t& w, std::uint32_t& h) override {
    w = 8, h = 6;
    return 0;
  }
  double duration() override { return 10; }
  video::engine::Status on_video_stream_tick() override {
    const video::engine::Status s = script_->tick;
    if (s == video::engine::kOk) script_->tick = kFalse;
    return s;
  }
  video::engine::Status transfer_video_frame(const video::engine::RenderTexture&, std::uint32_t,
                                             std::uint32_t) override {
    if (script_->transfer == video::engine::kOk) shade(*luma_, *chroma_, script_->picture);
    return script_->transfer;
  }
  xstd::Result<video::engine::RenderTexture> create_render_texture(std::uint32_t,
                                                                   std::uint32_t) override {
    return video::engine::RenderTexture{luma_, luma_, chroma_};
  }
  void shutdown() override {}

 private:
  std::shared_ptr<EngineScript> script_;
  std::shared_ptr<SurfacePlane> luma_ = luma_plane();
  std::shared_ptr<SurfacePlane> chroma_ = chroma_plane();
};

// A playing media-engine backend over `script`.
video::VideoBackendHandle engine_backend(std::shared_ptr<EngineScript> script) {
  auto backend = std::make_shared<video::engine::EngineBackend>(
      std::make_shared<video::engine::SharedState>(),
      std::make_unique<PictureEngine>(std::move(script)));
  backend->play();
  return backend;
}

struct Player {
  std::shared_ptr<davi::test::TestPlatform> inner = davi::test::TestPlatform::create();
  std::shared_ptr<davi::platform::offscreen_testing::OffscreenPlatform> platform;
  std::optional<davi::app::Application> application;
  std::shared_ptr<SteppedBackend> backend = std::make_shared<SteppedBackend>();
  video::VideoBackendHandle opened;  // what the player opens: `backend` unless given another
  std::vector<davi::app::Entity<davi::element::testing::Scripted>> roots;
  // With `below`: a view under the answer that draws again whenever notified (a streamed answer).
  std::optional<davi::app::Entity<davi::element::testing::Scripted>> below;
  davi::window::WindowHandle handle;
  davi::platform::offscreen_testing::OffscreenWindow* native = nullptr;

  explicit Player(video::VideoBackendHandle other = nullptr, bool with_view_below = false)
      : opened(other ? std::move(other) : backend) {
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
          [backend = opened](std::string_view, headless::components::video_player::GpuDevice)
              -> xstd::Result<headless::components::video_player::VideoBackendHandle> {
            return headless::components::video_player::VideoBackendHandle(backend);
          }});
      if (with_view_below) {
        below = app.new_entity_value(
            davi::element::testing::Scripted{[draws = 0](Window&, App&) mutable {
              return davi::element::into_any_element(
                  div().child(xstd::SharedString::copy_of("token " + std::to_string(++draws))));
            }});
      }
      roots.push_back(
          app.new_entity_value(davi::element::testing::Scripted{[below = below](Window&, App& app) {
            Div page = div();
            page.style().refine(components::window::window_root_style(theme::global_theme(app)));
            std::move(page).size_full().p(px(16)).child(components::rich_text::RichText(
                "RichText", xstd::SharedString::from_static(kAnswer)));
            if (below) std::move(page).child(davi::element::view_of(*below));
            return davi::element::into_any_element(std::move(page));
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
  // The number of the picture in the planes of the rendered frame's video surface (-1: none):
  // what the screen shows from that frame's present on.
  int picture_on_show() {
    const std::vector<davi::scene::Surface> s = surfaces();
    if (s.size() != 1) return -1;
    return static_cast<const SurfacePlane*>(s[0].y_texture.get())->bytes[0];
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

// The media engine copies every picture into the backend's one texture, so each frame handed
// out carries the same views: every picture it transferred must still be presented, once, and a
// tick with nothing new not at all.
TEST(VideoPicture, EachPictureTheMediaEngineTransfersIsPresentedOnce) {
  auto script = std::make_shared<EngineScript>();
  Player p(engine_backend(script));
  ASSERT_EQ(p.picture_on_show(), 0);
  const davi::scene::TextureView texture = p.surfaces().at(0).y_texture;
  struct Tick {
    const char* what;
    video::engine::Status tick, transfer;
    bool presented;
  };
  const Tick ticks[] = {
      {"a new picture", video::engine::kOk, video::engine::kOk, true},
      {"nothing new", kFalse, video::engine::kOk, false},
      {"the tick failed", kFail, video::engine::kOk, false},
      {"a new picture", video::engine::kOk, video::engine::kOk, true},
      {"a new picture", video::engine::kOk, video::engine::kOk, true},
      {"a new picture whose copy failed", video::engine::kOk, kFail, false},
      {"nothing new, the copy brings the picture missed", kFalse, video::engine::kOk, true},
      {"nothing new", kFalse, video::engine::kOk, false},
      {"a new picture", video::engine::kOk, video::engine::kOk, true},
  };
  int engine_picture = 0, transferred = 0;
  for (const Tick& t : ticks) {
    SCOPED_TRACE(t.what);
    if (t.tick == video::engine::kOk) script->picture = ++engine_picture;
    script->tick = t.tick, script->transfer = t.transfer;
    if (t.presented) transferred = engine_picture;
    const std::size_t presents = p.native->presents, drawn = p.frames_drawn();
    p.frame();
    EXPECT_EQ(p.native->presents, presents + (t.presented ? 1 : 0));
    EXPECT_EQ(p.frames_drawn(), drawn) << "a picture drew the window";
    EXPECT_EQ(p.picture_on_show(), transferred);
    EXPECT_EQ(p.surfaces().at(0).y_texture, texture);
  }
}

// The window draws at every frame while the video plays: a view below it notified each frame
// (an answer streaming tokens; the draw comes as the notification's effects are flushed) or a
// draw the platform forces (X11 after a resize; the draw comes in the frame callback). The
// video's settled block is replayed from the frame before, yet every picture the backend hands
// out must reach the screen, from either kind of backend. Two seconds at 60 frames a second, a
// new picture every other frame.
TEST(VideoPicture, AVideoInASettledBlockShowsEveryPictureWhileTheWindowDrawsEveryFrame) {
  for (const bool one_texture : {false, true}) {
    for (const bool forced : {false, true}) {
      SCOPED_TRACE(std::string(one_texture ? "one texture written over (media engine)"
                                           : "new planes for each picture") +
                   (forced ? ", draws forced by the platform" : ", a view below notified"));
      auto script = std::make_shared<EngineScript>();
      Player p(one_texture ? engine_backend(script) : nullptr, /*with_view_below=*/true);
      ASSERT_EQ(p.picture_on_show(), 0);
      const std::size_t drawn = p.frames_drawn(), presents = p.native->presents;
      int picture = 0, missed = 0;
      for (std::size_t frame = 1; frame <= 120; ++frame) {
        if (frame % 2 == 0) {
          ++picture;
          if (one_texture)
            script->ready(picture);
          else
            p.backend->show(picture);
        }
        if (!forced) p.application->update([&](App& app) { app.notify(p.below->id()); });
        p.inner->advance_clock(std::chrono::microseconds(16'667));
        davi::platform::RequestFrameOptions options;
        options.draw_forced = forced;
        const std::size_t presented = p.native->presents;
        p.native->simulate_request_frame(options);
        p.inner->run_until_parked();
        ASSERT_EQ(p.frames_drawn(), drawn + frame) << "the window did not draw";
        if (p.native->presents == presented || p.picture_on_show() != picture) ++missed;
      }
      EXPECT_EQ(missed, 0)
          << "frames of 120 not presenting the newest picture; in the planes at the end: "
          << p.picture_on_show() << " of " << picture;
      EXPECT_EQ(p.native->presents, presents + 120);
    }
  }
}

}  // namespace
}  // namespace vantry_ui::video_picture_test
