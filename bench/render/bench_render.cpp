// A frame of 2,000 quads (mixed radii and borders), 200 shadows and 5,000 glyph sprites at
// 850 × 576, drawn by the CPU renderer; and the floor: clearing the same target with memset and
// writing it out with memcpy. At the end the ratio frame / floor is printed (single-threaded
// frame; the four-band frame is reported beside it). The sparse frames (a dozen quads, as when
// only a caret blinks) show what drawing in bands costs per frame beyond the pixels.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "davi-linux/render/cpu_renderer.h"

namespace {

using davi::geometry::Bounds;
using davi::geometry::Corners;
using davi::geometry::Edges;
using davi::geometry::ScaledPixels;

constexpr int kWidth = 850;
constexpr int kHeight = 576;

ScaledPixels sp(float v) { return ScaledPixels(v); }
Bounds<ScaledPixels> rect(float x, float y, float w, float h) {
  return Bounds<ScaledPixels>::from_xywh(sp(x), sp(y), sp(w), sp(h));
}

struct Frame {
  std::shared_ptr<davi_linux::render::CpuAtlas> atlas = std::make_shared<davi_linux::render::CpuAtlas>();
  davi::scene::Scene scene;
};

std::unique_ptr<Frame> build_frame() {
  auto frame = std::make_unique<Frame>();
  std::mt19937 random(42);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto between = [&](float lo, float hi) { return lo + (hi - lo) * unit(random); };
  davi::scene::ContentMask<ScaledPixels> everything;
  everything.bounds = everything.sdf_bounds = rect(0, 0, kWidth, kHeight);

  // 64 glyph tiles of 7-12 × 10-14 px with smooth coverage.
  std::vector<davi::scene::AtlasTile> glyphs;
  for (std::uint32_t g = 0; g < 64; ++g) {
    const std::int32_t w = 7 + static_cast<std::int32_t>(g % 6);
    const std::int32_t h = 10 + static_cast<std::int32_t>(g % 5);
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(w * h));
    for (std::size_t i = 0; i < coverage.size(); ++i) {
      coverage[i] = static_cast<std::uint8_t>((i * 53 + g * 17) % 256);
    }
    davi::scene::RenderGlyphParams key;
    key.glyph_id.value = g;
    glyphs.push_back(**frame->atlas->get_or_insert_with(
        key, [&]() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
          return std::optional<davi::platform::AtlasUpload>(
              davi::platform::AtlasUpload{{{w}, {h}}, coverage});
        }));
  }

  for (int i = 0; i < 200; ++i) {
    davi::scene::Shadow shadow;
    const auto element = rect(between(0, 780), between(0, 520), between(30, 160), between(20, 80));
    const float blur = between(2, 10);
    shadow.blur_radius = blur;
    shadow.element_bounds = element;
    shadow.element_corner_radii = Corners<ScaledPixels>::all(sp(between(0, 10)));
    shadow.bounds = rect(element.origin.x.value, element.origin.y.value + blur / 2,
                         element.size.width.value, element.size.height.value);
    shadow.corner_radii = shadow.element_corner_radii;
    shadow.content_mask = everything;
    shadow.color = {0, 0, 0, 0.25f};
    frame->scene.insert_primitive(shadow);
  }
  for (int i = 0; i < 2000; ++i) {
    davi::scene::Quad quad;
    quad.bounds = rect(between(0, 800), between(0, 540), between(8, 120), between(6, 48));
    quad.content_mask = everything;
    quad.fill = davi::scene::Fill::solid({unit(random), between(0.2f, 0.9f), between(0.3f, 0.95f),
                                          i % 4 == 0 ? between(0.3f, 0.9f) : 1.0f});
    if (i % 2 == 0) quad.corner_radii = Corners<ScaledPixels>::all(sp(between(2, 10)));
    if (i % 3 == 0) {
      quad.border_widths = Edges<ScaledPixels>::all(sp(1));
      quad.border_color = {0.6f, 0.2f, 0.4f, 1};
    }
    frame->scene.insert_primitive(quad);
  }
  // Text lines: 5,000 glyphs at whole-pixel positions, as laid-out text places them.
  float x = 4;
  float y = 4;
  for (int i = 0; i < 5000; ++i) {
    const auto& tile = glyphs[static_cast<std::size_t>(random() % glyphs.size())];
    davi::scene::MonochromeSprite sprite;
    sprite.bounds = rect(x, y, static_cast<float>(tile.bounds.size.width.value),
                         static_cast<float>(tile.bounds.size.height.value));
    sprite.content_mask = everything;
    sprite.color = {0, 0, 0.12f, 1};
    sprite.tile = tile;
    frame->scene.insert_primitive(sprite);
    x += static_cast<float>(tile.bounds.size.width.value) + 1;
    if (x > kWidth - 20) x = 4, y += 16;
    if (y > kHeight - 20) y = 4;
  }
  frame->scene.finish();
  return frame;
}

// A dozen quads: the per-frame cost of banded drawing shows when there is little to draw.
std::unique_ptr<Frame> build_sparse_frame() {
  auto frame = std::make_unique<Frame>();
  davi::scene::ContentMask<ScaledPixels> everything;
  everything.bounds = everything.sdf_bounds = rect(0, 0, kWidth, kHeight);
  for (int i = 0; i < 12; ++i) {
    davi::scene::Quad quad;
    quad.bounds = rect(static_cast<float>(i * 60), static_cast<float>(i * 40), 50, 30);
    quad.content_mask = everything;
    quad.fill = davi::scene::Fill::solid({0.6f, 0.5f, 0.5f, 1});
    frame->scene.insert_primitive(quad);
  }
  frame->scene.finish();
  return frame;
}

void draw_frames(benchmark::State& state, std::size_t threads,
                 std::unique_ptr<Frame> (*build)() = build_frame) {
  const auto frame = build();
  davi_linux::render::CpuRenderer renderer(frame->atlas);
  renderer.set_thread_count(threads);
  if (renderer.resize(kWidth, kHeight).is_err()) {
    state.SkipWithError("resize failed");
    return;
  }
  for (auto _ : state) {
    if (renderer.draw(frame->scene, false).is_err()) {
      state.SkipWithError("draw failed");
      return;
    }
    benchmark::DoNotOptimize(renderer.target().pixels().data());
    benchmark::ClobberMemory();
  }
}
void BM_Frame(benchmark::State& state) { draw_frames(state, 1); }
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

// The same frame in four bands at once (the image is identical).
void BM_FrameFourBands(benchmark::State& state) { draw_frames(state, 4); }
BENCHMARK(BM_FrameFourBands)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SparseFrame(benchmark::State& state) { draw_frames(state, 1, build_sparse_frame); }
BENCHMARK(BM_SparseFrame)->Unit(benchmark::kMicrosecond);
void BM_SparseFrameFourBands(benchmark::State& state) { draw_frames(state, 4, build_sparse_frame); }
BENCHMARK(BM_SparseFrameFourBands)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ClearAndCopyFloor(benchmark::State& state) {
  std::vector<std::uint8_t> target(static_cast<std::size_t>(kWidth) * kHeight * 4);
  std::vector<std::uint8_t> out(target.size());
  for (auto _ : state) {
    std::memset(target.data(), 255, target.size());
    benchmark::ClobberMemory();
    std::memcpy(out.data(), target.data(), target.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ClearAndCopyFloor)->Unit(benchmark::kMillisecond);

// Console output plus the ratio of the two benchmarks' real times.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) {
        seconds_[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto frame = seconds_.find("BM_Frame");
    const auto banded = seconds_.find("BM_FrameFourBands");
    const auto floor = seconds_.find("BM_ClearAndCopyFloor");
    if (frame != seconds_.end() && floor != seconds_.end() && floor->second > 0) {
      std::printf("frame %.3f ms, memset+memcpy floor %.3f ms, ratio %.1fx\n",
                  frame->second * 1e3, floor->second * 1e3, frame->second / floor->second);
    }
    if (banded != seconds_.end() && floor != seconds_.end() && floor->second > 0) {
      std::printf("frame in 4 bands %.3f ms, ratio %.1fx\n", banded->second * 1e3,
                  banded->second / floor->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
