// Parsing Markdown: our pull parser (every event with its source range, every extension on)
// against md4c (SAX callbacks, GitHub dialect with LaTeX math) and cmark-gfm (AST with the
// table, strikethrough and task list extensions), on two documents:
//
//   reference  the CommonMark reference text, repeated to 10 MB (prose, code, HTML, every construct)
//   summary    a 200 KB AI-summary-like document: headings, lists, fenced code, tables, math
//
// After the runs the program prints MB/s for each and the ratios to md4c. The goal: ours at
// least as fast as md4c.
//
// pathological/NAME/SIZE  each input of the kinds of cmark's pathological list (the shared
//                         markdown/testing/pathological.h) at 1x, 2x, 4x and 8x of 100 KB,
//                         ours only. After the runs the program prints the CPU time ratio per
//                         doubling (the least of --benchmark_repetitions=N runs). The goal: at
//                         most 2.2 for every input (linear time).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <fmt/format.h>
#include <md4c.h>

#include "markdown/parser.h"
#include "markdown/testing/pathological.h"

namespace {

constexpr std::size_t kReferenceSize = 10 * 1000 * 1000;
constexpr std::size_t kSummarySize = 200 * 1000;

const std::string& reference_document() {
  static const std::string doc = [] {
    std::ifstream in(MARKDOWN_REFERENCE_TEXT, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string one = ss.str();
    std::string all;
    while (all.size() < kReferenceSize) all += one;
    return all;
  }();
  return doc;
}

// Sections in the shape AI summaries take, varied by a counter so no two are alike.
const std::string& summary_document() {
  static const std::string doc = [] {
    std::string s = "# Summary of the discussion\n\n";
    for (int i = 0; s.size() < kSummarySize; ++i) {
      s += fmt::format("## {}. Point number {} about *performance* and **safety**\n\n", i, i);
      s += fmt::format(
          "The thread argues that `std::vector<int>` growth is amortised O(1), see "
          "[the reference](https://en.cppreference.com/w/cpp/container/vector?x={}) and "
          "https://news.ycombinator.com/item?id={}. Commenters disagree -- some say it's "
          "\"fine\", others that $O(n \\log n)$ dominates when $n > 10^{}$.\n\n",
          i, 40000000 + i, i % 9);
      s += "Key takeaways:\n\n";
      for (int k = 0; k < 4; ++k)
        s += fmt::format("- Item {} with _emphasis_, a [link][ref{}] and ~~strike~~ text\n", k, k);
      s += "\n1. First step\n2. Second step with `inline code`\n   - nested bullet\n\n";
      s += fmt::format("```cpp\nint f{}(int x) {{\n  return x * {} + 1;  // comment\n}}\n```\n\n", i, i);
      s += "| Approach | Cost | Notes |\n|:--|:-:|--:|\n";
      for (int r = 0; r < 3; ++r)
        s += fmt::format("| variant {} | {} ms | **ok** |\n", r, r * i % 97);
      s += "\n$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$\n\n";
      s += "> [!NOTE]\n> A quoted remark with a footnote.[^1]\n\n";
    }
    for (int k = 0; k < 4; ++k) s += fmt::format("[ref{}]: https://example.com/{}\n", k, k);
    s += "\n[^1]: The footnote text.\n";
    return s;
  }();
  return doc;
}

std::size_t parse_ours(const std::string& doc) {
  markdown::Parser parser(doc, markdown::Options::all);
  std::size_t sum = 0;
  while (auto ev = parser.next()) sum += ev->range.end - ev->range.start + ev->text.size();
  return sum;
}

int md4c_block(MD_BLOCKTYPE, void*, void* user) {
  ++*static_cast<std::size_t*>(user);
  return 0;
}
int md4c_span(MD_SPANTYPE, void*, void* user) {
  ++*static_cast<std::size_t*>(user);
  return 0;
}
int md4c_text(MD_TEXTTYPE, const MD_CHAR*, MD_SIZE size, void* user) {
  *static_cast<std::size_t*>(user) += size;
  return 0;
}

std::size_t parse_md4c(const std::string& doc) {
  MD_PARSER parser{};
  parser.flags = MD_DIALECT_GITHUB | MD_FLAG_LATEXMATHSPANS;
  parser.enter_block = md4c_block;
  parser.leave_block = md4c_block;
  parser.enter_span = md4c_span;
  parser.leave_span = md4c_span;
  parser.text = md4c_text;
  std::size_t sum = 0;
  md_parse(doc.data(), static_cast<MD_SIZE>(doc.size()), &parser, &sum);
  return sum;
}

std::size_t parse_cmark_gfm(const std::string& doc) {
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, ext);
  }
  cmark_parser_feed(parser, doc.data(), doc.size());
  cmark_node* root = cmark_parser_finish(parser);
  std::size_t sum = root != nullptr ? 1 : 0;
  cmark_node_free(root);
  cmark_parser_free(parser);
  return sum;
}

template <std::size_t (*Parse)(const std::string&), const std::string& (*Doc)()>
void run(benchmark::State& state) {
  const std::string& doc = Doc();
  for (auto _ : state) benchmark::DoNotOptimize(Parse(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(run<parse_ours, reference_document>)->Name("reference/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(run<parse_md4c, reference_document>)->Name("reference/md4c")->Unit(benchmark::kMillisecond);
BENCHMARK(run<parse_cmark_gfm, reference_document>)->Name("reference/cmark-gfm")->Unit(benchmark::kMillisecond);
BENCHMARK(run<parse_ours, summary_document>)->Name("summary/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(run<parse_md4c, summary_document>)->Name("summary/md4c")->Unit(benchmark::kMillisecond);
BENCHMARK(run<parse_cmark_gfm, summary_document>)->Name("summary/cmark-gfm")->Unit(benchmark::kMillisecond);

constexpr std::size_t kPathologicalBase = 100 * 1000;
constexpr int kPathologicalSteps = 4;  // 1x, 2x, 4x, 8x

void register_pathological() {
  for (const auto& input : markdown::testing::pathological_inputs()) {
    for (int step = 0; step < kPathologicalSteps; ++step) {
      const std::size_t bytes = kPathologicalBase << step;
      const std::string name = fmt::format("pathological/{}/{}", input.name, bytes);
      benchmark::RegisterBenchmark(
          name.c_str(),
          [&input, bytes](benchmark::State& state) {
            const std::string text = input.make(bytes);
            // One parse first, untimed: a large input's first parse takes fresh pages from the
            // system, and where a page fault is dear (a virtual machine) a run of one such parse
            // read as a quadratic jump at 8x.
            for (markdown::Parser warm(text, input.options); warm.next();) {
            }
            for (auto _ : state) {
              markdown::Parser parser(text, input.options);
              std::size_t n = 0;
              while (parser.next()) ++n;
              benchmark::DoNotOptimize(n);
            }
            state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
          })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// The console report, plus MB/s per benchmark kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.real_accumulated_time <= 0) continue;
      std::string name = run.benchmark_name();
      if (name.rfind("pathological/", 0) == 0) {
        // CPU time, least of the repetitions: the ratios should show the algorithm, not the
        // machine's other load.
        if (run.run_type == Run::RT_Aggregate) continue;
        const double t = run.cpu_accumulated_time / static_cast<double>(run.iterations);
        auto [it, fresh] = seconds.emplace(name, t);
        if (!fresh) it->second = std::min(it->second, t);
        continue;
      }
      const std::string& doc = name.rfind("reference/", 0) == 0 ? reference_document() : summary_document();
      const double bytes = static_cast<double>(doc.size()) * static_cast<double>(run.iterations);
      mb_per_s[name] = bytes / run.real_accumulated_time / 1e6;
    }
  }
  std::map<std::string, double> mb_per_s;
  std::map<std::string, double> seconds;  // CPU per parse, of the pathological runs
};

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // Freed memory stays with the process: otherwise each parse of a large input maps its pages
  // afresh, and on a loaded virtual machine those faults cost far more than the parse and
  // swamp the ratios.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  cmark_gfm_core_extensions_ensure_registered();
  std::printf("reference document: %zu bytes, summary document: %zu bytes\n", reference_document().size(),
              summary_document().size());
  register_pathological();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* doc : {"reference", "summary"}) {
    auto md4c = reporter.mb_per_s.find(fmt::format("{}/md4c", doc));
    for (const char* peer : {"ours", "md4c", "cmark-gfm"}) {
      auto it = reporter.mb_per_s.find(fmt::format("{}/{}", doc, peer));
      if (it == reporter.mb_per_s.end()) continue;
      if (md4c != reporter.mb_per_s.end())
        std::printf("%-18s %8.1f MB/s  %5.2fx md4c\n", it->first.c_str(), it->second, it->second / md4c->second);
      else
        std::printf("%-18s %8.1f MB/s\n", it->first.c_str(), it->second);
    }
  }
  bool printed = false;
  for (const auto& input : markdown::testing::pathological_inputs()) {
    std::string line = fmt::format("{:<40}", input.name);
    double last = 0;
    bool any = false;
    for (int step = 0; step < kPathologicalSteps; ++step) {
      auto it = reporter.seconds.find(fmt::format("pathological/{}/{}", input.name, kPathologicalBase << step));
      if (it == reporter.seconds.end()) continue;
      line += fmt::format(" {:9.3f} ms", it->second * 1e3);
      if (last > 0) line += fmt::format(" (x{:.2f})", it->second / last);
      last = it->second;
      any = true;
    }
    if (!any) continue;
    if (!printed)
      std::printf("\npathological inputs, 1x/2x/4x/8x of %zu bytes (CPU time ratio per doubling, "
                  "goal <= 2.2):\n",
                  kPathologicalBase);
    printed = true;
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
