// bench_video, sound: video with sound played by the Linux backend in real time into a private
// sound server's null sink (started here, as the tests do).
//
// - Drift: a 60 s clip; for every picture shown, how far the sound's clock had gone past its
//   time ("drift_*_ms", goal under 40 ms), over the first and the last 10 s (never growing),
//   and how far the sound's clock strayed from the wall clock over the minute ("clock_vs_wall_ms").
// - Heard against shown: a 5 minute clip with a beep at each whole second, played into a device
//   of our own whose clock runs 100 ppm fast or slow (the sound parts from the wall clock by
//   30 ms over the run). For each beep, when its first sample was played less when the picture
//   of that second was handed out ("heard_minus_shown_*_ms"): it must stay within one picture
//   interval (33 ms) and not grow from the first minute to the last.
// - CPU: a 10 s 1080p30 H.264 + AAC clip played to its end; CPU seconds of the whole process
//   (every thread) per second of clip ("cpu_per_clip_s"), against `ffplay -nodisp` (sound only:
//   -nodisp leaves the pictures undecoded) and `ffmpeg -re ... -f null` (both streams decoded at
//   real time, nothing played) on the same clip ("vs_ffplay", "vs_ffmpeg_re").
// - A 4K HDR clip (60 s of 10-bit HEVC, BT.2020 PQ, with a tone), its decoder on one thread or
//   as many as its size asks, and slowed on purpose (each picture's decode delayed by a picture
//   interval: half speed at best). For the pictures shown after the first second, how far each
//   was from the sound heard ("offset_max_ms", "offset_p95_ms"; goal: within a picture
//   interval, 33 ms), how many were shown and dropped ("shown", "dropped"); for the sound, how
//   long the tone was heard ("heard_s", goal: the clip's 60) and its longest gap ("gap_max_ms").
// - Camera AVIs (MPEG-4 with B-frames and MP3, Motion JPEG and PCM), 20 s with a white picture
//   and a beep opening each second, played with two seeks: how far each beep was heard from its
//   white picture, how many pictures were shown, the longest stand-still and the seeks' times.
// - Gaps at the device: an MPEG-4 + MP3 AVI played while this process and the sound server are
//   stopped together now and then (CPU starvation); how far the pictures are from the sound
//   heard from half a second after each gap, how often the sound started over on a new output
//   and how much of it was heard (BM_AviGapsAtTheSink; the second row with a busy loop on each
//   core the process may run on: run it under `taskset -c A,B` for two).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"
#include "ffmpeg/ffmpeg_backend.h"
#include "ffmpeg/sound_output.h"
#include "tests/ffmpeg/sound_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// `sound`: an FFmpeg audio source filter, a 440 Hz tone when empty.
std::string make_clip(const char* name, const char* size, int seconds, std::string sound = {}) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / name;
  if (sound.empty()) sound = "sine=frequency=440:sample_rate=48000:d=" + std::to_string(seconds);
  if (!std::filesystem::exists(p)) {
    const std::string cmd =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=" + std::string(size) +
        ":r=30:d=" + std::to_string(seconds) + " -f lavfi -i \"" + sound + "\"" +
        " -pix_fmt yuv420p -c:v libx264 -preset veryfast -crf 23 -c:a aac "
        "-b:a 128k -ac 2 -shortest " +
        p.string();
    if (std::system(cmd.c_str()) != 0)
      std::fprintf(stderr, "bench_video: ffmpeg could not make %s\n", name);
  }
  return p.string();
}

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  const auto s = [](timeval t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return s(u.ru_utime) + s(u.ru_stime);
}

video::ffmpeg::BackendOptions to(const video::ffmpeg::testing::PrivateSoundServer& server) {
  video::ffmpeg::BackendOptions o;
  o.sound_output = [address = server.address()] {
    return video::ffmpeg::open_pulse_output(address.c_str());
  };
  return o;
}

bool play_to_end(video::VideoBackend& b, std::chrono::minutes within = std::chrono::minutes(3)) {
  const auto until = Clock::now() + within;
  while (Clock::now() < until && !b.on_video_stream_tick())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  b.play();
  while (Clock::now() < until && b.playback_state() == video::PlaybackState::Playing)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return b.playback_state() == video::PlaybackState::Stopped;
}

void BM_SoundPictureDrift60s(benchmark::State& state) {
  const std::string clip = make_clip("vantry_bench_sound_60s.mp4", "640x360", 60);
  video::ffmpeg::testing::PrivateSoundServer server;
  if (!server.ready()) return state.SkipWithError("pulseaudio did not start");
  video::ffmpeg::testing::SinkRecorder sink(server);  // keeps the null sink at a short latency
  struct Shown {
    Clock::time_point at;
    double picture;
    std::optional<double> sound;
  };
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<Shown> shown;
    auto o = to(server);
    o.on_picture = [&](double picture, std::optional<double> sound) {
      std::lock_guard lock(mutex);
      shown.push_back({Clock::now(), picture, sound});
    };
    auto b = video::ffmpeg::open_ffmpeg_backend("file://" + clip, o);
    if (!play_to_end(*b)) return state.SkipWithError("did not play to the end");
    b.reset();
    std::lock_guard lock(mutex);
    std::vector<double> first, last, all;
    std::size_t unpaced = 0;
    const Shown* start = nullptr;
    double clock_vs_wall = 0;
    for (const Shown& s : shown) {
      if (!s.sound) {
        ++unpaced;
        continue;
      }
      const double drift = (*s.sound - s.picture) * 1000.0;
      all.push_back(drift);
      if (s.picture < 10.0) first.push_back(drift);
      if (s.picture > 50.0) last.push_back(drift);
      if (start == nullptr) start = &s;
      const double wall = std::chrono::duration<double>(s.at - start->at).count();
      clock_vs_wall = std::max(clock_vs_wall, std::abs((*s.sound - *start->sound) - wall) * 1000.0);
    }
    const auto mean = [](const std::vector<double>& v) {
      double t = 0;
      for (double x : v) t += x;
      return v.empty() ? -1.0 : t / static_cast<double>(v.size());
    };
    std::sort(all.begin(), all.end());
    state.counters["pictures"] = static_cast<double>(shown.size());
    state.counters["unpaced"] = static_cast<double>(unpaced);
    state.counters["drift_first10s_ms"] = mean(first);
    state.counters["drift_last10s_ms"] = mean(last);
    state.counters["drift_p95_ms"] = all.empty() ? -1 : all[all.size() * 95 / 100];
    state.counters["drift_max_ms"] = all.empty() ? -1 : all.back();
    state.counters["clock_vs_wall_ms"] = clock_vs_wall;
  }
}
BENCHMARK(BM_SoundPictureDrift60s)->Unit(benchmark::kSecond)->Iterations(1);

// A sound card of our own whose clock runs `rate` times the wall clock's, playing in real time
// with 80 ms queued as a sound server keeps. It notes when the first sample of each beep (a
// sample above a tenth of full scale after half a second of quiet) is played.
struct OffRateDevice {
  explicit OffRateDevice(double r) : rate(r) {}
  std::int64_t queued(Clock::time_point now) const {
    const double s = std::chrono::duration<double>(now - anchor).count();
    return std::max<std::int64_t>(0, written - base - static_cast<std::int64_t>(s * kRate * rate));
  }
  Clock::time_point plays_at(std::int64_t frame) const {
    return anchor + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>((frame - base) / (kRate * rate)));
  }

  static constexpr double kRate = video::ffmpeg::kSoundRate;
  const double rate;
  std::mutex mutex;
  Clock::time_point anchor{};
  std::int64_t base = 0, written = 0;  // frames, and those played by `anchor`
  std::int64_t quiet = video::ffmpeg::kSoundRate;  // the clip opens on a beep
  std::vector<Clock::time_point> beeps;
};

class OffRateOutput final : public video::ffmpeg::SoundOutput {
 public:
  explicit OffRateOutput(std::shared_ptr<OffRateDevice> d) : d_(std::move(d)) {}
  xstd::Result<void> write(std::span<const std::int16_t> samples) override {
    using video::ffmpeg::kSoundChannels;
    OffRateDevice& d = *d_;
    const auto frames = static_cast<std::int64_t>(samples.size() / kSoundChannels);
    std::unique_lock lock(d.mutex);
    while (d.queued(Clock::now()) + frames > video::ffmpeg::kSoundRate * 80 / 1000) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.lock();
    }
    if (d.queued(Clock::now()) == 0) d.anchor = Clock::now(), d.base = d.written;  // ran dry
    for (std::int64_t i = 0; i < frames; ++i) {
      if (std::abs(samples[static_cast<std::size_t>(i) * kSoundChannels]) <= 32768 / 10) {
        ++d.quiet;
        continue;
      }
      if (d.quiet >= video::ffmpeg::kSoundRate / 2) d.beeps.push_back(d.plays_at(d.written + i));
      d.quiet = 0;
    }
    d.written += frames;
    return {};
  }
  double latency() override {
    std::lock_guard lock(d_->mutex);
    return static_cast<double>(d_->queued(Clock::now())) / video::ffmpeg::kSoundRate;
  }
  void flush() override {
    std::lock_guard lock(d_->mutex);
    d_->base = d_->written;
    d_->anchor = Clock::now();
  }
  const char* name() const override { return "off-rate"; }

 private:
  std::shared_ptr<OffRateDevice> d_;
};

// state.range(0): the device's clock, in ppm off the wall clock's.
void BM_HeardAgainstShown5min(benchmark::State& state) {
  constexpr int kSeconds = 300;
  const std::string clip =
      make_clip("vantry_bench_beeps_300s.mp4", "320x180", kSeconds,
                "aevalsrc='if(lt(mod(t,1),0.02),0.5*sin(2*PI*1000*t),0)':s=48000:c=stereo:d=" +
                    std::to_string(kSeconds));
  struct Shown {
    Clock::time_point at;
    double picture;
  };
  for (auto _ : state) {
    auto device = std::make_shared<OffRateDevice>(1.0 + static_cast<double>(state.range(0)) / 1e6);
    std::mutex mutex;
    std::vector<Shown> shown;
    video::ffmpeg::BackendOptions o;
    o.sound_output = [device] {
      return xstd::Result<std::unique_ptr<video::ffmpeg::SoundOutput>>(
          std::unique_ptr<video::ffmpeg::SoundOutput>(new OffRateOutput(device)));
    };
    o.on_picture = [&](double picture, std::optional<double>) {
      std::lock_guard lock(mutex);
      shown.push_back({Clock::now(), picture});
    };
    auto b = video::ffmpeg::open_ffmpeg_backend("file://" + clip, o);
    if (!play_to_end(*b, std::chrono::minutes(kSeconds / 60 + 2)))
      return state.SkipWithError("did not play to the end");
    b.reset();
    std::lock_guard lock(mutex);
    std::lock_guard device_lock(device->mutex);
    // Beep k is heard at second k of the clip; the picture of second k is the first at or after it.
    std::vector<double> first_minute, last_minute;
    double worst = 0, worst_at = 0;
    std::size_t matched = 0;
    for (std::size_t k = 0; k < device->beeps.size() && k < kSeconds; ++k) {
      const auto picture = std::find_if(shown.begin(), shown.end(), [&](const Shown& s) {
        return s.picture >= static_cast<double>(k) - 1e-3;
      });
      if (picture == shown.end() || picture->picture > static_cast<double>(k) + 0.02) continue;
      const double ms =
          std::chrono::duration<double, std::milli>(device->beeps[k] - picture->at).count();
      ++matched;
      if (std::abs(ms) > worst) worst = std::abs(ms), worst_at = static_cast<double>(k);
      if (k < 60) first_minute.push_back(ms);
      if (k >= kSeconds - 60) last_minute.push_back(ms);
    }
    const auto mean = [](const std::vector<double>& v) {
      double t = 0;
      for (double x : v) t += x;
      return v.empty() ? 0.0 : t / static_cast<double>(v.size());
    };
    state.counters["beeps"] = static_cast<double>(device->beeps.size());
    state.counters["matched"] = static_cast<double>(matched);
    state.counters["heard_minus_shown_first_min_ms"] = mean(first_minute);
    state.counters["heard_minus_shown_last_min_ms"] = mean(last_minute);
    state.counters["heard_minus_shown_worst_ms"] = worst;
    state.counters["worst_at_s"] = worst_at;
  }
}
BENCHMARK(BM_HeardAgainstShown5min)->Arg(100)->Arg(-100)->Unit(benchmark::kSecond)->Iterations(1);

constexpr int kHdrSeconds = 60;
constexpr double kHdrInterval = 1.0 / 30;

// Made once; it takes a few minutes.
std::string hdr_4k_clip() {
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() / "vantry_bench_2160p10_bt2020_sound_60s.mp4";
  if (!std::filesystem::exists(p)) {
    const std::string seconds = std::to_string(kHdrSeconds);
    const std::string cmd =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=3840x2160:r=30:d=" + seconds +
        " -f lavfi -i sine=frequency=440:sample_rate=48000:d=" + seconds +
        " -pix_fmt yuv420p10le -c:v libx265 -preset ultrafast -tag:v hvc1 -x265-params "
        "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc -c:a aac "
        "-b:a 128k -ac 2 -shortest " +
        p.string();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "bench_video: ffmpeg could not make %s\n", p.c_str());
      return {};
    }
  }
  return p.string();
}

// Args: the decoder's threads (0: as its size asks), and 1 to slow its decoding on purpose.
void BM_Play4kHdrWithSound60s(benchmark::State& state) {
  const std::string clip = hdr_4k_clip();
  if (clip.empty()) return state.SkipWithError("no clip");
  video::ffmpeg::testing::PrivateSoundServer server;
  if (!server.ready()) return state.SkipWithError("pulseaudio did not start");
  video::ffmpeg::testing::SinkRecorder sink(server);
  struct Shown {
    double picture;
    std::optional<double> sound;
  };
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<Shown> shown;
    auto o = to(server);
    o.decoder_threads = static_cast<int>(state.range(0));
    if (state.range(1) != 0)
      o.decode_delay = std::chrono::microseconds(static_cast<int>(kHdrInterval * 1e6));
    o.on_picture = [&](double picture, std::optional<double> sound) {
      std::lock_guard lock(mutex);
      shown.push_back({picture, sound});
    };
    const auto start = Clock::now();
    auto b = video::ffmpeg::open_ffmpeg_backend("file://" + clip, o);
    if (!play_to_end(*b)) return state.SkipWithError("did not play to the end");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's queue
    b.reset();
    std::lock_guard lock(mutex);
    std::vector<double> offsets;
    std::size_t unpaced = 0;
    for (const Shown& s : shown) {
      if (s.picture < 1.0) continue;
      if (!s.sound) {
        ++unpaced;
        continue;
      }
      offsets.push_back(std::abs(*s.sound - s.picture) * 1000.0);
    }
    std::sort(offsets.begin(), offsets.end());
    const std::vector<double> levels = sink.levels_since(start);
    std::ptrdiff_t first = -1, last = -1;
    std::size_t quiet = 0, gap = 0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (levels[i] < 0.04) {
        ++quiet;
        continue;
      }
      if (first >= 0) gap = std::max(gap, quiet);
      if (first < 0) first = static_cast<std::ptrdiff_t>(i);
      last = static_cast<std::ptrdiff_t>(i);
      quiet = 0;
    }
    const double pictures = (kHdrSeconds - 1) / kHdrInterval;
    state.counters["shown"] = static_cast<double>(offsets.size());
    state.counters["dropped"] = pictures - static_cast<double>(offsets.size() + unpaced);
    state.counters["unpaced"] = static_cast<double>(unpaced);
    state.counters["offset_p95_ms"] = offsets.empty() ? -1 : offsets[offsets.size() * 95 / 100];
    state.counters["offset_max_ms"] = offsets.empty() ? -1 : offsets.back();
    state.counters["heard_s"] = first < 0 ? 0 : static_cast<double>(last - first + 1) / 100;
    state.counters["gap_max_ms"] = static_cast<double>(gap) * 10;
  }
}
BENCHMARK(BM_Play4kHdrWithSound60s)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

constexpr int kCpuClipSeconds = 10;
double ours_cpu = 0;

void BM_PlayWithSound1080p(benchmark::State& state) {
  const std::string clip = make_clip("vantry_bench_sound_1080p.mp4", "1920x1080", kCpuClipSeconds);
  video::ffmpeg::testing::PrivateSoundServer server;
  if (!server.ready()) return state.SkipWithError("pulseaudio did not start");
  for (auto _ : state) {
    const double before = cpu_seconds(RUSAGE_SELF);
    auto b = video::ffmpeg::open_ffmpeg_backend("file://" + clip, to(server));
    if (!play_to_end(*b)) return state.SkipWithError("did not play to the end");
    b.reset();
    ours_cpu = (cpu_seconds(RUSAGE_SELF) - before) / kCpuClipSeconds;
  }
  state.counters["cpu_per_clip_s"] = ours_cpu;
}
BENCHMARK(BM_PlayWithSound1080p)->Unit(benchmark::kSecond)->Iterations(1);

// `command` with "CLIP" standing for the clip's path.
void peer(benchmark::State& state, std::string command) {
  const std::string clip = make_clip("vantry_bench_sound_1080p.mp4", "1920x1080", kCpuClipSeconds);
  video::ffmpeg::testing::PrivateSoundServer server;
  if (!server.ready()) return state.SkipWithError("pulseaudio did not start");
  command.replace(command.find("CLIP"), 4, clip);
  const std::string cmd =
      "PULSE_SERVER=" + server.address() + " SDL_AUDIODRIVER=pulseaudio " + command + " </dev/null";
  for (auto _ : state) {
    const double before = cpu_seconds(RUSAGE_CHILDREN);
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("the peer failed");
    const double cpu = (cpu_seconds(RUSAGE_CHILDREN) - before) / kCpuClipSeconds;
    state.counters["cpu_per_clip_s"] = cpu;
    if (ours_cpu > 0) state.counters["ours_vs_peer"] = ours_cpu / cpu;
  }
}

void BM_FfplayNodisp1080p(benchmark::State& state) {
  peer(state, "ffplay -v error -nodisp -autoexit CLIP");
}
BENCHMARK(BM_FfplayNodisp1080p)->Unit(benchmark::kSecond)->Iterations(1);

void BM_FfmpegRealtimeNull1080p(benchmark::State& state) {
  peer(state, "ffmpeg -v error -re -i CLIP -f null -");
}
BENCHMARK(BM_FfmpegRealtimeNull1080p)->Unit(benchmark::kSecond)->Iterations(1);

// Camera AVIs: 20 s of a 640x480 test pattern at 30 frames/s, a white picture and a 20 ms beep
// opening each second; MPEG-4 part 2 (Xvid's tag, two B-frames, a key frame every 10 s as
// Xvid's default) with MP3, or Motion JPEG (4:2:2) with PCM. Played in real time into the
// off-rate device at the wall clock's rate; at 5 s a seek forwards to 12.5 s, at 16 s one back
// to 3.3 s. Counts: when each beep was played less when the white picture of its second was
// handed out ("heard_minus_shown_*_ms": within a picture interval, 33 ms, when in step), the
// pictures shown of those played, the longest the pictures stood still outside the seeks
// ("gap_max_ms"), and how long each seek took to show its target's picture ("seek_*_ms").
// state.range(0): 0 MPEG-4 + MP3, 1 Motion JPEG + PCM.
void BM_AviCameraClip(benchmark::State& state) {
  const bool mjpeg = state.range(0) == 1;
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() /
      (mjpeg ? "vantry_bench_mjpeg_pcm.avi" : "vantry_bench_xvid_mp3.avi");
  if (!std::filesystem::exists(p)) {
    const std::string cmd =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=640x480:r=30:d=20 -f lavfi -i "
        "\"aevalsrc='if(lt(mod(t,1),0.02),0.5*sin(2*PI*1000*t),0)':s=44100:c=stereo:d=20\" "
        "-vf \"drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(n,30),1)'\" " +
        std::string(mjpeg
                        ? "-c:v mjpeg -q:v 5 -pix_fmt yuvj422p -c:a pcm_s16le "
                        : "-c:v mpeg4 -vtag XVID -bf 2 -g 300 -q:v 4 -c:a libmp3lame -b:a 128k ") +
        p.string();
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg could not make the clip");
  }
  struct Shown {
    Clock::time_point at;
    double picture;
    bool white;
  };
  for (auto _ : state) {
    auto device = std::make_shared<OffRateDevice>(1.0);
    std::mutex mutex;
    std::vector<Shown> shown;
    std::atomic<video::VideoBackend*> backend{nullptr};
    video::ffmpeg::BackendOptions o;
    o.sound_output = [device] {
      return xstd::Result<std::unique_ptr<video::ffmpeg::SoundOutput>>(
          std::unique_ptr<video::ffmpeg::SoundOutput>(new OffRateOutput(device)));
    };
    o.on_picture = [&](double picture, std::optional<double>) {
      const auto at = Clock::now();
      video::VideoBackend* b = backend.load();
      const auto frame = b != nullptr ? b->on_video_stream_tick() : std::nullopt;
      bool white = false;
      if (frame) {
        const auto& luma = *static_cast<const davi_linux::render::SurfacePlane*>(frame->luma.get());
        std::uint64_t sum = 0, n = 0;
        for (std::size_t i = 0; i < luma.bytes.size(); i += 61, ++n) sum += luma.bytes[i];
        white = n > 0 && sum / n > 200;
      }
      std::lock_guard lock(mutex);
      shown.push_back({at, picture, white});
    };
    auto b = video::ffmpeg::open_ffmpeg_backend("file://" + p.string(), o);
    backend = b.get();
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until && !b->on_video_stream_tick() && !b->load_error())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (b->load_error()) return state.SkipWithError(b->load_error()->c_str());
    b->play();
    struct Seek {
      double at, to;
      Clock::time_point asked{};
      double took_ms = -1;
    };
    std::vector<Seek> seeks = {{5.0, 12.5}, {16.0, 3.3}};
    std::size_t next_seek = 0;
    const auto started = Clock::now();
    while (Clock::now() < until && b->playback_state() == video::PlaybackState::Playing) {
      if (next_seek < seeks.size() && b->current_time() >= seeks[next_seek].at &&
          (next_seek == 0 || seeks[next_seek - 1].took_ms >= 0 ||
           Clock::now() - seeks[next_seek - 1].asked > std::chrono::seconds(15))) {
        seeks[next_seek].asked = Clock::now();
        b->seek(seeks[next_seek].to);
        ++next_seek;
      }
      {
        std::lock_guard lock(mutex);
        for (std::size_t k = 0; k < next_seek; ++k) {
          Seek& s = seeks[k];
          if (s.took_ms >= 0) continue;
          for (const Shown& sh : shown)
            if (sh.at >= s.asked && sh.picture >= s.to - 1e-3 && sh.picture < s.to + 1.0) {
              s.took_ms = std::chrono::duration<double, std::milli>(sh.at - s.asked).count();
              break;
            }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string error = b->load_error().value_or("");
    backend = nullptr;
    b.reset();
    (void)started;
    std::lock_guard lock(mutex);
    std::lock_guard device_lock(device->mutex);
    // Each beep is matched with the white picture handed out nearest to it (within 0.5 s).
    std::vector<double> offsets;
    for (const Clock::time_point beep : device->beeps) {
      const Shown* best = nullptr;
      for (const Shown& s : shown)
        if (s.white && (best == nullptr ||
                        std::abs((s.at - beep).count()) < std::abs((best->at - beep).count())))
          best = &s;
      if (best == nullptr || std::chrono::abs(best->at - beep) > std::chrono::milliseconds(500))
        continue;
      offsets.push_back(std::chrono::duration<double, std::milli>(beep - best->at).count());
    }
    double gap = 0;
    for (std::size_t i = 1; i < shown.size(); ++i) {
      bool across_seek = false;
      for (const Seek& s : seeks)
        across_seek = across_seek || (s.asked > shown[i - 1].at - std::chrono::milliseconds(1) &&
                                      s.asked <= shown[i].at);
      if (!across_seek)
        gap = std::max(
            gap, std::chrono::duration<double, std::milli>(shown[i].at - shown[i - 1].at).count());
    }
    std::sort(offsets.begin(), offsets.end());
    const auto median = [](const std::vector<double>& v) {
      return v.empty() ? -1e9 : v[v.size() / 2];
    };
    // Played: 0..5 s, 12.5..16 s, 3.3..20 s of the clip, at 30 pictures a second.
    state.counters["played_pictures"] = (5.0 + 3.5 + 16.7) * 30;
    state.counters["shown"] = static_cast<double>(shown.size());
    state.counters["beeps_matched"] = static_cast<double>(offsets.size());
    state.counters["heard_minus_shown_median_ms"] = median(offsets);
    state.counters["heard_minus_shown_min_ms"] = offsets.empty() ? -1e9 : offsets.front();
    state.counters["heard_minus_shown_max_ms"] = offsets.empty() ? -1e9 : offsets.back();
    state.counters["gap_max_ms"] = gap;
    state.counters["seek_forward_ms"] = seeks[0].took_ms;
    state.counters["seek_back_ms"] = seeks[1].took_ms;
    if (!error.empty()) state.SetLabel(error);
  }
}
BENCHMARK(BM_AviCameraClip)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

namespace {

// Gaps at the device under CPU starvation: a 30 s MPEG-4 (two B-frames) + MP3 AVI, a 440 Hz tone
// with a 20 ms 2 kHz beep opening every 0.2 s, played in real time into a private sound server
// whose null sink is recorded. A helper process stops this process and the server together (a
// machine that gives neither the CPU) for 0.1 to 0.3 s every 2.7 s: the device runs dry. Each
// beep heard is set against when the pictures reached its time (the first picture shown at or
// after it, less how far after it lies); "offset" is that less its median before the first gap
// (the recording's own delay). Counters: the gaps heard ("gaps", "gap_min_ms", "gap_max_ms"), and
// over the beeps from 0.5 s after each gap to 3 s (or 0.3 s before the next stop) the offset's
// median, 95th percentile and largest size ("after_gap_*_ms"; goal: within a picture interval,
// 33 ms); the outputs opened after the first ("start_overs_per_min") and the tone heard
// ("heard_s", of the clip's 30 less the gaps). Arg 1: a busy loop on each core this process may
// run on throughout.
void BM_AviGapsAtTheSink(benchmark::State& state) {
  const std::filesystem::path p =
      std::filesystem::temp_directory_path() / "vantry_bench_xvid_mp3_beeps_30s.avi";
  if (!std::filesystem::exists(p)) {
    const std::string cmd =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=640x480:r=30:d=30 -f lavfi -i "
        "\"aevalsrc='0.15*sin(2*PI*440*t)+if(lt(mod(t+0.0001,0.2),0.02),0.6*sin(2*PI*2000*t),0)'"
        ":s=44100:c=stereo:d=30\" -c:v mpeg4 -vtag XVID -bf 2 -g 300 -q:v 4 -c:a libmp3lame "
        "-b:a 128k " +
        p.string();
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg could not make the clip");
  }
  video::ffmpeg::testing::PrivateSoundServer server;
  if (!server.ready()) return state.SkipWithError("pulseaudio did not start");
  video::ffmpeg::testing::SinkRecorder sink(server);
  struct Shown {
    Clock::time_point at;
    double picture;
  };
  constexpr double kStops[] = {0.12, 0.2, 0.1, 0.25, 0.15, 0.3, 0.12, 0.2, 0.18, 0.25};
  std::vector<pid_t> busy;
  if (state.range(0) == 1) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
      for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &cores)) continue;
        const pid_t loop = ::fork();
        if (loop == 0) {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(c, &one);
          (void)::sched_setaffinity(0, sizeof one, &one);
          volatile unsigned long spin = 0;
          for (;;) spin = spin + 1;
        }
        if (loop > 0) busy.push_back(loop);
      }
  }
  const std::size_t busy_loops = busy.size();
  const auto stop_busy = [&] {
    for (const pid_t loop : busy) ::kill(loop, SIGKILL), ::waitpid(loop, nullptr, 0);
    busy.clear();
  };
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<Shown> shown;
    auto o = to(server);
    auto opens = std::make_shared<std::atomic<int>>(0);
    o.sound_output = [opens, open = o.sound_output] {
      ++*opens;
      return open();
    };
    o.on_picture = [&](double picture, std::optional<double>) {
      std::lock_guard lock(mutex);
      shown.push_back({Clock::now(), picture});
    };
    auto b = video::ffmpeg::open_ffmpeg_backend("file://" + p.string(), o);
    const auto start = Clock::now();
    // Made before the fork: the child only stops and continues the two and sleeps.
    const pid_t self = ::getpid(), sound_server = server.pid();
    const pid_t stopper = ::fork();
    if (stopper == 0) {
      const auto nap = [](double s) {
        timespec t{static_cast<time_t>(s),
                   static_cast<long>((s - static_cast<double>(static_cast<time_t>(s))) * 1e9)};
        while (::nanosleep(&t, &t) != 0) {
        }
      };
      nap(1.5);
      for (const double d : kStops) {
        ::kill(sound_server, SIGSTOP);
        ::kill(self, SIGSTOP);
        nap(d);
        ::kill(self, SIGCONT);
        ::kill(sound_server, SIGCONT);
        nap(2.7 - d);
      }
      ::_exit(0);
    }
    const bool played = play_to_end(*b);
    if (stopper > 0) ::waitpid(stopper, nullptr, 0);
    b.reset();
    stop_busy();
    if (!played) return state.SkipWithError("did not play to the end");
    const double played_s = std::chrono::duration<double>(Clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what the server had queued
    std::lock_guard lock(mutex);
    const auto secs = [&](Clock::time_point t) {
      return std::chrono::duration<double>(t - start).count();
    };
    // Gaps: 10 ms blocks without the tone between sound; beeps: a sample over 0.45 of full scale
    // after 0.1 s below it.
    struct Gap {
      double from, back;
    };
    std::vector<Gap> gaps;
    std::vector<double> beeps;
    bool heard = false;
    int quiet = 0, tone_blocks = 0;
    std::int64_t below = 48000;
    for (const auto& block : sink.blocks_since(start)) {
      double sum = 0;
      for (const std::int16_t v : block.samples) sum += static_cast<double>(v) * v;
      if (std::sqrt(sum / static_cast<double>(block.samples.size())) / 32768.0 < 0.03) {
        ++quiet;
      } else {
        ++tone_blocks;
        if (heard && quiet > 0) gaps.push_back({secs(block.at) - quiet * 0.01, secs(block.at)});
        heard = true;
        quiet = 0;
      }
      for (std::size_t i = 0; i < block.samples.size() / 2; ++i) {
        if (std::abs(block.samples[i * 2]) <= 32768 * 0.45) {
          ++below;
          continue;
        }
        if (below >= 4800) beeps.push_back(secs(block.at) + static_cast<double>(i) / 48000);
        below = 0;
      }
    }
    // Each beep against when the pictures reached its time (a multiple of 0.2 s: the one nearest
    // the picture on show then), ms.
    std::vector<std::pair<double, double>> offsets;
    for (const double beep : beeps) {
      const Shown* on = nullptr;
      for (const Shown& s : shown)
        if (secs(s.at) <= beep) on = &s;
      if (on == nullptr) continue;
      const double m = std::round(on->picture / 0.2) * 0.2;
      const auto reach = std::find_if(shown.begin(), shown.end(),
                                      [&](const Shown& s) { return s.picture >= m - 1e-3; });
      if (reach == shown.end() || reach->picture - m > 0.1) continue;
      offsets.emplace_back(beep, (beep - (secs(reach->at) - (reach->picture - m))) * 1000);
    }
    const auto percentile = [](std::vector<double> v, double q) {
      if (v.empty()) return -1e9;
      std::sort(v.begin(), v.end());
      return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    };
    std::vector<double> before;
    for (const auto& [t, d] : offsets)
      if (gaps.empty() || t < gaps.front().from) before.push_back(d);
    const double baseline = percentile(before, 0.5);
    std::vector<double> after;
    double gap_min = 1e9, gap_max = 0;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
      const double length = (gaps[i].back - gaps[i].from) * 1000;
      gap_min = std::min(gap_min, length);
      gap_max = std::max(gap_max, length);
      const double to =
          std::min(gaps[i].back + 3.0, i + 1 < gaps.size() ? gaps[i + 1].from - 0.3 : 1e9);
      std::vector<double> here;
      for (const auto& [t, d] : offsets)
        if (t >= gaps[i].back + 0.5 && t < to) here.push_back(std::abs(d - baseline));
      std::printf("gap at %.2f s, %.0f ms: offset after it median %.1f ms, largest %.1f ms\n",
                  gaps[i].from, length, percentile(here, 0.5), percentile(here, 1.0));
      after.insert(after.end(), here.begin(), here.end());
    }
    state.counters["gaps"] = static_cast<double>(gaps.size());
    state.counters["gap_min_ms"] = gaps.empty() ? 0 : gap_min;
    state.counters["gap_max_ms"] = gap_max;
    state.counters["baseline_ms"] = baseline;
    state.counters["after_gap_median_ms"] = percentile(after, 0.5);
    state.counters["after_gap_p95_ms"] = percentile(after, 0.95);
    state.counters["after_gap_max_ms"] = percentile(after, 1.0);
    state.counters["start_overs_per_min"] = (opens->load() - 1) * 60.0 / played_s;
    state.counters["heard_s"] = tone_blocks * 0.01;
    state.counters["busy_loops"] = static_cast<double>(busy_loops);
  }
  stop_busy();
}
BENCHMARK(BM_AviGapsAtTheSink)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
