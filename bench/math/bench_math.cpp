// The math typesetter, per formula of the oracle corpus (204 formulas of every kind):
//
//   BM_TypesetCold     convert, lay out and build every glyph's and rule's path, nothing cached
//                      (the first frame that shows a formula)
//   BM_TypesetWarm     the same formula again at the same size and colour: the page from the
//                      manager's cache, then its paths built (every later frame)
//   BM_ScrollFrame50   one frame of an answer holding 50 formulas, all seen before: 50 warm
//                      formulas (what scrolling such an answer adds to a frame)
//   BM_Frame200Formulas / BM_Frame200AsText
//                      a whole window frame (layout, prepaint, paint into the scene) of an answer
//                      of 50 paragraphs holding 200 visible inline formulas, all seen before,
//                      in a 1000 x 4000 window of the test platform with the Linux text system;
//                      and the same answer with each formula's source as plain text
//   BM_UnmatchedDollars16K
//                      the reader on the largest formula of text whose every dollar lacks its
//                      partner ("\text{${${…}}}", 16 KiB): dollars are paired in one pass
//
// The summary prints the mean cold time per formula, MathJax 3's mean time per formula for the
// same corpus (SVG output, in-process in node), and their ratio (goal: at most 0.2); then the
// two frames and their ratio (goal: at most 1.5).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "davi-linux/testing/offscreen_platform.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/components/span/span.h"
#include "davi/element/element.h"
#include "davi/scene/path_builder.h"
#include "davi/test/test_platform.h"
#include "support/bench_main.h"
#include "xtypst/math_font.h"
#include "xtypst/math_list.h"
#include "xtypst/typst_element.h"
#include "xtypst/typst_manager.h"
#include "xtypst/xtypst.h"
#include "xtypst/xwindow.h"

namespace {

using xtypst::typst_manager::TypstManager;

std::vector<std::string> corpus() {
  std::ifstream in(MATH_CORPUS);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

TypstManager manager() {
  std::ifstream in(MATH_FONT, std::ios::binary);
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                           std::istreambuf_iterator<char>());
  std::vector<xtypst::typst_manager::FontSource> fonts;
  fonts.push_back({"Latin Modern Math", bytes, 0});
  TypstManager m(std::move(fonts), "Latin Modern Math");
  (void)m.math_font();  // loaded once, as at start-up
  return m;
}

// What painting does for a page, short of handing the paths to a window: every glyph outline and
// rule built and tessellated.
std::size_t build_paths(const xtypst::Frame& frame, double ox, double oy) {
  std::size_t vertices = 0;
  for (const auto& [p, item] : frame.items) {
    const double x = ox + p.x / xtypst::kRawPerPoint, y = oy + p.y / xtypst::kRawPerPoint;
    if (const auto* t = std::get_if<xtypst::TextItem>(&item)) {
      double pen = x;
      for (const xtypst::Glyph& g : t->glyphs) {
        auto builder = davi::scene::PathBuilder::fill({0.1f, davi::scene::FillRule::NonZero});
        xtypst::xwindow::GlyphPathSink sink(builder, pen, y, t->size / xtypst::kRawPerPoint / t->font->units_per_em());
        if (t->font->outline(g.id, sink))
          if (auto path = std::move(builder).build()) vertices += path->vertices.size();
        pen += g.x_advance * t->size / xtypst::kRawPerPoint;
      }
    } else if (const auto* s = std::get_if<xtypst::Shape>(&item)) {
      if (const auto* l = std::get_if<xtypst::Shape::Line>(&s->geometry)) {
        auto builder = davi::scene::PathBuilder::stroke(davi::geometry::px(1));
        builder.move_to({davi::geometry::px(float(x)), davi::geometry::px(float(y))});
        builder.line_to({davi::geometry::px(float(x + l->to.x / 127)), davi::geometry::px(float(y))});
        if (auto path = std::move(builder).build()) vertices += path->vertices.size();
      }
    }
  }
  return vertices;
}

std::size_t typeset_and_paint(const TypstManager& m, const std::string& latex, float size) {
  auto doc = xtypst::xtypst::compute_paged_document(m, latex, size, color::Rgba{0, 0, 0, 1});
  if (!doc) return 0;
  std::size_t n = 0;
  for (const auto& page : (*doc)->pages) n += build_paths(page, 0, 0);
  return n;
}

void BM_TypesetCold(benchmark::State& state) {
  const auto formulas = corpus();
  std::size_t i = 0;
  float size = 16;
  const TypstManager m = manager();
  for (auto _ : state) {
    // A size never used before keeps the cache out of it.
    size += 1.0f / 1024;
    benchmark::DoNotOptimize(typeset_and_paint(m, formulas[i++ % formulas.size()], size));
  }
  state.SetLabel("per formula");
}
BENCHMARK(BM_TypesetCold);

void BM_TypesetWarm(benchmark::State& state) {
  const auto formulas = corpus();
  const TypstManager m = manager();
  for (const auto& f : formulas) typeset_and_paint(m, f, 16);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(typeset_and_paint(m, formulas[i++ % formulas.size()], 16));
  state.SetLabel("per formula");
}
BENCHMARK(BM_TypesetWarm);

void BM_ScrollFrame50(benchmark::State& state) {
  const auto formulas = corpus();
  const TypstManager m = manager();
  for (std::size_t k = 0; k < 50; ++k) typeset_and_paint(m, formulas[k], 16);
  for (auto _ : state)
    for (std::size_t k = 0; k < 50; ++k) benchmark::DoNotOptimize(typeset_and_paint(m, formulas[k], 16));
  state.SetLabel("per frame");
}
BENCHMARK(BM_ScrollFrame50);

void BM_UnmatchedDollars16K(benchmark::State& state) {
  std::string latex = "\\text{";
  const std::size_t n = (xtypst::kMaxInputBytes - 7) / 3;
  for (std::size_t i = 0; i < n; ++i) latex += "${";
  latex += std::string(n, '}') + "}";
  for (auto _ : state) benchmark::DoNotOptimize(xtypst::parse_latex(latex));
  state.SetLabel("per formula");
}
BENCHMARK(BM_UnmatchedDollars16K)->Unit(benchmark::kMillisecond);

// [Frames] An answer of 50 paragraphs, each of running text around four corpus formulas.
struct Answer {
  bool formulas = true;
  davi::element::AnyElement render(davi::window::Window&, davi::app::Context<Answer>&) {
    static const std::vector<std::string> all = corpus();
    auto page = davi::components::div()
                    .flex()
                    .flex_col()
                    .gap(davi::geometry::px(6))
                    .p(davi::geometry::px(8))
                    .text_size(davi::geometry::px(16))
                    .font_family(xstd::SharedString::from_static("IBM Plex Sans"));
    std::size_t k = 0;
    for (int p = 0; p < 50; ++p) {
      davi::components::span::SpanBuilder b;
      for (int i = 0; i < 4; ++i, ++k) {
        b.push_text(i == 0 ? "Consider " : ", then ");
        const std::string& f = all[k % all.size()];
        if (formulas) {
          b.push(davi::element::into_any_element(
              xtypst::typst_element::TypstElement(xstd::SharedString::copy_of(f))));
        } else {
          b.push_text(f);
        }
      }
      b.push_text(" in this step.");
      page.push_child(davi::element::into_any_element(std::move(b).build()));
    }
    return davi::element::into_any_element(std::move(page));
  }
};

std::shared_ptr<const std::vector<std::uint8_t>> font_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::make_shared<std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>());
}

struct FrameFixture {
  std::shared_ptr<davi::platform::Platform> platform;
  davi::app::Application application;
  davi::app::Entity<Answer> answer;
  davi::window::WindowHandle handle;

  static std::shared_ptr<davi::platform::Platform> make_platform() {
    auto text = davi_linux::text::FreeTypeTextSystem::create().value();
    std::vector<davi::platform::Bytes> fonts;
    auto plex = font_bytes(BODY_FONT);
    fonts.push_back(davi::platform::Bytes(std::vector<std::uint8_t>(*plex)));
    (void)text->add_fonts(std::move(fonts));
    return std::make_shared<davi::platform::offscreen_testing::OffscreenPlatform>(
        davi::test::TestPlatform::create(), text);
  }

  explicit FrameFixture(bool formulas)
      : platform(make_platform()), application(davi::app::Application::create(platform)) {
    handle = application.update([&](davi::app::App& app) {
      std::vector<xtypst::typst_manager::FontSource> fonts;
      fonts.push_back({"Latin Modern Math", font_bytes(MATH_FONT), 0});
      fonts.push_back({"IBM Plex Sans", font_bytes(BODY_FONT), 0});
      app.set_global(TypstManager(std::move(fonts), "IBM Plex Sans"));
      answer = app.new_entity_value(Answer{formulas});
      davi::platform::WindowParams params;
      params.bounds = {{davi::geometry::px(0), davi::geometry::px(0)},
                       {davi::geometry::px(1000), davi::geometry::px(4000)}};
      return app
          .open_native_window(davi::app::type_id<Answer>(), params,
                              [&](davi::window::Window& w, davi::app::App&) {
                                w.set_root_view(davi::element::view_of(answer));
                              })
          .value();
    });
    for (int i = 0; i < 3; ++i) frame();  // every formula and line seen before
  }
  // The answer drawn again, as after a wheel step.
  void frame() {
    application.update([&](davi::app::App& app) { app.notify(answer.id()); });
  }
  std::size_t paths() {
    return application.update([&](davi::app::App& app) {
      return app.window(handle.id)->rendered_frame().scene.paths().size();
    });
  }
};

void BM_Frame200Formulas(benchmark::State& state) {
  static FrameFixture* f = new FrameFixture(true);
  for (auto _ : state) f->frame();
  state.counters["paths"] = static_cast<double>(f->paths());
}
BENCHMARK(BM_Frame200Formulas)->Unit(benchmark::kMillisecond);

void BM_Frame200AsText(benchmark::State& state) {
  static FrameFixture* f = new FrameFixture(false);
  for (auto _ : state) f->frame();
}
BENCHMARK(BM_Frame200AsText)->Unit(benchmark::kMillisecond);

void frame_summary() {
  FrameFixture with(true), without(false);
  const double formulas_ms = bench_support::mean_ms(30, [&] { with.frame(); });
  const double text_ms = bench_support::mean_ms(30, [&] { without.frame(); });
  std::printf("\nframe of 200 formulas: %.2f ms (%zu paths); as plain text: %.2f ms\n", formulas_ms,
              with.paths(), text_ms);
  std::printf("ratio: %.2f (goal: at most 1.5)\n", formulas_ms / text_ms);
}

void summary() {
  frame_summary();
  const auto formulas = corpus();
  const TypstManager m = manager();
  float size = 40;
  const double ours_us = bench_support::mean_ms(5 * static_cast<int>(formulas.size()), [&, i = std::size_t{0}]() mutable {
    size += 1.0f / 1024;
    benchmark::DoNotOptimize(typeset_and_paint(m, formulas[i++ % formulas.size()], size));
  }) * 1000;
  std::printf("\nmath typesetter, cold: %.1f us per formula (%zu formulas)\n", ours_us, formulas.size());
  const std::string command = std::string("cd ") + NODE_MODULES_PARENT + " && node " + MATHJAX_PEER + " " + MATH_CORPUS + " 5";
  FILE* pipe = popen(command.c_str(), "r");
  double mathjax_us = 0;
  if (pipe) {
    if (std::fscanf(pipe, "%lf", &mathjax_us) != 1) mathjax_us = 0;
    pclose(pipe);
  }
  if (mathjax_us <= 0) {
    std::printf("MathJax 3 (node): not run (node or node_modules/mathjax-full missing)\n");
    return;
  }
  std::printf("MathJax 3 SVG (node): %.1f us per formula\n", mathjax_us);
  std::printf("ratio: %.3f (goal: at most 0.2)\n", ours_us / mathjax_us);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_then_summarize(argc, argv, summary); }
