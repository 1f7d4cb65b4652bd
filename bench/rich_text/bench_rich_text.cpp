// A streamed AI summary of about 100 KB (headings, paragraphs with inline markup, lists, tables
// and 20 code blocks) shown as rich text in an 800 x 600 window of the test platform, text shaped by the Linux text system.
//   cold:   a new window, the document parsed and its first frame (nothing cached);
//   warm:   the next frame of the unchanged document;
//   append: one more token at the end, the document parsed again and the frame that follows
//           (the streaming case);
//   reused: the document in a cached view whose parent draws again: one frame reuses the view,
//           the next draws it afresh from its unchanged markup. The lines the reused frame
//           carried over are still cached, so neither frame shapes a line ("shaped" counter).
// The summary printed after the benchmarks gives all three and the ratio append/cold (goal: at
// most 0.2: the completed blocks are not shaped again).

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <vector>
#include <cstdio>
#include <memory>
#include <string>

#include "support/bench_main.h"
#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/text/freetype_text_system.h"
#include "davi/app/app.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "davi/test/test_platform.h"
#include "headless/components/rich_text/rich_text.h"
#include "rich-text/convert.h"
#include "davi-linux/testing/offscreen_platform.h"

namespace {

using namespace davi;
using app::App;
using element::AnyElement;
using geometry::px;
using window::Window;
namespace rt = headless::components::rich_text;

// Builds the same text on every call, since only the section counter varies. The size is tested
// before a section starts, so the result holds whole sections and ends at or just past 102400
// bytes. Whatever a section ends with, its last bytes form a blank line, so text added later
// starts a new paragraph instead of changing the last block.
std::string summary_document() {
  std::string doc;
  int section = 0, code = 0;
  while (doc.size() < 100 * 1024) {
    ++section;
    doc += "## Section " + std::to_string(section) + ": what the thread says\n\n";
    // The section number makes the heading, this paragraph and the first list item differ between
    // sections; the other list items repeat word for word.
    doc += "The discussion around point " + std::to_string(section) +
           " is *mostly* constructive: commenters compare **latency numbers**, quote `p99` figures and link "
           "[the benchmark](https://example.com/bench/" + std::to_string(section) +
           ") that started it. Several replies disagree about methodology, warm caches and how the "
           "numbers were gathered, and a few point out that the workload is not representative.\n\n";
    doc += "- First point made in section " + std::to_string(section) + " with some detail\n"
           "- Second point, with a nested list:\n"
           "  - nested remark about allocation\n"
           "  - nested remark about threads\n"
           "- Third point closing the list\n\n";
    // Sections 3, 6, 9 and so on get a table with one left-aligned and two right-aligned columns.
    // Its rows run from "100 ms | 60 ms" for r = 0 to "121 ms | 69 ms" for r = 3.
    if (section % 3 == 0) {
      doc += "| Metric | Before | After |\n|:--|--:|--:|\n";
      for (int r = 0; r < 4; ++r)
        doc += "| row " + std::to_string(r) + " | " + std::to_string(100 + r * 7) + " ms | " +
               std::to_string(60 + r * 3) + " ms |\n";
      doc += "\n";
    }
    // Even sections get a code block until there are 20, so the blocks sit in sections 2 to 40 and
    // the rest of the document has none.
    if (code < 20 && section % 2 == 0) {
      ++code;
      doc += "```rust\nfn handle(request: Request) -> Response {\n    let body = request.body();\n"
             "    let parsed = parse(body)?;\n    respond(parsed, " + std::to_string(code) + ")\n}\n```\n\n";
    }
  }
  return doc;
}

// A flex column, the base for all the block callbacks in props(). The gap is the vertical space in
// pixels between stacked children.
components::Div box(float gap = 0) {
  components::Div d = components::div();
  d.style().display = style::Display::Flex;
  d.style().flex_direction = style::FlexDirection::Column;
  d.style().gap.height = geometry::DefiniteLength(px(gap));
  return d;
}

// The look of each kind of block and inline span. The trailing auto&... in the callbacks accepts
// the arguments a callback has no use for. The font families named here have to match the files
// loaded in make_platform().
rt::RichTextProps<components::Div> props() {
  rt::RichTextProps<components::Div> p;
  p.selectable = true;
  p.root = [](auto&...) {
    components::Div d = box(8);
    d.style().text.font_family = xstd::SharedString::from_static("IBM Plex Sans");
    return d;
  };
  p.heading = [](std::uint8_t, auto&...) {
    components::Div d = box();
    d.style().text.font_weight = style::FontWeight{700};
    return d;
  };
  p.paragraph = [](auto&...) { return box(); };
  p.list = [](const ::rich_text::ListTag&, auto&...) { return box(2); };
  p.list_item = [](auto&...) { return box(); };
  p.table = [](const ::rich_text::TableTag&, auto&...) { return box(); };
  p.table_row = [](const ::rich_text::TableRowTag&, const std::optional<::rich_text::TableTag>&, auto&...) {
    components::Div d = box();
    // box() stacks its children, so rows and the table head have to switch to Row for their cells
    // to stand side by side.
    d.style().flex_direction = style::FlexDirection::Row;
    return d;
  };
  p.table_head = [](auto&...) {
    components::Div d = box();
    d.style().flex_direction = style::FlexDirection::Row;
    return d;
  };
  p.table_cell = [](const ::rich_text::TableCellTag&, const std::optional<::rich_text::TableTag>&, auto&...) {
    components::Div d = box();
    // Cells share the width left over in their row, so the row fills the table.
    d.style().flex_grow = 1.0f;
    return d;
  };
  p.code_block = [](const xstd::SharedString& code, const ::rich_text::CodeBlockTag& tag, auto&...) {
    components::Div d = box();
    d.push_child(rt::plain_code_text(code, tag, xstd::SharedString::from_static("Lilex")));
    return d;
  };
  p.code_span = [](std::string_view, auto&...) {
    style::TextStyleRefinement r;
    r.font_family = xstd::SharedString::from_static("Lilex");
    return r;
  };
  p.emphasis = [](auto&...) { return rt::emphasis_style(); };
  p.strong = [](auto&...) { return rt::strong_style(); };
  p.link = [](auto&...) {
    style::TextStyleRefinement r;
    r.color = color::hsla(0.6f, 0.8f, 0.4f, 1);
    return r;
  };
  return p;
}

struct Page {
  // Outlives the frames: render() builds the element and its callbacks anew each time, while the
  // markup stays in this entity. Fixture::append() changes the document through it without
  // touching the page.
  app::Entity<rt::RichTextRenderer> renderer;
  AnyElement render(Window&, app::Context<Page>&) {
    components::Div page = components::div();
    page.style().size.width = geometry::Length(geometry::DefiniteLength::from_fraction(1));
    page.push_child(element::into_any_element(
        rt::RichText<components::Div>(window::ElementId::name(xstd::SharedString::from_static("summary")), props())
            .renderer(renderer)));
    return AnyElement::make(std::move(page));
  }
};

// The page as a cached view inside a root that draws again on every notify.
struct Shell {
  app::Entity<Page> page;
  AnyElement render(Window&, app::Context<Shell>&) {
    style::StyleRefinement cache;
    // The same 800 x 600 as the window bounds in Fixture::cold(); change both together.
    cache.size.width = geometry::Length(geometry::DefiniteLength(px(800)));
    cache.size.height = geometry::Length(geometry::DefiniteLength(px(600)));
    components::Div root = components::div();
    root.push_child(element::into_any_element(element::view_of(page).cached(cache)));
    return AnyElement::make(std::move(root));
  }
};

::rich_text::RichTextMarkup parsed(const std::string& text) {
  ::rich_text::RichTextMarkup m;
  m.rich_text_markups = ::rich_text::markdown(text);
  // Markup and text come from the same string. The text is copied because Fixture::append() goes
  // on changing its own string afterwards.
  m.text = xstd::SharedString::copy_of(text);
  return m;
}

// Reads a whole file below VANTRY_FONTS_DIR. The stream-buffer iterators take raw bytes and skip
// no whitespace, which binary font data needs. A file that cannot be opened gives an empty buffer,
// not an error.
platform::Bytes font_file(const std::string& path) {
  std::ifstream in(std::string(VANTRY_FONTS_DIR) + "/" + path, std::ios::binary);
  return platform::Bytes(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

// Forwards to the Linux text system, counting the lines it shapes.
class CountingTextSystem final : public platform::PlatformTextSystem {
 public:
  explicit CountingTextSystem(std::shared_ptr<platform::PlatformTextSystem> inner) : inner_(std::move(inner)) {}
  // Only ever grows; readers take the difference between two readings. It counts layout_line()
  // calls alone, not metrics, glyph lookups or rasterizing.
  std::size_t shaped = 0;
  xstd::Result<void> add_fonts(std::vector<platform::Bytes> fonts) override { return inner_->add_fonts(std::move(fonts)); }
  std::vector<std::string> font_family_names() override { return inner_->font_family_names(); }
  xstd::Result<platform::FontId> font_id(const platform::Font& font) override { return inner_->font_id(font); }
  platform::FontMetrics font_metrics(platform::FontId font) override { return inner_->font_metrics(font); }
  xstd::Result<geometry::Bounds<float>> glyph_typographic_bounds(platform::FontId f, platform::GlyphId g) override {
    return inner_->glyph_typographic_bounds(f, g);
  }
  xstd::Result<geometry::Size<float>> glyph_advance(platform::FontId f, platform::GlyphId g) override {
    return inner_->glyph_advance(f, g);
  }
  std::optional<platform::GlyphId> glyph_for_char(platform::FontId f, char32_t c) override {
    return inner_->glyph_for_char(f, c);
  }
  xstd::Result<geometry::Bounds<platform::DevicePixels>> glyph_raster_bounds(
      const platform::RenderGlyphParams& params) override {
    return inner_->glyph_raster_bounds(params);
  }
  xstd::Result<platform::RasterizedGlyph> rasterize_glyph(
      const platform::RenderGlyphParams& params, geometry::Bounds<platform::DevicePixels> bounds) override {
    return inner_->rasterize_glyph(params, bounds);
  }
  platform::TextRenderingMode recommended_rendering_mode() override { return inner_->recommended_rendering_mode(); }
  platform::Line layout_line(std::string_view text, std::span<const platform::LineLayoutRun> runs) override {
    // A line answered by a cache above this layer never gets here, so an unchanged count means
    // that no line was shaped.
    ++shaped;
    return inner_->layout_line(text, runs);
  }

 private:
  std::shared_ptr<platform::PlatformTextSystem> inner_;
};

// Holds a null pointer until make_platform() fills it, so call fixture() before reading the
// counter. The heap object is never destroyed, which avoids any question of destruction order at
// exit.
std::shared_ptr<CountingTextSystem>& counting_text_system() {
  static auto* text = new std::shared_ptr<CountingTextSystem>();
  return *text;
}

// The test platform with the Linux text system (FreeType, HarfBuzz): shaping costs what it
// costs in the application.
std::shared_ptr<platform::Platform> make_platform() {
  std::shared_ptr<davi_linux::text::FreeTypeTextSystem> text = davi_linux::text::FreeTypeTextSystem::create().value();
  std::vector<platform::Bytes> fonts;
  for (const char* f : {"ibm-plex-sans/IBMPlexSans-Regular.ttf", "ibm-plex-sans/IBMPlexSans-Bold.ttf",
                        "ibm-plex-sans/IBMPlexSans-Italic.ttf", "lilex/Lilex-Regular.ttf"})
    fonts.push_back(font_file(f));
  (void)text->add_fonts(std::move(fonts));
  // The platform and the static slot share this one object, so the benchmarks read the very count
  // that drawing increases.
  counting_text_system() = std::make_shared<CountingTextSystem>(text);
  return std::make_shared<platform::offscreen_testing::OffscreenPlatform>(test::TestPlatform::create(),
                                                                          counting_text_system());
}

// State shared by all benchmarks and the summary. Members are initialized in the order they are
// declared, so platform has to stay above application, which is created from it. No window exists
// until cold() has run.
struct Fixture {
  std::shared_ptr<platform::Platform> platform = make_platform();
  app::Application application = app::Application::create(platform);
  std::string text = summary_document();
  app::Entity<Page> page;
  app::Entity<Shell> shell;
  std::optional<window::WindowHandle> handle;

  // Does nothing without a window. The window is removed in an update of its own, and the page and
  // shell handles are dropped in a second one; handle is cleared last because the first step still
  // needs its id.
  void close() {
    if (!handle) return;
    application.update([&](App& app) { app.window(handle->id)->remove_window(); });
    application.update([&](App&) {
      page = {};
      shell = {};
    });
    handle.reset();
  }
  // A new window: its line layout cache starts empty. With `cached` the page is a cached view.
  void cold(bool cached = false) {
    // Closing the previous window is part of the time measured for a cold frame, except when none
    // is open.
    close();
    handle = application.update([&](App& app) {
      Page value{app.new_entity_value(rt::RichTextRenderer{})};
      // The document is parsed here, before the window opens, so the first frame already has all
      // of it. No notify is needed, as no window shows the renderer yet.
      value.renderer.update(app, [&](rt::RichTextRenderer& r, auto&) { r.set_markup(parsed(text)); });
      page = app.new_entity_value(std::move(value));
      platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(800), px(600)}};
      if (cached) {
        // The shell gets a copy of the handle; the fixture keeps its own so that it can notify the
        // page directly.
        shell = app.new_entity_value(Shell{page});
        return app
            .open_native_window(app::type_id<Shell>(), params,
                                [&](Window& w, App&) { w.set_root_view(element::view_of(shell)); })
            .value();
      }
      return app
          .open_native_window(app::type_id<Page>(), params,
                              [&](Window& w, App&) { w.set_root_view(element::view_of(page)); })
          .value();
    });
    // Opening drew the first frame, unless the window was not dirty yet.
    if (frames() == 0) {
      application.update([&](App& app) {
        app.window(handle->id)->refresh();
      });
    }
  }
  // The count belongs to the current window, so it starts over with each cold(). Needs an open
  // window.
  std::size_t frames() {
    return application.update([&](App& app) { return app.window(handle->id)->frames_drawn(); });
  }
  // The view redrawn as after any notify: blocks whose source is unchanged replay.
  void warm() {
    application.update([&](App& app) { app.notify(page.id()); });
  }
  // The root draws again and the page is reused; then the page draws afresh, unchanged.
  void reused_then_fresh() {
    // Two updates, because each one's flush draws its own frame. The shell goes first, while the
    // page is still unchanged and can be reused.
    application.update([&](App& app) { app.notify(shell.id()); });
    application.update([&](App& app) { app.notify(page.id()); });
  }
  void append() {
    // Adds 6 bytes for good: cold() opens a new window but does not reset the text. The first
    // token starts a new last paragraph and later ones extend it, so the blocks before it keep
    // their source.
    text += " token";
    application.update([&](App& app) {
      const auto renderer = page.read(app).renderer;
      renderer.update(app, [&](rt::RichTextRenderer& r, auto& cx) {
        // The whole text is parsed again, not just the new token, so the append time includes a
        // full parse.
        r.set_markup(parsed(text));
        cx.notify();
      });
    });
    // The notify made the window dirty: the update's flush drew the frame.
  }
};

// The first call loads the fonts and builds the document, so each benchmark calls it before its
// timed loop.
Fixture& fixture() {
  static Fixture* f = new Fixture();  // lives for the whole program: benchmarks share it
  return *f;
}

void BM_ColdFrame100KbSummary(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.cold();
}
BENCHMARK(BM_ColdFrame100KbSummary)->Unit(benchmark::kMillisecond);

void BM_WarmFrame100KbSummary(benchmark::State& state) {
  Fixture& f = fixture();
  f.cold();
  for (auto _ : state) f.warm();
}
BENCHMARK(BM_WarmFrame100KbSummary)->Unit(benchmark::kMillisecond);

// The document grows as this runs: 1000 iterations add 6000 bytes, about 6 percent, and whatever
// runs later sees the longer text.
void BM_AppendOneTokenFrame100KbSummary(benchmark::State& state) {
  Fixture& f = fixture();
  f.cold();
  for (auto _ : state) f.append();
}
BENCHMARK(BM_AppendOneTokenFrame100KbSummary)->Unit(benchmark::kMillisecond);

void BM_ReusedThenFreshFrames100KbSummary(benchmark::State& state) {
  Fixture& f = fixture();
  f.cold(true);
  // One untimed round first, so that lines shaped only once after opening stay out of the counter
  // below.
  f.reused_then_fresh();
  const std::size_t shaped = counting_text_system()->shaped;
  for (auto _ : state) f.reused_then_fresh();
  // Lines shaped per iteration: 50 lines over 100 iterations would show as 0.5, and 0 means that
  // both frames ran wholly on cached lines.
  state.counters["shaped"] =
      benchmark::Counter(static_cast<double>(counting_text_system()->shaped - shaped),
                         benchmark::Counter::kAvgIterations);
  f.close();
}
BENCHMARK(BM_ReusedThenFreshFrames100KbSummary)->Unit(benchmark::kMillisecond);

using bench_support::mean_ms;

// Prints the comparison from its own short runs, on the text as the benchmarks left it, so the
// size shown includes the tokens they appended. The order matters: warm and append frames use the
// window that the last cold() opened.
void summary() {
  Fixture& f = fixture();
  std::printf("document: %zu bytes\n", f.text.size());
  const double cold = mean_ms(5, [&] { f.cold(); });
  // The timings stand for single frames only if each step draws exactly one, so a different count
  // is reported here and after the appends.
  if (f.frames() != 1) std::printf("cold drew %zu frames\n", f.frames());
  f.warm();
  const double warm = mean_ms(20, [&] { f.warm(); });
  const std::size_t before = f.frames();
  const double append = mean_ms(20, [&] { f.append(); });
  // With 22 frames before, 42 are expected after 20 tokens.
  if (f.frames() != before + 20) std::printf("append drew %zu frames for 20 tokens\n", f.frames() - before);
  // The cold and append times both contain one parse; this shows how much of them it takes.
  // DoNotOptimize keeps the unused result from being optimized away.
  const double parse = mean_ms(5, [&] { benchmark::DoNotOptimize(parsed(f.text)); });
  std::printf("parse alone: %.3f ms\n", parse);
  const std::size_t before_cold = counting_text_system()->shaped;
  // Switches to a cached view, after all the timing is done. Unlike in the benchmark, no untimed
  // round comes before the count, so the second figure covers the very first reused and fresh
  // frames.
  f.cold(true);
  const std::size_t after_cold = counting_text_system()->shaped;
  f.reused_then_fresh();
  std::printf("lines shaped: %zu for a cached view's first frame, %zu over a reused and a fresh frame\n",
              after_cold - before_cold, counting_text_system()->shaped - after_cold);
  // An append of 8 ms against a cold frame of 50 ms gives 0.160, within the goal. The ratio is
  // only printed; missing the goal stops nothing here.
  std::printf("cold frame: %.3f ms\nwarm frame: %.3f ms\nappend frame: %.3f ms\n"
              "ratio append/cold: %.3f (goal <= 0.2)\n",
              cold, warm, append, append / cold);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_then_summarize(argc, argv, summary); }
