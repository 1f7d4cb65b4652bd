// The video player on the test platform over a fake backend: the overlay's state table walked
// row by row with clicks and pointer moves, the 2-second hide on virtual time, replacing the
// backend when the source changes, failed opens and loads (the failed state and its retries),
// the picture's fit in its box, and a player inside rich text keeping its backend while the
// document is laid out again.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "davi/test/blocks.h"
#include "headless/components/video_player/video_player.h"
#include "tests/components/rich_text/kit.h"
#include "theme/theme_global.h"
#include "video/testing/quiet_backend.h"
#include "xlog/capture_logger.h"

namespace headless::components::video_player {
namespace {

using namespace std::chrono_literals;
using namespace xstd::literals;
using davi::app::App;
using davi::components::div;
using davi::element::AnyElement;
using davi::element::testing::ViewWindow;
using davi::geometry::px;
using davi::window::Window;
using video::PlaybackState;

// What the fake backends of one test were asked, shared by all of them.
struct Journal {
  std::vector<std::string> calls;
  int opened = 0;
  int released = 0;
  std::optional<std::string> open_error;
};

class FakeBackend final : public video::testing::QuietBackend {
 public:
  FakeBackend(std::shared_ptr<Journal> journal, std::string url) : journal_(std::move(journal)), url_(std::move(url)) {}
  ~FakeBackend() override { ++journal_->released; }

  void play() override { note("play"), state = PlaybackState::Playing; }
  void pause() override { note("pause"), state = PlaybackState::Paused; }
  void stop() override { note("stop"), state = PlaybackState::Stopped; }
  void seek(double s) override { note("seek " + std::to_string(static_cast<int>(s))); }
  PlaybackState playback_state() const override { return state; }
  std::optional<std::pair<double, double>> video_size() override { return size; }
  std::optional<double> duration() override { return 3.0; }
  double current_time() const override { return time; }
  std::optional<video::VideoFrame> on_video_stream_tick() override { return frame; }
  std::optional<std::string> load_error() const override { return failed; }
  void set_display_size(std::uint32_t w, std::uint32_t h) override { display = std::pair{w, h}; }

  PlaybackState state = PlaybackState::Stopped;
  double time = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> display;  // the last size it was told
  std::optional<std::pair<double, double>> size;
  std::optional<video::VideoFrame> frame;
  std::optional<std::string> failed;

 private:
  void note(const std::string& what) { journal_->calls.push_back(url_ + " " + what); }
  std::shared_ptr<Journal> journal_;
  std::string url_;
};

// How often `needle` occurs in a scene dump.
int occurrences(const std::string& dump, const char* needle) {
  int n = 0;
  for (std::size_t at = dump.find(needle); at != std::string::npos; at = dump.find(needle, at + 1)) ++n;
  return n;
}

const char* const kPlayColour = "color=hsla(0, 100%, 50%, 1)";   // red: the control shown when paused
const char* const kPauseColour = "color=hsla(240, 100%, 50%, 1)";  // blue: the one shown when playing

video::VideoFrame picture(std::uint32_t w, std::uint32_t h) {
  auto plane = std::make_shared<int>(0);
  return {plane, plane, w, h, video::is_hd_size(w, h)};
}

// A 400 x 400 window showing one player of `*url`, `*box` large (400 x 400); the last opened
// backend is kept for the test to steer.
struct PlayerFixture {
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<std::optional<std::string>> url = std::make_shared<std::optional<std::string>>("https://a.test/1.mp4");
  std::shared_ptr<bool> shown = std::make_shared<bool>(true);
  std::shared_ptr<FakeBackend*> last = std::make_shared<FakeBackend*>(nullptr);
  std::shared_ptr<std::optional<std::pair<double, double>>> size = std::make_shared<std::optional<std::pair<double, double>>>();
  std::shared_ptr<std::pair<float, float>> box = std::make_shared<std::pair<float, float>>(400, 400);
  ViewWindow w;

  PlayerFixture()
      : w([url = url, shown = shown, box = box](Window&, App&) {
            davi::components::Div root = div().size_full();
            if (*shown) {
              VideoPlayer player = VideoPlayer::with_id(davi::window::ElementId::name("clip"_ss))
                                       .url(*url)
                                       .when_paused(button::Button::create().child(div().size(px(40)).bg(davi::color::hsla(0, 1, 0.5f, 1))))
                                       .when_playing(button::Button::create().child(div().size(px(40)).bg(davi::color::hsla(240.0f / 360, 1, 0.5f, 1))));
              player.style().size.width = davi::geometry::Length(davi::geometry::AbsoluteLength(px(box->first)));
              player.style().size.height = davi::geometry::Length(davi::geometry::AbsoluteLength(px(box->second)));
              root.push_child(davi::element::into_any_element(std::move(player)));
            }
            return davi::element::into_any_element(std::move(root));
          },
          [this](App& app) {
            theme::install_theme(app, {});
            app.set_global(VideoBackendOpener{[journal = journal, last = last, size = size](std::string_view source, video::GpuDevice)
                                                  -> xstd::Result<video::VideoBackendHandle> {
              ++journal->opened;
              if (journal->open_error) return xstd::make_error(*journal->open_error);
              auto b = std::make_shared<FakeBackend>(journal, std::string(source));
              b->size = *size;
              *last = b.get();
              return video::VideoBackendHandle(b);
            }});
          },
          {px(400), px(400)}) {
    w.redraw();
  }
  FakeBackend& backend() { return **last; }
  int count(const char* needle) { return occurrences(w.dump(), needle); }
  void click_centre() {
    w.native().simulate_mouse_move({px(200), px(200)});
    w.native().simulate_mouse_down({px(200), px(200)});
    w.native().simulate_mouse_up({px(200), px(200)});
    w.redraw();
  }
  void move_to(float x, float y) {
    w.native().simulate_mouse_move({px(x), px(y)});
    w.redraw();
  }
  std::vector<std::string> calls() { return std::exchange(journal->calls, {}); }
};

TEST(VideoPlayer, OverlayFollowsTheStateTableRowByRow) {
  PlayerFixture f;
  struct Row {
    const char* step;
    std::function<void()> act;
    int play_control, pause_control;  // how many of each the frame shows
    std::vector<std::string> calls;
  };
  const std::string u = "https://a.test/1.mp4";
  const Row rows[] = {
      {"opened, stopped", [] {}, 1, 0, {}},
      // The click's own pointer move set the overlay visible: the pause control shows at once.
      {"click: seek 0 and play", [&] { f.click_centre(); }, 0, 1, {u + " seek 0", u + " play"}},
      {"move while playing", [&] { f.move_to(210, 210); }, 0, 1, {}},
      {"click: pause", [&] { f.click_centre(); }, 1, 0, {u + " pause"}},
      {"click: play from paused", [&] { f.click_centre(); }, 0, 1, {u + " play"}},
      {"the video ends", [&] { f.backend().state = PlaybackState::Stopped; f.w.redraw(); }, 1, 0, {}},
      {"click after the end: from the start", [&] { f.click_centre(); }, 0, 1, {u + " seek 0", u + " play"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    r.act();
    EXPECT_EQ(f.count(kPlayColour), r.play_control) << f.w.dump();
    EXPECT_EQ(f.count(kPauseColour), r.pause_control) << f.w.dump();
    EXPECT_EQ(f.calls(), r.calls);
  }
  EXPECT_EQ(f.journal->opened, 1);
}

TEST(VideoPlayer, WhilePlayingTheOverlayHidesTwoSecondsAfterTheLastMove) {
  PlayerFixture f;
  auto& platform = *f.w.platform;
  f.backend().state = PlaybackState::Playing;
  f.w.redraw();
  EXPECT_EQ(f.count(kPauseColour), 0) << "playing, never hovered";
  f.move_to(100, 100);
  EXPECT_EQ(f.count(kPauseColour), 1);
  platform.advance_clock(1500ms);
  f.move_to(120, 100);  // restarts the countdown
  platform.advance_clock(1500ms);
  platform.run_until_parked();
  f.w.redraw();
  EXPECT_EQ(f.count(kPauseColour), 1) << "3 s after the first move, 1.5 s after the last";
  platform.advance_clock(500ms);
  platform.run_until_parked();
  f.w.redraw();
  EXPECT_EQ(f.count(kPauseColour), 0);
  f.move_to(130, 100);
  EXPECT_EQ(f.count(kPauseColour), 1) << "any move brings it back at once";
  // Paused: always shown, however long the pointer rests.
  f.backend().state = PlaybackState::Paused;
  platform.advance_clock(10s);
  platform.run_until_parked();
  f.w.redraw();
  EXPECT_EQ(f.count(kPlayColour), 1);
}

TEST(VideoPlayer, ANewSourceReplacesTheBackendAfterPausingTheOld) {
  PlayerFixture f;
  xlog::set_max_level(xlog::LevelFilter::debug);
  (void)xlog::capture_logger()->take();
  *f.url = "https://a.test/2.mp4";
  f.w.redraw();
  EXPECT_EQ(f.calls(), (std::vector<std::string>{"https://a.test/1.mp4 pause"}));
  EXPECT_EQ(f.journal->released, 1);
  EXPECT_EQ(f.journal->opened, 2);
  bool logged_both = false;
  for (const auto& r : xlog::capture_logger()->take())
    logged_both = logged_both || r.message == "new_video_url=Some(\"https://a.test/2.mp4\")";
  EXPECT_TRUE(logged_both);
  // Back to the first source: a new backend again, not the old one.
  *f.url = "https://a.test/1.mp4";
  f.w.redraw();
  EXPECT_EQ(f.journal->opened, 3);
  EXPECT_EQ(f.journal->released, 2);
  // An unset source keeps no backend; the placeholder shows.
  *f.url = std::nullopt;
  f.w.redraw();
  EXPECT_EQ(f.journal->released, 3);
  EXPECT_EQ(f.journal->opened, 3);
  // A player no longer drawn pauses and releases its backend.
  *f.url = "https://a.test/3.mp4";
  f.w.redraw();
  (void)f.calls();
  *f.shown = false;
  f.w.redraw();
  f.w.redraw();
  EXPECT_EQ(f.calls(), (std::vector<std::string>{"https://a.test/3.mp4 pause"}));
  EXPECT_EQ(f.journal->released, 4);
}

// The failed state: the placeholder with the reason, the play control, no picture; the source
// is asked for again only on a click or after delays doubling from 2 s up to a minute, never at
// every render.
TEST(VideoPlayer, ASourceThatFailsShowsWhyAndIsRetriedOnAClickOrAfterDoublingDelays) {
  // The placeholder: a quad over the whole box (the muted step's colour), no surface.
  const std::string placeholder = "quad order=1 bounds=(0, 0, 400, 400) color=hsla(";
  const std::string reason = "failed to open the media source: Server returned 404 Not Found";
  PlayerFixture f;
  auto& platform = *f.w.platform;
  const auto shows_failure = [&](const std::string& why) {
    const std::string dump = f.w.dump();
    const auto at = f.w.with_window([&](Window& w, App&) { return davi::element::testing::painted_text(w, why); });
    return dump.find(placeholder) != std::string::npos && dump.find("surface") == std::string::npos &&
           occurrences(dump, kPlayColour) == 1 && at.size() == 1 && at[0].origin.y.value > 300;
  };
  const auto wait = [&](std::chrono::seconds d) {
    platform.advance_clock(d);
    platform.run_until_parked();
    f.w.redraw();
  };
  f.journal->open_error = reason;
  *f.url = "https://a.test/gone.mp4";
  f.w.redraw();
  const int opened = f.journal->opened;
  for (int i = 0; i < 5; ++i) f.w.redraw();
  EXPECT_EQ(f.journal->opened, opened) << "not at every render";
  EXPECT_TRUE(shows_failure(reason)) << f.w.dump();

  // By itself: after 2, 4, 8, 16, 32, 60, 60 s.
  int expected = opened;
  for (const int delay : {2, 4, 8, 16, 32, 60, 60}) {
    SCOPED_TRACE(delay);
    wait(std::chrono::seconds(delay - 1));
    EXPECT_EQ(f.journal->opened, expected);
    wait(1s);
    EXPECT_EQ(f.journal->opened, ++expected);
    EXPECT_TRUE(shows_failure(reason));
  }

  // The user's click tries at once, and plays what opens.
  f.journal->open_error.reset();
  (void)f.calls();
  f.click_centre();
  EXPECT_EQ(f.journal->opened, ++expected);
  EXPECT_EQ(f.calls(), (std::vector<std::string>{"https://a.test/gone.mp4 seek 0", "https://a.test/gone.mp4 play"}));

  // A backend that played and then failed (a stall): dropped, the reason shown, and no new
  // backend until the first delay (a picture was shown: the delays start over) has passed.
  f.backend().frame = picture(160, 90);
  f.w.redraw();
  const std::string stalled = "failed to read the stream: nothing received for 15 s: Connection timed out";
  f.backend().failed = stalled;
  f.w.redraw();
  f.w.redraw();
  EXPECT_TRUE(shows_failure(stalled)) << f.w.dump();
  EXPECT_EQ(f.journal->opened, expected);
  wait(2s);
  EXPECT_EQ(f.journal->opened, ++expected);
  EXPECT_EQ(f.w.dump().find(placeholder), std::string::npos) << "the new backend's surface, no failure";
}

TEST(VideoPlayer, PicturesAreFittedIntoTheBoxCentred) {
  struct Case {
    std::optional<std::pair<double, double>> size;  // the backend's answer
    std::uint32_t frame_w, frame_h;
    const char* bounds;
  };
  const Case cases[] = {
      {std::pair{1920.0, 1080.0}, 1920, 1080, "surface order=1 bounds=(0, 87.5, 400, 225)"},
      {std::nullopt, 1080, 1920, "surface order=1 bounds=(87.5, 0, 225, 400)"},
      {std::pair{100.0, 100.0}, 100, 100, "surface order=1 bounds=(0, 0, 400, 400)"},
  };
  for (const Case& c : cases) {
    PlayerFixture f;
    *f.size = c.size;
    *f.url = "https://a.test/fit.mp4";
    f.w.redraw();
    f.backend().frame = picture(c.frame_w, c.frame_h);
    f.w.redraw();
    EXPECT_NE(f.w.dump().find(c.bounds), std::string::npos) << f.w.dump();
  }
}

// The backend makes its pictures at the size the block draws them, in device pixels; a block
// that is resized, or a window that moves to another scale, tells it the new size.
TEST(VideoPlayer, TheBackendIsToldTheDevicePixelSizeThePictureIsDrawnAt) {
  struct Step {
    std::pair<float, float> box;
    float scale;
    std::pair<std::uint32_t, std::uint32_t> display;
  };
  const Step steps[] = {
      {{200, 300}, 1, {200, 113}},  // 1920x1080 fitted: 200 x 112.5
      {{200, 300}, 2, {400, 225}},
      {{100, 300}, 2, {200, 113}},
      {{400, 100}, 1.5f, {267, 150}},  // fitted by the height: 177.8 x 100
  };
  PlayerFixture f;
  f.backend().size = std::pair{1920.0, 1080.0};
  f.backend().frame = picture(1920, 1080);
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.box.first) + "x" + std::to_string(s.box.second) + " at " + std::to_string(s.scale));
    *f.box = s.box;
    f.w.native().simulate_resize({px(400), px(400)}, s.scale);
    f.w.redraw();
    EXPECT_EQ(f.backend().display, s.display);
  }
}

// A rich text block is drawn freshly built on the frame that measures it and replayed from its
// cache on later frames, and built again when the document's width changes: the player inside
// must be the same element each way, or every resize drops the playing backend and fetches the
// clip again from its start.
TEST(VideoPlayer, InRichTextItKeepsItsBackendWhileTheDocumentIsLaidOutAgain) {
  auto journal = std::make_shared<Journal>();
  std::vector<std::weak_ptr<FakeBackend>> opened;
  headless::testing::RichTextWindow doc(
      "Before the clip.\n\n<video src=\"https://a.test/clip.mp4\"></video>\n\nAfter it.", 400, 600);
  doc.app.update([&](App& app) {
    theme::install_theme(app, {});
    app.set_global(VideoBackendOpener{[journal, &opened](std::string_view source, video::GpuDevice)
                                          -> xstd::Result<video::VideoBackendHandle> {
      ++journal->opened;
      auto b = std::make_shared<FakeBackend>(journal, std::string(source));
      b->size = std::pair{160.0, 90.0};
      b->frame = picture(160, 90);
      opened.push_back(b);
      return video::VideoBackendHandle(b);
    }});
  });
  *doc.adjust = [](headless::testing::rt::RichTextProps<headless::testing::KitBox>& props) {
    props.video = [](const ::rich_text::VideoTag& tag, Window&, App&) {
      VideoPlayer player = VideoPlayer::with_id(davi::window::ElementId::name("clip"_ss))
                               .url(std::string(tag.url.view()));
      player.style().size.width =
          davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
      player.style().size.height = davi::geometry::Length(davi::geometry::AbsoluteLength(px(120)));
      headless::testing::KitBox block = headless::testing::column();
      block.push_child(davi::element::into_any_element(std::move(player)));
      return block;
    };
  };
  const auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      doc.platform->run_until_parked();
      doc.native().simulate_request_frame();
    }
  };
  doc.redraw();
  frames(4);  // built and measured, then replayed
  EXPECT_EQ(journal->opened, 1) << "the first showing opens the clip once";
  ASSERT_FALSE(opened.empty());
  const std::weak_ptr<FakeBackend> shown = opened.back();
  ASSERT_FALSE(shown.expired());
  shown.lock()->play();
  shown.lock()->time = 7.25;
  const int opened_before = journal->opened, released_before = journal->released;
  (void)std::exchange(journal->calls, {});
  for (const float width : {300.0f, 360.0f}) {
    SCOPED_TRACE(width);
    doc.native().set_content_size({px(width), px(600)});
    doc.with_window([](Window& window, App& app) { window.bounds_changed(app); });
    frames(4);
    EXPECT_NE(doc.dump().find("surface"), std::string::npos) << doc.dump();
  }
  EXPECT_EQ(journal->opened, opened_before) << "no new open of the source";
  EXPECT_EQ(journal->released, released_before);
  EXPECT_EQ(journal->calls, std::vector<std::string>{});
  const std::shared_ptr<FakeBackend> playing = shown.lock();
  ASSERT_NE(playing, nullptr) << "the playing backend was dropped";
  EXPECT_EQ(playing->playback_state(), PlaybackState::Playing);
  EXPECT_EQ(playing->current_time(), 7.25);
}

}  // namespace
}  // namespace headless::components::video_player
