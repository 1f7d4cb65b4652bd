// Random single-character inserts and deletes at random offsets of 1 MB and 100 MB documents
// (ASCII prose with line breaks), alternating so the length stays put. The summary printed after
// the benchmarks gives edits per second for each size and the ratio 1 MB / 100 MB (goals: at
// least 1,000,000 edits/s at 100 MB, ratio at most 1.5: an edit's cost independent of size).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "support/bench_main.h"
#include "rope/rope.h"

namespace {

constexpr std::size_t kMegabyte = 1 << 20;

struct Random {
  std::uint64_t state;
  std::uint64_t next() {  // xorshift64*: cheap enough not to show in the timings
    state ^= state >> 12, state ^= state << 25, state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
  }
};

std::string prose(std::size_t bytes) {
  static constexpr const char* kWords[] = {"the ", "rope ", "keeps ", "counts ", "of ", "every ",
                                           "chunk ", "so ", "edits ", "stay ", "cheap.\n"};
  std::string text;
  text.reserve(bytes + 16);
  Random random{42};
  while (text.size() < bytes) text += kWords[random.next() % std::size(kWords)];
  text.resize(bytes);
  return text;
}

rope::Rope& document(std::size_t bytes) {
  static std::map<std::size_t, std::unique_ptr<rope::Rope>> documents;
  auto& slot = documents[bytes];
  if (!slot) slot = std::make_unique<rope::Rope>(prose(bytes));
  return *slot;
}

// One insert and one delete at random offsets.
inline void edit_pair(rope::Rope& r, Random& random) {
  const std::size_t len = r.byte_len();
  r.insert(random.next() % (len + 1), "x");
  const std::size_t at = random.next() % len;
  r.remove(at, at + 1);
}

void BM_RandomSingleCharEdits(benchmark::State& state) {
  rope::Rope& r = document(static_cast<std::size_t>(state.range(0)) * kMegabyte);
  Random random{7};
  for (auto _ : state) edit_pair(r, random);
  state.SetItemsProcessed(state.iterations() * 2);
  state.counters["edits/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 2),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RandomSingleCharEdits)->Arg(1)->Arg(100)->Unit(benchmark::kNanosecond);

double edits_per_second(std::size_t megabytes) {
  rope::Rope& r = document(megabytes * kMegabyte);
  Random random{99};
  constexpr int kPairs = 1'000'000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPairs; ++i) edit_pair(r, random);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return 2.0 * kPairs / took.count();
}

void summary() {
  const double small = edits_per_second(1);
  const double large = edits_per_second(100);
  std::printf("random single-character edits, 1 MB: %.0f edits/s\n"
              "random single-character edits, 100 MB: %.0f edits/s (goal >= 1,000,000)\n"
              "ratio 1 MB / 100 MB: %.3f (goal <= 1.5)\n",
              small, large, small / large);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_then_summarize(argc, argv, summary); }
