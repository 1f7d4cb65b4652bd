// The media-engine backend's state machine over a fake engine: the operations row by row, the
// render texture's creation rules, ticks, engine events and the shut-down off the UI thread.
#include "video/engine/engine_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xlog/capture_logger.h"

namespace video::engine {
namespace {

// Whether a record holding `needle` was logged since the last look.
bool logged(const std::string& needle) {
  // take() empties the capture, so a call uses up every record, matching or not. A second needle
  // can't be looked for in the same batch.
  for (const xlog::CapturedRecord& r : xlog::capture_logger()->take())
    if (r.message.find(needle) != std::string::npos) return true;
  return false;
}
void forget_logs() {
  // The level is lowered first, so that debug records and those above them are captured from here
  // on.
  xlog::set_max_level(xlog::LevelFilter::debug);
  (void)xlog::capture_logger()->take();
}

// As a signed 32-bit status this is negative, which is what marks it as a failure.
constexpr Status kFail = static_cast<Status>(0x80004005);  // E_FAIL

// What the fake engine answers and what it was asked, shared with the test after the backend
// took the engine.
struct Script {
  // Guards the call list and the shut-down fields, which the backend's shut-down thread writes.
  // The answers below are plain fields that the test sets between its own calls.
  std::mutex mutex;
  std::condition_variable shut;
  std::vector<std::string> calls;
  std::uint16_t ready_state = 0;
  std::uint32_t width = 0, height = 0;
  // NaN is what a media engine reports while the duration is unknown.
  double duration = std::numeric_limits<double>::quiet_NaN();
  double time = 0;
  // Zero is S_OK, so every operation succeeds until a test says otherwise.
  Status play = 0, pause = 0, seek = 0, volume = 0, tick = 0, transfer = 0, size = 0;
  // Counts textures made, so that tests can prove a second one was not created.
  int textures = 0;
  bool shut_down = false;
  std::thread::id shutdown_thread;

  void call(std::string c) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(c));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Leaves an empty list behind, so each check sees just the calls made since the one before.
    return std::exchange(calls, {});
  }
};

class FakeEngine final : public MediaEngine {
 public:
  explicit FakeEngine(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  // The comma records the call and then returns the scripted status; most of the methods here
  // follow this form.
  Status play() override { return s_->call("Play"), s_->play; }
  Status pause() override { return s_->call("Pause"), s_->pause; }
  Status set_current_time(double t) override {
    s_->call("SetCurrentTime " + std::to_string(t));
    // As with a real engine, a refused seek leaves the time where it was. This lets a test tell
    // the backend's own position from the engine's.
    if (s_->seek >= 0) s_->time = t;
    return s_->seek;
  }
  Status set_loop(bool l) override { return s_->call(l ? "SetLoop 1" : "SetLoop 0"), 0; }
  Status set_volume(double v) override { return s_->call("SetVolume " + std::to_string(v)), s_->volume; }
  Status set_muted(bool m) override { return s_->call(m ? "SetMuted 1" : "SetMuted 0"), 0; }
  // Plain queries are not recorded, so the expected lists hold commands and picture work only.
  double current_time() override { return s_->time; }
  std::uint16_t ready_state() override { return s_->ready_state; }
  Status native_video_size(std::uint32_t& w, std::uint32_t& h) override {
    w = s_->width, h = s_->height;
    return s_->size;
  }
  double duration() override { return s_->duration; }
  Status on_video_stream_tick() override { return s_->call("OnVideoStreamTick"), s_->tick; }
  Status transfer_video_frame(const RenderTexture&, std::uint32_t w, std::uint32_t h) override {
    s_->call("TransferVideoFrame " + std::to_string(w) + "x" + std::to_string(h));
    return s_->transfer;
  }
  xstd::Result<RenderTexture> create_render_texture(std::uint32_t w, std::uint32_t h) override {
    s_->call("CreateTexture2D " + std::to_string(w) + "x" + std::to_string(h));
    ++s_->textures;
    // Each texture gets a new pointer, so a frame from a second texture would show a different
    // luma plane.
    auto plane = std::make_shared<int>(s_->textures);
    return RenderTexture{plane, plane, plane};
  }
  void shutdown() override {
    // Locks by hand instead of using call(): the mutex isn't recursive, and the flag, the thread
    // and the call must appear together to the waiting test.
    std::lock_guard lock(s_->mutex);
    s_->calls.push_back("Shutdown");
    s_->shut_down = true;
    s_->shutdown_thread = std::this_thread::get_id();
    s_->shut.notify_all();
  }

 private:
  std::shared_ptr<Script> s_;
};

// Members are built in this order because the backend is made from the two above it. They are
// destroyed in reverse, so the backend goes first.
struct Fixture {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
  std::unique_ptr<EngineBackend> backend =
      std::make_unique<EngineBackend>(state, std::make_unique<FakeEngine>(script));

  // Changes only what the fake answers and sends no event; the backend finds out when it next asks
  // the engine.
  void know_size(std::uint32_t w, std::uint32_t h, double duration = 3.0) {
    script->ready_state = 1;
    script->width = w, script->height = h, script->duration = duration;
  }
};

using Calls = std::vector<std::string>;

TEST(EngineBackend, OperationsWalkTheStateTable) {
  Fixture f;
  EngineBackend& b = *f.backend;
  struct Row {
    const char* what;
    std::function<void()> act;
    PlaybackState state;
    Calls calls;
  };
  // The rows run in order on one backend, and scripted failures carry over. In the last row pause
  // still fails from the row before and seek fails too, yet stop must end in Stopped after trying
  // both.
  const Row rows[] = {
      {"play from stopped", [&] { b.play(); }, PlaybackState::Playing, {"Play"}},
      {"pause", [&] { b.pause(); }, PlaybackState::Paused, {"Pause"}},
      {"play again", [&] { b.play(); }, PlaybackState::Playing, {"Play"}},
      {"stop", [&] { b.stop(); }, PlaybackState::Stopped, {"Pause", "SetCurrentTime 0.000000"}},
      {"failed play keeps the state", [&] { f.script->play = kFail; b.play(); }, PlaybackState::Stopped, {"Play"}},
      {"failed pause keeps the state",
       [&] { f.script->play = 0; b.play(); f.script->pause = kFail; b.pause(); },
       PlaybackState::Playing, {"Play", "Pause"}},
      {"stop ignores failures", [&] { f.script->seek = kFail; b.stop(); }, PlaybackState::Stopped,
       {"Pause", "SetCurrentTime 0.000000"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.act();
    EXPECT_EQ(b.playback_state(), r.state);
    EXPECT_EQ(b.is_playing(), r.state == PlaybackState::Playing);
    // Compares the whole list, so an extra or reordered engine call fails the row as well as a
    // missing one.
    EXPECT_EQ(f.script->take(), r.calls);
  }
}

TEST(EngineBackend, SettingsAreKeptEvenWhenTheEngineRefusesThem) {
  Fixture f;
  EngineBackend& b = *f.backend;
  EXPECT_FLOAT_EQ(b.volume(), 1.0f);
  EXPECT_FALSE(b.is_looping());
  EXPECT_FALSE(b.is_muted());
  forget_logs();
  // Just the volume call is refused; 0.25 is exact in binary, so both the kept value and the
  // recorded text compare cleanly.
  f.script->volume = kFail;
  b.set_volume(0.25f);
  b.set_loop(true);
  b.set_muted(true);
  EXPECT_FLOAT_EQ(b.volume(), 0.25f);
  EXPECT_TRUE(b.is_looping());
  EXPECT_TRUE(b.is_muted());
  EXPECT_EQ(f.script->take(), (Calls{"SetVolume 0.250000", "SetLoop 1", "SetMuted 1"}));
  // The refusal shows up in the log alone, since the setter returns nothing.
  EXPECT_TRUE(logged("set_volume_error=0x80004005"));
}

TEST(EngineBackend, NothingIsKnownOrDrawnBeforeTheEngineKnowsTheSize) {
  Fixture f;
  EngineBackend& b = *f.backend;
  EXPECT_FALSE(b.on_video_stream_tick());
  f.script->ready_state = 1;  // metadata on the way, size still 0 x 0
  EXPECT_FALSE(b.on_video_stream_tick());
  EXPECT_FALSE(b.video_size());
  EXPECT_FALSE(b.duration());
  EXPECT_EQ(f.script->textures, 0);
  // A live stream: size known, no finite duration.
  f.know_size(640, 360, std::numeric_limits<double>::infinity());
  // Asking for the size is enough to create the texture: no tick runs between know_size and the
  // count of 1 below.
  EXPECT_EQ(b.video_size(), (std::pair{640.0, 360.0}));
  // Infinity is a known answer but not a length, so it must come out as no duration.
  EXPECT_FALSE(b.duration());
  EXPECT_EQ(f.script->textures, 1);
  (void)b.on_video_stream_tick();
  (void)b.duration();
  EXPECT_EQ(f.script->textures, 1) << "one texture for the life of the backend";
}

TEST(EngineBackend, HighDefinitionFromEither1280WideOr720High) {
  struct Case {
    std::uint32_t w, h;
    bool hd;
  };
  // Each limit is tried alone: 1280x536 passes by width and 960x720 by height, while 1279x719
  // misses both by one pixel.
  for (const Case c : {Case{1280, 536, true}, Case{960, 720, true}, Case{1279, 719, false}, Case{160, 90, false}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // A backend keeps the texture it made for its first size, so every case needs a new one.
    Fixture f;
    f.know_size(c.w, c.h);
    f.backend->play();
    const auto frame = f.backend->on_video_stream_tick();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->is_hd, c.hd);
    EXPECT_EQ(frame->width, c.w);
    EXPECT_EQ(frame->height, c.h);
  }
}

TEST(EngineBackend, TicksCopyNewPicturesAndKeepTheLastOne) {
  Fixture f;
  EngineBackend& b = *f.backend;
  f.know_size(320, 180);
  f.script->tick = kFail;  // no picture to give
  EXPECT_FALSE(b.on_video_stream_tick()) << "stopped and never drawn: nothing to show";
  (void)f.script->take();
  f.script->tick = 0;
  f.script->time = 0.5;
  ASSERT_TRUE(b.on_video_stream_tick());
  // The engine is asked for a picture first, and the copy is made at the video's own size.
  EXPECT_EQ(f.script->take(), (Calls{"OnVideoStreamTick", "TransferVideoFrame 320x180"}));
  // The tick also carries the engine's time into the shared position.
  EXPECT_DOUBLE_EQ(f.state->position, 0.5);
  // Ended: the engine says Stopped; the last picture stays on screen.
  b.play();
  // The event goes straight to the handler that Notify calls on Windows, so no real engine is
  // needed.
  engine_event(*f.state, 19, 0, 0);
  EXPECT_EQ(b.playback_state(), PlaybackState::Stopped);
  f.script->tick = kFail;
  // The same failing tick gave nothing at the start of this test; now a picture has been drawn, so
  // that one is handed out.
  EXPECT_TRUE(b.on_video_stream_tick());
  // A failed copy is logged; the frame is still handed out.
  forget_logs();
  f.script->tick = 0;
  f.script->transfer = kFail;
  EXPECT_TRUE(b.on_video_stream_tick());
  EXPECT_TRUE(logged("transfer_video_frame_error=0x80004005"));
}

// Every picture is written into the one texture, so the frames carry the same views: a picture
// the engine gave (S_OK) and that was copied, a copy after one that failed, or a paused seek's
// copy, is a new one by its number; nothing else is.
TEST(EngineBackend, EachPictureCopiedIntoTheTextureIsANewPicture) {
  Fixture f;
  EngineBackend& b = *f.backend;
  f.know_size(320, 180);
  b.play();
  // The baseline: the first row is judged against this frame.
  std::optional<VideoFrame> last = b.on_video_stream_tick();
  ASSERT_TRUE(last);
  forget_logs();
  // Positive, so it counts as a success: a check for failure alone would take every such tick for
  // a new picture.
  constexpr Status kFalse = 1;  // S_FALSE: no new picture since the last tick
  struct Row {
    const char* what;
    std::function<void()> act;
    bool is_new;
  };
  // Tick and transfer answers stay set from row to row. After the failed copy the engine has
  // nothing newer to offer (S_FALSE), but the picture it gave is still missing from the texture,
  // so the next good copy counts as new. The row with an empty action then shows that this happens
  // once.
  const Row rows[] = {
      {"a new picture", [&] { f.script->tick = 0; }, true},
      {"no new picture", [&] { f.script->tick = kFalse; }, false},
      {"a failed tick", [&] { f.script->tick = kFail; }, false},
      {"a new picture whose copy failed", [&] { f.script->tick = 0, f.script->transfer = kFail; },
       false},
      {"no new picture, but the copy brings the one missed",
       [&] { f.script->tick = kFalse, f.script->transfer = 0; }, true},
      {"no new picture", [] {}, false},
      {"the next new picture", [&] { f.script->tick = 0; }, true},
      {"a paused seek", [&] { f.script->tick = kFalse, b.pause(), b.seek(1.0); }, true},
      {"a paused seek whose copy failed", [&] { f.script->transfer = kFail, b.seek(2.0); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.act();
    const std::optional<VideoFrame> frame = b.on_video_stream_tick();
    ASSERT_TRUE(frame);
    // Pointers can't tell the pictures apart here, which is why same_picture has to look at the
    // number.
    EXPECT_EQ(frame->luma, last->luma) << "one texture";
    EXPECT_EQ(!same_picture(*frame, *last), r.is_new);
    // Moves the baseline along, so each row is compared with the tick just before it and not with
    // the first frame.
    last = frame;
  }
}

TEST(EngineBackend, SeekingWhilePausedShowsTheNewPictureAndWhilePlayingOnlyMoves) {
  Fixture f;
  EngineBackend& b = *f.backend;
  f.know_size(320, 180);
  // Makes the texture now, so that the paused seek below has something to copy into without a
  // tick.
  ASSERT_TRUE(b.video_size());
  b.play();
  (void)f.script->take();
  b.seek(1.5);
  // No transfer is expected while playing: the next tick brings the new picture anyway.
  EXPECT_EQ(f.script->take(), (Calls{"SetCurrentTime 1.500000"}));
  EXPECT_DOUBLE_EQ(f.state->position, 1.5);
  b.pause();
  (void)f.script->take();
  b.seek(2.0);
  // The seek itself makes the copy, without asking through OnVideoStreamTick first.
  EXPECT_EQ(f.script->take(), (Calls{"SetCurrentTime 2.000000", "TransferVideoFrame 320x180"}));
  EXPECT_EQ(b.playback_state(), PlaybackState::Paused);
  // A failed seek is logged and the position still moves.
  f.script->seek = kFail;
  b.seek(2.5);
  // The fake engine refused the seek and still stands at 2.0, so 2.5 can only be the position the
  // backend asked for.
  EXPECT_DOUBLE_EQ(f.state->position, 2.5);
}

TEST(EngineBackend, EngineErrorsStopPlaybackAndCountAsLoadFailuresBeforeThePicture) {
  Fixture f;
  EngineBackend& b = *f.backend;
  b.play();
  engine_event(*f.state, 10, 0, 0);  // metadata: nothing changes
  EXPECT_EQ(b.playback_state(), PlaybackState::Playing);
  // Event 5 is the error event: the first parameter is the error code, printed in decimal, and the
  // second the HRESULT, printed in hex.
  engine_event(*f.state, 5, 4, static_cast<std::uint32_t>(0xC00D36C4));
  EXPECT_EQ(b.playback_state(), PlaybackState::Stopped);
  ASSERT_TRUE(b.load_error());
  EXPECT_EQ(*b.load_error(), "media engine error 4 (0xc00d36c4)");
  // After a picture was shown an error only stops playback.
  Fixture g;
  g.know_size(320, 180);
  // This tick draws a picture, and that alone separates this backend from the one above, whose
  // error counted as a load failure.
  ASSERT_TRUE(g.backend->on_video_stream_tick());
  engine_event(*g.state, 5, 2, 1);
  EXPECT_FALSE(g.backend->load_error());
}

TEST(EngineBackend, DroppingShutsTheEngineDownOnAnotherThread) {
  Fixture f;
  std::shared_ptr<Script> script = f.script;
  f.backend.reset();
  std::unique_lock lock(script->mutex);
  // The predicate covers a shut-down that finished before the wait began, when the notification
  // has already passed. The 10 s is a bound for failure, not a delay.
  ASSERT_TRUE(script->shut.wait_for(lock, std::chrono::seconds(10), [&] { return script->shut_down; }));
  // The wait returns with the lock held, so the thread id is read under the mutex it was written
  // under.
  EXPECT_NE(script->shutdown_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace video::engine
