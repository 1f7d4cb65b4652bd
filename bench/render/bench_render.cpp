// The test frame: 2,000 quads (mixed radii and borders), 200 shadows and 5,000 glyph sprites at
// 850 × 576, drawn by the CPU renderer on one thread and in four bands. Beside it the shared
// subset (the same quads, borders and glyph sprites, no shadows) drawn by our renderer and by
// Cairo into an image surface, and the floor: clearing the target with memset and writing it out
// with memcpy. The sparse frames (a dozen quads, as when only a caret blinks) show what drawing
// in bands costs per frame beyond the pixels, the caret frame what redrawing only the damage
// costs. The scroll step is a wheel step over a page under a fixed header, drawn whole and by
// moving the pixels that stay in view. A summary with the ratios ends the run.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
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
constexpr std::int32_t kGlyphCount = 64;

ScaledPixels sp(float v) { return ScaledPixels(v); }
Bounds<ScaledPixels> rect(float x, float y, float w, float h) {
  return Bounds<ScaledPixels>::from_xywh(sp(x), sp(y), sp(w), sp(h));
}

struct GlyphBitmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> coverage;
};

struct Frame {
  std::shared_ptr<davi_linux::render::CpuAtlas> atlas = std::make_shared<davi_linux::render::CpuAtlas>();
  davi::scene::Scene scene;
  // What Cairo draws of it: the quads and, per glyph sprite, its bitmap and position.
  std::vector<GlyphBitmap> glyphs;
  std::vector<davi::scene::Quad> quads;
  struct PlacedGlyph {
    std::size_t glyph;
    float x, y;
    davi::color::Hsla color;
  };
  std::vector<PlacedGlyph> placed;
};

// 64 glyph tiles of 7-12 × 10-14 px with smooth coverage.
void add_glyphs(Frame& frame, std::vector<davi::scene::AtlasTile>& tiles) {
  for (std::int32_t g = 0; g < kGlyphCount; ++g) {
    GlyphBitmap glyph{7 + g % 6, 10 + g % 5, {}};
    glyph.coverage.resize(static_cast<std::size_t>(glyph.width * glyph.height));
    for (std::size_t i = 0; i < glyph.coverage.size(); ++i) {
      glyph.coverage[i] = static_cast<std::uint8_t>((i * 53 + static_cast<std::size_t>(g) * 17) % 256);
    }
    davi::scene::RenderGlyphParams key;
    key.glyph_id.value = static_cast<std::uint32_t>(g);
    tiles.push_back(**frame.atlas->get_or_insert_with(
        key, [&]() -> xstd::Result<std::optional<davi::platform::AtlasUpload>> {
          return std::optional<davi::platform::AtlasUpload>(
              davi::platform::AtlasUpload{{{glyph.width}, {glyph.height}}, glyph.coverage});
        }));
    frame.glyphs.push_back(std::move(glyph));
  }
}

// With a caret alpha of 0 or more, a caret quad is drawn last.
std::unique_ptr<Frame> build_frame(bool shadows, float caret_alpha = -1) {
  auto frame = std::make_unique<Frame>();
  std::mt19937 random(42);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto between = [&](float lo, float hi) { return lo + (hi - lo) * unit(random); };
  davi::scene::ContentMask<ScaledPixels> everything;
  everything.bounds = everything.sdf_bounds = rect(0, 0, kWidth, kHeight);
  std::vector<davi::scene::AtlasTile> tiles;
  add_glyphs(*frame, tiles);

  // The shadows' random draws are made either way, so both frames have the same quads.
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
    if (shadows) frame->scene.insert_primitive(shadow);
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
    frame->quads.push_back(quad);
  }
  // Text lines: 5,000 glyphs at whole-pixel positions, as laid-out text places them.
  float x = 4;
  float y = 4;
  for (int i = 0; i < 5000; ++i) {
    const auto g = static_cast<std::size_t>(random() % tiles.size());
    const auto& tile = tiles[g];
    davi::scene::MonochromeSprite sprite;
    sprite.bounds = rect(x, y, static_cast<float>(tile.bounds.size.width.value),
                         static_cast<float>(tile.bounds.size.height.value));
    sprite.content_mask = everything;
    sprite.color = {0, 0, 0.12f, 1};
    sprite.tile = tile;
    frame->scene.insert_primitive(sprite);
    frame->placed.push_back({g, x, y, sprite.color});
    x += static_cast<float>(tile.bounds.size.width.value) + 1;
    if (x > kWidth - 20) x = 4, y += 16;
    if (y > kHeight - 20) y = 4;
  }
  if (caret_alpha >= 0) {
    davi::scene::Quad caret;
    caret.bounds = rect(400, 300, 2, 16);
    caret.content_mask = everything;
    caret.fill = davi::scene::Fill::solid({0.6f, 0.8f, 0.4f, caret_alpha});
    frame->scene.insert_primitive(caret);
  }
  frame->scene.finish();
  return frame;
}

std::unique_ptr<Frame> build_full_frame() { return build_frame(true); }
std::unique_ptr<Frame> build_shared_subset() { return build_frame(false); }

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

template <typename Build>
void draw_frames(benchmark::State& state, std::size_t threads, Build build) {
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
void BM_Frame(benchmark::State& state) { draw_frames(state, 1, build_full_frame); }
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond);

// The same frame in four bands at once (the image is identical).
void BM_FrameFourBands(benchmark::State& state) { draw_frames(state, 4, build_full_frame); }
BENCHMARK(BM_FrameFourBands)->Unit(benchmark::kMillisecond)->UseRealTime();

// The full frame where only a caret blinks: two scenes differing in one small quad, drawn in
// turn through their damage (the damage computation included). The scenes' atlases hold the
// same tiles.
void BM_FrameCaretBlink(benchmark::State& state) {
  const auto shown = build_frame(true, 1.0f);
  const auto hidden = build_frame(true, 0.0f);
  davi_linux::render::CpuRenderer renderer(shown->atlas);
  if (renderer.resize(kWidth, kHeight).is_err() || renderer.draw(shown->scene, false).is_err()) {
    state.SkipWithError("draw failed");
    return;
  }
  bool showing = true;
  for (auto _ : state) {
    const auto& before = (showing ? shown : hidden)->scene;
    const auto& after = (showing ? hidden : shown)->scene;
    const auto damage = davi_linux::render::scene_damage(before, after, kWidth, kHeight);
    if (renderer.draw(after, false, damage).is_err()) {
      state.SkipWithError("draw failed");
      return;
    }
    showing = !showing;
    benchmark::DoNotOptimize(renderer.target().pixels().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameCaretBlink)->Unit(benchmark::kMicrosecond);

// [Scroll]

constexpr float kHeaderHeight = 40;
constexpr float kWheelStep = 48;

// A page of cards and text lines 1,200 px tall scrolled to `offset` under a fixed header, as a
// comment thread draws: 1,000 cards (a third with a shadow) and text at whole pixels, clipped to
// the viewport below the header, and a scrollbar thumb. Only what meets the viewport is drawn.
std::unique_ptr<Frame> build_scroll_frame(float offset) {
  auto frame = std::make_unique<Frame>();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto whole = [&](float lo, float hi) { return std::floor(lo + (hi - lo) * unit(random)); };
  davi::scene::ContentMask<ScaledPixels> everything;
  everything.bounds = everything.sdf_bounds = rect(0, 0, kWidth, kHeight);
  davi::scene::ContentMask<ScaledPixels> viewport;
  viewport.bounds = viewport.sdf_bounds = rect(0, kHeaderHeight, kWidth - 12, kHeight - kHeaderHeight);
  std::vector<davi::scene::AtlasTile> tiles;
  add_glyphs(*frame, tiles);
  davi::scene::Quad header;
  header.bounds = rect(0, 0, kWidth, kHeaderHeight);
  header.content_mask = everything;
  header.fill = davi::scene::Fill::solid({0.6f, 0.2f, 0.95f, 1});
  frame->scene.insert_primitive(header);
  for (int i = 0; i < 1000; ++i) {
    const float x = whole(0, 780), y = whole(0, 1200) - offset + kHeaderHeight;
    const float w = whole(8, 120), h = whole(6, 48);
    if (i % 3 == 0) {
      davi::scene::Shadow shadow;
      shadow.blur_radius = whole(2, 8);
      shadow.element_bounds = shadow.bounds = rect(x, y, w, h);
      shadow.bounds.origin.y.value += 2;
      shadow.element_corner_radii = shadow.corner_radii = Corners<ScaledPixels>::all(sp(4));
      shadow.content_mask = viewport;
      shadow.color = {0, 0, 0, 0.25f};
      frame->scene.insert_primitive(shadow);
    }
    davi::scene::Quad quad;
    quad.bounds = rect(x, y, w, h);
    quad.content_mask = viewport;
    quad.fill = davi::scene::Fill::solid({unit(random), 0.5f, 0.85f, i % 4 == 0 ? 0.6f : 1.0f});
    if (i % 2 == 0) quad.corner_radii = Corners<ScaledPixels>::all(sp(4));
    if (i % 3 == 0) {
      quad.border_widths = Edges<ScaledPixels>::all(sp(1));
      quad.border_color = {0.6f, 0.2f, 0.4f, 1};
    }
    frame->scene.insert_primitive(quad);
  }
  for (float line = 4; line < 1200; line += 16) {
    for (float x = 4; x < kWidth - 40;) {
      const auto& tile = tiles[static_cast<std::size_t>(random() % tiles.size())];
      davi::scene::MonochromeSprite sprite;
      sprite.bounds = rect(x, line - offset + kHeaderHeight, static_cast<float>(tile.bounds.size.width.value),
                           static_cast<float>(tile.bounds.size.height.value));
      sprite.content_mask = viewport;
      sprite.color = {0, 0, 0.12f, 1};
      sprite.tile = tile;
      frame->scene.insert_primitive(sprite);
      x += static_cast<float>(tile.bounds.size.width.value) + 1 + (random() % 9 == 0 ? 6.0f : 0.0f);
    }
  }
  davi::scene::Quad thumb;
  thumb.bounds = rect(kWidth - 10, kHeaderHeight + offset * 0.4f, 8, 200);
  thumb.content_mask = everything;
  thumb.corner_radii = Corners<ScaledPixels>::all(sp(4));
  thumb.fill = davi::scene::Fill::solid({0, 0, 0.5f, 1});
  frame->scene.insert_primitive(thumb);
  frame->scene.finish();
  return frame;
}

// One wheel step of the page, drawn whole in four bands.
void BM_ScrollStepRedrawn(benchmark::State& state) {
  draw_frames(state, 4, [] { return build_scroll_frame(kWheelStep); });
}
BENCHMARK(BM_ScrollStepRedrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Wheel steps down and up in turn, each drawn over the last frame through its damage in four
// bands: the pixels that stay in view move, the strip that comes into view and the thumb are
// drawn (the damage computation included).
void BM_ScrollStep(benchmark::State& state) {
  const auto top = build_scroll_frame(0);
  const auto down = build_scroll_frame(kWheelStep);
  davi_linux::render::CpuRenderer renderer(top->atlas);
  renderer.set_thread_count(4);
  if (renderer.resize(kWidth, kHeight).is_err() || renderer.draw(top->scene, false).is_err()) {
    state.SkipWithError("draw failed");
    return;
  }
  bool at_top = true;
  for (auto _ : state) {
    const auto& before = (at_top ? top : down)->scene;
    const auto& after = (at_top ? down : top)->scene;
    const auto damage = davi_linux::render::frame_damage(before, after, kWidth, kHeight);
    if (damage.scroll_dy == 0 || renderer.draw(after, false, damage).is_err()) {
      state.SkipWithError("the step did not scroll or did not draw");
      return;
    }
    at_top = !at_top;
    benchmark::DoNotOptimize(renderer.target().pixels().data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_SharedSubset(benchmark::State& state) { draw_frames(state, 1, build_shared_subset); }
BENCHMARK(BM_SharedSubset)->Unit(benchmark::kMillisecond);

// [Cairo]

void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  constexpr double kQuarter = M_PI / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kQuarter, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kQuarter);
  cairo_arc(cr, x + r, y + h - r, r, kQuarter, 2 * kQuarter);
  cairo_arc(cr, x + r, y + r, r, 2 * kQuarter, 3 * kQuarter);
  cairo_close_path(cr);
}

void set_source(cairo_t* cr, const davi::color::Hsla& color) {
  const auto c = davi_linux::render::hsla_to_rgba(color);
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// The subset as a Cairo program would draw it: each quad a filled rounded rectangle with its
// border ring filled even-odd over it, each glyph its A8 bitmap as a mask of the text colour.
void BM_SharedSubsetCairo(benchmark::State& state) {
  const auto frame = build_shared_subset();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  std::vector<cairo_surface_t*> glyphs;
  for (const GlyphBitmap& glyph : frame->glyphs) {
    cairo_surface_t* g = cairo_image_surface_create(CAIRO_FORMAT_A8, glyph.width, glyph.height);
    cairo_surface_flush(g);
    const int stride = cairo_image_surface_get_stride(g);
    unsigned char* data = cairo_image_surface_get_data(g);
    for (std::int32_t row = 0; row < glyph.height; ++row) {
      std::memcpy(data + row * stride,
                  glyph.coverage.data() + static_cast<std::size_t>(row * glyph.width),
                  static_cast<std::size_t>(glyph.width));
    }
    cairo_surface_mark_dirty(g);
    glyphs.push_back(g);
  }
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const auto& quad : frame->quads) {
      const double x = quad.bounds.origin.x.value, y = quad.bounds.origin.y.value;
      const double w = quad.bounds.size.width.value, h = quad.bounds.size.height.value;
      const double r = quad.corner_radii.top_left.value;
      cairo_new_path(cr);
      rounded_rectangle(cr, x, y, w, h, r);
      set_source(cr, quad.fill.color);
      const double b = quad.border_widths.top.value;
      if (b <= 0) {
        cairo_fill(cr);
        continue;
      }
      cairo_fill_preserve(cr);
      rounded_rectangle(cr, x + b, y + b, w - 2 * b, h - 2 * b, std::max(r - b, 0.0));
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      set_source(cr, quad.border_color);
      cairo_fill(cr);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    for (const auto& placed : frame->placed) {
      set_source(cr, placed.color);
      cairo_mask_surface(cr, glyphs[placed.glyph], placed.x, placed.y);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    benchmark::ClobberMemory();
  }
  cairo_destroy(cr);
  for (cairo_surface_t* g : glyphs) cairo_surface_destroy(g);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_SharedSubsetCairo)->Unit(benchmark::kMillisecond);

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

// Console output, then the summary from the benchmarks' real times per iteration.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions, the medians stand for their benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      if (run.iterations > 0) {
        seconds_[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
        cpu_seconds_[run.run_name.function_name] =
            run.cpu_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ms = [&](const char* name) {
      const auto found = seconds_.find(name);
      return found == seconds_.end() ? -1.0 : found->second * 1e3;
    };
    const double floor = ms("BM_ClearAndCopyFloor");
    if (ms("BM_Frame") > 0 && floor > 0) {
      std::printf("frame, 1 thread:  %8.3f ms (%.0fx the memset+memcpy floor of %.3f ms)\n",
                  ms("BM_Frame"), ms("BM_Frame") / floor, floor);
    }
    if (ms("BM_FrameFourBands") > 0) {
      std::printf("frame, 4 threads: %8.3f ms (goal: at most 8 ms)\n", ms("BM_FrameFourBands"));
    }
    if (ms("BM_FrameCaretBlink") > 0) {
      std::printf("frame, caret blink redrawn through its damage: %.3f ms\n",
                  ms("BM_FrameCaretBlink"));
    }
    if (ms("BM_ScrollStepRedrawn") > 0 && ms("BM_ScrollStep") > 0) {
      std::printf("wheel step of %.0f px, 4 threads: redrawn whole %.3f ms, moved and damage drawn "
                  "%.3f ms, moved/whole %.2fx\n",
                  kWheelStep, ms("BM_ScrollStepRedrawn"), ms("BM_ScrollStep"),
                  ms("BM_ScrollStep") / ms("BM_ScrollStepRedrawn"));
      // The bands' threads count here: what a step costs the machine, not only how long it takes.
      const double whole_cpu = cpu_seconds_["BM_ScrollStepRedrawn"] * 1e3;
      const double moved_cpu = cpu_seconds_["BM_ScrollStep"] * 1e3;
      std::printf("wheel step, CPU of all threads: redrawn whole %.3f ms, moved and damage drawn %.3f ms, "
                  "moved/whole %.2fx\n",
                  whole_cpu, moved_cpu, moved_cpu / whole_cpu);
    }
    if (ms("BM_SharedSubset") > 0 && ms("BM_SharedSubsetCairo") > 0) {
      std::printf("quads, borders and glyphs: ours %.3f ms, Cairo %.3f ms, ours/Cairo %.2fx\n",
                  ms("BM_SharedSubset"), ms("BM_SharedSubsetCairo"),
                  ms("BM_SharedSubset") / ms("BM_SharedSubsetCairo"));
    }
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpu_seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
