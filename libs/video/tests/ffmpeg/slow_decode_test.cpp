// Pictures decoded slower than real time (the backend's hook makes each picture that comes out
// of the decoder take two picture intervals: half speed, while a picture skipped costs nothing),
// played in real time: the pictures the decoder can make are shown, each when its time is heard
// at the sink (or, without sound, by the monotonic clock), with its own time; the sound whole.
// Each picture's luma tells its number within its second, and the sound (16-bit PCM, so the
// sink records it bit for bit) tells its own sample numbers, as testing::CountingSource does.
// These tests play in real time (6 s a case).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    testing::SinkRecorder sink(server_);
    // The worker may call on_picture until it sees the drop: what it touches is its own.
    struct Record {
      std::mutex mutex;
      VideoBackend* backend = nullptr;
      std::vector<Shown> shown;
    };
    auto record = std::make_shared<Record>();
    BackendOptions o;
    o.decode_delay = c.delay;
    o.sound_output = [address = c.sound ? server_.address()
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
    const auto start = Clock::now();
    b->play();
    while (b->playback_state() != PlaybackState::Stopped && Clock::now() < start + 60s)
      std::this_thread::sleep_for(10ms);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(300ms);  // what the server still had queued
    {
      std::lock_guard lock(record->mutex);
      record->backend = nullptr;
    }
    b.reset();

    std::vector<Shown> shown;
    {
      std::lock_guard lock(record->mutex);
      shown = record->shown;
    }
    const auto blocks = sink.blocks_since(start);
    // After the first second, to the clip's end: pictures shown, the longest any stood still,
    // how far each was from the sound heard (or the monotonic clock), and whether each showed
    // its own picture.
    // Without sound the backend's clock starts with the first picture it shows.
    const auto started =
        shown.empty()
            ? start
            : shown.front().at - std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(shown.front().picture));
    std::size_t counted = 0, mislabelled = 0, off = 0, unheard = 0;
    double worst = 0, longest = 0;
    std::optional<Clock::time_point> last;
    for (const Shown& s : shown) {
      if (s.picture < 1.0) continue;
      ++counted;
      if (last) longest = std::max(longest, std::chrono::duration<double>(s.at - *last).count());
      last = s.at;
      const int own = static_cast<int>(std::lround(s.picture * kRate)) % 25;
      if (s.number != own) ++mislabelled;
      std::optional<double> clock = std::chrono::duration<double>(s.at - started).count();
      if (c.sound) clock = heard_at(blocks, s.at);
      if (!clock) {
        ++unheard;
        continue;
      }
      const double offset = std::abs(*clock - s.picture);
      worst = std::max(worst, offset);
      // The sink's blocks place the sound within 10 ms; a loaded machine may note a picture
      // a little after it was shown.
      if (offset > kInterval + 0.015) ++off;
    }
    std::printf(
        "%s: %zu shown after the first second (%.1f/s, goal %.1f/s), longest still %.3f s, "
        "worst offset %.3f s, %zu beyond an interval, %zu unheard, %zu mislabelled, took %.2f s\n",
        c.name, counted, static_cast<double>(counted) / (kSeconds - 1), 0.8 * decodable, longest,
        worst, off, unheard, mislabelled, took);
    EXPECT_EQ(mislabelled, 0u) << "pictures shown with another picture's time";
    // The goal is 0.8 of what the decoder makes (bench_video measures it; about 0.75 to 0.85
    // here); 0.35 of it, and four times the goal's still (twice a picture's decoding), so that a
    // loaded machine passes (the references alone, a quarter of the pictures, are 0.5 of it).
    EXPECT_GE(static_cast<double>(counted), 0.35 * decodable * (kSeconds - 1)) << "pictures shown";
    EXPECT_LT(longest, 4 * 2 * std::chrono::duration<double>(c.delay).count())
        << "a picture stood still";
    EXPECT_LE(static_cast<double>(off), 0.1 * static_cast<double>(counted))
        << "pictures off their sound";
    EXPECT_LT(worst, 3 * kInterval);
    EXPECT_LT(took, kSeconds * 1.3) << "played in slow motion";
    if (!c.sound) continue;
    // A loaded machine may starve the sound server now and then (a dropout, or a device that
    // wakes after the hold, the sound joining the pictures past the clip's start).
    EXPECT_LE(static_cast<double>(unheard), 0.2 * static_cast<double>(counted));
    // The sound whole: the sink heard nearly every 10 ms of the clip.
    std::size_t heard = 0;
    for (const auto& block : blocks)
      if (testing::frame_number(&block.samples[0]) >= 0) ++heard;
    EXPECT_GE(static_cast<double>(heard), 0.85 * kSeconds * 100) << "10 ms blocks of sound heard";
  }
}

// A picture larger than 1080p decodes on FFmpeg's frame threads (two on four cores or more),
// here at half speed, so that pictures are skipped, dropped after decoding and let go of while
// those threads decode the next: every picture shown is whole (its colour is its second's) and
// comes after the last. Run under ThreadSanitizer, this is where frames cross threads.
TEST_F(SlowDecode, PicturesFromSeveralDecoderThreadsComeWholeAndInOrder) {
  const std::string clip = testing::generated_clip_file(
      "red_green_1440p.mp4",
      "-f lavfi -i color=c=red:s=2560x1440:r=25:d=1 -f lavfi -i color=c=green:s=2560x1440:r=25:d=1 "
      "-f lavfi -i sine=frequency=440:duration=2 -filter_complex '[0][1]concat=n=2:v=1:a=0,"
      "format=yuv420p[v]' -map '[v]' -map 2 -c:v libx264 -preset superfast -bf 3 -x264-params "
      "b-pyramid=none -g 50 -c:a aac");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  struct Record {
    std::mutex mutex;
    VideoBackend* backend = nullptr;
    std::vector<std::pair<double, testing::Rgb>> shown;
  };
  auto record = std::make_shared<Record>();
  BackendOptions o;
  o.decode_delay = kDecodeDelay;
  o.sound_output = [address = server_.address()] { return open_pulse_output(address.c_str()); };
  o.on_picture = [record](double picture, std::optional<double>) {
    std::lock_guard lock(record->mutex);
    if (record->backend == nullptr) return;
    if (const auto frame = record->backend->on_video_stream_tick())
      record->shown.emplace_back(
          picture, testing::centre_colour(*static_cast<const SurfacePlane*>(frame->luma.get()),
                                          *static_cast<const SurfacePlane*>(frame->chroma.get()),
                                          frame->is_hd));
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
  // A loaded machine (a sanitizer build beside other tests) may decode only a few of the 50 in
  // time, dropping the rest: what matters is that each shown is whole and in order.
  EXPECT_GE(record->shown.size(), 1u);
  double last = -1;
  for (const auto& [picture, colour] : record->shown) {
    EXPECT_GT(picture, last) << "pictures out of order";
    last = picture;
    // Red, then green (the clip is untagged: drawn as BT.709 by its size, a little darker).
    const bool red = colour.r > 200 && colour.g < 40, green = colour.r < 40 && colour.g > 90;
    EXPECT_TRUE(picture < 0.98 ? red : green)
        << "t=" << picture << " " << colour.r << "," << colour.g << "," << colour.b;
  }
}

}  // namespace
}  // namespace video::ffmpeg
