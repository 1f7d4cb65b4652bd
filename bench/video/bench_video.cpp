// bench_video: decoding speed of the Linux video backend against ffmpeg, and the cost of drawing
// a decoded 1080p picture through the CPU rasteriser.
//
// Goals: decoding + conversion at 4x real time or more on one core; a composited 1080p frame in
// 8 ms or less on 4 bands; ours / ffmpeg <= 1.2 for decoding alone. The counters report the
// real-time factor ("x_realtime") and the ratio to the peer ("vs_ffmpeg").
//
// The whole program: the backend playing the clip in real time while a UI loop at 30 frames a
// second takes each due picture and draws it into a 200x300 block (the pictures made at the
// block's size, as the video block asks), against the CPU time of `ffmpeg -threads 1 -f null`
// on the same clip; goal: ours / ffmpeg <= 1.5 ("cpu_vs_ffmpeg").

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    const std::filesystem::path p = std::filesystem::temp_directory_path() / "vantry_bench_1080p.mp4";
    if (!std::filesystem::exists(p)) {
      const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=5 -pix_fmt yuv420p "
                              "-c:v libx264 -preset medium -crf 23 " + p.string();
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "bench_video: ffmpeg could not make the clip\n");
    }
    return p.string();
  }();
  return path;
}

double ours_seconds = 0;

// The clip's decoder with its first picture decoded; none when that fails, the benchmark then
// skipped with the reason.
struct Opened {
  std::unique_ptr<video::ffmpeg::Decoder> decoder;
  video::ffmpeg::Picture picture;
};
std::optional<Opened> open_first_picture(benchmark::State& state) {
  auto d = video::ffmpeg::Decoder::open(clip());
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

void BM_DecodeAndConvert1080p(benchmark::State& state) {
  double total = 0;
  std::int64_t pictures = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto d = video::ffmpeg::Decoder::open(clip());
    if (!d) {
      state.SkipWithError(d.error().to_string().c_str());
      return;
    }
    for (;;) {
      auto p = (*d)->next();
      if (!p || !*p) break;
      benchmark::DoNotOptimize((**p).luma->bytes.data());
      ++pictures;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ours_seconds = total / static_cast<double>(state.iterations());
  state.counters["x_realtime"] = kClipSeconds / ours_seconds;
  state.counters["pictures"] = static_cast<double>(pictures) / static_cast<double>(state.iterations());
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
          size = {static_cast<std::uint32_t>(known->first), static_cast<std::uint32_t>(known->second)};
        const auto fit = davi::components::img::object_fit_bounds(davi::components::img::ObjectFit::Contain, block,
                                                                   size);
        backend->set_display_size(static_cast<std::uint32_t>(std::lround(fit.size.width.value)),
                                  static_cast<std::uint32_t>(std::lround(fit.size.height.value)));
        davi::scene::Scene scene;
        davi::scene::Surface surface;
        surface.y_texture = last->luma;
        surface.uv_texture = last->chroma;
        surface.bounds = {{ScaledPixels(fit.origin.x.value), ScaledPixels(fit.origin.y.value)},
                          {ScaledPixels(fit.size.width.value), ScaledPixels(fit.size.height.value)}};
        surface.content_mask.bounds = {{ScaledPixels(0), ScaledPixels(0)}, {ScaledPixels(200), ScaledPixels(300)}};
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
