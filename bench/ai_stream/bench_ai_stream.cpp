// bench_ai_stream: a 20 MB Responses API stream, built from the recorded streams, replayed from
// memory through the line reader and the event decoder. Reports the "data: " events decoded per
// second and the body's MB per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ai/provider/open_ai/language_model/responses_api/response/response_stream.h"
#include "http-client/async_body.h"
#include "scheduler/future.h"

namespace {

using namespace ai::provider::open_ai::language_model::responses_api::response;

// 20 * 1,048,576 = 20,971,520 bytes. The counters divide by 1e6, so "stream MB" reads about 21,
// not 20.
constexpr std::size_t kStreamBytes = std::size_t{20} << 20;

// The replay input: each iteration opens a new body over the same shared bytes. payloads counts
// the events framed into it, not the items the decoder yields.
struct Stream {
  std::shared_ptr<const std::string> body;
  std::size_t payloads = 0;
};

// The real recordings (the hand-made custom tool one aside), framed as SSE and repeated.
Stream make_stream() {
  std::vector<std::string> payloads;
  for (const char* name : {"openai-error.1", "openai-image-generation-tool.1",
                           "openai-reasoning-encrypted-content.1", "openai-web-search-tool.1"}) {
    std::ifstream in(std::string(AI_FIXTURES_DIR) + "/openai-responses-stream/" + name + ".chunks.txt");
    // A recording that can't be opened gives no lines and is passed over; the program stops only
    // when none of them gives a payload.
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) payloads.push_back(line);
    }
  }
  if (payloads.empty()) {
    std::fprintf(stderr, "bench_ai_stream: no recordings under %s\n", AI_FIXTURES_DIR);
    std::exit(1);
  }
  auto body = std::make_shared<std::string>();
  // The size is checked only between whole passes over the payloads, so the body runs past the
  // target by up to one pass. The spare 1 MiB absorbs that without regrowth while a pass is
  // smaller.
  body->reserve(kStreamBytes + (1 << 20));
  Stream stream;
  while (body->size() < kStreamBytes) {
    for (const std::string& payload : payloads) {
      // The blank line is what ends an SSE event.
      body->append("data: ").append(payload).append("\n\n");
      ++stream.payloads;
    }
  }
  stream.body = std::move(body);
  return stream;
}

void BM_ResponsesStream(benchmark::State& state) {
  // Static, so the stream is built once however often the library calls this function, and outside
  // the timed loop.
  static const Stream stream = make_stream();
  scheduler::Waker waker;  // the body is in memory: never pending
  scheduler::Context cx(waker);
  std::size_t yielded = 0;
  for (auto _ : state) {
    ai::LanguageStream reader =
        open_ai_responses_stream(http_client::AsyncBody::from_shared(stream.body));
    for (;;) {
      scheduler::Poll<ai::LanguageStream::Item> item = reader.poll_next(cx);
      if (item.is_pending()) {
        // Nothing here would poll again after a wake, so a pending result ends the benchmark with
        // an error.
        state.SkipWithError("the in-memory body was not ready");
        return;
      }
      // A ready but empty value marks the end of the stream.
      if (!item.value()) break;
      ++yielded;
      benchmark::DoNotOptimize(item.value());
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(stream.body->size() * state.iterations()));
  // kIsRate divides by the elapsed time, so the total over all iterations is passed in.
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(stream.payloads) * runs,
                                                  benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(stream.body->size()) * runs / 1e6, benchmark::Counter::kIsRate);
  state.counters["yielded/run"] = static_cast<double>(yielded) / runs;
  state.counters["stream MB"] = static_cast<double>(stream.body->size()) / 1e6;
}
BENCHMARK(BM_ResponsesStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
