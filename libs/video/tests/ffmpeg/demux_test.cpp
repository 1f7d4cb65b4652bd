// One reading of a source for its pictures and its sound: a clip with sound is downloaded once;
// sources served without byte ranges seek by being read again from their start; uncompressed PCM
// sound plays; the UI's calls never wait for the worker; failures name their step, are logged
// once and are tried again by play.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "ffmpeg/demuxer.h"
#include "ffmpeg/ffmpeg_backend.h"
#include "ffmpeg/sound_decoder.h"
#include "ffmpeg/sound_output.h"
#include "tests/ffmpeg/test_support.h"
#include "video/source.h"
#include "xlog/capture_logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace video::ffmpeg {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

template <typename F>
bool within(F done, std::chrono::seconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

std::string local_url(const std::string& path) {
  return *source::normalize_source(path, source::PathStyle::Posix);
}

// Serves `clip` to every request, counting requests and bytes sent. With `ranges`, a request's
// "Range: bytes=N-" is answered 206 from N on; without, the whole body (and no Accept-Ranges).
struct CountingServer {
  CountingServer(std::vector<std::uint8_t> clip, bool ranges)
      : bytes(std::move(clip)), server([this, ranges](int fd, const std::atomic<bool>&) {
          const std::string request = testing::request_head(fd);
          if (request.empty()) return;
          ++requests;
          std::size_t from = 0;
          std::string head;
          const std::size_t range = request.find("Range: bytes=");
          if (ranges && range != std::string::npos) {
            from = std::min(bytes.size(), static_cast<std::size_t>(std::strtoull(
                                              request.c_str() + range + 13, nullptr, 10)));
            head = "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " +
                   std::to_string(from) + "-" + std::to_string(bytes.size() - 1) + "/" +
                   std::to_string(bytes.size()) + "\r\n";
          } else {
            head = std::string("HTTP/1.1 200 OK\r\n") + (ranges ? "Accept-Ranges: bytes\r\n" : "");
          }
          head +=
              "Content-Type: video/mp4\r\nContent-Length: " + std::to_string(bytes.size() - from) +
              "\r\nConnection: close\r\n\r\n";
          (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
          const ssize_t sent = ::send(fd, bytes.data() + from, bytes.size() - from, MSG_NOSIGNAL);
          if (sent > 0) body_bytes += static_cast<std::size_t>(sent);
        }) {}
  std::vector<std::uint8_t> bytes;
  std::atomic<int> requests{0};
  std::atomic<std::size_t> body_bytes{0};
  LoopbackServer server;
};

// Takes sound in real time (a piece blocks for as long as it plays) and keeps it.
class RecordingOutput final : public SoundOutput {
 public:
  struct Record {
    std::mutex mutex;
    std::vector<std::int16_t> samples;
  };
  explicit RecordingOutput(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  xstd::Result<void> write(std::span<const std::int16_t> interleaved) override {
    {
      std::lock_guard lock(record_->mutex);
      record_->samples.insert(record_->samples.end(), interleaved.begin(), interleaved.end());
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(interleaved.size() / kSoundChannels * 1'000'000 / kSoundRate));
    return {};
  }
  double latency() override { return 0; }
  void flush() override {}
  const char* name() const override { return "recorder"; }

 private:
  std::shared_ptr<Record> record_;
};

double rms(const std::vector<std::int16_t>& samples) {
  double sum = 0;
  for (const std::int16_t v : samples) sum += static_cast<double>(v) * v;
  return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
}

// The level the fixtures' tone comes out at (48 kHz stereo), measured on the file on its own.
double tone_level(const std::string& path, double& seconds) {
  auto d = SoundDecoder::open(path);
  if (!d || !*d) return -1;
  std::vector<std::int16_t> all;
  for (;;) {
    auto c = (*d)->next();
    if (!c || !*c) break;
    all.insert(all.end(), (*c)->samples.begin(), (*c)->samples.end());
  }
  seconds = static_cast<double>(all.size() / kSoundChannels) / kSoundRate;
  return rms(all);
}

// A clip with sound, AAC in MP4 or a camera's PCM in MOV or AVI, served with and without byte
// ranges: one request, each byte once, and both its sound and its pictures played to the end.
// A device measured to wake after the hold (a loaded machine putting off the first writes) lets
// the pictures go on and the sound joins them, by design: the sound is then whole from the join.
TEST(SharedDemuxer, AClipWithSoundIsDownloadedOnceForItsSoundAndPictures) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  const std::string avi = testing::generated_clip_file(
      "tone_h264_pcm.avi",
      "-f lavfi -i color=c=0xff0000:s=64x36:r=10:d=1 -f lavfi -i sine=frequency=1000:duration=1 "
      "-filter_complex '[1]volume=4[a]' -map 0 -map '[a]' -c:v libx264 -pix_fmt yuv420p "
      "-c:a pcm_s16le");
  ASSERT_FALSE(avi.empty()) << "ffmpeg could not make the clip";
  struct Case {
    std::string clip;
    bool ranges;
    double last_picture;
  };
  const Case cases[] = {{testing::fixture("tone_h264_aac.mp4"), false, 1.9},
                        {testing::fixture("tone_h264_aac.mp4"), true, 1.9},
                        {testing::fixture("tone_h264_pcm.mov"), false, 0.9},
                        {avi, false, 0.9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip + (c.ranges ? " with ranges" : " without ranges"));
    double seconds = 0;
    const double level = tone_level(c.clip, seconds);
    ASSERT_GT(level, 0.1);
    std::ifstream in(c.clip, std::ios::binary);
    CountingServer served({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()},
                          c.ranges);
    auto record = std::make_shared<RecordingOutput::Record>();
    BackendOptions o;
    o.sound_output = [record]() -> xstd::Result<std::unique_ptr<SoundOutput>> {
      return std::unique_ptr<SoundOutput>(std::make_unique<RecordingOutput>(record));
    };
    xlog::set_max_level(xlog::LevelFilter::debug);
    (void)log->take();
    auto b = open_ffmpeg_backend(served.server.url("/clip"), o);
    b->play();
    ASSERT_TRUE(within(
        [&] { return b->playback_state() == PlaybackState::Stopped && b->current_time() > 0; }));
    EXPECT_FALSE(b->load_error()) << *b->load_error();
    EXPECT_NEAR(b->current_time(), c.last_picture, 1e-3) << "the pictures played to the end";
    const auto recorded = [&] {
      std::lock_guard lock(record->mutex);
      return static_cast<double>(record->samples.size() / kSoundChannels) / kSoundRate;
    };
    double joined_at = 0;  // where the sound joined the pictures after a late wake
    const auto joins = [&] {
      for (const xlog::CapturedRecord& r : log->take()) {
        if (!r.message.starts_with("sound_joined_at=")) continue;
        if (r.message.ends_with(" reason=wake"))
          joined_at = std::max(joined_at, std::strtod(r.message.c_str() + 16, nullptr));
        else
          ADD_FAILURE() << "the sound was cut: " << r.message;
      }
      return joined_at;
    };
    const bool whole = within([&] { return recorded() > seconds - joins() - 0.1; });
    xlog::set_max_level(xlog::LevelFilter::warn);
    std::fprintf(stderr, "%s%s: %.3f s of its %.3f s of sound recorded, joined at %.3f s\n",
                 c.clip.c_str(), c.ranges ? " with ranges" : "", recorded(), seconds, joined_at);
    ASSERT_TRUE(whole) << "the sound recorded";
    {
      std::lock_guard lock(record->mutex);
      EXPECT_NEAR(rms(record->samples), level, level * 0.05) << "the sound played";
    }
    b.reset();
    EXPECT_EQ(served.requests, 1);
    EXPECT_EQ(served.body_bytes, served.bytes.size());
  }
}

// A seek brings the sound's packets from its pre-roll before the position (Opus states 80 ms,
// every codec gets at least kPreRollSeconds), while the pictures still start at their key frame
// there. In Matroska a seek lands where the key frame's cluster begins, after the sound that
// leads into it; at the clip's start that is the sound's first packet, which comes before the
// first picture. In MP4 the sound is positioned at the key frame's time.
TEST(SharedDemuxer, ASeekBringsTheSoundsPreRollAndThePicturesStartAtTheirKeyFrame) {
  struct Case {
    const char* clip;
    double seek;
  };
  const Case cases[] = {{"beeps_vp8_opus.webm", 1.0},  // a cluster's start
                        {"beeps_vp8_opus.webm", 0.0},  // the loop's wrap
                        // B-frames: the key frame's guessed decoding time lies before its cue's
                        {"beeps_h264_opus.mkv", 1.0},
                        {"tone_h264_aac.mp4", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + " at " + std::to_string(c.seek));
    auto demuxer = Demuxer::open(local_url(testing::fixture(c.clip)), "vp8,h264,opus,aac", {});
    ASSERT_TRUE(demuxer) << demuxer.error().message();
    Demuxer& d = **demuxer;
    const int pictures = av_find_best_stream(d.format(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int sound = av_find_best_stream(d.format(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(pictures, 0);
    ASSERT_GE(sound, 0);
    d.choose(pictures, sound);
    const Demuxer::Stream& ps = d.stream(Demuxer::Kind::Pictures);
    const Demuxer::Stream& ss = d.stream(Demuxer::Kind::Sound);
    const double origin = static_cast<double>(ps.start) * ps.time_base;
    const double pre_roll = sound_pre_roll(ss.parameters);
    // Read through a few packets first, as playing does.
    AVPacket* packet = av_packet_alloc();
    std::uint64_t pictures_epoch = 0, sound_epoch = 0;
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(d.read(Demuxer::Kind::Pictures, packet, pictures_epoch));
      av_packet_unref(packet);
    }
    ASSERT_TRUE(d.seek(Demuxer::Kind::Pictures, c.seek));
    // The first packet of `kind` after the seek, on the pictures' timeline.
    const auto first = [&](Demuxer::Kind kind, std::uint64_t& epoch) -> std::optional<double> {
      for (;;) {
        auto read = d.read(kind, packet, epoch);
        if (!read || *read == Demuxer::Read::End) return std::nullopt;
        if (*read == Demuxer::Read::Repositioned) continue;
        const Demuxer::Stream& st = d.stream(kind);
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        const double at = static_cast<double>(packet->pts) * st.time_base - origin;
        av_packet_unref(packet);
        if (kind == Demuxer::Kind::Pictures) {
          EXPECT_TRUE(key) << "the pictures start at a key frame";
        }
        return at;
      }
    };
    const std::optional<double> picture = first(Demuxer::Kind::Pictures, pictures_epoch);
    const std::optional<double> sounds = first(Demuxer::Kind::Sound, sound_epoch);
    av_packet_free(&packet);
    ASSERT_TRUE(picture && sounds);
    EXPECT_NEAR(*picture, c.seek, 1e-3) << "the pictures decode from the key frame at the seek";
    const double sound_start = static_cast<double>(ss.start) * ss.time_base - origin;
    EXPECT_LE(*sounds, std::max(c.seek - pre_roll, sound_start) + 1e-6)
        << "the sound's first packet comes at " << *sounds << " s";
  }
}

// 6 s, big enough (several hundred kB a second) that going back to 1 s from 2 s means reading
// the source again.
constexpr const char* kPatternArgs =
    "-f lavfi -i testsrc2=s=320x240:r=10:d=6 -pix_fmt yuv420p -g 10";

// The picture at `seconds` of a file, decoded on its own.
std::optional<Picture> picture_at(const std::string& path, double seconds) {
  auto d = Decoder::open(path);
  if (!d || !(*d)->seek(seconds)) return std::nullopt;
  for (;;) {
    auto p = (*d)->next();
    if (!p || !*p) return std::nullopt;
    if ((**p).seconds + 1e-6 >= seconds) return std::move(**p);
  }
}

// Without byte ranges (no length, or a length and the whole body whatever is asked), a seek
// back while playing opens the source again and reads up to the target: the picture shown is
// the one at the target, in MP4 and WebM, and it still plays.
TEST(SharedDemuxer, SeekingASourceWithoutByteRangesShowsThePictureAskedFor) {
  const std::string mp4 = testing::generated_clip_file(
      "pattern6.mp4",
      std::string(kPatternArgs) + " -c:v libx264 -preset ultrafast -qp 0 -movflags +faststart");
  const std::string webm = testing::generated_clip_file(
      "pattern6.webm", std::string(kPatternArgs) + " -c:v libvpx -b:v 4M -deadline realtime");
  ASSERT_FALSE(mp4.empty());
  ASSERT_FALSE(webm.empty());
  for (const std::string& path : {mp4, webm}) {
    for (const bool length : {false, true}) {
      SCOPED_TRACE(path + (length ? " with a length" : " without a length"));
      const std::optional<Picture> wanted = picture_at(path, 1.0);
      ASSERT_TRUE(wanted);
      std::ifstream in(path, std::ios::binary);
      const std::vector<std::uint8_t> clip{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
      ASSERT_GT(clip.size(), 200'000u);
      LoopbackServer server([&](int fd, const std::atomic<bool>&) {
        testing::answer(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n" +
                            (length ? "Content-Length: " + std::to_string(clip.size()) + "\r\n"
                                    : std::string()) +
                            "Connection: close\r\n\r\n",
                        clip);
      });
      BackendOptions o;
      // A clock that runs ahead (every picture due at once) until it stands still, as the worker
      // shows a picture 2 s in (stopped from here, a test thread a loaded machine put off let the
      // worker play to the end): then, after at most one late picture, the next is never due.
      auto running = std::make_shared<std::atomic<bool>>(true);
      o.now = [running, t = std::make_shared<std::atomic<std::int64_t>>(0)] {
        return Instant(std::chrono::hours(running->load() ? t->fetch_add(1) + 1 : t->load()));
      };
      o.on_picture = [running](double picture, std::optional<double>) {
        if (picture >= 2.0) *running = false;
      };
      auto b = open_ffmpeg_backend(server.url("/clip"), o);
      b->play();
      ASSERT_TRUE(within([&] { return b->current_time() >= 2.0 || b->load_error(); }));
      *running = false;
      std::this_thread::sleep_for(50ms);  // the worker is playing, waiting for the next picture
      ASSERT_EQ(b->playback_state(), PlaybackState::Playing);
      b->seek(1.0);
      const auto luma = [&] {
        const auto frame = b->on_video_stream_tick();
        return frame ? static_cast<const SurfacePlane*>(frame->luma.get())->bytes
                     : std::vector<std::uint8_t>{};
      };
      ASSERT_TRUE(within([&] { return luma() == wanted->luma->bytes || b->load_error(); }));
      EXPECT_FALSE(b->load_error()) << *b->load_error();
      EXPECT_DOUBLE_EQ(b->current_time(), wanted->seconds);
      EXPECT_EQ(b->playback_state(), PlaybackState::Playing);
    }
  }
}

// Beside the pictures on a source without byte ranges, the sound follows the pictures' seek:
// whichever asks first, its next sound is from the target.
TEST(SharedDemuxer, TheSoundFollowsThePicturesSeekOnASourceWithoutByteRanges) {
  const std::vector<std::uint8_t> clip = testing::read_fixture("tone_h264_aac.mp4");
  LoopbackServer server([&](int fd, const std::atomic<bool>&) {
    testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\n\r\n",
                    clip);
  });
  for (const bool sound_first : {false, true}) {
    SCOPED_TRACE(sound_first ? "the sound seeks first" : "the pictures seek first");
    DecoderOptions o;
    o.shared = std::make_shared<SharedSource>();
    auto pictures = Decoder::open(server.url("/clip"), o);
    ASSERT_TRUE(pictures) << pictures.error().to_string();
    auto sound = SoundDecoder::open(server.url("/clip"), o);
    ASSERT_TRUE(sound && *sound);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE((*pictures)->next());
    auto heard = (*sound)->next();
    ASSERT_TRUE(heard && *heard);
    EXPECT_LT((*heard)->seconds, 0.1);
    if (sound_first) {
      ASSERT_TRUE((*sound)->seek(1.5));
    }
    ASSERT_TRUE((*pictures)->seek(1.5));
    for (;;) {
      auto p = (*pictures)->next();
      ASSERT_TRUE(p && *p);
      if ((**p).seconds >= 1.5) break;
    }
    if (!sound_first) {
      ASSERT_TRUE((*sound)->seek(1.5));
    }
    heard = (*sound)->next();
    ASSERT_TRUE(heard && *heard);
    EXPECT_LE((*heard)->seconds, 1.5);
    EXPECT_GT((*heard)->seconds, 1.4);
    EXPECT_EQ((*pictures)->openings(), 2) << "opened again to go back";
  }
}

// A picture worker busy between pictures (here: its probe stalls it) holds nothing the UI waits
// for: the UI's per-frame calls and commands return while it is stalled.
TEST(SharedDemuxer, TheUisCallsReturnWhileTheWorkerIsBusy) {
  std::promise<void> inside;
  std::promise<void> ui_done;
  std::shared_future<void> ui_done_future = ui_done.get_future().share();
  std::atomic<bool> first{true};
  std::atomic<bool> ui_returned_first{false};
  BackendOptions o;
  o.now = [t = std::make_shared<std::atomic<std::int64_t>>(0)] {
    return Instant(std::chrono::hours(t->fetch_add(1) + 1));
  };
  o.on_picture = [&](double, std::optional<double>) {
    if (!first.exchange(false)) return;
    inside.set_value();
    // Were the UI's calls waiting for this worker, they could not return before it goes on.
    ui_returned_first = ui_done_future.wait_for(10s) == std::future_status::ready;
  };
  auto b = open_ffmpeg_backend(local_url(testing::fixture("rgb_h264.mp4")), o);
  b->play();
  inside.get_future().wait();
  (void)b->on_video_stream_tick();
  (void)b->current_time();
  (void)b->playback_state();
  (void)b->load_error();
  (void)b->video_size();
  (void)b->duration();
  b->set_volume(0.5f);
  b->pause();
  b->play();
  ui_done.set_value();
  ASSERT_TRUE(within([&] { return b->playback_state() == PlaybackState::Stopped; }));
  EXPECT_TRUE(ui_returned_first);
}

// Failures reach `load_error` as "failed to <step>: <reason>", before the first picture and
// while playing.
TEST(SharedDemuxer, FailuresNameTheirStep) {
  const std::vector<std::uint8_t> clip = testing::read_fixture("rgb_vp9.webm");
  std::vector<std::uint8_t> damaged = clip;
  for (std::size_t i = damaged.size() / 2; i < damaged.size(); ++i) damaged[i] = 0xff;
  LoopbackServer garbled([&](int fd, const std::atomic<bool>&) {
    testing::answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nConnection: close\r\n\r\n",
                    damaged);
  });
  LoopbackServer truncated([&](int fd, const std::atomic<bool>&) {
    const std::vector<std::uint8_t> head(clip.begin(), clip.begin() + 200);
    testing::answer(
        fd, "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: 100000\r\n\r\n", head);
  });
  for (const std::string& url : {garbled.url("/a.webm"), truncated.url("/b.webm")}) {
    SCOPED_TRACE(url);
    BackendOptions o;
    o.now = [t = std::make_shared<std::atomic<std::int64_t>>(0)] {
      return Instant(std::chrono::hours(t->fetch_add(1) + 1));
    };
    o.io_timeout = 1s;
    auto b = open_ffmpeg_backend(url, o);
    b->play();
    const bool failed = within([&] {
      return b->load_error().has_value() || b->playback_state() == PlaybackState::Stopped;
    });
    ASSERT_TRUE(failed);
    if (!b->load_error()) continue;  // the damage only ended the clip early
    EXPECT_TRUE(b->load_error()->starts_with("failed to ")) << *b->load_error();
  }
}

// A source that stalls partway through the first time and is whole the second: play after the
// failure tries again and plays to the end; the failure is logged once however often a later
// seek meets it again.
TEST(SharedDemuxer, PlayAfterAFailureTriesAgainAndTheFailureIsLoggedOnce) {
  const std::vector<std::uint8_t> clip = testing::read_fixture("rgb_vp9.webm");
  const std::vector<std::uint8_t> part(
      clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(clip.size() * 2 / 3));
  for (const bool heals : {true, false}) {
    SCOPED_TRACE(heals ? "whole the second time" : "stalls every time");
    std::atomic<int> requests{0};
    LoopbackServer server([&](int fd, const std::atomic<bool>& stop) {
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nConnection: close\r\n\r\n";
      if (requests++ > 0 && heals) return testing::answer(fd, head, clip);
      testing::answer(fd, head, part);
      testing::hold(fd, stop);
    });
    xlog::CaptureLogger* log = xlog::capture_logger();
    ASSERT_NE(log, nullptr);
    xlog::set_max_level(xlog::LevelFilter::warn);
    (void)log->take();
    BackendOptions o;
    o.now = [t = std::make_shared<std::atomic<std::int64_t>>(0)] {
      return Instant(std::chrono::hours(t->fetch_add(1) + 1));
    };
    o.io_timeout = 1s;
    auto b = open_ffmpeg_backend(server.url("/live.webm"), o);
    b->play();
    ASSERT_TRUE(within([&] { return b->load_error().has_value(); }));
    ASSERT_TRUE(b->load_error()->starts_with("failed to read the stream: nothing received for 1 s"))
        << *b->load_error();
    if (heals) {
      b->play();
      EXPECT_EQ(b->playback_state(), PlaybackState::Playing);
      ASSERT_TRUE(within([&] { return b->playback_state() == PlaybackState::Stopped; }));
      EXPECT_FALSE(b->load_error()) << *b->load_error();
      EXPECT_NEAR(b->current_time(), 2.9, 1e-3) << "played to the end";
    } else {
      for (int i = 0; i < 2; ++i) {
        const int before = requests;
        b->seek(2.5);
        ASSERT_TRUE(within([&] { return requests > before && b->load_error().has_value(); }));
      }
    }
    int errors = 0;
    for (const xlog::CapturedRecord& r : log->take())
      if (r.severity == xlog::Severity::error && r.target == "video::ffmpeg::video") ++errors;
    EXPECT_EQ(errors, 1);
  }
}

// 90 s of 32x32 pictures at 100 a second and Opus sound in 2.5 ms packets: each stream has more
// packets (9000, 36000) than a queue holds.
std::string many_packets_clip() {
  return testing::generated_clip_file(
      "many_packets.mkv",
      "-f lavfi -i testsrc2=s=32x32:r=100:d=90 -f lavfi -i sine=frequency=440:duration=90 "
      "-c:v libx264 -preset ultrafast -g 50 -c:a libopus -frame_duration 2.5 -b:a 48k");
}

struct Taken {
  std::int64_t dts;
  bool key;
};

// A demuxer of `path` reading its video stream, its audio stream, or both.
std::shared_ptr<Demuxer> demuxer_of(const std::string& path, bool pictures, bool sound) {
  auto d = Demuxer::open(path, "h264,opus,libopus", DecoderOptions{});
  if (!d) return nullptr;
  AVFormatContext* f = (*d)->format();
  (*d)->choose(pictures ? av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1,
               sound ? av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1);
  return std::move(*d);
}

// Reads `kind`'s packets up to the end (or `limit` of them); `on_packet` is called after each.
std::vector<Taken> read_packets(Demuxer& d, Demuxer::Kind kind, std::size_t limit,
                                std::uint64_t& epoch, const std::function<void()>& on_packet,
                                std::size_t& repositioned) {
  std::vector<Taken> taken;
  AVPacket* p = av_packet_alloc();
  while (taken.size() < limit) {
    auto r = d.read(kind, p, epoch);
    if (!r || *r == Demuxer::Read::End) break;
    if (*r == Demuxer::Read::Repositioned) {
      ++repositioned;
      continue;
    }
    taken.push_back({p->dts, (p->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(p);
    on_packet();
  }
  av_packet_free(&p);
  return taken;
}

bool in_order(const std::vector<Taken>& taken) {
  for (std::size_t i = 1; i < taken.size(); ++i)
    if (taken[i].dts <= taken[i - 1].dts) return false;
  return true;
}

// One reader of a shared demuxer stops (its decoder busy) while the other reads the whole clip:
// the other gets every packet, in order, without waiting; what the stopped one has queued stays
// within the queue's bounds; and once it reads again, its packets go on in order to the end
// (the pictures from a key frame, their decoder told to start afresh).
TEST(SharedDemuxer, AReaderThatStopsNeitherHoldsTheOtherNorGrowsWithoutBound) {
  using Kind = Demuxer::Kind;
  const std::string clip = many_packets_clip();
  ASSERT_FALSE(clip.empty());
  for (const Kind stopped : {Kind::Sound, Kind::Pictures}) {
    const Kind going = stopped == Kind::Sound ? Kind::Pictures : Kind::Sound;
    SCOPED_TRACE(stopped == Kind::Sound ? "the sound stops" : "the pictures stop");
    const auto none = [] {};
    std::size_t ignored = 0;
    std::uint64_t alone_epoch = 0;
    auto alone = demuxer_of(clip, going == Kind::Pictures, going == Kind::Sound);
    ASSERT_TRUE(alone);
    const std::vector<Taken> whole =
        read_packets(*alone, going, SIZE_MAX, alone_epoch, none, ignored);
    ASSERT_GT(whole.size(), kMaxQueuedPackets);

    auto d = demuxer_of(clip, true, true);
    ASSERT_TRUE(d);
    std::uint64_t stopped_epoch = 0, going_epoch = 0;
    std::size_t stopped_repositioned = 0, going_repositioned = 0;
    const std::vector<Taken> before =
        read_packets(*d, stopped, 10, stopped_epoch, none, stopped_repositioned);
    ASSERT_EQ(before.size(), 10u);
    std::pair<std::size_t, std::size_t> most{0, 0};
    auto going_read = std::async(std::launch::async, [&] {
      return read_packets(
          *d, going, SIZE_MAX, going_epoch,
          [&] {
            const auto q = d->queued(stopped);
            most = {std::max(most.first, q.first), std::max(most.second, q.second)};
          },
          going_repositioned);
    });
    ASSERT_EQ(going_read.wait_for(60s), std::future_status::ready) << "the reader was held";
    const std::vector<Taken> read = going_read.get();
    EXPECT_EQ(read.size(), whole.size());
    EXPECT_TRUE(in_order(read));
    EXPECT_EQ(going_repositioned, 0u);
    EXPECT_LE(most.first, kMaxQueuedPackets);
    EXPECT_LE(most.second, stopped == Kind::Sound ? kMaxQueuedSoundBytes : kMaxQueuedBytes);
    EXPECT_GT(most.first, kMaxQueuedPackets / 2) << "the stopped reader's queue filled";

    const std::vector<Taken> after =
        read_packets(*d, stopped, SIZE_MAX, stopped_epoch, none, stopped_repositioned);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(in_order(after));
    EXPECT_GT(after.front().dts, before.back().dts);
    if (stopped == Kind::Pictures) {
      EXPECT_TRUE(after.front().key) << "resumed at a key frame";
      EXPECT_EQ(stopped_repositioned, 1u) << "its decoder is told to start afresh";
    }
    std::uint64_t last_epoch = 0;
    auto last_alone = demuxer_of(clip, stopped == Kind::Pictures, stopped == Kind::Sound);
    ASSERT_TRUE(last_alone);
    const std::vector<Taken> stopped_whole =
        read_packets(*last_alone, stopped, SIZE_MAX, last_epoch, none, ignored);
    EXPECT_EQ(after.back().dts, stopped_whole.back().dts) << "read on to the end";
  }
}

// Uncompressed PCM as cameras write it decodes; a codec the sound decoder does not take is named
// in the warning.
TEST(SharedDemuxer, PcmSoundPlaysAndARefusedCodecIsNamed) {
  double seconds = 0;
  const double level = tone_level(testing::fixture("tone_h264_pcm.mov"), seconds);
  EXPECT_NEAR(seconds, 1.0, 0.03);
  EXPECT_GT(level, 0.1);

  const std::string mp2 =
      testing::generated_clip_file("mp2.mkv",
                                   "-f lavfi -i color=c=red:s=64x36:r=10:d=1 -f lavfi -i "
                                   "sine=frequency=1000:duration=1 -c:v libx264 -c:a mp2");
  ASSERT_FALSE(mp2.empty());
  auto refused = SoundDecoder::open(mp2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "unsupported audio codec: mp2");

  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  (void)log->take();
  auto b = open_ffmpeg_backend(local_url(mp2));
  std::vector<xlog::CapturedRecord> warnings;
  ASSERT_TRUE(within([&] {
    for (xlog::CapturedRecord& r : log->take())
      if (r.severity == xlog::Severity::warn) warnings.push_back(std::move(r));
    return !warnings.empty();
  }));
  EXPECT_EQ(warnings[0].message, "sound_error=unsupported audio codec: mp2");
}

}  // namespace
}  // namespace video::ffmpeg
