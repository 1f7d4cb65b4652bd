// Shaping 10,000 lines of 80 characters of mixed Latin text (plain, accented, combining marks,
// digits, punctuation, ligature pairs) in IBM Plex Sans at 16 px:
//   BM_LayoutLine   through FreeTypeTextSystem::layout_line (per-character face choice, shaping,
//                   the Line records);
//   BM_RawHbShape   through raw HarfBuzz: hb_shape_plan_create_cached + hb_shape_plan_execute.
// Both report lines per second; the run ends with the ratio of their times (ours / raw).
// BM_LayoutLineWithFallback lays out the same lines with CJK, emoji and Hebrew words mixed in
// (fallback faces, right-to-left stretches); it has no raw peer. BM_FirstLineWithFallback is the
// first such line in a new text system, with its fallback faces still to be found.
// The /threads:4 variants share one text system: the 10,000 lines are dealt out among the threads,
// so lines per second (wall clock) shows how far layout runs in parallel.
//
// Paragraphs: 1 MB of real Hacker News text (tests/fixtures/hn/comment_paragraphs.txt, joined into
// paragraphs of about 400 bytes and numbered so none repeats) wrapped at 600 px in IBM Plex Sans
// 16 px:
//   BM_WrapParagraphsCold  through the framework (runs resolved, shape_text, the line cache),
//                          with a new window text system each pass: every line is laid out;
//   BM_WrapParagraphsWarm  the same with the cache kept from the previous pass (a steady frame);
//   BM_PangoWrapParagraphs Pango (FreeType font map) laying out the same paragraphs.
// The run ends with ours cold, Pango's, their ratio and ours warm.

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pangoft2.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "davi-linux/text/freetype_text_system.h"
#include "davi/text_system/text_shaper.h"
#include "davi/text_system/text_system.h"

namespace {

using davi::platform::FontId;
using davi::platform::LineLayoutRun;
using davi_linux::text::FreeTypeTextSystem;

constexpr int kLines = 10000;
constexpr std::size_t kLineChars = 80;
const std::string kPlexRegular = std::string(VANTRY_FONTS_DIR) + "/ibm-plex-sans/IBMPlexSans-Regular.ttf";

std::size_t utf8_chars(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Deterministic lines of exactly kLineChars characters built from the word pool.
std::vector<std::string> make_lines(const std::vector<std::string>& words) {
  std::mt19937 random(42);
  std::vector<std::string> lines;
  lines.reserve(kLines);
  for (int i = 0; i < kLines; ++i) {
    std::string line;
    std::size_t chars = 0;
    while (chars < kLineChars) {
      const std::string& word = words[random() % words.size()];
      std::string word_text = (chars == 0 ? "" : " ") + word;
      const std::size_t n = utf8_chars(word_text);
      if (chars + n > kLineChars) {
        line.append(kLineChars - chars, '.');
        chars = kLineChars;
        break;
      }
      line += word_text;
      chars += n;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

const std::vector<std::string> kLatinWords = {
    "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "office", "affluent",
    "first", "flight", "café", "naïve", "Ærøskøbing", "Zürich", "e\u0301le\u0300ve", "2026-12-14",
    "42%", "(sic)", "“quoted”", "HN:", "—", "Show", "Ask", "points", "comments", "AVATAR", "WAVE"};

std::vector<std::string> with_fallback_words() {
  std::vector<std::string> words = kLatinWords;
  for (const char* w : {"世界", "日本語", "😀", "👍🏽", "שלום", "עברית"}) words.push_back(w);
  return words;
}

struct Shared {
  std::shared_ptr<FreeTypeTextSystem> system;
  FontId plex;
  std::vector<std::string> latin = make_lines(kLatinWords);
  std::vector<std::string> mixed = make_lines(with_fallback_words());
  std::vector<char> plex_bytes;

  Shared() {
    system = FreeTypeTextSystem::create().value();
    std::ifstream in(kPlexRegular, std::ios::binary);
    plex_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::vector<davi::platform::Bytes> fonts;
    fonts.emplace_back(std::vector<std::uint8_t>(plex_bytes.begin(), plex_bytes.end()));
    if (!system->add_fonts(std::move(fonts)).is_ok()) std::abort();
    plex = system->font_id(davi::platform::Font::from_static_family(
                               xstd::SharedString::from_static("IBM Plex Sans")))
               .value();
  }
};

Shared& shared() {
  static Shared s;
  return s;
}

// Each thread lays out every threads-th line; the counters of all threads add up.
void lay_out_all(benchmark::State& state, const std::vector<std::string>& lines) {
  Shared& s = shared();
  const auto step = static_cast<std::size_t>(state.threads());
  const auto first = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) {
    for (std::size_t i = first; i < lines.size(); i += step) {
      const LineLayoutRun runs[] = {{lines[i].size(), s.plex, 16, 20}};
      auto laid_out = s.system->layout_line(lines[i], runs);
      benchmark::DoNotOptimize(laid_out);
    }
  }
  const std::size_t share = (lines.size() - first + step - 1) / step;
  state.counters["lines_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(share), benchmark::Counter::kIsRate);
}

void BM_LayoutLine(benchmark::State& state) { lay_out_all(state, shared().latin); }

void BM_LayoutLineWithFallback(benchmark::State& state) {
  lay_out_all(state, shared().mixed);  // the first pass also finds and opens the fallback faces
}

void BM_RawHbShape(benchmark::State& state) {
  Shared& s = shared();
  hb_blob_t* blob = hb_blob_create(s.plex_bytes.data(), static_cast<unsigned>(s.plex_bytes.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  const int upem = static_cast<int>(hb_face_get_upem(face));
  hb_font_set_scale(font, upem, upem);
  hb_buffer_t* buffer = hb_buffer_create();
  for (auto _ : state) {
    for (const std::string& line : s.latin) {
      hb_buffer_clear_contents(buffer);
      hb_buffer_add_utf8(buffer, line.data(), static_cast<int>(line.size()), 0, static_cast<int>(line.size()));
      hb_buffer_guess_segment_properties(buffer);
      hb_segment_properties_t props;
      hb_buffer_get_segment_properties(buffer, &props);
      hb_shape_plan_t* plan = hb_shape_plan_create_cached(face, &props, nullptr, 0, nullptr);
      hb_shape_plan_execute(plan, font, buffer, nullptr, 0);
      hb_shape_plan_destroy(plan);
      unsigned count = 0;
      const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
      benchmark::DoNotOptimize(positions);
    }
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kLines, benchmark::Counter::kIsRate);
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}

// The first line with other scripts in a new text system, 50 ms after it was made (a window
// opening meanwhile): what finding the fallback faces costs the first text that needs them.
void BM_FirstLineWithFallback(benchmark::State& state) {
  Shared& s = shared();
  const std::string line = "Show HN: 世界 日本語 😀 👍🏽 שלום עברית — café “quoted” → 42% ✓ Ελλάδα Москва";
  for (auto _ : state) {
    state.PauseTiming();
    auto system = FreeTypeTextSystem::create().value();
    std::vector<davi::platform::Bytes> fonts;
    fonts.emplace_back(std::vector<std::uint8_t>(s.plex_bytes.begin(), s.plex_bytes.end()));
    if (!system->add_fonts(std::move(fonts)).is_ok()) std::abort();
    const FontId plex = system->font_id(davi::platform::Font::from_static_family(
                                             xstd::SharedString::from_static("IBM Plex Sans")))
                            .value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    state.ResumeTiming();
    const LineLayoutRun runs[] = {{line.size(), plex, 16, 20}};
    auto laid_out = system->layout_line(line, runs);
    benchmark::DoNotOptimize(laid_out);
  }
}

BENCHMARK(BM_LayoutLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLineWithFallback)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RawHbShape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutLineWithFallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutLine)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutLineWithFallback)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// [Paragraphs]

constexpr std::size_t kCorpusBytes = 1 << 20;
constexpr float kWrapWidth = 600;

std::vector<std::string> make_paragraphs() {
  std::ifstream in(std::string(VANTRY_FIXTURES_DIR) + "/hn/comment_paragraphs.txt");
  std::vector<std::string> pieces;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) pieces.push_back(line);
  if (pieces.empty()) std::abort();
  std::vector<std::string> paragraphs;
  std::size_t bytes = 0, next = 0;
  for (std::size_t n = 0; bytes < kCorpusBytes; ++n) {
    std::string paragraph = std::to_string(n) + ". ";
    while (paragraph.size() < 400) {
      paragraph += pieces[next++ % pieces.size()];
      paragraph += ' ';
    }
    bytes += paragraph.size();
    paragraphs.push_back(std::move(paragraph));
  }
  return paragraphs;
}

struct Paragraphs {
  std::vector<std::string> texts = make_paragraphs();
  std::shared_ptr<davi::text_system::TextSystem> text =
      std::make_shared<davi::text_system::TextSystem>(shared().system);
  davi::style::TextStyle style;
  Paragraphs() {
    style.font_family = xstd::SharedString::from_static("IBM Plex Sans");
    style.font_size = davi::geometry::Pixels(16);
  }

  void shape_all(davi::text_system::WindowTextSystem& window) {
    for (const std::string& p : texts) {
      const auto runs = text->line_runs({}, style, p.size(), davi::geometry::Pixels(16));
      davi::text_system::ShapeInput input;
      input.runs = runs;
      input.base_line_height = 26;
      input.wrap_width = kWrapWidth;
      auto boxes = davi::text_system::shape_text(window, p, input);
      benchmark::DoNotOptimize(boxes);
    }
  }
};

Paragraphs& paragraphs() {
  static Paragraphs p;
  return p;
}

void count_bytes(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const std::string& p : paragraphs().texts) bytes += p.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_WrapParagraphsCold(benchmark::State& state) {
  Paragraphs& p = paragraphs();
  for (auto _ : state) {
    davi::text_system::WindowTextSystem window(p.text);
    p.shape_all(window);
  }
  count_bytes(state);
}

void BM_WrapParagraphsWarm(benchmark::State& state) {
  Paragraphs& p = paragraphs();
  davi::text_system::WindowTextSystem window(p.text);
  p.shape_all(window);
  window.line_layout_cache.finish_frame();
  for (auto _ : state) {
    p.shape_all(window);
    window.line_layout_cache.finish_frame();
  }
  count_bytes(state);
}

void BM_PangoWrapParagraphs(benchmark::State& state) {
  Paragraphs& p = paragraphs();
  FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(kPlexRegular.c_str()));
  PangoFontMap* map = pango_ft2_font_map_new();
  pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 96, 96);
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* font = pango_font_description_from_string("IBM Plex Sans");
  pango_font_description_set_absolute_size(font, 16 * PANGO_SCALE);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, static_cast<int>(kWrapWidth) * PANGO_SCALE);
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  for (auto _ : state) {
    for (const std::string& text : p.texts) {
      pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
      int width = 0, height = 0;
      pango_layout_get_pixel_size(layout, &width, &height);
      benchmark::DoNotOptimize(height);
    }
  }
  count_bytes(state);
  g_object_unref(layout);
  pango_font_description_free(font);
  g_object_unref(context);
  g_object_unref(map);
}

BENCHMARK(BM_WrapParagraphsCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PangoWrapParagraphs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WrapParagraphsWarm)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // In each benchmark's own unit: milliseconds for the paragraph runs.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.times.find("BM_LayoutLine");
  const auto raw = reporter.times.find("BM_RawHbShape");
  if (ours != reporter.times.end() && raw != reporter.times.end())
    std::printf("layout_line / raw hb_shape time ratio: %.2f (goal <= 1.5)\n", ours->second / raw->second);
  const auto cold = reporter.times.find("BM_WrapParagraphsCold");
  const auto pango = reporter.times.find("BM_PangoWrapParagraphs");
  const auto warm = reporter.times.find("BM_WrapParagraphsWarm");
  if (cold != reporter.times.end() && pango != reporter.times.end() && warm != reporter.times.end()) {
    std::printf("1 MB of comments at 600 px: ours cold %.1f ms, Pango %.1f ms, ratio %.2f (goal <= 1.0); "
                "ours warm %.2f ms, %.3f of cold (goal <= 0.05)\n",
                cold->second, pango->second, cold->second / pango->second, warm->second,
                warm->second / cold->second);
  }
  benchmark::Shutdown();
  return 0;
}
