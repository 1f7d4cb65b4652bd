// Pictures decoded slower than real time (the backend's hook makes each picture that comes out
// of the decoder take two picture intervals: half speed, while a picture skipped costs nothing),
// played in real time: the pictures the decoder can make are shown, each when its time is heard
// at the sink (or, without sound, by the monotonic clock), with its own time; the sound whole.
// Each picture's luma tells its number within its second, and the sound (16-bit PCM, so the
// sink records it bit for bit) tells its own sample numbers, as testing::CountingSource does.
// These tests play in real time (6 s a case).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/decoder.h"
#include "ffmpeg/ffmpeg_backend.h"
#include "ffmpeg/sound_output.h"
#include "tests/ffmpeg/sound_server.h"
#include "tests/ffmpeg/test_support.h"
#include "video/source.h"

namespace video::ffmpeg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 6;
constexpr double kRate = 25;
constexpr double kInterval = 1 / kRate;
// Half speed (what the hook's decoder makes in a second: 12.5 pictures).
constexpr auto kDecodeDelay = 80ms;
// Of what the decoder makes, shown at least (ShowsWhat...).
constexpr double kShownShare = 0.55;
// 10 ms steps of a clip's sound the sink may miss.
constexpr int kMissingSound = 0;

// A 64x36 clip of `kSeconds` at 25 pictures a second, H.264 with three B-frames between
// references that nothing refers to, and one key frame: picture n has luma 16 + 8 * (n mod 25).
std::string counted_clip(const std::string& name) {
  return testing::generated_clip_file(
      name,
      "-f lavfi -i \"nullsrc=s=64x36:r=25:d=6,geq=lum='16+8*mod(N,25)':cb=128:cr=128,"
      "format=yuv420p\" -f lavfi -i \"aevalsrc='mod(n+1,32768)/32768|floor((n+1)/32768)/"
      "32768':s=48000:d=6\" -c:v libx264 -qp 4 -bf 3 -x264-params "
      "b-pyramid=none:b-adapt=0:scenecut=0:keyint=1000 -c:a pcm_s16le");
}

// The same, with one key frame every 2 s and no B-frames: every picture is a reference.
std::string gop_clip(const std::string& name) {
  return testing::generated_clip_file(
      name,
      "-f lavfi -i \"nullsrc=s=64x36:r=25:d=6,geq=lum='16+8*mod(N,25)':cb=128:cr=128,"
      "format=yuv420p\" -f lavfi -i \"aevalsrc='mod(n+1,32768)/32768|floor((n+1)/32768)/"
      "32768':s=48000:d=6\" -c:v libx264 -qp 4 -bf 0 -x264-params "
      "scenecut=0:keyint=50:min-keyint=50 -c:a pcm_s16le");
}

struct Shown {
  Clock::time_point at;
  double picture = 0;  // its time, as the backend has it
  int number = -1;     // its number within its second, as its luma tells
};

// The picture number within its second that a (full-range) luma level stands for; -1 when none
// is near.
int number_of(int luma) {
  const double coded = 16 + luma * 219.0 / 255;
  const int n = static_cast<int>(std::lround((coded - 16) / 8));
  return n >= 0 && n < 25 && std::abs(16 + 8 * n - coded) <= 3 ? n : -1;
}

// The media time heard at the sink at `at`, from the sample then played; unset when silent or
// not recorded.
std::optional<double> heard_at(const std::vector<testing::SinkRecorder::Block>& blocks,
                               Clock::time_point at) {
  const auto after = std::upper_bound(blocks.begin(), blocks.end(), at,
                                      [](Clock::time_point t, const auto& b) { return t < b.at; });
  if (after == blocks.begin()) return std::nullopt;
  const testing::SinkRecorder::Block& b = *std::prev(after);
  const auto i =
      static_cast<std::size_t>(std::chrono::duration<double>(at - b.at).count() * kSoundRate);
  if (i * kSoundChannels >= b.samples.size()) return std::nullopt;
  const std::int64_t frame = testing::frame_number(&b.samples[i * kSoundChannels]);
  if (frame < 0) return std::nullopt;
  return static_cast<double>(frame) / kSoundRate;
}

// What a counted clip's playing showed and what the sink heard.
struct Played {
  Clock::time_point start;
  std::vector<Shown> shown;
  std::vector<testing::SinkRecorder::Block> blocks;
  double took = 0;  // from play to Stopped, seconds
};

// Plays `clip` to its end, each picture decoded `delay_at` its time longer (`delay` when unset),
// with its sound on the private server or with no output.
Played play_counted(const testing::PrivateSoundServer& server, const std::string& clip, bool sound,
                    std::chrono::microseconds delay,
                    std::function<std::chrono::microseconds(double)> delay_at = {}) {
  testing::SinkRecorder sink(server);
  // The worker may call on_picture until it sees the drop: what it touches is its own.
  struct Record {
    std::mutex mutex;
    VideoBackend* backend = nullptr;
    std::vector<Shown> shown;
  };
  auto record = std::make_shared<Record>();
  BackendOptions o;
  o.decode_delay = delay;
  o.decode_delay_at = std::move(delay_at);
  o.sound_output = [address = sound ? server.address()
                                    : std::string("unix:/nonexistent/vantry/native")] {
    return open_pulse_output(address.c_str());
  };
  o.on_picture = [record](double picture, std::optional<double>) {
    const auto at = Clock::now();
    std::lock_guard lock(record->mutex);
    if (record->backend == nullptr) return;
    Shown s{at, picture, -1};
    if (const auto frame = record->backend->on_video_stream_tick()) {
      const auto* luma = static_cast<const SurfacePlane*>(frame->luma.get());
      s.number = number_of(luma->bytes[static_cast<std::size_t>(luma->height / 2 * luma->width +
                                                                luma->width / 2)]);
    }
    record->shown.push_back(s);
  };
  auto b = open_ffmpeg_backend(*source::normalize_source(clip, source::PathStyle::Posix), o);
  {
    std::lock_guard lock(record->mutex);
    record->backend = b.get();
  }
  Played played;
  played.start = Clock::now();
  b->play();
  while (b->playback_state() != PlaybackState::Stopped && Clock::now() < played.start + 60s)
    std::this_thread::sleep_for(10ms);
  played.took = std::chrono::duration<double>(Clock::now() - played.start).count();
  std::this_thread::sleep_for(300ms);  // what the server still had queued
  {
    std::lock_guard lock(record->mutex);
    record->backend = nullptr;
  }
  b.reset();
  {
    std::lock_guard lock(record->mutex);
    played.shown = record->shown;
  }
  played.blocks = sink.blocks_since(played.start);
  return played;
}

// How the pictures shown after the first second went against the clock: how many, the longest
// any stood still, how far each was from the sound heard (or the monotonic clock), and whether
// each showed its own picture.
struct Judged {
  std::size_t counted = 0, mislabelled = 0, off = 0, unheard = 0;
  double worst = 0, longest = 0;
  double first = -1, last = -1;  // the first and last pictures counted
};

Judged judge(const Played& played, bool sound) {
  // Without sound the backend's clock starts with the first picture it shows.
  const std::vector<Shown>& shown = played.shown;
  const auto started =
      shown.empty() ? played.start
                    : shown.front().at - std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(shown.front().picture));
  Judged j;
  std::optional<Clock::time_point> last;
  for (const Shown& s : shown) {
    if (s.picture < 1.0) continue;
    ++j.counted;
    if (j.first < 0) j.first = s.picture;
    j.last = s.picture;
    if (last) j.longest = std::max(j.longest, std::chrono::duration<double>(s.at - *last).count());
    last = s.at;
    const int own = static_cast<int>(std::lround(s.picture * kRate)) % 25;
    if (s.number != own) ++j.mislabelled;
    std::optional<double> clock = std::chrono::duration<double>(s.at - started).count();
    if (sound) clock = heard_at(played.blocks, s.at);
    if (!clock) {
      ++j.unheard;
      continue;
    }
    const double offset = std::abs(*clock - s.picture);
    j.worst = std::max(j.worst, offset);
    // The sink's blocks place the sound within 10 ms; a loaded machine may note a picture
    // a little after it was shown.
    if (offset > kInterval + 0.015) ++j.off;
  }
  return j;
}

// The clip's sound the sink did not hear, in 10 ms steps: all of them, and the longest run.
struct Holes {
  int missing = 0, longest = 0;
};

Holes sound_holes(const std::vector<testing::SinkRecorder::Block>& blocks) {
  constexpr int kSteps = static_cast<int>(kSeconds * 100);
  std::vector<bool> heard(kSteps, false);
  for (const auto& block : blocks)
    for (std::size_t i = 0; i + 1 < block.samples.size(); i += kSoundChannels) {
      const std::int64_t frame = testing::frame_number(&block.samples[i]);
      const auto step = static_cast<int>(frame * 100 / kSoundRate);
      if (frame >= 0 && step < kSteps) heard[static_cast<std::size_t>(step)] = true;
    }
  Holes h;
  int run = 0;
  for (const bool b : heard) {
    run = b ? 0 : run + 1;
    h.missing += b ? 0 : 1;
    h.longest = std::max(h.longest, run);
  }
  return h;
}

class SlowDecode : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ready()) << "pulseaudio did not start"; }
  testing::PrivateSoundServer server_;
};

TEST_F(SlowDecode, ShowsWhatTheDecoderMakesEachWithItsSoundAndItsOwnTime) {
  struct Case {
    const char* name;
    const char* clip;
    bool sound;
    std::chrono::milliseconds delay = kDecodeDelay;
  };
  const Case cases[] = {
      {"MOV with sound", "counted_h264_pcm.mov", true},
      // AVI stores no presentation times: a B-frame skipped must not shift those of the others.
      {"AVI with sound", "counted_h264_pcm.avi", true},
      {"MOV without a sound output: by the monotonic clock", "counted_h264_pcm.mov", false},
      // The references alone take 0.9 of real time: every picture the decoder makes beyond them
      // must be one that comes out in time, and the references must come out in time too (the
      // decoder's reordering holds each back until the next reference is decoded).
      {"MOV with sound, the references near real time", "counted_h264_pcm.mov", true, 144ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double decodable = 1 / std::chrono::duration<double>(c.delay).count();
    const std::string clip = counted_clip(c.clip);
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    const Played played = play_counted(server_, clip, c.sound, c.delay);
    const Judged j = judge(played, c.sound);
    const Holes holes = sound_holes(played.blocks);
    std::fprintf(
        stderr,
        "%s: %zu shown after the first second (%.1f/s, %.2f of the decodable rate), longest still "
        "%.3f s, worst offset %.3f s, %zu beyond an interval, %zu unheard, %zu mislabelled, took "
        "%.2f s, sound missing %d x 10 ms (longest %d)\n",
        c.name, j.counted, static_cast<double>(j.counted) / (kSeconds - 1),
        static_cast<double>(j.counted) / (kSeconds - 1) / decodable, j.longest, j.worst, j.off,
        j.unheard, j.mislabelled, played.took, holes.missing, holes.longest);
    EXPECT_EQ(j.mislabelled, 0u) << "pictures shown with another picture's time";
    // The goal is 0.8 of what the decoder makes (bench_video measures it). The ASan build under
    // two busy loops on its two cores showed 0.74 to 0.92 of it (20 runs); B-frames judged by
    // their own packet's time alone put every reference behind, and the references near real
    // time then showed 2.6 pictures a second (0.37 of it).
    EXPECT_GE(static_cast<double>(j.counted), kShownShare * decodable * (kSeconds - 1))
        << "pictures shown";
    // The whole clip plays: no picture stands still for more than two pictures' decoding and an
    // interval, twice over (the runs above: 0.16 to 0.19 s), from the first second to the end.
    const double still = 2 * (2 * std::chrono::duration<double>(c.delay).count() + kInterval);
    EXPECT_LT(j.longest, still) << "a picture stood still";
    EXPECT_LT(j.first, 1.0 + still) << "no picture shown early in the clip";
    EXPECT_GT(j.last, kSeconds - still) << "no picture shown late in the clip";
    EXPECT_LE(static_cast<double>(j.off), 0.1 * static_cast<double>(j.counted))
        << "pictures off their sound";
    EXPECT_LT(j.worst, 3 * kInterval);
    EXPECT_LT(played.took, kSeconds * 1.3) << "played in slow motion";
    if (!c.sound) continue;
    // A loaded machine may starve the sound server now and then (a dropout, or a device that
    // wakes after the hold, the sound joining the pictures past the clip's start).
    EXPECT_LE(static_cast<double>(j.unheard), 0.2 * static_cast<double>(j.counted));
    // The sound whole: every 10 ms of the clip heard (the runs above: none missing).
    EXPECT_LE(holes.missing, kMissingSound) << "10 ms steps of the clip's sound not heard";
  }
}

// A decoder that cannot catch up by skipping what nothing refers to: the pictures it makes are
// shown, late, rather than dropped one after the other while the one on show stands still; it
// never waits for a key frame far ahead while decoding on would show pictures sooner; and once
// the machine frees up, every picture is shown again, in step with its sound, within 2 s.
TEST_F(SlowDecode, ShowsLatePicturesRatherThanStandingStillAndCatchesUpOnceTheMachineFreesUp) {
  struct Case {
    const char* name;
    std::string clip;
    std::function<std::chrono::microseconds(double)> delay_at;
    double longest_still;  // seconds
    // Every picture is shown, each within an interval of its sound, from this long after play.
    std::optional<double> whole_from;
  };
  const std::string counted = counted_clip("counted_h264_pcm.mov");
  const std::string gop = gop_clip("gop_h264_pcm.mov");
  ASSERT_FALSE(counted.empty() || gop.empty()) << "ffmpeg could not make the clips";
  // The references (a quarter of the pictures) alone at real time, and the decoder held up once
  // for 0.3 s at 1 s: it stays that far behind.
  auto held = std::make_shared<std::atomic<bool>>(false);
  const auto references_at_real_time = [held](double seconds) -> std::chrono::microseconds {
    if (seconds >= 1.0 && !held->exchange(true)) return 160ms + 300ms;
    return 160ms;
  };
  // The references alone at 0.7 of real time until 2.5 s after play, then at full speed.
  auto freed = std::make_shared<std::optional<Clock::time_point>>();
  const auto load_that_ends = [freed](double) -> std::chrono::microseconds {
    if (!*freed) *freed = Clock::now() + 2500ms;  // from the first picture decoded while playing
    return Clock::now() < **freed ? 229ms : 0ms;
  };
  const Case cases[] = {
      {"the references at real time, 0.3 s behind", counted, references_at_real_time, 1.0, {}},
      // Every picture is a reference, decoded at 0.7 of real time; a key frame every 2 s.
      {"a 2 s GOP at 0.7 of real time", gop, [](double) { return 57ms; }, 0.5, {}},
      {"a load that ends", counted, load_that_ends, 1.0, 2.5 + 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Played played = play_counted(server_, c.clip, true, 0ms, c.delay_at);
    const Judged j = judge(played, true);
    std::fprintf(stderr,
                 "%s: %zu shown after the first second, longest still %.3f s, worst offset %.3f s, "
                 "%zu mislabelled, took %.2f s\n",
                 c.name, j.counted, j.longest, j.worst, j.mislabelled, played.took);
    EXPECT_EQ(j.mislabelled, 0u) << "pictures shown with another picture's time";
    EXPECT_LT(j.longest, c.longest_still) << "a picture stood still";
    EXPECT_GE(j.counted, 10u) << "pictures shown";
    EXPECT_LT(played.took, kSeconds * 1.3) << "played in slow motion";
    if (!c.whole_from) continue;
    // From then on: every picture, one after the other, to the clip's end, each in step.
    const auto from = played.start + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(*c.whole_from));
    std::optional<double> first, last;
    std::size_t skipped = 0, off = 0;
    for (const Shown& s : played.shown) {
      if (s.at < from) continue;
      if (last && std::abs(s.picture - *last - kInterval) > kInterval / 4) ++skipped;
      if (!first) first = s.picture;
      last = s.picture;
      const std::optional<double> heard = heard_at(played.blocks, s.at);
      if (!heard || std::abs(*heard - s.picture) > kInterval + 0.015) ++off;
    }
    std::fprintf(stderr, "%s: from %.2f s, pictures %.2f to %.2f, %zu skipped, %zu off\n", c.name,
                 *c.whole_from, first.value_or(-1), last.value_or(-1), skipped, off);
    ASSERT_TRUE(last) << "no picture shown after the machine freed up";
    EXPECT_EQ(skipped, 0u) << "pictures skipped after the machine freed up";
    EXPECT_EQ(off, 0u) << "pictures off their sound after the machine freed up";
    EXPECT_GE(*last, kSeconds - 2 * kInterval) << "the pictures did not reach the clip's end";
  }
}

// A core decodes about 1080p at 30 pictures a second: a stream with more pixels a second gets a
// decoder thread for each such share (at most half the cores), whatever its pictures' size. On one
// thread, 1080p60 HEVC decoded at some 52 pictures a second on two cores freed of their load
// (`ffmpeg -threads 2` there: 126), so that the player never showed every picture again.
TEST_F(SlowDecode, DecodesOnAThreadForEach1080pAt30OfPixelsASecond) {
  struct Case {
    const char* name;
    int width, height, rate;
    int shares;  // threads, given twice as many cores
  };
  const Case cases[] = {
      {"1080p at 30", 1920, 1080, 30, 1},
      {"1080p at 60", 1920, 1080, 60, 2},
      {"720p at 60", 1280, 720, 60, 1},
      {"1440p at 30", 2560, 1440, 30, 2},
      {"4K at 60", 3840, 2160, 60, 4},
  };
  [[maybe_unused]] const int cores = static_cast<int>(std::thread::hardware_concurrency());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string clip = testing::generated_clip_file(
        "threads_" + size + "_" + std::to_string(c.rate) + ".mp4",
        "-f lavfi -i color=c=gray:s=" + size + ":r=" + std::to_string(c.rate) +
            " -frames:v 2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast");
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    auto decoder = Decoder::open(clip, DecoderOptions{});
    ASSERT_TRUE(decoder) << decoder.error().to_string();
#if defined(__SANITIZE_THREAD__)
    const int expected = 1;  // its build decodes on one thread (decoder.cpp)
#else
    const int expected = std::min(c.shares, std::max(cores / 2, 1));
#endif
    EXPECT_EQ((*decoder)->threads(), expected);
  }
}

// A picture larger than 1080p decodes on FFmpeg's frame threads (two on four cores or more),
// here at half speed for a second, so that pictures are skipped, dropped after decoding and let
// go of while those threads decode the next, then at full speed, so that pictures decoded ahead
// wait meanwhile: every picture shown is whole, its own (its luma tells its number: one that
// kept no reference to its buffers showed a picture 4 to 6 later) and comes after the last. (The ThreadSanitizer build decodes on one thread, which cannot see FFmpeg's hand-over
// between its own: there this checks the worker's drops and hand-outs alone.)
TEST_F(SlowDecode, PicturesFromSeveralDecoderThreadsComeWholeAndInOrder) {
  const std::string clip = testing::generated_clip_file(
      "counted_1440p.mp4",
      "-f lavfi -i \"nullsrc=s=64x36:r=25:d=2,geq=lum='16+8*mod(N,25)':cb=128:cr=128,"
      "scale=2560:1440:flags=neighbor,format=yuv420p\" -f lavfi -i sine=frequency=440:duration=2 "
      "-c:v libx264 -preset superfast -qp 4 -bf 3 -x264-params "
      "b-pyramid=none:b-adapt=0:scenecut=0:keyint=50 -c:a aac");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  constexpr std::size_t kFewestWhole = 4;
  constexpr double kLongestHole = 1.5;  // seconds of the 2 s clip
  struct Record {
    std::mutex mutex;
    VideoBackend* backend = nullptr;
    std::vector<std::pair<double, int>> shown;  // its time, and the number its luma tells
  };
  auto record = std::make_shared<Record>();
  BackendOptions o;
  // Half speed for the first second, then as fast as the threads go: pictures decoded ahead wait,
  // unconverted, while the threads decode the next ones.
  o.decode_delay_at = [](double seconds) { return seconds < 1.0 ? kDecodeDelay : 0ms; };
  o.sound_output = [address = server_.address()] { return open_pulse_output(address.c_str()); };
  o.on_picture = [record](double picture, std::optional<double>) {
    std::lock_guard lock(record->mutex);
    if (record->backend == nullptr) return;
    if (const auto frame = record->backend->on_video_stream_tick()) {
      const auto* luma = static_cast<const SurfacePlane*>(frame->luma.get());
      record->shown.emplace_back(
          picture, number_of(luma->bytes[static_cast<std::size_t>(
                       luma->height / 2 * luma->width + luma->width / 2)]));
    }
  };
  auto b = open_ffmpeg_backend(*source::normalize_source(clip, source::PathStyle::Posix), o);
  {
    std::lock_guard lock(record->mutex);
    record->backend = b.get();
  }
  b->set_display_size(160,
                      90);  // scaled by swscale: the conversion stays cheap under the sanitizer
  const auto start = Clock::now();
  b->play();
  while (b->playback_state() != PlaybackState::Stopped && Clock::now() < start + 60s)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(b->load_error()) << *b->load_error();
  {
    std::lock_guard lock(record->mutex);
    record->backend = nullptr;
  }
  b.reset();
  std::lock_guard lock(record->mutex);
  // How the pictures shown cover the clip: the longest stretch of it without one (its ends
  // included).
  double hole = 0, previous = 0;
  for (const auto& shown : record->shown) {
    hole = std::max(hole, shown.first - previous);
    previous = shown.first;
  }
  hole = std::max(hole, 2.0 - kInterval - previous);
  std::fprintf(stderr, "%zu shown of 50, the longest stretch without one %.3f s\n",
               record->shown.size(), hole);
  // A loaded machine (a sanitizer build beside other tests) may decode only a few of the 50 in
  // time, dropping the rest; but they come from the whole clip (the ASan build under two busy
  // loops on its two cores: 0.16 to 0.72 s without one, 13 to 32 shown, 20 runs), each whole,
  // its own and in order.
  EXPECT_GE(record->shown.size(), kFewestWhole) << "pictures shown";
  EXPECT_LT(hole, kLongestHole) << "a stretch of the clip without a picture shown";
  double last = -1;
  for (const auto& [picture, number] : record->shown) {
    EXPECT_GT(picture, last) << "pictures out of order";
    last = picture;
    EXPECT_EQ(number, static_cast<int>(std::lround(picture * kRate)) % 25)
        << "t=" << picture << ": another picture's content";
  }
}

}  // namespace
}  // namespace video::ffmpeg
