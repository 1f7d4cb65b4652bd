// bench_story: from the bytes of an items-API answer to the Story entity ready for display
// (decode, comment text conversion, conversion into the kept form, the entity). Stories of 30
// and 3,000 comments are generated in the answer's shape; the program prints both times and
// their ratio, which stays near the comment ratio (100) while the cost is linear.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "davi/app/app.h"
#include "davi/test/test_platform.h"
#include "models/hn/story.h"

namespace {

namespace story = vantry_hn::models::hn::story;

// A thread the way Hacker News shapes them: a third of the comments at the top level, the rest
// replies a few levels deep; texts are HTML with paragraphs, entities, links and code.
std::string generate(int comments) {
  struct Node {
    int id;
    std::vector<int> children;
  };
  std::vector<Node> nodes;
  std::vector<int> top;
  for (int i = 0; i < comments; ++i) {
    nodes.push_back({1000 + i, {}});
    if (i % 3 == 0 || i < 3) {
      top.push_back(i);
    } else {
      nodes[static_cast<std::size_t>(i - 1 - (i % 2))].children.push_back(i);
    }
  }
  std::string out;
  auto write = [&](auto& self, int index) -> void {
    const Node& n = nodes[static_cast<std::size_t>(index)];
    fmt::format_to(std::back_inserter(out),
                   R"({{"id":{},"created_at":"2024-01-01T00:00:00.000Z","created_at_i":{},)"
                   R"("type":"comment","author":"user{}","title":null,"url":null,)"
                   R"("text":"<p>I don&#x27;t think that&#x27;s right &mdash; see )"
                   R"(<a href=\"https:&#x2F;&#x2F;example.com&#x2F;{}\" rel=\"nofollow\">https:&#x2F;)"
                   R"(&#x2F;example.com&#x2F;{}</a>.<p>The <i>real</i> cost is in )"
                   R"(<code>parse()</code> &amp; friends: &lt;T&gt; everywhere, {} times over.",)"
                   R"("points":null,"parent_id":1,"story_id":1,"children":[)",
                   n.id, 1700000000 + n.id, n.id % 97, n.id, n.id, n.id);
    for (std::size_t c = 0; c < n.children.size(); ++c) {
      if (c > 0) out += ',';
      self(self, n.children[c]);
    }
    out += "],\"options\":[]}";
  };
  out += R"({"id":1,"created_at":"2024-01-01T00:00:00.000Z","created_at_i":1700000000,)"
         R"("type":"story","author":"founder","title":"Show HN: A generated thread",)"
         R"("url":"https://example.com/story","text":null,"points":512,"parent_id":null,)"
         R"("story_id":1,"children":[)";
  for (std::size_t t = 0; t < top.size(); ++t) {
    if (t > 0) out += ',';
    write(write, top[t]);
  }
  out += "],\"options\":[]}";
  return out;
}

struct Host {
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
};

// Bytes in, the story entity out.
std::int64_t open(Host& host, const std::string& bytes) {
  story::Story converted = story::story_from_algolia(story::parse_algolia_story(bytes).value());
  return host.app.update([&](davi::app::App& app) {
    auto entity = app.new_entity_value(std::optional<story::Story>(std::move(converted)));
    return entity.read(app)->comment_count;
  });
}

void BM_OpenStory(benchmark::State& state) {
  const std::string bytes = generate(static_cast<int>(state.range(0)));
  Host host;
  for (auto _ : state) benchmark::DoNotOptimize(open(host, bytes));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_OpenStory)->Arg(30)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The median of `runs` opens, in milliseconds.
double median_ms(Host& host, const std::string& bytes, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(open(host, bytes));
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  {
    Host host;
    const std::string small = generate(30);
    const std::string large = generate(3000);
    if (open(host, large) != 3000) {
      std::fprintf(stderr, "bench_story: the generated story does not hold 3000 comments\n");
      return 1;
    }
    const double small_ms = median_ms(host, small, 201);
    const double large_ms = median_ms(host, large, 21);
    std::printf("story of 30 comments (%zu bytes): %.3f ms\n", small.size(), small_ms);
    std::printf("story of 3000 comments (%zu bytes): %.3f ms (goal: at most 100 ms)\n", large.size(), large_ms);
    std::printf("ratio 3000/30: %.1f (linear: 100)\n", large_ms / small_ms);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
