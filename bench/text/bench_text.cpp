// Shaping 10,000 lines of 80 characters of mixed Latin text (plain, accented, combining marks,
// digits, punctuation, ligature pairs) in IBM Plex Sans at 16 px:
//   BM_LayoutLine   through FreeTypeTextSystem::layout_line (per-character face choice, shaping,
//                   the Line records);
//   BM_RawHbShape   through raw HarfBuzz: hb_shape_plan_create_cached + hb_shape_plan_execute.
// Both report lines per second; the run ends with the ratio of their times (ours / raw).
// BM_LayoutLineWithFallback lays out the same lines with CJK, emoji and Hebrew words mixed in
// (fallback faces, right-to-left stretches); it has no raw peer.
// The /threads:4 variants share one text system: the 10,000 lines are dealt out among the threads,
// so lines per second (wall clock) shows how far layout runs in parallel.

#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "davi-linux/text/freetype_text_system.h"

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

BENCHMARK(BM_LayoutLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawHbShape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutLineWithFallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutLine)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutLineWithFallback)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Remembers each benchmark's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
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
  benchmark::Shutdown();
  return 0;
}
