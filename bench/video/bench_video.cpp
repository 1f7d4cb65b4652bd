// bench_video: decoding speed of the Linux video backend against ffmpeg, and the cost of drawing
// a decoded 1080p picture through the CPU rasteriser.
//
// Goals: decoding + conversion at 4x real time or more on one core; a composited 1080p frame in
// 8 ms or less on 4 bands; ours / ffmpeg <= 1.2 for decoding alone. The counters report the
// real-time factor ("x_realtime") and the ratio to the peer ("vs_ffmpeg").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "davi-linux/render/cpu_renderer.h"
#include "ffmpeg/decoder.h"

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
  auto d = video::ffmpeg::Decoder::open(clip());
  if (!d) {
    state.SkipWithError(d.error().to_string().c_str());
    return;
  }
  auto p = (*d)->next();
  if (!p || !*p) {
    state.SkipWithError("no picture");
    return;
  }
  davi_linux::render::CpuRenderer renderer(std::make_shared<davi_linux::render::CpuAtlas>());
  (void)renderer.resize(1920, 1080);
  renderer.set_thread_count(static_cast<std::size_t>(state.range(0)));
  davi::scene::Scene scene;
  davi::scene::Surface surface;
  surface.y_texture = davi::scene::TextureView((**p).luma, (**p).luma.get());
  surface.uv_texture = davi::scene::TextureView((**p).chroma, (**p).chroma.get());
  using davi::geometry::ScaledPixels;
  surface.bounds = {{ScaledPixels(0), ScaledPixels(0)}, {ScaledPixels(1920), ScaledPixels(1080)}};
  surface.content_mask.bounds = surface.bounds;
  surface.yuv_color_matrix_type = 1;
  scene.insert_primitive(surface);
  scene.finish();
  for (auto _ : state) benchmark::DoNotOptimize(renderer.draw(scene, false).is_ok());
}
BENCHMARK(BM_CompositeFrame1080p)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
