// The FFmpeg backend: the poster picture, playing to the end, looping, pausing, seeking, and
// sources that fail to load (missing, not a video, refused, a stalled server) or stall later.
// A clock that runs ahead makes every picture due at once: no test waits for real playback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/ffmpeg_backend.h"
#include "tests/ffmpeg/test_support.h"
#include "video/source.h"
#include "xlog/capture_logger.h"

namespace video::ffmpeg {
namespace {

using namespace std::chrono_literals;
using testing::centre_colour;
using testing::fixture;
using testing::LoopbackServer;
using testing::near;
using testing::Rgb;

// Every call an hour later than the last.
BackendOptions running_ahead() {
  BackendOptions o;
  o.now = [t = std::make_shared<std::atomic<std::int64_t>>(0)] {
    return Instant(std::chrono::hours(t->fetch_add(1) + 1));
  };
  return o;
}

// Waits (up to 20 s) for the worker to reach what `done` checks; the worker runs on its own.
template <typename F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

Rgb shown(VideoBackend& b) {
  const auto frame = b.on_video_stream_tick();
  if (!frame) return {-1, -1, -1};
  return centre_colour(*static_cast<const SurfacePlane*>(frame->luma.get()),
                       *static_cast<const SurfacePlane*>(frame->chroma.get()), frame->is_hd);
}

std::string file_url(const char* name) { return *source::normalize_source(fixture(name), source::PathStyle::Posix); }

TEST(FfmpegBackend, ShowsThePosterThenPlaysToTheEndAndStops) {
  auto b = open_ffmpeg_backend(file_url("rgb_h264.mp4"), running_ahead());
  ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value(); }));
  EXPECT_EQ(b->playback_state(), PlaybackState::Stopped);
  EXPECT_TRUE(near(shown(*b), {255, 0, 0}));
  EXPECT_EQ(b->video_size(), (std::pair{160.0, 90.0}));
  ASSERT_TRUE(b->duration());
  const VideoFrame frame = *b->on_video_stream_tick();
  EXPECT_EQ(frame.width, 160u);
  EXPECT_FALSE(frame.is_hd);

  b->play();
  ASSERT_TRUE(eventually([&] { return b->playback_state() == PlaybackState::Stopped; }));
  EXPECT_NEAR(b->current_time(), 2.9, 1e-3);
  EXPECT_TRUE(near(shown(*b), {0, 0, 255})) << "the last picture stays";
  EXPECT_FALSE(b->load_error());

  // Played again from the start after the end, as the player's toggle does.
  b->seek(0);
  ASSERT_TRUE(eventually([&] { return near(shown(*b), {255, 0, 0}); }));
}

TEST(FfmpegBackend, LoopingStartsOverInsteadOfStopping) {
  auto b = open_ffmpeg_backend(file_url("rgb_vp9.webm"), running_ahead());
  b->set_loop(true);
  b->play();
  bool wrapped = false;
  double last = 0;
  ASSERT_TRUE(eventually([&] {
    const double now = b->current_time();
    wrapped = wrapped || now + 1.0 < last;
    last = now;
    return wrapped;
  }));
  EXPECT_EQ(b->playback_state(), PlaybackState::Playing);
}

TEST(FfmpegBackend, SeekingWhilePausedShowsTheNewPicture) {
  auto b = open_ffmpeg_backend(file_url("rgb_h264.mp4"), running_ahead());
  ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value(); }));
  b->pause();
  b->seek(1.5);
  EXPECT_DOUBLE_EQ(b->current_time(), 1.5);
  ASSERT_TRUE(eventually([&] { return near(shown(*b), {0, 255, 0}); }));
  EXPECT_EQ(b->playback_state(), PlaybackState::Paused);
  // stop: back to the first picture, Stopped.
  b->stop();
  EXPECT_EQ(b->playback_state(), PlaybackState::Stopped);
  ASSERT_TRUE(eventually([&] { return near(shown(*b), {255, 0, 0}); }));
}

TEST(FfmpegBackend, SourcesThatCannotBePlayedReportWhyAndShowNothing) {
  LoopbackServer html([](int fd, const std::atomic<bool>&) {
    const std::string body = "<html>nope</html>";
    testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n",
                    {body.begin(), body.end()});
  });
  LoopbackServer stall([](int fd, const std::atomic<bool>& stop) { testing::hold(fd, stop); });
  LoopbackServer missing([](int fd, const std::atomic<bool>&) {
    testing::answer(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", {});
  });
  struct Case {
    std::string url;
    const char* error_start;
  };
  const Case cases[] = {
      {"file:///nonexistent/clip.mp4", "not a regular file"},
      {file_url("unsupported_mpeg2.mkv"), "unsupported video codec: mpeg2video"},
      // What a user reads: the step, then FFmpeg's reason.
      {html.url("/page.mp4"), "failed to open the media source: Invalid data found when processing input"},
      {missing.url("/gone.mp4"), "failed to open the media source: Server returned 404 Not Found"},
      {stall.url("/slow.mp4"), "failed to open the media source: Connection timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    BackendOptions o = running_ahead();
    o.io_timeout = 300ms;
    auto b = open_ffmpeg_backend(c.url, o);
    b->play();  // asked to play before the load failed: ends Stopped
    ASSERT_TRUE(eventually([&] { return b->load_error().has_value(); }));
    EXPECT_TRUE(b->load_error()->starts_with(c.error_start)) << *b->load_error();
    EXPECT_FALSE(b->on_video_stream_tick());
    EXPECT_EQ(b->playback_state(), PlaybackState::Stopped);
    b->play();  // and once more after it failed
    EXPECT_EQ(b->playback_state(), PlaybackState::Stopped);
    b->pause();
    EXPECT_EQ(b->playback_state(), PlaybackState::Stopped);
  }
}

// A live-like stream: no length, the clip's bytes, then silence on an open connection. The
// stall past the read time-out is a playback error, not the clip's end.
TEST(FfmpegBackend, AStreamThatStallsAfterItsStartStopsWithTheReasonAndKeepsItsLastPicture) {
  const std::vector<std::uint8_t> clip = testing::read_fixture("rgb_vp9.webm");
  const std::vector<std::uint8_t> half(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(clip.size() * 2 / 3));
  LoopbackServer live([&](int fd, const std::atomic<bool>& stop) {
    testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nConnection: close\r\n\r\n", half);
    testing::hold(fd, stop);
  });
  BackendOptions o = running_ahead();
  // Long enough that a loaded machine reads the first part before it; the stall then ends it.
  o.io_timeout = 2s;
  auto b = open_ffmpeg_backend(live.url("/live.webm"), o);
  ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value() || b->load_error(); }));
  ASSERT_FALSE(b->load_error()) << *b->load_error();
  b->play();
  ASSERT_TRUE(eventually([&] { return b->load_error().has_value(); }));
  EXPECT_EQ(b->playback_state(), PlaybackState::Stopped);
  EXPECT_TRUE(b->load_error()->starts_with("failed to read the stream: nothing received for 2 s: "))
      << *b->load_error();
  EXPECT_TRUE(b->on_video_stream_tick()) << "the last picture stays after the stall";
}

// A server that sends the first 40 % of a 6 s clip (its index up front) and closes the
// connection, with and without the clip's length: the pictures play up to the cut, then playback
// stops with the reason, keeping the last picture, as a stall does; play asks the server again.
TEST(FfmpegBackend, ASourceCutOffBeforeItsEndStopsWithTheReason) {
  const std::vector<std::uint8_t> clip = testing::generated_clip(
      "six_seconds.mp4",
      "-f lavfi -i testsrc2=s=320x240:r=10:d=6 -f lavfi -i sine=frequency=1000:duration=6 "
      "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -qp 0 -g 10 -c:a aac -movflags +faststart");
  ASSERT_GT(clip.size(), 200'000u);
  const std::vector<std::uint8_t> part(clip.begin(),
                                       clip.begin() + static_cast<std::ptrdiff_t>(clip.size() * 2 / 5));
  std::atomic<int> requests{0};
  LoopbackServer with_length([&](int fd, const std::atomic<bool>&) {
    ++requests;
    testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                            std::to_string(clip.size()) + "\r\nConnection: close\r\n\r\n", part);
  });
  LoopbackServer without_length([&](int fd, const std::atomic<bool>&) {
    ++requests;
    testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n", part);
  });
  for (const LoopbackServer* server : {&with_length, &without_length}) {
    SCOPED_TRACE(server == &with_length ? "with its length" : "without a length");
    auto b = open_ffmpeg_backend(server->url("/clip.mp4"), running_ahead());
    ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value() || b->load_error(); }));
    ASSERT_FALSE(b->load_error()) << *b->load_error();
    b->play();
    ASSERT_TRUE(eventually([&] { return b->playback_state() == PlaybackState::Stopped; }));
    ASSERT_TRUE(b->load_error()) << "ended at " << b->current_time() << " s as if it were whole";
    EXPECT_TRUE(b->load_error()->starts_with("failed to read the stream: the source ended at "))
        << *b->load_error();
    EXPECT_TRUE(b->load_error()->ends_with(" of its 6.0 s")) << *b->load_error();
    EXPECT_LT(b->current_time(), 4.0);
    EXPECT_TRUE(b->on_video_stream_tick()) << "the last picture stays";
    const int asked = requests;
    b->play();  // tries again: the server is asked again
    ASSERT_TRUE(eventually([&] { return requests > asked; }));
    ASSERT_TRUE(eventually([&] { return b->load_error().has_value(); }));
    EXPECT_EQ(b->playback_state(), PlaybackState::Stopped);
  }
}

// 2 s of a 320x240 test pattern, losslessly coded: far more than FFmpeg's read buffer, so going
// back means reading the source again.
constexpr const char* kBigClipArgs = "-f lavfi -i testsrc2=s=320x240:r=10:d=2 -pix_fmt yuv420p "
                                     "-c:v libx264 -preset ultrafast -qp 0 -g 10 -movflags +faststart";
std::vector<std::uint8_t> big_clip() { return testing::generated_clip("big.mp4", kBigClipArgs); }

// A 320x240 clip in a 200x300 block is drawn 200x150: the pictures come at that size, not
// larger, while the video keeps its own size. The block's new size applies to the picture on
// show while stopped, and to every picture played; a block larger than the video gets its own
// size.
TEST(FfmpegBackend, PicturesComeAtTheSizeTheBlockDrawsThem) {
  const std::string clip = testing::generated_clip_file("big.mp4", kBigClipArgs);
  ASSERT_FALSE(clip.empty());
  auto b = open_ffmpeg_backend(*source::normalize_source(clip, source::PathStyle::Posix), running_ahead());
  const auto frame_size = [&] {
    const auto frame = b->on_video_stream_tick();
    return frame ? std::pair{frame->width, frame->height} : std::pair{0u, 0u};
  };
  ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value(); }));
  b->set_display_size(200, 150);
  ASSERT_TRUE(eventually([&] { return frame_size() == std::pair{200u, 150u}; })) << frame_size().first;
  EXPECT_EQ(b->video_size(), (std::pair{320.0, 240.0}));

  b->set_display_size(100, 75);  // the block shrank; the newest size wins
  ASSERT_TRUE(eventually([&] { return frame_size() == std::pair{100u, 75u}; })) << frame_size().first;
  b->play();
  std::set<std::pair<std::uint32_t, std::uint32_t>> played;
  ASSERT_TRUE(eventually([&] {
    played.insert(frame_size());
    return b->playback_state() == PlaybackState::Stopped;
  }));
  EXPECT_NEAR(b->current_time(), 1.9, 1e-3) << "played to the end";
  EXPECT_EQ(played, (std::set{std::pair{100u, 75u}}));
  EXPECT_EQ(b->video_size(), (std::pair{320.0, 240.0}));

  b->set_display_size(640, 480);
  ASSERT_TRUE(eventually([&] { return frame_size() == std::pair{320u, 240u}; })) << frame_size().first;
}

// Answers with the whole clip and its length whatever range is asked (no byte ranges), counting
// the requests, and `slow` later from the second on (a server far away, once the clip is open).
std::function<void(int, const std::atomic<bool>&)> slow_whole_clip(
    const std::vector<std::uint8_t>& clip, std::atomic<int>& requests,
    std::chrono::milliseconds slow) {
  return [&clip, &requests, slow](int fd, const std::atomic<bool>&) {
    if (requests++ > 0) std::this_thread::sleep_for(slow);
    testing::answer(fd,
                    "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                        std::to_string(clip.size()) + "\r\nConnection: close\r\n\r\n",
                    clip);
  };
}

// Servers without byte ranges: one sends no length, one a length but the whole body whatever
// range is asked for. Looping opens the source again to go back.
TEST(FfmpegBackend, LoopingASourceThatCannotSeekStartsOverByOpeningItAgain) {
  const std::vector<std::uint8_t> clip = big_clip();
  ASSERT_GT(clip.size(), 100'000u);
  LoopbackServer no_length([&](int fd, const std::atomic<bool>&) {
    testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n", clip);
  });
  LoopbackServer no_ranges([&](int fd, const std::atomic<bool>&) {
    testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(clip.size()) +
                            "\r\nConnection: close\r\n\r\n", clip);
  });
  for (const LoopbackServer* server : {&no_length, &no_ranges}) {
    auto b = open_ffmpeg_backend(server->url("/clip.mp4"), running_ahead());
    b->set_loop(true);
    b->play();
    int wraps = 0;
    double last = 0;
    ASSERT_TRUE(eventually([&] {
      const double now = b->current_time();
      if (now + 1.0 < last) ++wraps;
      last = now;
      return wraps >= 2;
    })) << b->load_error().value_or("");
    EXPECT_EQ(b->playback_state(), PlaybackState::Playing);
  }
}

// A source that cannot seek and is gone when opened again: playback ends, Stopped, with one
// warning, instead of asking again and again.
TEST(FfmpegBackend, LoopingASourceThatCannotGoBackStopsWithOneWarning) {
  const std::vector<std::uint8_t> clip = big_clip();
  std::atomic<int> requests{0};
  LoopbackServer once([&](int fd, const std::atomic<bool>&) {
    if (requests++ == 0) {
      testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n", clip);
    } else {
      testing::answer(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", {});
    }
  });
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  (void)log->take();
  auto b = open_ffmpeg_backend(once.url("/clip.mp4"), running_ahead());
  b->set_loop(true);
  b->play();
  // Two requests: the clip (pictures and sound read it once) and the one attempt to open it again.
  ASSERT_TRUE(
      eventually([&] { return requests >= 2 && b->playback_state() == PlaybackState::Stopped; }));
  std::this_thread::sleep_for(200ms);  // time enough to ask again, were it asking
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(b->playback_state(), PlaybackState::Stopped);
  EXPECT_TRUE(b->on_video_stream_tick()) << "the last picture stays";
  int warnings = 0;
  for (const xlog::CapturedRecord& r : log->take())
    if (r.severity == xlog::Severity::warn && r.target == "video::ffmpeg::video") ++warnings;
  EXPECT_EQ(warnings, 1);
}

// Every call a microsecond later than the last: a playing clip's next picture (0.1 s on) never
// comes due, while a seek's target, due at once, shows. So no picture of the old position can
// rightly be handed out around a seek while playing, and the test sees any that is.
BackendOptions creeping() {
  BackendOptions o;
  o.now = [t = std::make_shared<std::atomic<std::int64_t>>(0)] {
    return Instant(std::chrono::microseconds(t->fetch_add(1) + 1));
  };
  return o;
}

Rgb colour_of(const VideoFrame& frame) {
  return centre_colour(*static_cast<const SurfacePlane*>(frame.luma.get()),
                       *static_cast<const SurfacePlane*>(frame.chroma.get()), frame.is_hd);
}

// What the ticks after a seek (or stop, or replay) handed out until the first picture other
// than the one on show at it (`before`, held here, so its planes are not reused meanwhile).
struct Landing {
  bool landed = false;
  int empty = 0;  // ticks that handed out no picture
  Rgb first_new{-1, -1, -1};
};

Landing land(VideoBackend& b, const VideoFrame& before) {
  Landing l;
  l.landed = eventually([&] {
    const std::optional<VideoFrame> f = b.on_video_stream_tick();
    if (!f) return ++l.empty, false;
    if (f->luma.get() == before.luma.get()) return false;
    l.first_new = colour_of(*f);
    return true;
  });
  return l;
}

// The picture on show stays through a seek until the target's picture comes: no tick hands out
// nothing, and the first other picture is the target's (red from 0 to 1 s, blue from 2 s),
// never one decoded for the old position, while the time tells the new position at once. Seeks
// go forwards and backwards, paused and playing, on a file and on a source without byte ranges
// (opened again for every seek, slowly: a seek is still under way when the next one comes, and
// its picture must not follow that one); then a stop, and a replay after the end.
TEST(FfmpegBackend, ThePictureOnShowStaysUntilTheTargetsComesAndNoOlderOneFollows) {
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  const std::vector<std::uint8_t> clip = testing::read_fixture("rgb_h264.mp4");
  std::atomic<int> requests{0};
  LoopbackServer slow_no_ranges(slow_whole_clip(clip, requests, 200ms));
  struct Case {
    const char* what;
    std::string url;
    bool playing;
    bool superseded;  // every third seek is followed by another while it is under way
  };
  const Case cases[] = {
      {"file, paused", file_url("rgb_h264.mp4"), false, false},
      {"file, playing", file_url("rgb_h264.mp4"), true, false},
      {"no byte ranges, paused", slow_no_ranges.url("/clip.mp4"), false, true},
      {"no byte ranges, playing", slow_no_ranges.url("/clip.mp4"), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = open_ffmpeg_backend(c.url, creeping());
    ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value(); }));
    b->set_loop(true);
    if (c.playing) b->play();
    for (int round = 0; round < 7; ++round) {  // ends on blue, so that the stop goes back
      SCOPED_TRACE(round);
      const bool to_blue = round % 2 == 0;
      const VideoFrame before = *b->on_video_stream_tick();
      if (c.superseded && round % 3 == 2) {
        const int asked = requests;
        b->seek(to_blue ? 0.2 : 2.2);
        ASSERT_TRUE(eventually([&] { return requests > asked; }));  // under way: opening again
      }
      b->seek(to_blue ? 2.2 : 0.2);
      EXPECT_NEAR(b->current_time(), to_blue ? 2.2 : 0.2, 1e-9);
      const Landing l = land(*b, before);
      ASSERT_TRUE(l.landed);
      EXPECT_EQ(l.empty, 0) << "ticks without a picture";
      EXPECT_TRUE(near(l.first_new, to_blue ? blue : red)) << "a picture of the old position";
    }
    const VideoFrame before = *b->on_video_stream_tick();
    b->stop();
    EXPECT_EQ(b->current_time(), 0.0);
    const Landing l = land(*b, before);
    ASSERT_TRUE(l.landed);
    EXPECT_EQ(l.empty, 0) << "ticks without a picture at the stop";
    EXPECT_TRUE(near(l.first_new, red));
  }

  // Played to the end (each call an hour on: every picture at once), then again from the start
  // as the player's toggle does: the last picture stays until the first one comes. The clock
  // creeps for the replay, as it does for the seeks, so that a tick the machine put off still
  // finds the first picture rather than one the replay played on to.
  BackendOptions o;
  auto step = std::make_shared<std::atomic<std::int64_t>>(std::int64_t{3'600'000'000});
  o.now = [step, t = std::make_shared<std::atomic<std::int64_t>>(0)] {
    const std::int64_t by = *step;
    return Instant(std::chrono::microseconds(t->fetch_add(by) + by));
  };
  auto b = open_ffmpeg_backend(file_url("rgb_h264.mp4"), o);
  ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value(); }));
  b->play();
  ASSERT_TRUE(eventually([&] { return b->playback_state() == PlaybackState::Stopped; }));
  const VideoFrame last = *b->on_video_stream_tick();
  EXPECT_TRUE(near(colour_of(last), blue));
  for (int tick = 0; tick < 50; ++tick) ASSERT_TRUE(b->on_video_stream_tick()) << "after the end";
  *step = 1;
  b->seek(0);
  b->play();
  const Landing l = land(*b, last);
  ASSERT_TRUE(l.landed);
  EXPECT_EQ(l.empty, 0) << "ticks without a picture at the replay";
  EXPECT_TRUE(near(l.first_new, red));
}

// Answers a request's "Range: bytes=N-" with 206 from N on, else the whole clip with its length.
std::function<void(int, const std::atomic<bool>&)> ranged_clip(const std::vector<std::uint8_t>& clip) {
  return [&clip](int fd, const std::atomic<bool>&) {
    const std::string request = testing::request_head(fd);
    if (request.empty()) return;
    std::size_t from = 0;
    std::string head = "HTTP/1.1 200 OK\r\n";
    if (const std::size_t range = request.find("Range: bytes="); range != std::string::npos) {
      from = std::min(clip.size(), static_cast<std::size_t>(
                                       std::strtoull(request.c_str() + range + 13, nullptr, 10)));
      head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
             std::to_string(clip.size() - 1) + "/" + std::to_string(clip.size()) + "\r\n";
    }
    head += "Accept-Ranges: bytes\r\nContent-Type: video/mp4\r\nContent-Length: " +
            std::to_string(clip.size() - from) + "\r\nConnection: close\r\n\r\n";
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    (void)::send(fd, clip.data() + from, clip.size() - from, MSG_NOSIGNAL);
  };
}

// A device that takes sound in real time (each write blocks for as long as it plays) with
// nothing queued: the sound's clock is real time from the start's first write.
class RealTimeOutput final : public SoundOutput {
 public:
  xstd::Result<void> write(std::span<const std::int16_t> samples) override {
    std::this_thread::sleep_for(
        std::chrono::microseconds(samples.size() / kSoundChannels * 1'000'000 / kSoundRate));
    return {};
  }
  double latency() override { return 0; }
  void flush() override {}
  const char* name() const override { return "real time"; }
};

// Seeks made while the clip really plays (its sound paces it), 0.5 to 1.5 s into the play, so
// that the worker is anywhere in its round: holding a decoded picture for its time, decoding
// ahead, converting. Red from 0 to 1 s, green to 2 s, blue to 3 s: forwards from a play
// at 0 (red or green on show) to blue, backwards from a play at 1 s (green or blue) to red. The
// first picture other than the one on show (the one the window took last) must be the target's,
// on every kind of source.
TEST(FfmpegBackend, ASeekWhilePlayingHandsOutNoPictureOfTheOldPosition) {
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  // rgb_h264.mp4's pictures with a tone: the sound paces them.
  const char* const args =
      "-f lavfi -i color=c=0xff0000:s=160x90:r=10:d=1 -f lavfi -i color=c=0x00ff00:s=160x90:r=10:d=1 "
      "-f lavfi -i color=c=0x0000ff:s=160x90:r=10:d=1 -f lavfi -i sine=frequency=1000:duration=3 "
      "-filter_complex '[0][1][2]concat=n=3:v=1:a=0,format=yuv420p[v]' -map '[v]' -map 3 "
      "-c:v libx264 -g 10 -c:a aac";
  const std::string made = testing::generated_clip_file("rgb_h264_aac.mp4", args);
  ASSERT_FALSE(made.empty());
  const std::vector<std::uint8_t> clip = testing::generated_clip("rgb_h264_aac.mp4", args);
  std::atomic<int> requests{0};
  LoopbackServer ranged(ranged_clip(clip));
  LoopbackServer no_ranges(slow_whole_clip(clip, requests, 0ms));
  LoopbackServer no_length([&](int fd, const std::atomic<bool>&) {
    testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n", clip);
  });
  const std::pair<const char*, std::string> sources[] = {
      {"file", *source::normalize_source(made, source::PathStyle::Posix)},
      {"byte ranges", ranged.url("/clip.mp4")},
      {"no byte ranges", no_ranges.url("/clip.mp4")},
      {"no length", no_length.url("/clip.mp4")},
  };
  int wrong = 0, seeks = 0;
  for (const auto& [what, url] : sources) {
    for (const bool forwards : {true, false}) {
      for (const auto into : {500ms, 700ms, 1200ms, 1500ms}) {
        SCOPED_TRACE(std::string(what) + (forwards ? ", forwards " : ", backwards ") +
                     std::to_string(into.count()) + " ms into the play");
        BackendOptions o;
        o.sound_output = [] {
          return xstd::Result<std::unique_ptr<SoundOutput>>(std::make_unique<RealTimeOutput>());
        };
        auto b = open_ffmpeg_backend(url, o);
        ASSERT_TRUE(
            eventually([&] { return b->on_video_stream_tick().has_value() || b->load_error(); }));
        ASSERT_FALSE(b->load_error()) << *b->load_error();
        if (!forwards) {
          const VideoFrame poster = *b->on_video_stream_tick();
          b->seek(1.0);
          ASSERT_TRUE(land(*b, poster).landed);
        }
        b->play();
        // As a window draws: it takes the picture at a frame and keeps it on show until its next
        // one, while the worker hands out newer ones (one an interval, 0.1 s) meanwhile.
        std::this_thread::sleep_for(into - 120ms);
        const VideoFrame on_show = *b->on_video_stream_tick();
        std::this_thread::sleep_for(120ms);
        b->seek(forwards ? 2.2 : 0.2);
        const Landing l = land(*b, on_show);
        ++seeks;
        ASSERT_TRUE(l.landed);
        EXPECT_EQ(l.empty, 0) << "ticks without a picture";
        if (!near(l.first_new, forwards ? blue : red)) {
          ++wrong;
          ADD_FAILURE() << "a picture of the old position: " << l.first_new.r << ","
                        << l.first_new.g << "," << l.first_new.b;
        }
      }
    }
  }
  std::cerr << "[ seeks ] " << wrong << " of " << seeks
            << " handed out a picture of the old position\n";
}

// Decoding takes 0.3 s a picture (three intervals): a seek's picture, held for its sound while
// the next one decodes ahead, is more than an interval behind the sound by then and dropped, and
// so is every one after it. A pause meanwhile must hand out a converted picture or keep the one
// on show: never one with no planes and no size.
TEST(FfmpegBackend, APauseAfterASeeksPictureWasDroppedKeepsAConvertedPicture) {
  BackendOptions o;
  o.sound_output = [] {
    return xstd::Result<std::unique_ptr<SoundOutput>>(std::make_unique<RealTimeOutput>());
  };
  o.decode_delay = 300ms;
  auto b = open_ffmpeg_backend(file_url("tone_h264_aac.mp4"), o);
  ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value(); }));
  const auto size = b->video_size();
  ASSERT_EQ(size, (std::pair{160.0, 90.0}));
  for (const auto after : {700ms, 1000ms, 1300ms}) {
    SCOPED_TRACE(std::to_string(after.count()) + " ms after the seek");
    b->play();
    b->seek(1.0);  // a key frame: its picture decodes at once
    std::this_thread::sleep_for(after);
    b->pause();
    std::this_thread::sleep_for(800ms);  // the picture under way decodes meanwhile
    const std::optional<VideoFrame> frame = b->on_video_stream_tick();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->luma && frame->chroma) << "a picture without planes";
    EXPECT_EQ(frame->width, 160u);
    EXPECT_EQ(b->video_size(), size);
  }
}

// A camera's AVI with B-frames in an open GOP: the pictures just before its second key frame
// (at 1.2 s) come after it in the file and refer to the first second. A seek to them shows
// them, as in an MP4, not the key frame after (the ramp's centre box tells the picture: 16 + 10
// per picture in limited range).
TEST(FfmpegBackend, ASeekInACameraAviLandsOnItsTargetsPicture) {
  auto b = open_ffmpeg_backend(file_url("ramp_mpeg4_mp3.avi"), running_ahead());
  ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value(); }));
  b->pause();
  const auto level = [&] {
    const auto frame = b->on_video_stream_tick();
    const auto& luma = *static_cast<const SurfacePlane*>(frame->luma.get());
    return luma.bytes[static_cast<std::size_t>(luma.height / 2 * luma.width + luma.width / 2)];
  };
  for (const int picture : {10, 11, 5, 12, 19, 1}) {
    SCOPED_TRACE(picture);
    b->seek(picture * 0.1);
    const int want = 10 * picture * 255 / 219;
    EXPECT_TRUE(eventually([&] { return std::abs(level() - want) <= 4; }))
        << "shows level " << static_cast<int>(level()) << ", want " << want;
  }
}

// Dropping the player while it opens a source without byte ranges again (for a stop's or a
// seek's sake) cancels that opening: the caller asked for it, so nothing is reported.
TEST(FfmpegBackend, DroppingWhileASeekOpensTheSourceAgainReportsNothing) {
  const std::vector<std::uint8_t> clip = big_clip();
  ASSERT_GT(clip.size(), 100'000u);
  std::atomic<int> requests{0};
  // Slow to answer once the clip has been opened (as a server far away): the drop comes while
  // the player opens it again.
  LoopbackServer no_ranges(slow_whole_clip(clip, requests, 300ms));
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  const std::function<void(VideoBackend&)> before_drop[] = {
      [](VideoBackend& b) { b.stop(); },
      [](VideoBackend& b) { b.seek(0.5); },
  };
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    (void)log->take();
    BackendOptions o = running_ahead();
    auto token = std::make_shared<int>(0);  // held by the worker's options while it runs
    const std::weak_ptr<int> worker = token;
    o.on_picture = [token = std::move(token)](double, std::optional<double>) {};
    auto b = open_ffmpeg_backend(no_ranges.url("/clip.mp4"), std::move(o));
    ASSERT_TRUE(eventually([&] { return b->on_video_stream_tick().has_value(); }));
    b->seek(1.5);  // away from the start, so that a stop goes back
    ASSERT_TRUE(eventually([&] { return b->current_time() == 1.5 && b->on_video_stream_tick(); }));
    const int opened = requests;
    before_drop[round % 2](*b);
    ASSERT_TRUE(eventually([&] { return requests > opened; }));  // opening it again
    b.reset();
    ASSERT_TRUE(eventually([&] { return worker.expired(); })) << "the worker did not end";
    const testing::Warnings warnings = testing::warnings_in(log->take());
    EXPECT_EQ(warnings.others, std::vector<std::string>{});
  }
}

// The server stalls for 30 s (its own limit; the read time-out is 15 s): dropping the backend
// returns at once (well within a tenth of the stall, however loaded the machine), and its worker
// leaves the connection far earlier than either.
TEST(FfmpegBackend, DroppingWhileTheServerStallsDoesNotWait) {
  constexpr auto kStall = 30s;
  std::mutex mutex;
  std::condition_variable left;
  bool connected = false;
  std::optional<std::chrono::steady_clock::time_point> peer_left;
  LoopbackServer stall([&](int fd, const std::atomic<bool>& stop) {
    {
      std::lock_guard lock(mutex);
      connected = true;
    }
    left.notify_all();
    const auto until = std::chrono::steady_clock::now() + kStall;
    char buf[256];
    while (!stop && std::chrono::steady_clock::now() < until) {
      timeval tv{0, 20'000};
      (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      if (::recv(fd, buf, sizeof buf, 0) == 0) {
        std::lock_guard lock(mutex);
        peer_left = std::chrono::steady_clock::now();
        break;
      }
    }
    left.notify_all();
  });
  auto b = open_ffmpeg_backend(stall.url("/slow.mp4"));  // 15 s time-out
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(left.wait_for(lock, 20s, [&] { return connected; }));
  }
  std::this_thread::sleep_for(50ms);  // the worker is inside the read
  const auto dropped = std::chrono::steady_clock::now();
  b.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, kStall / 10) << "the drop waited";
  std::unique_lock lock(mutex);
  ASSERT_TRUE(left.wait_for(lock, kStall / 3, [&] { return peer_left.has_value(); }))
      << "the worker was still reading a third of the stall after the drop";
  EXPECT_LT(*peer_left - dropped, kStall / 3);
}

TEST(PlaybackClock, PicturesAreDueAtTheirOffsetFromTheAnchor) {
  const Instant anchor{std::chrono::seconds(100)};
  EXPECT_EQ(due_time(anchor, 2.0, 2.5), anchor + 500ms);
  EXPECT_EQ(due_time(anchor, 2.0, 2.0), anchor);
  EXPECT_EQ(due_time(anchor, 2.0, 1.0), anchor - 1s);
}

}  // namespace
}  // namespace video::ffmpeg
