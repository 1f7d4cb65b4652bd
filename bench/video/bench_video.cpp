// bench_video: decoding speed of the Linux video backend against ffmpeg, and the cost of drawing
// a decoded 1080p picture through the CPU rasteriser.
//
// Goals: decoding + conversion at 4x real time or more on one core; a composited 1080p frame in
// 8 ms or less on 4 bands; ours / ffmpeg <= 1.2 for decoding alone. The counters report the
// real-time factor ("x_realtime") and the ratio to the peer ("vs_ffmpeg").
//
// HDR phone clips (10-bit HEVC, BT.2020): a picture converts at the cost of the same picture
// tagged BT.709, within 1.2x ("vs_bt709"). A 4K clip decodes and converts on one core at about
// 0.7 of real time, as `ffmpeg -threads 1` does ("cpu_x_realtime", by the thread's CPU time,
// which other load on the machine does not inflate as much as the wall clock); on the decoder's
// own threads (last arg 4) as fast as the stream lets FFmpeg's threads go ("x_realtime", by the
// wall clock; the x265 test clip gains little in this loop). Run pinned:
// `taskset -c N bench_video`, four cores (`-c N-M`) for the threaded case.
//
// The whole program: the backend playing the clip in real time while a UI loop at 30 frames a
// second takes each due picture and draws it into a 200x300 block (the pictures made at the
// block's size, as the video block asks), against the CPU time of `ffmpeg -threads 1 -f null`
// on the same clip; goal: ours / ffmpeg <= 1.5 ("cpu_vs_ffmpeg").

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "davi-linux/render/cpu_renderer.h"
#include "davi/components/img.h"
#include "ffmpeg/decoder.h"
#include "ffmpeg/ffmpeg_backend.h"

namespace {

constexpr double kClipSeconds = 5.0;

// A 5 s 1080p30 H.264 clip of ffmpeg's moving test pattern, made once per run.
const std::string& clip() {
  static const std::string path = [] {
    const std::filesystem::path p =
        std::filesystem::temp_directory_path() / "vantry_bench_1080p.mp4";
    if (!std::filesystem::exists(p)) {
      const std::string cmd =
          "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=5 -pix_fmt yuv420p "
          "-c:v libx264 -preset medium -crf 23 " +
          p.string();
      if (std::system(cmd.c_str()) != 0)
        std::fprintf(stderr, "bench_video: ffmpeg could not make the clip\n");
    }
    return p.string();
  }();
  return path;
}

constexpr double kHdrClipSeconds = 2.0;

// A 2 s 30 fps 10-bit HEVC clip of the moving test pattern, `height` lines (1080 or 2160), made
// once: tagged as an HDR phone records it (BT.2020 matrix and primaries, PQ), or the same
// stream re-tagged BT.709, so that only the matrix differs between the two.
const std::string& hdr_clip(int height, bool bt2020) {
  static std::map<std::pair<int, bool>, std::string> made;
  const auto key = std::pair{height, bt2020};
  if (const auto it = made.find(key); it != made.end()) return it->second;
  const auto dir = std::filesystem::temp_directory_path();
  const auto name = [&](bool hdr) {
    return (dir / ("vantry_bench_" + std::to_string(height) + "p10_" + (hdr ? "bt2020" : "bt709") +
                   ".mp4"))
        .string();
  };
  const std::string hdr = name(true), sdr = name(false);
  if (!std::filesystem::exists(hdr)) {
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc2=s=" + std::to_string(height * 16 / 9) + "x" +
        std::to_string(height) +
        ":r=30:d=2 -pix_fmt yuv420p10le -c:v libx265 -preset ultrafast -tag:v hvc1 "
        "-x265-params log-level=error:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc " +
        hdr;
    if (std::system(cmd.c_str()) != 0)
      std::fprintf(stderr, "bench_video: ffmpeg could not make %s\n", hdr.c_str());
  }
  if (!std::filesystem::exists(sdr)) {
    const std::string cmd =
        "ffmpeg -v error -y -i " + hdr +
        " -c copy -bsf:v hevc_metadata=colour_primaries=1:transfer_characteristics=1:"
        "matrix_coefficients=1 " +
        sdr;
    if (std::system(cmd.c_str()) != 0)
      std::fprintf(stderr, "bench_video: ffmpeg could not make %s\n", sdr.c_str());
  }
  return made[key] = bt2020 ? hdr : sdr;
}

// CPU seconds of the calling thread (the decoder runs on it, with one thread of its own).
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ours_seconds = 0;

// The clip's decoder with its first picture decoded; none when that fails, the benchmark then
// skipped with the reason.
struct Opened {
  std::unique_ptr<video::ffmpeg::Decoder> decoder;
  video::ffmpeg::Picture picture;
};
std::optional<Opened> open_first_picture(benchmark::State& state,
                                         const std::string& path = clip()) {
  auto d = video::ffmpeg::Decoder::open(path);
  if (!d) {
    state.SkipWithError(d.error().to_string().c_str());
    return std::nullopt;
  }
  auto p = (*d)->next();
  if (!p || !*p) {
    state.SkipWithError("no picture");
    return std::nullopt;
  }
  return Opened{std::move(*d), std::move(**p)};
}

// Decodes and converts every picture of the clip at `path` on the calling thread, counting them
// into `pictures`; false (the benchmark told) when it cannot be opened.
bool decode_all(benchmark::State& state, const std::string& path, std::int64_t& pictures,
                video::ffmpeg::DecoderOptions options = {}) {
  auto d = video::ffmpeg::Decoder::open(path, std::move(options));
  if (!d) {
    state.SkipWithError(d.error().to_string().c_str());
    return false;
  }
  for (;;) {
    auto p = (*d)->next();
    if (!p || !*p) break;
    benchmark::DoNotOptimize((**p).luma->bytes.data());
    ++pictures;
  }
  return true;
}

void BM_DecodeAndConvert1080p(benchmark::State& state) {
  double total = 0;
  std::int64_t pictures = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!decode_all(state, clip(), pictures)) return;
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ours_seconds = total / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kClipSeconds / ours_seconds;
  state.counters["pictures"] =
      static_cast<double>(pictures) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecodeAndConvert1080p)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same, each picture made at the 200x113 it is drawn at in a 200x300 block.
void BM_DecodeAndScale1080pTo200x113(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto d = video::ffmpeg::Decoder::open(clip());
    if (!d) {
      state.SkipWithError(d.error().to_string().c_str());
      return;
    }
    (*d)->set_display_size(std::pair{200, 113});
    for (;;) {
      auto p = (*d)->next();
      if (!p || !*p) break;
      benchmark::DoNotOptimize((**p).luma->bytes.data());
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["x_realtime"] = kClipSeconds / (total / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DecodeAndScale1080pTo200x113)->Unit(benchmark::kMillisecond)->Iterations(3);

// Converting one decoded 1080p picture: whole (arg 0) or scaled to the 200x113 it is drawn at
// in a 200x300 block (arg 1). The part of the player's cost that the block's size decides.
void BM_ConvertPicture1080p(benchmark::State& state) {
  auto opened = open_first_picture(state);
  if (!opened) return;
  if (state.range(0) == 1) opened->decoder->set_display_size(std::pair{200, 113});
  for (auto _ : state) {
    auto again = opened->decoder->convert(opened->picture);
    benchmark::DoNotOptimize(again);
  }
}
BENCHMARK(BM_ConvertPicture1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Converting one decoded 10-bit picture of an HDR phone clip: args are the height (1080, 2160)
// and the matrix it is tagged with (709, 2020). The BT.2020 rows report their cost against the
// BT.709 row of the same size ("vs_bt709"), which runs first.
void BM_ConvertPicture10bit(benchmark::State& state) {
  static std::map<std::int64_t, double> bt709_cpu;
  const bool bt2020 = state.range(1) == 2020;
  auto opened = open_first_picture(state, hdr_clip(static_cast<int>(state.range(0)), bt2020));
  if (!opened) return;
  const double before = thread_cpu_seconds();
  for (auto _ : state) {
    auto again = opened->decoder->convert(opened->picture);
    benchmark::DoNotOptimize(again);
  }
  const double cpu = (thread_cpu_seconds() - before) / static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = cpu * 1e3;
  if (!bt2020)
    bt709_cpu[state.range(0)] = cpu;
  else if (bt709_cpu.contains(state.range(0)))
    state.counters["vs_bt709"] = cpu / bt709_cpu[state.range(0)];
}
BENCHMARK(BM_ConvertPicture10bit)
    ->Args({1080, 709})
    ->Args({1080, 2020})
    ->Args({2160, 709})
    ->Args({2160, 2020})
    ->Unit(benchmark::kMillisecond);

// The whole 2 s HDR clip decoded and converted: args as above, and the decoder's threads at
// most (1, or as many as the picture's size asks); "x_realtime" by the wall clock.
void BM_DecodeAndConvert10bit(benchmark::State& state) {
  const std::string& path = hdr_clip(static_cast<int>(state.range(0)), state.range(1) == 2020);
  video::ffmpeg::DecoderOptions options;
  options.max_threads = static_cast<int>(state.range(2));
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    std::int64_t pictures = 0;
    if (!decode_all(state, path, pictures, options)) return;
    cpu += thread_cpu_seconds() - cpu_start;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kHdrClipSeconds / (wall / n);
  state.counters["cpu_x_realtime"] = kHdrClipSeconds / (cpu / n);
}
BENCHMARK(BM_DecodeAndConvert10bit)
    ->Args({1080, 709, 1})
    ->Args({1080, 2020, 1})
    ->Args({2160, 709, 1})
    ->Args({2160, 2020, 1})
    ->Args({2160, 2020, video::ffmpeg::kMaxDecoderThreads})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The peer: the ffmpeg program decoding the same clip on one thread into nothing.
void BM_FfmpegNullDecode1080p(benchmark::State& state) {
  const std::string cmd = "ffmpeg -v error -threads 1 -i " + clip() + " -f null - ";
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double peer = total / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kClipSeconds / peer;
  if (ours_seconds > 0) state.counters["vs_ffmpeg"] = ours_seconds / peer;
}
BENCHMARK(BM_FfmpegNullDecode1080p)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CompositeFrame1080p(benchmark::State& state) {
  auto opened = open_first_picture(state);
  if (!opened) return;
  const video::ffmpeg::Picture& picture = opened->picture;
  davi_linux::render::CpuRenderer renderer(std::make_shared<davi_linux::render::CpuAtlas>());
  (void)renderer.resize(1920, 1080);
  renderer.set_thread_count(static_cast<std::size_t>(state.range(0)));
  davi::scene::Scene scene;
  davi::scene::Surface surface;
  surface.y_texture = davi::scene::TextureView(picture.luma, picture.luma.get());
  surface.uv_texture = davi::scene::TextureView(picture.chroma, picture.chroma.get());
  using davi::geometry::ScaledPixels;
  surface.bounds = {{ScaledPixels(0), ScaledPixels(0)}, {ScaledPixels(1920), ScaledPixels(1080)}};
  surface.content_mask.bounds = surface.bounds;
  surface.yuv_color_matrix_type = 1;
  scene.insert_primitive(surface);
  scene.finish();
  for (auto _ : state) benchmark::DoNotOptimize(renderer.draw(scene, false).is_ok());
}
BENCHMARK(BM_CompositeFrame1080p)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// CPU seconds (user and system) of this process, or of its finished children.
double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  const auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return secs(u.ru_utime) + secs(u.ru_stime);
}

double ffmpeg_cpu = 0;

void BM_FfmpegNullDecodeCpu1080p(benchmark::State& state) {
  const std::string cmd = "ffmpeg -v error -threads 1 -i " + clip() + " -f null - ";
  double total = 0;
  for (auto _ : state) {
    const double before = cpu_seconds(RUSAGE_CHILDREN);
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    total += cpu_seconds(RUSAGE_CHILDREN) - before;
  }
  ffmpeg_cpu = total / static_cast<double>(state.iterations());
  state.counters["cpu_s"] = ffmpeg_cpu;
}
BENCHMARK(BM_FfmpegNullDecodeCpu1080p)->Unit(benchmark::kMillisecond)->Iterations(3);

// The player's whole path on one clip: the backend's worker decodes and converts in real time,
// the "UI" ticks at 30 frames a second and draws the newest picture fitted into a 200x300
// block through the CPU rasteriser (one band, as a small window draws).
void BM_PlayInto200x300Block(benchmark::State& state) {
  using davi::geometry::Pixels;
  using davi::geometry::ScaledPixels;
  davi_linux::render::CpuRenderer renderer(std::make_shared<davi_linux::render::CpuAtlas>());
  (void)renderer.resize(200, 300);
  renderer.set_thread_count(1);
  const davi::geometry::Bounds<Pixels> block{{Pixels(0), Pixels(0)}, {Pixels(200), Pixels(300)}};
  double total = 0;
  std::int64_t drawn = 0;
  for (auto _ : state) {
    const double before = cpu_seconds(RUSAGE_SELF);
    auto backend = video::ffmpeg::open_ffmpeg_backend("file://" + clip());
    backend->play();
    auto tick = std::chrono::steady_clock::now();
    const video::VideoFrame* last = nullptr;
    std::optional<video::VideoFrame> frame;
    for (;;) {
      tick += std::chrono::microseconds(33'333);
      std::this_thread::sleep_until(tick);
      const bool playing = backend->is_playing();
      std::optional<video::VideoFrame> now = backend->on_video_stream_tick();
      if (now && (!frame || now->luma != frame->luma)) {
        frame = std::move(now);
        last = &*frame;
        std::pair<std::uint32_t, std::uint32_t> size{last->width, last->height};
        if (const auto known = backend->video_size())
          size = {static_cast<std::uint32_t>(known->first),
                  static_cast<std::uint32_t>(known->second)};
        const auto fit = davi::components::img::object_fit_bounds(
            davi::components::img::ObjectFit::Contain, block, size);
        backend->set_display_size(static_cast<std::uint32_t>(std::lround(fit.size.width.value)),
                                  static_cast<std::uint32_t>(std::lround(fit.size.height.value)));
        davi::scene::Scene scene;
        davi::scene::Surface surface;
        surface.y_texture = last->luma;
        surface.uv_texture = last->chroma;
        surface.bounds = {
            {ScaledPixels(fit.origin.x.value), ScaledPixels(fit.origin.y.value)},
            {ScaledPixels(fit.size.width.value), ScaledPixels(fit.size.height.value)}};
        surface.content_mask.bounds = {{ScaledPixels(0), ScaledPixels(0)},
                                       {ScaledPixels(200), ScaledPixels(300)}};
        surface.yuv_color_matrix_type = last->is_hd ? 1 : 0;
        scene.insert_primitive(surface);
        scene.finish();
        benchmark::DoNotOptimize(renderer.draw(scene, false).is_ok());
        ++drawn;
      }
      if (!playing && backend->playback_state() == video::PlaybackState::Stopped && frame) break;
    }
    backend.reset();
    total += cpu_seconds(RUSAGE_SELF) - before;
  }
  const double ours = total / static_cast<double>(state.iterations());
  state.counters["cpu_s"] = ours;
  state.counters["drawn"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
  if (ffmpeg_cpu > 0) state.counters["cpu_vs_ffmpeg"] = ours / ffmpeg_cpu;
}
BENCHMARK(BM_PlayInto200x300Block)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
