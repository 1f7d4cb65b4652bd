#pragma once
// What the benchmark programs that close with a summary share: the mean time of a repeated
// frame, and a main that runs the benchmarks asked for and then prints the summary.

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench_support {

// The mean wall time of one of `runs` calls of `frame`, in milliseconds.
template <typename F>
double mean_ms(int runs, F&& frame) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) frame();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count() / runs;
}

// Runs the benchmarks named on the command line (all by default), then `summary`.
inline int run_then_summarize(int argc, char** argv, void (*summary)()) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  return 0;
}

}  // namespace bench_support
