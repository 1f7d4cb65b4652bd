// Code highlighting.
//
//   BM_HighlightNewText/BYTES      a Rust text not seen before: parse, query, records, styled runs
//                                  (what the first frame showing a code block pays).
//   BM_HighlightCachedText/BYTES   the same text again, as every later frame asks for it: a cache
//                                  lookup by language and text.
//   BM_CompileBundledQueries       every bundled configuration compiled (what start-up runs in
//                                  the background).

#include <benchmark/benchmark.h>

#include <string>

#include "syntax/syntax_manager.h"

namespace {

using syntax::SyntaxLanguage;
using syntax::SyntaxManager;

std::string rust_source(std::size_t bytes) {
  static constexpr std::string_view kItem =
      "/// Sums the values that pass the filter.\n"
      "pub fn sum_if<F: Fn(u32) -> bool>(values: &[u32], keep: F) -> u64 {\n"
      "    let mut total = 0u64;\n"
      "    for &v in values.iter().filter(|v| keep(**v)) {\n"
      "        total += u64::from(v); // widen first\n"
      "    }\n"
      "    println!(\"total={}\", total);\n"
      "    total\n"
      "}\n\n";
  std::string out;
  while (out.size() < bytes) out += kItem;
  return out;
}

SyntaxManager themed_manager() {
  SyntaxManager manager = SyntaxManager::bundled();
  syntax::HighlightStyle style;
  style.color = davi::color::Hsla{0.8f, 0.6f, 0.4f, 1};
  for (std::string_view name : syntax::syntax_theme::kCaptureNames) manager.syntax_theme.set(name, style);
  manager.compile_configurations();
  return manager;
}

void BM_HighlightNewText(benchmark::State& state) {
  const SyntaxManager manager = themed_manager();
  const std::string base = rust_source(static_cast<std::size_t>(state.range(0)));
  std::size_t n = 0;
  for (auto _ : state) {
    auto result = manager.highlight(SyntaxLanguage::Rust, xstd::SharedString::copy_of(base + "// " + std::to_string(n++)));
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HighlightNewText)->Arg(4 << 10)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

void BM_HighlightCachedText(benchmark::State& state) {
  const SyntaxManager manager = themed_manager();
  const auto text = xstd::SharedString::copy_of(rust_source(static_cast<std::size_t>(state.range(0))));
  (void)manager.highlight(SyntaxLanguage::Rust, text);
  for (auto _ : state) {
    auto result = manager.highlight(SyntaxLanguage::Rust, text);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_HighlightCachedText)->Arg(4 << 10)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

void BM_CompileBundledQueries(benchmark::State& state) {
  for (auto _ : state) {
    const SyntaxManager manager = SyntaxManager::bundled();
    manager.compile_configurations();
  }
}
BENCHMARK(BM_CompileBundledQueries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
