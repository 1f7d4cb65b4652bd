// The FFmpeg backend's sound, heard through a private sound server's null sink: the level
// follows volume and mute at once, nothing is heard after a pause or a drop, the sound's clock
// paces the pictures across seeks and loops, and without an output the video plays silently.
// These tests play in real time (the clip is 2 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "ffmpeg/ffmpeg_backend.h"
#include "ffmpeg/sound_decoder.h"
#include "ffmpeg/sound_output.h"
#include "ffmpeg/sound_player.h"
#include "tests/ffmpeg/sound_server.h"
#include "tests/ffmpeg/test_support.h"
#include "video/source.h"
#include "xlog/capture_logger.h"

namespace video::ffmpeg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::PrivateSoundServer;
using testing::SinkRecorder;

// The fixture's tone: RMS -12 dBFS, a quarter of full scale (AAC keeps it within a few %).
constexpr double kToneRms = 0.25;
// A change is heard once what the server had queued before it has played out (about 100 ms);
// a loaded machine may take longer.
constexpr auto kWithin = 1500ms;

std::string tone_url() {
  return *source::normalize_source(testing::fixture("tone_h264_aac.mp4"), source::PathStyle::Posix);
}

template <typename F>
bool heard_in_time(F done) {
  const auto until = Clock::now() + 20s;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

class Sound : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ready()) << "pulseaudio did not start"; }

  BackendOptions to_server() const {
    BackendOptions o;
    o.sound_output = [address = server_.address()] { return open_pulse_output(address.c_str()); };
    return o;
  }

  PrivateSoundServer server_;
};

double median(std::vector<double> l) {
  std::nth_element(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(l.size() / 2), l.end());
  return l[l.size() / 2];
}

double peak(const std::vector<double>& l) {
  return *std::max_element(l.begin(), l.end());
}

// Whether, within kWithin of `change`, 100 ms played after it come to `ok` (a dropout on a
// loaded machine only delays it).
template <typename Ok>
bool comes_to(const SinkRecorder& sink, Clock::time_point change, Ok ok) {
  for (;;) {
    const std::vector<double> l = sink.levels_since(change);
    if (l.size() >= 10 && ok(std::vector<double>(l.end() - 10, l.end()))) return true;
    if (Clock::now() > change + kWithin) return false;
    std::this_thread::sleep_for(10ms);
  }
}

auto at_level(double level) {
  return [level](const std::vector<double>& l) {
    return std::abs(median(l) - level) < kToneRms * 0.05;
  };
}

bool silent(const std::vector<double>& l) {
  return peak(l) < 0.001;
}

// Silent within kWithin of `change`, and from then on for 300 ms of playing: nothing more.
bool falls_silent(const SinkRecorder& sink, Clock::time_point change) {
  if (!comes_to(sink, change, silent)) return false;
  const Clock::time_point quiet = Clock::now();
  std::vector<double> l;
  while (l.size() < 30 && Clock::now() < quiet + kWithin) {
    std::this_thread::sleep_for(10ms);
    l = sink.levels_since(quiet);
  }
  return l.size() >= 30 && silent(l);
}

TEST_F(Sound, TheSinkHearsTheToneScaledByVolumeSilencedByMuteAndNothingAfterPause) {
  SinkRecorder sink(server_);
  auto b = open_ffmpeg_backend(tone_url(), to_server());
  ASSERT_TRUE(heard_in_time([&] { return b->on_video_stream_tick().has_value(); }));
  b->set_loop(true);  // the tone goes on however slowly a loaded machine gets through the steps
  auto change = Clock::now();
  b->play();
  EXPECT_TRUE(comes_to(sink, change, at_level(kToneRms)));

  change = Clock::now();
  b->set_volume(0.5f);
  EXPECT_TRUE(comes_to(sink, change, at_level(kToneRms * 0.5)));

  change = Clock::now();
  b->set_muted(true);
  EXPECT_TRUE(comes_to(sink, change, silent));
  EXPECT_TRUE(b->is_playing()) << "muted is not paused";

  change = Clock::now();
  b->set_muted(false);
  EXPECT_TRUE(comes_to(sink, change, at_level(kToneRms * 0.5)));

  change = Clock::now();
  b->pause();
  EXPECT_TRUE(falls_silent(sink, change));
  // Played on from where it paused, at the volume it had.
  change = Clock::now();
  b->play();
  EXPECT_TRUE(comes_to(sink, change, at_level(kToneRms * 0.5)));
}

TEST_F(Sound, DroppingThePlayerSilencesIt) {
  SinkRecorder sink(server_);
  auto b = open_ffmpeg_backend(tone_url(), to_server());
  b->set_loop(true);
  const auto start = Clock::now();
  b->play();
  ASSERT_TRUE(comes_to(sink, start, at_level(kToneRms)));
  const auto dropped = Clock::now();
  b.reset();
  EXPECT_TRUE(falls_silent(sink, dropped));
}

// Each picture shown while the sound plays is due when the sound has reached its time: never
// shown early, typically within 40 ms, and never as late as the monotonic clock's catch-up
// (250 ms) on a loaded machine; through a seek while playing and a loop.
TEST_F(Sound, PicturesFollowTheSoundThroughSeekAndLoop) {
  struct Shown {
    double picture;
    std::optional<double> sound;
  };
  std::mutex mutex;
  std::vector<Shown> shown;
  SinkRecorder sink(server_);  // the null sink runs at a short latency while it is listened to
  BackendOptions o = to_server();
  o.on_picture = [&](double picture, std::optional<double> sound) {
    std::lock_guard lock(mutex);
    shown.push_back({picture, sound});
  };
  auto b = open_ffmpeg_backend(tone_url(), o);
  b->set_loop(true);
  b->play();
  const auto reached = [&](double seconds) {
    std::lock_guard lock(mutex);
    return !shown.empty() && shown.back().picture >= seconds;
  };
  ASSERT_TRUE(heard_in_time([&] { return reached(0.4); }));
  b->seek(1.2);
  // Wrapped after the seek: a picture from the start again.
  ASSERT_TRUE(heard_in_time([&] {
    std::lock_guard lock(mutex);
    bool after_seek = false;
    for (const Shown& s : shown) {
      after_seek = after_seek || s.picture > 1.25;
      if (after_seek && s.picture > 0.3 && s.picture < 0.5) return true;
    }
    return false;
  }));
  b.reset();
  std::lock_guard lock(mutex);
  std::size_t paced = 0;
  std::vector<double> lateness;
  for (const Shown& s : shown) {
    if (!s.sound) continue;
    ++paced;
    lateness.push_back(*s.sound - s.picture);
    EXPECT_GE(*s.sound, s.picture) << "picture " << s.picture << " shown before its sound";
    EXPECT_LT(*s.sound - s.picture, 0.250) << "picture " << s.picture << " late against its sound";
  }
  ASSERT_FALSE(lateness.empty());
  std::sort(lateness.begin(), lateness.end());
  EXPECT_LT(lateness[lateness.size() / 2], 0.040);
  EXPECT_GE(paced, shown.size() - 2) << "the sound's clock paced nearly every picture";
  EXPECT_GE(shown.size(), 12u);
}

// Camera AVIs (MPEG-4 with B-frames and MP3, Motion JPEG and PCM) play with their sound: the
// sound's clock paces their pictures, which come in order, and a seek while playing lands on
// its target's picture (then plays on to the end).
TEST_F(Sound, CameraAvisPlayWithTheirSoundAndTheirSeeksLand) {
  SinkRecorder sink(server_);
  for (const char* clip : {"ramp_mpeg4_mp3.avi", "rg_mjpeg_pcm.avi"}) {
    SCOPED_TRACE(clip);
    std::mutex mutex;
    std::vector<double> pictures, paced;
    BackendOptions o = to_server();
    o.on_picture = [&](double picture, std::optional<double> sound) {
      std::lock_guard lock(mutex);
      pictures.push_back(picture);
      if (sound) paced.push_back(picture);
    };
    auto b = open_ffmpeg_backend(
        *source::normalize_source(testing::fixture(clip), source::PathStyle::Posix), o);
    b->play();
    const auto shown_from = [&](double seconds) {
      std::lock_guard lock(mutex);
      return std::any_of(pictures.begin(), pictures.end(), [&](double p) { return p >= seconds; });
    };
    ASSERT_TRUE(heard_in_time([&] { return shown_from(0.3) || b->load_error(); }));
    ASSERT_FALSE(b->load_error()) << *b->load_error();
    b->seek(1.25);  // forwards, from well before 1 s
    ASSERT_TRUE(heard_in_time([&] { return b->playback_state() == PlaybackState::Stopped; }));
    EXPECT_FALSE(b->load_error()) << *b->load_error();
    b.reset();
    std::lock_guard lock(mutex);
    const auto landed =
        std::find_if(pictures.begin(), pictures.end(), [](double p) { return p > 0.95; });
    ASSERT_NE(landed, pictures.end());
    EXPECT_NEAR(*landed, 1.3, 1e-3) << "the first picture after the seek is its target's";
    EXPECT_NEAR(pictures.back(), 1.9, 1e-3) << "played to the end";
    EXPECT_TRUE(std::is_sorted(pictures.begin(), pictures.end()) &&
                std::adjacent_find(pictures.begin(), pictures.end()) == pictures.end())
        << "pictures out of order";
    EXPECT_FALSE(paced.empty()) << "the sound's clock paced the pictures";
  }
}

// A steady tone heard: how much of it, and its holes, runs of 5 ms or more of near silence once
// the tone is heard (a sine has only a sample or two near zero at each crossing), each with how
// much tone came before it, whether that is about a whole number of `loop`s (a wrap) and when it
// began (ms into what was heard).
struct Hole {
  double ms;
  double after_ms;
  bool at_wrap;
  double at_ms;
};
struct Tone {
  double heard_ms = 0;
  std::vector<Hole> holes;
};
Tone tone_in(const std::vector<std::int16_t>& heard, std::size_t loop) {
  constexpr std::size_t kShortest = kSoundRate / 200;
  Tone t;
  std::vector<Hole>& holes = t.holes;
  std::size_t tone = 0, run = 0;
  for (std::size_t i = 0; i < heard.size(); i += kSoundChannels) {
    if (std::abs(heard[i]) >= 32768 / 50) {
      if (run >= kShortest) {
        const std::size_t into_loop = tone % loop;
        const bool at_wrap = tone >= loop / 2 &&
                             (into_loop <= kSoundRate / 20 || into_loop >= loop - kSoundRate / 20);
        holes.push_back({static_cast<double>(run) * 1000 / kSoundRate,
                         static_cast<double>(tone) * 1000 / kSoundRate, at_wrap,
                         static_cast<double>(i / kSoundChannels - run) * 1000 / kSoundRate});
      }
      tone += run < kShortest ? run + 1 : 1;
      run = 0;
    } else if (tone > 0) {
      ++run;
    }
  }
  t.heard_ms = static_cast<double>(tone) * 1000 / kSoundRate;
  return t;
}

// Loops the tone clip (2 s, a steady tone edge to edge) for 7 s, three wraps, drops the player
// and gives the tone heard meanwhile, from `heard_from` on. What the player logged of its wraps
// and of the sound's gaps and joins goes to stderr beside the holes, to tell what made one.
Tone tone_looped(std::shared_ptr<VideoBackend> b, const SinkRecorder& sink,
                 Clock::time_point* heard_from = nullptr) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  xlog::set_max_level(xlog::LevelFilter::debug);
  if (log != nullptr) (void)log->take();
  b->set_loop(true);
  const auto start = Clock::now();
  b->play();
  std::this_thread::sleep_for(7s);
  b.reset();
  xlog::set_max_level(xlog::LevelFilter::warn);
  if (log != nullptr)
    for (const xlog::CapturedRecord& r : log->take())
      for (const char* told : {"looping=", "sound_joined_at=", "sound_output_stalled=",
                               "sound_ran_dry_ms=", "sound_timing_apart_ms="})
        if (r.message.starts_with(told)) std::fprintf(stderr, "logged: %s\n", r.message.c_str());
  std::vector<std::int16_t> heard;
  const std::vector<SinkRecorder::Block> blocks = sink.blocks_since(start);
  for (const SinkRecorder::Block& block : blocks)
    heard.insert(heard.end(), block.samples.begin(), block.samples.end());
  if (heard_from != nullptr && !blocks.empty()) *heard_from = blocks.front().at;
  Tone tone = tone_in(heard, 2 * kSoundRate);
  for (const Hole& h : tone.holes)
    std::fprintf(stderr, "hole: %.0f ms after %.0f ms of tone%s\n", h.ms, h.after_ms,
                 h.at_wrap ? " (a wrap)" : "");
  return tone;
}

// At each wrap the sound goes straight on into the next loop, as the pictures do. A hole of 42
// to 74 ms was heard at every wrap: the sound started afresh after the clip's end had played out.
TEST_F(Sound, ALoopIsSeamlessInTheSound) {
  SinkRecorder sink(server_);
  auto b = open_ffmpeg_backend(tone_url(), to_server());
  ASSERT_TRUE(heard_in_time([&] { return b->on_video_stream_tick().has_value(); }));
  const Tone tone = tone_looped(std::move(b), sink);
  const std::vector<Hole>& holes = tone.holes;
  std::size_t wraps_with_a_hole = 0;
  double longest = 0;
  for (const Hole& h : holes) {
    wraps_with_a_hole += h.at_wrap ? 1 : 0;
    longest = std::max(longest, h.ms);
  }
  std::fprintf(stderr, "loop: %.0f ms of tone heard, %zu holes, %zu at a wrap, longest %.0f ms\n",
               tone.heard_ms, holes.size(), wraps_with_a_hole, longest);
  EXPECT_GE(tone.heard_ms, 3 * 2000.0) << "three loops heard";
  EXPECT_EQ(wraps_with_a_hole, 0u) << "holes in the sound at the loop's wraps";
  EXPECT_EQ(holes.size(), 0u) << "holes in the tone, the longest " << longest << " ms";
}

// The tone clip looped from a server that takes 150 ms to answer each request (a network clip,
// or a 4K key frame to decode): at each wrap the seek to the start outlasts the 80 ms the output
// keeps queued, and the device runs dry for the excess, no longer: the sound queued plays out
// while the seek runs, and the next loop's goes on after it on the same output. The sound once
// opened a new output at every wrap, waited for it to wake up and started 40 ms ahead; then,
// waiting to write its last piece before the pictures could seek, it began the seek with 54 to
// 68 ms queued, and each wrap's hole outgrew the excess by 20 to 60 ms.
TEST_F(Sound, ALoopWhoseSeekOutlastsTheQueueCostsOnlyItsExcessOnTheSameOutput) {
  constexpr double kQueuedMs = 80;  // what the output keeps queued
  // The hole less the excess came to -17 to +29 ms in 40 runs under two busy loops on the two
  // cores, +2 to +4 at the median; with the fault back, +31 to +43 ms at every wrap idle and the
  // worst wrap 35 ms or more in each of 20 loaded runs. The wraps' mean tells the fault; a single
  // wrap is allowed what a loaded machine's scheduler may add to one.
  constexpr double kMeanMarginMs = 20;
  constexpr double kMarginMs = 60;
  // The tone clip with pictures of noise (160 KB): FFmpeg's read buffer (32 KB) held the whole
  // fixture, and a wrap's seek then at times asked the server for nothing.
  const std::vector<std::uint8_t> clip = testing::generated_clip(
      "tone_noise_h264_aac.mp4", "-i " + testing::fixture("tone_h264_aac.mp4") +
                                     " -vf noise=alls=100:allf=t -c:v libx264 -crf 30 -c:a copy");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  // Each request (the opening's, then a wrap's seek each, unless the seek found the start in
  // what was read): when it came, and how long it took to answer.
  struct Asked {
    Clock::time_point at;
    double ms;
  };
  std::mutex mutex;
  std::vector<Asked> asked;
  testing::LoopbackServer http([&](int fd, const std::atomic<bool>&) {
    const std::string request = testing::request_head(fd);
    if (request.empty()) return;
    const auto at = Clock::now();
    std::this_thread::sleep_for(150ms);
    std::size_t from = 0;
    std::string head = "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n";
    if (const std::size_t range = request.find("Range: bytes="); range != std::string::npos) {
      from = std::min(clip.size(), static_cast<std::size_t>(
                                       std::strtoull(request.c_str() + range + 13, nullptr, 10)));
      head = "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " +
             std::to_string(from) + "-" + std::to_string(clip.size() - 1) + "/" +
             std::to_string(clip.size()) + "\r\n";
    }
    head += "Content-Type: video/mp4\r\nContent-Length: " + std::to_string(clip.size() - from) +
            "\r\nConnection: close\r\n\r\n";
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    (void)::send(fd, clip.data() + from, clip.size() - from, MSG_NOSIGNAL);
    std::lock_guard lock(mutex);
    asked.push_back({at, std::chrono::duration<double, std::milli>(Clock::now() - at).count()});
  });
  SinkRecorder sink(server_);
  std::atomic<int> opens{0};
  BackendOptions o;
  o.sound_output = [&opens, address = server_.address()] {
    ++opens;
    return open_pulse_output(address.c_str());
  };
  auto b = open_ffmpeg_backend(http.url("/tone.mp4"), o);
  ASSERT_TRUE(
      heard_in_time([&] { return b->on_video_stream_tick().has_value() || b->load_error(); }));
  ASSERT_FALSE(b->load_error()) << *b->load_error();
  Clock::time_point heard_from;
  const Tone tone = tone_looped(std::move(b), sink, &heard_from);
  EXPECT_GE(tone.heard_ms, 2 * 2000.0) << "two loops heard";
  EXPECT_EQ(opens.load(), 1) << "outputs opened";
  std::lock_guard lock(mutex);
  // Each hole at a wrap against the seek asked for last before it began (the sound queued
  // plays out first), the opening's aside. A wrap that asked for nothing had a short seek.
  double over_sum = 0;
  std::size_t wraps = 0;
  for (const Hole& h : tone.holes) {
    if (!h.at_wrap) continue;
    const Clock::time_point began =
        heard_from + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double, std::milli>(h.at_ms));
    double seek_ms = 0;
    for (std::size_t i = 1; i < asked.size(); ++i)
      if (asked[i].at < began && began - asked[i].at < 1s) seek_ms = asked[i].ms;
    const double excess = std::max(0.0, seek_ms - kQueuedMs);
    std::fprintf(stderr, "wrap after %.0f ms of tone: seek %.0f ms, excess %.0f ms, hole %.0f ms\n",
                 h.after_ms, seek_ms, excess, h.ms);
    EXPECT_LE(h.ms, excess + kMarginMs) << "the hole at the wrap after " << std::lround(h.after_ms)
                                        << " ms of tone outgrew the seek's excess";
    over_sum += h.ms - excess;
    ++wraps;
  }
  if (wraps > 0) {
    EXPECT_LE(over_sum / static_cast<double>(wraps), kMeanMarginMs)
        << "the holes at the wraps outgrew their seeks' excess by this much on average (ms)";
  }
}

// A clip that opens with a 40 ms beep, played from its start: the whole beep is heard (its
// first 10 ms once came out faded away). A device that has not shown within the wake-up hold
// that it plays (a loaded machine's sound server) lets the pictures go on, and the sound joins
// them later, past the beep's start by design: that run says nothing of the start. A join for
// any other reason (a stall, an output whose timing went wrong) cuts the start: a failure.
TEST_F(Sound, TheClipsFirstSoundIsHeardWhole) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::debug);
  (void)log->take();
  const std::string beep = "if(lt(t,0.04),0.5*sin(2*PI*1000*t),0)";
  const std::string clip = testing::generated_clip_file(
      "beep.mp4", "-f lavfi -i color=c=red:s=160x90:r=25:d=1 -f lavfi -i \"aevalsrc='" + beep +
                      "|" + beep +
                      "':s=48000:d=1\" -c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  SinkRecorder sink(server_);
  const auto start = Clock::now();
  auto b =
      open_ffmpeg_backend(*source::normalize_source(clip, source::PathStyle::Posix), to_server());
  b->play();
  ASSERT_TRUE(heard_in_time([&] { return b->playback_state() == PlaybackState::Stopped; }));
  std::this_thread::sleep_for(300ms);  // what the server still had queued
  const std::vector<std::int16_t> heard = sink.samples_since(start);
  std::ptrdiff_t first = -1, last = -1;
  for (std::size_t i = 0; i < heard.size(); i += kSoundChannels)
    if (std::abs(heard[i]) > 32768 / 10) {
      if (first < 0) first = static_cast<std::ptrdiff_t>(i / kSoundChannels);
      last = static_cast<std::ptrdiff_t>(i / kSoundChannels);
    }
  xlog::set_max_level(xlog::LevelFilter::warn);
  const std::vector<xlog::CapturedRecord> records = log->take();
  bool woke_late = false;
  for (const xlog::CapturedRecord& r : records) {
    if (!r.message.starts_with("sound_joined_at=")) continue;
    if (r.message.ends_with(" reason=wake"))
      woke_late = true;
    else
      ADD_FAILURE() << "the start was cut: " << r.message;
  }
  if (woke_late && !HasFailure())
    GTEST_SKIP() << "the sound device woke after the hold: the sound joined the pictures";
  ASSERT_GE(first, 0) << "no beep heard";
  EXPECT_NEAR(static_cast<double>(last - first) / kSoundRate, 0.040, 0.0015);
}

// The sound server stops answering for 2 s (SIGSTOP, as a hung daemon): the pictures go on by
// the wall clock meanwhile, one warning tells of it, and once the server answers again the sound
// paces the pictures again.
TEST_F(Sound, AFrozenServerDoesNotHoldThePictures) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  (void)log->take();
  testing::ShownPictures shown;
  BackendOptions o = to_server();
  o.on_picture = shown.recorder();
  auto b = open_ffmpeg_backend(tone_url(), o);
  b->set_loop(true);
  b->play();
  ASSERT_TRUE(heard_in_time([&] { return shown.paced_since(Clock::time_point{}); }));
  server_.freeze(true);
  const auto frozen_at = Clock::now();
  std::this_thread::sleep_for(2s);
  const auto thawed_at = Clock::now();
  server_.freeze(false);
  const auto span = shown.still_span(frozen_at, thawed_at);
  EXPECT_GE(span.shown, 10u) << "pictures shown while the server was frozen";
  EXPECT_LT(span.longest, 0.6) << "the pictures stood still";
  EXPECT_TRUE(heard_in_time([&] { return shown.paced_since(thawed_at + 200ms); }))
      << "the sound came back";
  b.reset();
  const testing::Warnings warnings = testing::warnings_in(log->take());
  EXPECT_EQ(warnings.stalls, 1u);
  EXPECT_EQ(warnings.others, std::vector<std::string>{});
}

// How far the sound's clock (which the pictures follow) may be from the sound heard: about a
// picture interval.
constexpr double kInStep = 0.035;

// Reads a player's clock about every 0.2 ms on a thread of its own, as the picture worker would,
// each reading with its moment; once stopped, tells what the clock read at a moment heard.
class ClockProbes {
 public:
  struct Probe {
    Clock::time_point at;
    std::optional<double> clock;
  };
  explicit ClockProbes(SoundPlayer& player)
      : thread_([this, &player](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
            const Clock::time_point before = Clock::now();
            const std::optional<double> c = player.clock();
            const Clock::time_point after = Clock::now();
            if (after - before < 1ms) {  // a probe the machine held up says little of its moment
              std::lock_guard lock(mutex_);
              probes_.push_back({before + (after - before) / 2, c});
            }
            std::this_thread::sleep_for(200us);
          }
        }) {}

  std::optional<double> latest() {
    std::lock_guard lock(mutex_);
    return probes_.empty() ? std::nullopt : probes_.back().clock;
  }
  const std::vector<Probe>& stop() {
    thread_.request_stop();
    thread_.join();
    return probes_;
  }

  // The clock at `at`, read off the probes on either side; `from` moves on through the probes
  // for moments in order. Past the last probe: `past_end`. Unset where either probe is, or they
  // lie over 20 ms apart.
  struct Reading {
    bool past_end = false;
    std::optional<double> clock;
  };
  Reading at(std::vector<Probe>::const_iterator& from, Clock::time_point at) const {
    from = std::lower_bound(from, probes_.cend(), at,
                            [](const Probe& p, Clock::time_point t) { return p.at < t; });
    if (from == probes_.cend()) return {true, std::nullopt};
    if (from == probes_.cbegin() || !from->clock || !(from - 1)->clock ||
        from->at - (from - 1)->at > 20ms)
      return {};
    const Probe& prev = *(from - 1);
    const double f = std::chrono::duration<double>(at - prev.at) /
                     std::chrono::duration<double>(from->at - prev.at);
    return {false, *prev.clock + (*from->clock - *prev.clock) * f};
  }

 private:
  std::mutex mutex_;
  std::vector<Probe> probes_;
  std::jthread thread_;  // last: stopped before what it fills goes
};

// The server stops answering for 1.5 s (SIGSTOP) while its sink's clock runs on, as a hung
// daemon's on real hardware does (the null sink catches up when it goes on). From the moment it
// answers again the clock never reads a time the pictures had passed, and from half a second
// after it keeps within kInStep of the media time heard at the sink, through the 14 s in which
// it once came apart.
TEST_F(Sound, AfterAFrozenServerAnswersAgainTheClockKeepsToTheSoundHeard) {
  SinkRecorder sink(server_);
  SoundOptions o;
  o.open_output = [address = server_.address()] { return open_pulse_output(address.c_str()); };
  o.open_source = testing::open_counting_source();
  auto player = SoundPlayer::start("counting", o);
  ClockProbes probes(*player);
  player->pictures_ready();
  player->play(0.0);
  ASSERT_TRUE(heard_in_time([&] { return probes.latest().value_or(0) > 0.5; }));
  server_.freeze(true);
  std::this_thread::sleep_for(1500ms);
  server_.freeze(false);
  pa_simple* answer = server_.open_monitor();  // returns once the server answers
  const Clock::time_point answered_at = Clock::now();
  ASSERT_NE(answer, nullptr) << "the server did not answer after the freeze";
  pa_simple_free(answer);
  std::this_thread::sleep_for(14s);
  const std::vector<ClockProbes::Probe>& probed = probes.stop();
  player->close();

  // Meanwhile the pictures went on by the monotonic clock from the last reading before the
  // stall. No reading after it goes back far behind them: the sound starts over where they have
  // got to, not from what was queued before (its start may hold the clock for up to
  // kSoundStartGrace; the freeze is longer).
  const double start_hold = std::chrono::duration<double>(kSoundStartGrace).count();
  std::optional<ClockProbes::Probe> before_stall;
  bool stalled = false;
  for (const ClockProbes::Probe& p : probed) {
    if (!p.clock) {
      stalled = stalled || (before_stall && p.at < answered_at);
      continue;
    }
    if (!stalled) {
      before_stall = p;
      continue;
    }
    const double pictures =
        *before_stall->clock + std::chrono::duration<double>(p.at - before_stall->at).count();
    if (*p.clock > pictures - start_hold) continue;
    ADD_FAILURE() << "the clock read " << *p.clock << " s where the pictures were at " << pictures
                  << " s, " << std::chrono::duration<double, std::milli>(p.at - answered_at).count()
                  << " ms after the server answered";
    break;
  }
  ASSERT_TRUE(stalled) << "the output never counted as stalled";

  // Each 10 ms block heard from half a second after the answer carries the media frame it starts
  // with; the clock then is read off the probes on either side. A loaded machine may starve the
  // sound (a dropout: silence heard), after which the output's latency takes a while to be right
  // again, a matter apart from the freeze: the second after one is left out.
  const std::vector<SinkRecorder::Block> blocks = sink.blocks_since(answered_at + 500ms);
  std::size_t compared = 0, unpaced = 0, silent = 0, after_dropout = 0;
  double worst = 0;  // the clock less the time heard, seconds
  double worst_at = 0;
  double worst_after_dropout = 0;
  std::optional<Clock::time_point> dropout;
  auto probe = probed.cbegin();
  for (const SinkRecorder::Block& b : blocks) {
    const ClockProbes::Reading read = probes.at(probe, b.at);
    if (read.past_end) break;
    const std::int64_t frame = testing::frame_number(b.samples.data());
    if (frame < 0) {
      ++silent;
      dropout = b.at;
      continue;
    }
    if (!read.clock) {
      ++unpaced;
      continue;
    }
    const double clock = *read.clock;
    const double apart = clock - static_cast<double>(frame) / kSoundRate;
    if (dropout && b.at - *dropout < 1s) {
      ++after_dropout;
      worst_after_dropout = std::max(worst_after_dropout, std::abs(apart));
      continue;
    }
    ++compared;
    if (std::abs(apart) > std::abs(worst))
      worst = apart, worst_at = std::chrono::duration<double>(b.at - answered_at).count();
  }
  std::printf(
      "blocks compared %zu, unpaced %zu, silent %zu, after a dropout %zu (worst %.1f ms); worst "
      "clock - heard %+.1f ms, %.2f s after the answer\n",
      compared, unpaced, silent, after_dropout, worst_after_dropout * 1000, worst * 1000, worst_at);
  EXPECT_LE(std::abs(worst), kInStep) << "the clock parted from the sound heard by " << worst * 1000
                                      << " ms, " << worst_at << " s after the server answered";
  // Of 13.5 s of 10 ms blocks, a loaded machine may leave some silent (a dropout) or between
  // probes too far apart.
  EXPECT_GE(compared, 1000u);
}

// Gaps at the device as under CPU starvation: the sound thread held up for 60 ms and 170 ms, the
// server stopped for 40 ms and 120 ms (its sink's clock running on). From half a second after
// the sound returns, the clock (which the pictures follow) keeps within kInStep of the media time
// heard at the sink. A loaded machine may add gaps of its own: each return is followed until
// 0.3 s before the next.
TEST_F(Sound, AfterAGapAtTheDeviceTheClockIsBackWithTheSoundWithinHalfASecond) {
  SinkRecorder sink(server_);
  SoundOptions o;
  o.open_output = [address = server_.address()] { return open_pulse_output(address.c_str()); };
  o.open_source = [](const std::string&, const DecoderOptions&) {
    return xstd::Result<std::unique_ptr<SoundSource>>(std::unique_ptr<SoundSource>(
        new testing::HeldUpSource({{1.5, std::chrono::milliseconds(60)}, {4.5, 170ms}})));
  };
  auto player = SoundPlayer::start("held up", o);
  ClockProbes probes(*player);
  const Clock::time_point start = Clock::now();
  player->pictures_ready();
  player->play(0.0);
  std::this_thread::sleep_for(6500ms);
  for (const auto freeze : {40ms, 120ms}) {
    server_.freeze(true);
    std::this_thread::sleep_for(freeze);
    server_.freeze(false);
    std::this_thread::sleep_for(3s);
  }
  const std::vector<ClockProbes::Probe>& probed = probes.stop();
  player->close();

  // Each 10 ms block heard carries the media frame it starts with; the clock then is read off
  // the probes on either side.
  const std::vector<SinkRecorder::Block> blocks = sink.blocks_since(start);
  std::vector<std::pair<Clock::time_point, double>> apart;  // when, the clock less the time heard
  std::vector<Clock::time_point> returns;                   // the sound back after a gap
  bool heard_any = false, gap = false;
  auto probe = probed.cbegin();
  for (const SinkRecorder::Block& b : blocks) {
    const std::int64_t frame = testing::frame_number(b.samples.data());
    if (frame < 0) {
      gap = heard_any;
      continue;
    }
    if (std::exchange(gap, false)) returns.push_back(b.at);
    heard_any = true;
    const ClockProbes::Reading read = probes.at(probe, b.at);
    if (read.past_end) break;
    if (!read.clock) continue;
    const double clock = *read.clock;
    apart.emplace_back(b.at, clock - static_cast<double>(frame) / kSoundRate);
  }
  ASSERT_GE(returns.size(), 2u) << "the gaps were not heard";
  std::size_t compared_in_all = 0;
  for (std::size_t i = 0; i < returns.size(); ++i) {
    SCOPED_TRACE(i);
    const Clock::time_point settled = returns[i] + 500ms;
    const Clock::time_point next =
        i + 1 < returns.size() ? returns[i + 1] - 300ms : blocks.back().at;
    double first = 0, after = 0;  // the worst in the first half second, and after it
    std::size_t compared = 0;
    for (const auto& [at, d] : apart) {
      if (at < returns[i] || at >= next) continue;
      if (at < settled) {
        first = std::max(first, std::abs(d));
        continue;
      }
      ++compared;
      after = std::max(after, std::abs(d));
    }
    std::printf("gap %zu: clock - heard within 0.5 s of the return %.1f ms, after it %.1f ms\n", i,
                first * 1000, after * 1000);
    compared_in_all += compared;
    EXPECT_LE(after, kInStep) << "the clock stayed apart from the sound heard";
  }
  EXPECT_GE(compared_in_all, 300u) << "blocks compared after the returns";
}

// A decoder at half the clip's speed (each picture takes twice its interval to decode): the
// sound plays on, and every picture the sound paces after the first second is shown within a
// picture interval of the sound heard; the late ones are dropped. (A loaded machine may stall
// the sound output for a moment: the pictures then go by the monotonic clock, and the sound
// starts again where they are, so the bounds on the sound are generous.)
TEST_F(Sound, PicturesDecodedSlowerThanRealTimeAreDroppedAndTheSoundPlaysWhole) {
  constexpr double kSeconds = 8;
  constexpr double kInterval = 0.04;
  const std::string clip = testing::generated_clip_file(
      "slow.mp4",
      "-f lavfi -i testsrc2=s=320x180:r=25:d=8 -f lavfi -i sine=frequency=440:duration=8 "
      "-c:v libx264 -preset veryfast -bf 3 -g 25 -pix_fmt yuv420p -c:a aac -b:a 96k");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  SinkRecorder sink(server_);
  testing::ShownPictures shown;
  BackendOptions o = to_server();
  o.on_picture = shown.recorder();
  o.decode_delay = std::chrono::milliseconds(80);
  auto b = open_ffmpeg_backend(*source::normalize_source(clip, source::PathStyle::Posix), o);
  const auto start = Clock::now();
  b->play();
  while (b->playback_state() != PlaybackState::Stopped && Clock::now() < start + 60s)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);  // what the server still had queued
  b.reset();

  // The references alone (x264's pyramid refers to the middle B-frame) take about real time: a
  // picture more than an interval off the sound is shown only in place of a still (the one
  // before it stood for an interval), never one right after another, and never far off.
  std::size_t paced = 0, unpaced = 0, late_in_a_row = 0;
  double worst = 0;
  std::optional<Clock::time_point> before;
  for (const testing::ShownPictures::Shown& s : shown.all()) {
    const std::optional<Clock::time_point> previous = std::exchange(before, s.at);
    if (s.picture < 1.0) continue;
    if (!s.sound) {
      ++unpaced;
      continue;
    }
    ++paced;
    const double off = std::abs(*s.sound - s.picture);
    worst = std::max(worst, off);
    if (off > kInterval + 1e-3 && previous &&
        std::chrono::duration<double>(s.at - *previous).count() < kInterval / 2)
      ++late_in_a_row;
  }
  EXPECT_EQ(late_in_a_row, 0u) << "late pictures shown one right after another";
  EXPECT_LE(worst, 0.5) << "the pictures strayed from the sound";
  const double clip_pictures = (kSeconds - 1) / kInterval;
  EXPECT_GT(paced, 0u);
  EXPECT_LT(static_cast<double>(paced + unpaced), clip_pictures * 0.8)
      << "late pictures were dropped";
  const auto span =
      shown.still_span(start + 2s, start + std::chrono::seconds(static_cast<int>(kSeconds)));
  EXPECT_LT(span.longest, 3.5) << "the pictures stood still";

  // The tone from its first 10 ms to its last: about as long as the clip, without a long gap.
  const std::vector<double> levels = sink.levels_since(start);
  std::ptrdiff_t first = -1, last = -1;
  std::size_t quiet = 0, longest_quiet = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] < 0.04) {
      ++quiet;
      continue;
    }
    if (first < 0)
      first = static_cast<std::ptrdiff_t>(i);
    else
      longest_quiet = std::max(longest_quiet, quiet);
    last = static_cast<std::ptrdiff_t>(i);
    quiet = 0;
  }
  ASSERT_GE(first, 0) << "no sound heard";
  EXPECT_GT(static_cast<double>(last - first + 1) * 0.01, kSeconds * 0.8);
  EXPECT_LE(longest_quiet, 30u) << "the sound stopped (10 ms blocks)";
  std::printf(
      "shown after the first second: %zu of %.0f, unpaced %zu, worst offset %.3f s, longest "
      "still %.2f s\n",
      paced, clip_pictures, unpaced, worst, span.longest);
}

// A sink asleep at the first play: the null sink idling (its first write waits some 0.4 s) and
// one suspended when idle (some 2 s). The pictures start at once and none stands still longer
// than 250 ms from the play on (the clip's interval is 100 ms; the rest is a loaded machine's
// margin); the sound joins where the pictures are once the device plays, and paces every picture
// after; nothing counts as a stall. With a busy loop on each core the test has, the sound joined
// 0.40 to 0.41 s after the play on the idle sink and 1.98 to 2.06 s on the suspended one: a
// second or so more is the loaded machine's margin. A join that left the sound waiting came only at
// the loop's wrap, 1.94 s on the idle sink; with no hold for a sleeping sink, the pictures stood
// still until it woke.
TEST(SoundWakeUp, ASleepingSinkWakesUpWithoutAStallOrAHitch) {
  for (const auto& [suspend, joins_within] : {std::pair{false, 1.4}, std::pair{true, 3.0}}) {
    SCOPED_TRACE(suspend ? "suspended sink" : "idle null sink");
    PrivateSoundServer server(suspend);
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
    std::this_thread::sleep_for(1500ms);  // past the idle time-out: the sink sleeps
    xlog::CaptureLogger* log = xlog::capture_logger();
    ASSERT_NE(log, nullptr);
    xlog::set_max_level(xlog::LevelFilter::warn);
    (void)log->take();
    testing::ShownPictures shown;
    BackendOptions o;
    o.sound_output = [address = server.address()] { return open_pulse_output(address.c_str()); };
    o.on_picture = shown.recorder();
    auto b = open_ffmpeg_backend(tone_url(), o);
    ASSERT_TRUE(heard_in_time([&] { return b->on_video_stream_tick().has_value(); }));
    b->set_loop(true);
    const auto played_at = Clock::now();
    b->play();
    // The suspended sink takes about 2 s to wake up (a loaded machine's longer); then a second
    // of sound pacing.
    const auto paced = [&] {
      const auto now = shown.all();
      return std::any_of(now.begin(), now.end(),
                         [](const testing::ShownPictures::Shown& s) { return s.sound; });
    };
    std::this_thread::sleep_for(2500ms);
    (void)heard_in_time(paced);
    std::this_thread::sleep_for(1s);
    const auto until = Clock::now();
    b.reset();
    const auto span = shown.still_span(played_at, until);
    EXPECT_LT(span.longest, 0.25) << "a picture stood still";
    const auto all = shown.all();
    const auto joined = std::find_if(
        all.begin(), all.end(), [](const testing::ShownPictures::Shown& s) { return s.sound; });
    ASSERT_NE(joined, all.end()) << "the sound never paced the pictures";
    const double joined_after = std::chrono::duration<double>(joined->at - played_at).count();
    EXPECT_LT(joined_after, joins_within)
        << "the sound joined the pictures long after the sink woke";
    std::size_t unpaced_after = 0;
    for (auto s = joined; s != all.end(); ++s) unpaced_after += s->sound ? 0 : 1;
    EXPECT_EQ(unpaced_after, 0u) << "pictures the sound did not pace once it had joined";
    EXPECT_GE(all.end() - joined, 8) << "pictures paced by the sound";
    const testing::Warnings warnings = testing::warnings_in(log->take());
    EXPECT_EQ(warnings.stalls, 0u);
    EXPECT_EQ(warnings.others, std::vector<std::string>{});
    std::fprintf(stderr,
                 "%s: %zu pictures, longest still %.0f ms, sound joined %.2f s after the play, %zu "
                 "unpaced after\n",
                 suspend ? "suspended" : "idle", all.size(), span.longest * 1000, joined_after,
                 unpaced_after);
  }
}

TEST(SoundDecoder, DecodesTheToneOnThePicturesTimelineAndSeeks) {
  auto d = SoundDecoder::open(tone_url());
  ASSERT_TRUE(d) << d.error().to_string();
  ASSERT_TRUE(*d);
  std::size_t frames = 0;
  double sum = 0, first = -1;
  for (;;) {
    auto c = (*d)->next();
    ASSERT_TRUE(c) << c.error().to_string();
    if (!*c) break;
    if (first < 0) first = (*c)->seconds;
    for (const std::int16_t v : (*c)->samples) sum += static_cast<double>(v) * v;
    frames += (*c)->samples.size() / kSoundChannels;
  }
  EXPECT_NEAR(first, 0.0, 0.03);
  EXPECT_NEAR(static_cast<double>(frames) / kSoundRate, 2.0, 0.03);
  EXPECT_NEAR(std::sqrt(sum / static_cast<double>(frames * kSoundChannels)) / 32768.0, kToneRms,
              kToneRms * 0.05);
  ASSERT_TRUE((*d)->seek(1.0));
  auto c = (*d)->next();
  ASSERT_TRUE(c && *c);
  EXPECT_LE((*c)->seconds, 1.0);
  EXPECT_GT((*c)->seconds, 0.9);
  // A source without sound has no sound decoder.
  auto silent = SoundDecoder::open(
      *source::normalize_source(testing::fixture("rgb_h264.mp4"), source::PathStyle::Posix));
  ASSERT_TRUE(silent);
  EXPECT_FALSE(*silent);
}

TEST(SoundDecoder, DamagedSoundEndsOrFailsNeverCrashes) {
  const std::vector<std::uint8_t> clip = testing::read_fixture("tone_h264_aac.mp4");
  std::vector<std::uint8_t> flipped_bytes = clip;
  for (std::size_t i = clip.size() / 3; i < clip.size(); i += 97) flipped_bytes[i] ^= 0x5a;
  const std::vector<std::uint8_t>& flipped = flipped_bytes;
  const std::vector<std::uint8_t> cut(
      clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(clip.size() * 3 / 5));
  for (const auto* bytes : {&flipped, &cut}) {
    const auto path = std::filesystem::temp_directory_path() / "vantry_damaged_sound.mp4";
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes->data()),
                static_cast<std::streamsize>(bytes->size()));
    }
    auto d = SoundDecoder::open(path.string());
    if (d && *d) {
      for (int i = 0; i < 10000; ++i) {
        auto c = (*d)->next();
        if (!c || !*c) break;
      }
    }
    std::filesystem::remove(path);
  }
}

// Outputs that cannot pace: none at all (one warning, then silence for good), and ALSA's null
// device, which takes sound as fast as it comes. Either way the clip plays in its own time:
// neither a stall nor a race.
TEST(SoundWithoutServer, TheVideoPlaysInItsOwnTime) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  struct Case {
    const char* name;
    std::function<xstd::Result<std::unique_ptr<SoundOutput>>()> output;
    const char* warning;  // the one warning expected, or none
  };
  const Case cases[] = {
      {"no server", [] { return open_pulse_output("unix:/nonexistent/vantry/native"); },
       "sound_output_error=no sound server"},
      {"ALSA null device", [] { return open_alsa_output("null"); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)log->take();
    BackendOptions o;
    o.sound_output = c.output;
    auto b = open_ffmpeg_backend(tone_url(), o);
    const auto start = Clock::now();
    b->play();
    ASSERT_TRUE(heard_in_time([&] { return b->playback_state() == PlaybackState::Stopped; }));
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GT(took, 1.5);
    EXPECT_LT(took, 6.0);
    EXPECT_FALSE(b->load_error());
    EXPECT_NEAR(b->current_time(), 1.9, 1e-3);
    b->seek(0);
    b->play();  // a second play does not try again
    ASSERT_TRUE(heard_in_time([&] { return b->playback_state() == PlaybackState::Stopped; }));
    std::vector<xlog::CapturedRecord> warnings;
    for (xlog::CapturedRecord& r : log->take())
      if (r.severity >= xlog::Severity::warn) warnings.push_back(r);
    if (c.warning == nullptr) {
      EXPECT_TRUE(warnings.empty()) << warnings[0].message;
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].target, "video::ffmpeg::sound");
    EXPECT_TRUE(warnings[0].message.starts_with(c.warning)) << warnings[0].message;
  }
}

}  // namespace
}  // namespace video::ffmpeg
