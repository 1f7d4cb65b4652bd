// Reading a Hacker News item document (a story with its whole comment tree, in the public items
// endpoint's shape, about 1 MB): our typed decoding against nlohmann's and simdjson's DOM.
//
//   xjson typed       text -> tree -> AlgoliaStory records (strings copied into SharedStrings)
//   xjson tree        text -> tree only
//   nlohmann DOM      nlohmann::json::parse
//   simdjson DOM      simdjson::dom::parser::parse, parser reused (its intended use)
//
// After the runs the program prints MB/s for each and the ratios to nlohmann's DOM and to
// simdjson's. The goals: typed decoding at least as fast as nlohmann's DOM and at least half as
// fast as simdjson's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "xjson/xjson.h"

namespace {

using xstd::SharedString;

// The items endpoint's records, read as the application reads them: every key optional.
struct AlgoliaComment {
  std::int64_t id = 0;
  std::int64_t story_id = 0;
  std::int64_t level = 0;
  std::optional<SharedString> author;
  std::int64_t created_at_i = 0;
  SharedString text;
  std::int64_t comment_count = 0;
  std::vector<AlgoliaComment> children;
  SharedString type;
};
constexpr auto describe_json(xjson::Tag<AlgoliaComment>) {
  using C = AlgoliaComment;
  return xjson::record<C>(
      "AlgoliaComment", xjson::field("id", &C::id).or_default(),
      xjson::field("story_id", &C::story_id).or_default(),
      xjson::field("level", &C::level).or_default(), xjson::field("author", &C::author).or_default(),
      xjson::field("created_at_i", &C::created_at_i).or_default(),
      xjson::field("text", &C::text).or_default(),
      xjson::field("comment_count", &C::comment_count).or_default(),
      xjson::field("children", &C::children).or_default(),
      xjson::field("type", &C::type).or_default());
}

struct AlgoliaStory {
  std::int64_t id = 0;
  SharedString title;
  std::optional<std::int64_t> points;
  std::optional<SharedString> author;
  std::int64_t created_at_i = 0;
  SharedString type;
  std::optional<SharedString> url;
  std::optional<SharedString> text;
  std::vector<AlgoliaComment> children;
  std::int64_t comment_count = 0;
};
constexpr auto describe_json(xjson::Tag<AlgoliaStory>) {
  using S = AlgoliaStory;
  return xjson::record<S>(
      "AlgoliaStory", xjson::field("id", &S::id).or_default(),
      xjson::field("title", &S::title).or_default(), xjson::field("points", &S::points).or_default(),
      xjson::field("author", &S::author).or_default(),
      xjson::field("created_at_i", &S::created_at_i).or_default(),
      xjson::field("type", &S::type).or_default(), xjson::field("url", &S::url).or_default(),
      xjson::field("text", &S::text).or_default(),
      xjson::field("children", &S::children).or_default(),
      xjson::field("comment_count", &S::comment_count).or_default());
}

constexpr std::int64_t kStoryId = 8863;

// Comment HTML as the service sends it: entities, escaped tags, links, a quote now and then.
std::string comment_text(std::mt19937& rng) {
  static const char* const kWords[] = {
      "the", "compiler", "latency", "I", "think", "Rust", "actually", "memory", "cache",
      "isn&#x27;t", "&quot;fast&quot;", "benchmark", "you", "should", "measure", "first",
      "tail", "p99", "kernel", "database", "index", "because", "however", "\\u003ci\\u003eso\\u003c/i\\u003e"};
  std::string text;
  const int paragraphs = 1 + static_cast<int>(rng() % 3);
  for (int p = 0; p < paragraphs; ++p) {
    if (p > 0) text += "\\u003cp\\u003e";
    const int words = 8 + static_cast<int>(rng() % 40);
    for (int w = 0; w < words; ++w) {
      if (w > 0) text += ' ';
      text += kWords[rng() % std::size(kWords)];
    }
    if (rng() % 5 == 0)
      text += " \\u003ca href=\\\"https:&#x2F;&#x2F;example.com&#x2F;a?b=1&amp;c=2\\\" "
              "rel=\\\"nofollow\\\"\\u003ehttps:&#x2F;&#x2F;example.com\\u003c/a\\u003e";
  }
  return text;
}

void append_comment(std::string& out, std::mt19937& rng, std::int64_t& next_id,
                    std::int64_t parent, int level, std::size_t budget, bool chain) {
  const std::int64_t id = next_id++;
  const bool deleted = rng() % 40 == 0;
  out += fmt::format(
      R"({{"id":{},"created_at":"2024-03-0{}T12:{:02}:{:02}.000Z","created_at_i":{},"type":"comment",)"
      R"("author":{},"title":null,"url":null,"text":{},"points":null,"parent_id":{},"story_id":{},)"
      R"("options":[],"children":[)",
      id, 1 + level % 9, rng() % 60, rng() % 60, 1709294400 + id, deleted ? "null" : "\"user_" + std::to_string(rng() % 5000) + "\"",
      "\"" + (deleted ? std::string() : comment_text(rng)) + "\"", parent, kStoryId);
  // Replies: a few near the top, thinning out deeper, and now and then one long thread.
  // `chain` marks the one thread that runs 60 replies deep (121 levels of nesting).
  unsigned replies = level >= 60 ? 0 : (rng() % 7 == 0 ? 1 : rng() % (level < 3 ? 4 : 2));
  if (chain && level < 60) replies = std::max(replies, 1u);
  for (unsigned r = 0; r < replies && out.size() < budget; ++r) {
    if (r > 0) out += ',';
    append_comment(out, rng, next_id, id, level + 1, budget, chain && r == 0);
  }
  out += "]}";
}

std::string hn_item_document(std::size_t target_bytes) {
  std::mt19937 rng(20240301);
  std::string out = fmt::format(
      R"({{"id":{},"created_at":"2024-03-01T12:00:00.000Z","created_at_i":1709294400,"type":"story",)"
      R"("author":"pg","title":"Ask HN: What are you working on? [March 2024]","url":"https://example.com/",)"
      R"("text":null,"points":1234,"parent_id":null,"story_id":{},"options":[],"children":[)",
      kStoryId, kStoryId);
  std::int64_t next_id = kStoryId + 1;
  bool first = true;
  while (out.size() < target_bytes) {
    if (!first) out += ',';
    append_comment(out, rng, next_id, kStoryId, 1, target_bytes, first);
    first = false;
  }
  out += "]}";
  return out;
}

// Levels of arrays and objects (the story object is level 1).
int nesting_depth(const std::string& doc) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const char c = doc[i];
    if (in_string) {
      if (c == '\\') ++i;
      if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

const std::string& document() {
  static const std::string doc = hn_item_document(1 << 20);
  return doc;
}

void BM_XjsonTyped(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto story = xjson::decode<AlgoliaStory>(doc);
    if (!story) state.SkipWithError(story.error().message().c_str());
    benchmark::DoNotOptimize(story);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_XjsonTree(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto tree = xjson::parse(doc);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_NlohmannDom(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto json = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_SimdjsonDom(benchmark::State& state) {
  const std::string& doc = document();
  const simdjson::padded_string padded(doc);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto element = parser.parse(padded);
    if (element.error()) state.SkipWithError("simdjson failed");
    benchmark::DoNotOptimize(element);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(BM_XjsonTyped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XjsonTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonDom)->Unit(benchmark::kMillisecond);

// The console report, plus MB/s per benchmark kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.cpu_accumulated_time <= 0) continue;
      const double bytes = static_cast<double>(document().size()) * static_cast<double>(run.iterations);
      // CPU time: on a busy machine the wall clock also counts the time others had the core.
      mb_per_s[run.benchmark_name()] = bytes / run.cpu_accumulated_time / 1e6;
    }
  }
  std::map<std::string, double> mb_per_s;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("document: %zu bytes, %d levels deep\n", document().size(), nesting_depth(document()));
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& r = reporter.mb_per_s;
  const auto nlohmann = r.find("BM_NlohmannDom");
  const auto simdjson = r.find("BM_SimdjsonDom");
  for (const auto& [name, rate] : r) {
    std::string line = fmt::format("{:<16} {:8.1f} MB/s", name, rate);
    if (nlohmann != r.end()) line += fmt::format("  {:5.2f}x nlohmann DOM", rate / nlohmann->second);
    if (simdjson != r.end()) line += fmt::format("  {:5.2f}x simdjson DOM", rate / simdjson->second);
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
