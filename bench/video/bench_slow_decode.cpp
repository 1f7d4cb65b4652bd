// bench_video, decoding slower than real time: the Linux backend plays a clip its cores cannot
// decode in real time (HEVC at 1080p60, 10-bit HEVC at 4K, x264 High at 1080p60 with a B-pyramid
// and a key frame every 2 s), pinned to N cores, with or without a busy loop on each of them, into
// a private sound server's null sink; then `ffmpeg -threads N` decodes the same clip into nothing
// on the same cores under the same loops. The cores are the last N ones, or the first N of
// VANTRY_BENCH_CORES (a list such as "5" or "4,5") when it is set.
//
// - "shown_per_s": pictures the player showed per second after the first second; "ffmpeg_per_s":
//   pictures ffmpeg decoded per second; "ratio": the first over the second capped at the clip's
//   rate (goal: 0.8 or more). "busy_loops" and "cores" tell the load beside it, and "load_1m" the
//   machine's (its one-minute load average as the player starts: other work on the pinned cores
//   takes from both).
// - "refs_time_share": how long ffmpeg takes there to decode the pictures referred to alone
//   (`-skip_frame noref`), over the clip's length: near 1, only those can be shown in step, and
//   the ratio's ceiling is about their share of the clip's pictures.
// - "still_max_ms": the longest any picture stood still, against "still_goal_ms", twice the time
//   one picture takes ffmpeg to decode there. "still_over_bound_ms": how far the stills outlast
//   the time ffmpeg takes there to decode, in decoding order, from the picture on show (or from
//   the key frame before the next one, when later) up to the next picture shown, plus one
//   interval (goal: 0 or less); "still_max_bound_ms": that bound for the longest still. Each
//   picture's share of ffmpeg's time is its packet's share of the clip's bytes (a key frame costs
//   several times a B-frame).
// - "offset_p95_ms", "offset_max_ms": how far each picture shown was from the sound heard at the
//   sink when it was shown (the clip's 16-bit PCM sound tells its own sample numbers, which the
//   sink records bit for bit); goal: within a picture interval. "heard_s": how much of the clip's
//   sound the sink heard (goal: all of it).
// - Rows whose loops stop halfway through the clip ("loops_stop_s", from play): "recovery_s", how
//   long after that the last picture came that followed a skipped one or was more than an
//   interval off its sound (goal: within 2 s; from then on every picture is shown in step), and
//   "still_loaded_ms", the longest still while the loops ran; "ffmpeg_free_per_s", ffmpeg's pace
//   on those cores without the loops (below the clip's rate, no player can show every picture
//   once they stop).
// Each picture's still and offset are taken when the backend hands it out (on_picture).

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/ffmpeg_backend.h"
#include "ffmpeg/sound_output.h"
#include "tests/ffmpeg/sound_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// testsrc2 (moving) with noise, so that the pictures cost what camera pictures cost: the 1080p60
// clip runs at about 27 Mbit/s, which one core under a busy loop decodes at about half its rate.
// x265's default key frame spacing (250 pictures); B-frames between the references (four in
// the 1080p clip, three in the 4K one), the pyramid's middle one referred to, the others not.
struct SlowClip {
  const char* name;
  int width, height, rate, seconds;
  const char* noise;
  const char* video;  // encoding options
};
const SlowClip kHevc1080p60{"vantry_bench_slow_1080p60_hevc.mov",
                            1920,
                            1080,
                            60,
                            20,
                            "16",
                            "-pix_fmt yuv420p -c:v libx265 -preset ultrafast -crf 24 -tag:v hvc1 "
                            "-x265-params log-level=error:bframes=4"};
const SlowClip kHdr4k{
    "vantry_bench_slow_2160p30_hdr.mov",
    3840,
    2160,
    30,
    10,
    "8",
    "-pix_fmt yuv420p10le -c:v libx265 -preset ultrafast -tag:v hvc1 -x265-params "
    "log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc"};
// x264 High as cameras and encoders write it: three B-frames with the middle one referred to (the
// pyramid), a key frame every 2 s.
const SlowClip kX264Pyramid1080p60{
    "vantry_bench_slow_1080p60_x264_pyramid.mov",
    1920,
    1080,
    60,
    20,
    "16",
    "-pix_fmt yuv420p -c:v libx264 -profile:v high -preset superfast -crf 23 -bf 3 -x264-params "
    "b-pyramid=normal:keyint=120:min-keyint=120:scenecut=0"};
// The HEVC clip with a key frame every 2 s.
const SlowClip kHevc1080p60Gop2s{"vantry_bench_slow_1080p60_hevc_gop2s.mov",
                                 1920,
                                 1080,
                                 60,
                                 20,
                                 "16",
                                 "-pix_fmt yuv420p -c:v libx265 -preset ultrafast -crf 24 -tag:v "
                                 "hvc1 -x265-params log-level=error:bframes=4:keyint=120:"
                                 "min-keyint=120:scenecut=0"};

std::string make(const SlowClip& c) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / c.name;
  if (!std::filesystem::exists(p)) {
    const std::string seconds = std::to_string(c.seconds);
    const std::string cmd =
        "ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=" + std::to_string(c.width) + "x" +
        std::to_string(c.height) + ":r=" + std::to_string(c.rate) + ":d=" + seconds +
        ",noise=alls=" + c.noise +
        ":allf=t -f lavfi -i \"aevalsrc='mod(n+1,32768)/32768|floor((n+1)/32768)/"
        "32768':s=48000:d=" +
        seconds + "\" " + c.video + " -c:a pcm_s16le " + p.string();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "bench_video: ffmpeg could not make %s\n", c.name);
      return {};
    }
  }
  return p.string();
}

// The calling thread (and the threads it starts from then on) on the last `cores` cores, or the
// first `cores` of VANTRY_BENCH_CORES.
class Pinned {
 public:
  explicit Pinned(int cores) {
    pthread_getaffinity_np(pthread_self(), sizeof before_, &before_);
    std::vector<int> chosen;
    if (const char* listed = std::getenv("VANTRY_BENCH_CORES")) {
      for (const char* p = listed; *p != '\0' && static_cast<int>(chosen.size()) < cores;) {
        char* end = nullptr;
        const long c = std::strtol(p, &end, 10);
        if (end == p) break;
        chosen.push_back(static_cast<int>(c));
        p = *end == ',' ? end + 1 : end;
      }
    } else {
      const int n = static_cast<int>(std::thread::hardware_concurrency());
      for (int c = std::max(0, n - cores); c < n; ++c) chosen.push_back(c);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : chosen) {
      CPU_SET(c, &set);
      list_ += (list_.empty() ? "" : ",") + std::to_string(c);
    }
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  }
  ~Pinned() { pthread_setaffinity_np(pthread_self(), sizeof before_, &before_); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  const std::string& list() const { return list_; }  // for taskset

 private:
  cpu_set_t before_{};
  std::string list_;
};

// `n` threads spinning at normal priority (started pinned, they stay on the pinned cores).
class BusyLoops {
 public:
  explicit BusyLoops(int n) {
    for (int i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~BusyLoops() { stop(); }
  void stop() {
    stop_ = true;
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Each picture's place in decoding order and the nearest key frame at or before it, by
// display order, and the share of the clip's bytes decoded up to each place (from the
// container's packets: decoding order, times, sizes and key flags).
struct DecodingOrder {
  std::vector<int> position;  // by display index
  std::vector<int> key;       // display index of the key frame at or before
  std::vector<double> bytes;  // by decoding position: the share up to and with it
};
DecodingOrder decoding_order(const std::string& clip) {
  DecodingOrder order;
  const std::string cmd =
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts,size,flags "
      "-of csv=p=0 " +
      clip;
  FILE* out = ::popen(cmd.c_str(), "r");
  if (out == nullptr) return order;
  std::vector<std::pair<long long, bool>> packets;  // pts, key; in decoding order
  long long pts = 0, size = 0;
  double total = 0;
  char flags[16];
  while (std::fscanf(out, "%lld,%lld,%15s", &pts, &size, flags) == 3) {
    packets.push_back({pts, flags[0] == 'K'});
    order.bytes.push_back(total += static_cast<double>(size));
  }
  ::pclose(out);
  for (double& b : order.bytes) b /= total;
  std::vector<std::pair<long long, int>> by_time;  // pts, decoding position
  for (int i = 0; i < static_cast<int>(packets.size()); ++i)
    by_time.push_back({packets[i].first, i});
  std::sort(by_time.begin(), by_time.end());
  int key = 0;
  for (int shown = 0; shown < static_cast<int>(by_time.size()); ++shown) {
    const int at = by_time[shown].second;
    if (packets[at].second) key = shown;
    order.position.push_back(at);
    order.key.push_back(key);
  }
  return order;
}

// The media time heard at the sink at `at`; unset when silent or not recorded.
std::optional<double> heard_at(
    const std::vector<video::ffmpeg::testing::SinkRecorder::Block>& blocks, Clock::time_point at) {
  const auto after = std::upper_bound(blocks.begin(), blocks.end(), at,
                                      [](Clock::time_point t, const auto& b) { return t < b.at; });
  if (after == blocks.begin()) return std::nullopt;
  const auto& b = *std::prev(after);
  const auto i = static_cast<std::size_t>(std::chrono::duration<double>(at - b.at).count() * 48000);
  if (i * 2 + 1 >= b.samples.size()) return std::nullopt;
  const std::int64_t frame = (static_cast<std::int64_t>(b.samples[i * 2]) |
                              (static_cast<std::int64_t>(b.samples[i * 2 + 1]) << 15)) -
                             1;
  if (frame < 0) return std::nullopt;
  return static_cast<double>(frame) / 48000;
}

// Args: 0 the 1080p60 HEVC clip, 1 the 4K one, 2 the x264 one, 3 the HEVC one with 2 s GOPs;
// cores (= the decoder's threads); busy loops (0: none, 1: throughout, 2: until halfway through
// the clip).
void BM_SlowDecodeAgainstFfmpeg(benchmark::State& state) {
  const SlowClip* const clips[] = {&kHevc1080p60, &kHdr4k, &kX264Pyramid1080p60,
                                   &kHevc1080p60Gop2s};
  const SlowClip& c = *clips[state.range(0)];
  const int cores = static_cast<int>(state.range(1));
  const bool busy = state.range(2) != 0;
  const bool loops_stop = state.range(2) == 2;
  const std::string clip = make(c);
  if (clip.empty()) return state.SkipWithError("no clip");
  const DecodingOrder order = decoding_order(clip);
  if (order.position.empty()) return state.SkipWithError("ffprobe failed");
  video::ffmpeg::testing::PrivateSoundServer server;  // started before the pinning: not pinned
  if (!server.ready()) return state.SkipWithError("pulseaudio did not start");
  video::ffmpeg::testing::SinkRecorder sink(server);
  struct Shown {
    Clock::time_point at;
    double picture;
  };
  for (auto _ : state) {
    auto shown = std::make_shared<std::pair<std::mutex, std::vector<Shown>>>();
    double ffmpeg_seconds = 0, refs_seconds = 0, free_seconds = 0;
    Clock::time_point start;
    std::optional<Clock::time_point> stopped;  // when the loops stopped
    {
      Pinned pinned(cores);
      BusyLoops loops(busy ? cores : 0);
      video::ffmpeg::BackendOptions o;
      o.sound_output = [address = server.address()] {
        return video::ffmpeg::open_pulse_output(address.c_str());
      };
      o.decoder_threads = cores;
      o.on_picture = [shown](double picture, std::optional<double>) {
        const auto at = Clock::now();
        std::lock_guard lock(shown->first);
        shown->second.push_back({at, picture});
      };
      auto b = video::ffmpeg::open_ffmpeg_backend("file://" + clip, o);
      const auto until = Clock::now() + std::chrono::minutes(3);
      while (Clock::now() < until && !b->on_video_stream_tick())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      start = Clock::now();
      if (double load = 0; getloadavg(&load, 1) == 1) state.counters["load_1m"] = load;
      b->play();
      const auto halfway = start + std::chrono::milliseconds(c.seconds * 500);
      while (Clock::now() < until && b->playback_state() == video::PlaybackState::Playing) {
        if (loops_stop && !stopped && Clock::now() >= halfway) {
          loops.stop();
          stopped = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's queue
      b.reset();
      // The peer under the loops throughout.
      BusyLoops peer_loops(loops_stop ? cores : 0);
      // The peer on the same cores under the same loops: everything, then the references alone.
      const auto peer = [&](const std::string& options) -> std::optional<double> {
        const std::string cmd = "taskset -c " + pinned.list() +
                                " ffmpeg -v error -nostdin -threads " + std::to_string(cores) +
                                options + " -i " + clip + " -an -f null -";
        const auto began = Clock::now();
        if (std::system(cmd.c_str()) != 0) return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - began).count();
      };
      const std::optional<double> whole = peer(""), refs = peer(" -skip_frame noref");
      if (!whole || !refs) return state.SkipWithError("ffmpeg failed");
      ffmpeg_seconds = *whole;
      refs_seconds = *refs;
      if (loops_stop) {
        peer_loops.stop();
        const std::optional<double> free = peer("");
        if (!free) return state.SkipWithError("ffmpeg failed");
        free_seconds = *free;
      }
    }
    std::vector<Shown> all;
    {
      std::lock_guard lock(shown->first);
      all = shown->second;
    }
    const auto blocks = sink.blocks_since(start);
    std::vector<double> offsets;
    std::size_t counted = 0;
    double still = 0, still_loaded = 0, still_bound = 0, over_bound = -1e9;
    const double interval = 1.0 / c.rate;
    const int last_index = static_cast<int>(order.position.size()) - 1;
    const auto index = [&](double picture) {
      return std::clamp(static_cast<int>(std::lround(picture * c.rate)), 0, last_index);
    };
    // Decoding from the picture on show (or the key frame before the next, when later) up to the
    // next, in decoding order, at ffmpeg's pace there, plus one interval.
    const auto bound = [&](double from, double to) {
      const int next = index(to), key = order.key[next];
      const int done = key > index(from) ? order.position[key] - 1 : order.position[index(from)];
      const int upto = std::min(std::max(order.position[next], done + 1), last_index);
      return (order.bytes[upto] - (done < 0 ? 0 : order.bytes[done])) * ffmpeg_seconds + interval;
    };
    std::optional<Clock::time_point> last, recovered;
    std::optional<double> last_picture;
    // With VANTRY_BENCH_TRACE=DIR, each picture shown: seconds from play, its time, the sound
    // heard then (-1: none), into DIR/slow_decode_<args>.txt.
    std::unique_ptr<FILE, int (*)(FILE*)> trace(nullptr, std::fclose);
    if (const char* dir = std::getenv("VANTRY_BENCH_TRACE")) {
      const std::string row = std::to_string(state.range(0)) + "_" +
                              std::to_string(state.range(1)) + "_" + std::to_string(state.range(2));
      trace.reset(std::fopen((std::string(dir) + "/slow_decode_" + row + ".txt").c_str(), "w"));
    }
    for (const Shown& s : all) {
      if (s.picture < 1.0) continue;
      ++counted;
      if (last) {
        const double stood = std::chrono::duration<double>(s.at - *last).count();
        const double allowed = bound(*last_picture, s.picture);
        if (stood > still) still_bound = allowed;
        still = std::max(still, stood);
        over_bound = std::max(over_bound, stood - allowed);
        if (!stopped || s.at <= *stopped) still_loaded = std::max(still_loaded, stood);
      }
      last = s.at;
      const auto heard = heard_at(blocks, s.at);
      if (trace)
        std::fprintf(trace.get(), "%.4f %.4f %.4f\n",
                     std::chrono::duration<double>(s.at - start).count(), s.picture,
                     heard.value_or(-1));
      if (heard) offsets.push_back(std::abs(*heard - s.picture) * 1e3);
      // Not yet every picture in step: one skipped before it, or it off its sound.
      const bool skipped = last_picture && s.picture - *last_picture > 1.5 * interval;
      const bool off = !heard || std::abs(*heard - s.picture) > interval + 0.015;
      if (stopped && s.at > *stopped && (skipped || off)) recovered = s.at;
      last_picture = s.picture;
    }
    std::sort(offsets.begin(), offsets.end());
    std::size_t heard = 0;
    for (const auto& block : blocks)
      if (((static_cast<std::int64_t>(block.samples[0]) |
            (static_cast<std::int64_t>(block.samples[1]) << 15)) -
           1) >= 0)
        ++heard;
    const double pictures = static_cast<double>(c.rate) * c.seconds;
    const double ffmpeg_per_s = pictures / ffmpeg_seconds;
    const double shown_per_s = static_cast<double>(counted) / (c.seconds - 1);
    state.counters["cores"] = cores;
    state.counters["busy_loops"] = busy ? cores : 0;
    state.counters["shown_per_s"] = shown_per_s;
    state.counters["ffmpeg_per_s"] = ffmpeg_per_s;
    state.counters["ratio"] = shown_per_s / std::min(ffmpeg_per_s, static_cast<double>(c.rate));
    state.counters["refs_time_share"] = refs_seconds / c.seconds;
    state.counters["still_max_ms"] = still * 1e3;
    state.counters["still_goal_ms"] = 2e3 / ffmpeg_per_s;
    state.counters["still_max_bound_ms"] = still_bound * 1e3;
    state.counters["still_over_bound_ms"] = over_bound * 1e3;
    state.counters["offset_p95_ms"] = offsets.empty() ? -1 : offsets[offsets.size() * 95 / 100];
    state.counters["offset_max_ms"] = offsets.empty() ? -1 : offsets.back();
    state.counters["interval_ms"] = 1e3 / c.rate;
    state.counters["heard_s"] = static_cast<double>(heard) / 100;
    if (stopped) {
      state.counters["loops_stop_s"] = std::chrono::duration<double>(*stopped - start).count();
      state.counters["recovery_s"] =
          recovered ? std::chrono::duration<double>(*recovered - *stopped).count() : 0;
      state.counters["still_loaded_ms"] = still_loaded * 1e3;
      state.counters["ffmpeg_free_per_s"] = pictures / free_seconds;
    }
  }
}
BENCHMARK(BM_SlowDecodeAgainstFfmpeg)
    ->Args({0, 1, 1})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({1, 4, 1})
    ->Args({2, 1, 1})
    ->Args({2, 1, 2})
    ->Args({3, 1, 1})
    ->Args({3, 1, 2})
    ->Args({0, 2, 2})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
