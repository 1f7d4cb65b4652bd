// The Ollama client's generate call: the request it posts, the batching of the newline-delimited
// reply into text deltas, and its failures.

#include <gtest/gtest.h>

#include "ai/provider/ollama/generate.h"
#include "provider_support.h"
#include "xjson/codec.h"

namespace ai::provider {
namespace {

using namespace testing;

// A reply in the published generate format: a few chunks, then the final one with its timings.
const std::string kReply =
    R"({"model":"llama3.2","created_at":"2023-08-04T08:52:19.385406455-07:00","response":"The","done":false})" "\n"
    R"({"model":"llama3.2","created_at":"2023-08-04T08:52:19.385406455-07:00","response":" sky is","done":false})" "\n"
    R"({"model":"llama3.2","created_at":"2023-08-04T08:52:19.385406455-07:00","response":" blue.","done":false})" "\n"
    R"({"model":"llama3.2","created_at":"2023-08-04T19:22:45.499127Z","response":"","done":true,"context":[1,2,3],"total_duration":10706818083,"eval_count":290})" "\n";

TEST(Ollama, PostsTheGenerateRequestWithoutAKey) {
  dt::TestServer server(dt::answer_each([](const dt::ReceivedRequest&) { return dt::response(200, kReply); }));
  xstd::Result<LanguageStream> stream = start(provider(ProviderKind::Ollama, server.url(""), std::nullopt), full_request("llama3.2"));
  ASSERT_TRUE(stream.is_ok()) << stream.error().to_string();
  std::string text;
  for (const std::string& event : events_of(*stream)) {
    ASSERT_TRUE(event.starts_with("text ")) << event;
    text += xjson::decode<std::string>(event.substr(5)).value();
  }
  EXPECT_EQ(text, "The sky is blue.");
  const std::vector<dt::ReceivedRequest> received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target, "/api/generate");
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(received[0].header("Authorization").has_value());
  EXPECT_EQ(received[0].body,
            R"({"model":"llama3.2","prompt":"Summarise:\n{\"title\":\"Ünïcode \\\"quotes\\\"\",\"score\":42}",)"
            R"("options":{"temperature":0.35,"repeat_penalty":-0.25,"top_k":40,"top_p":0.9},"stream":true})");
}

TEST(Ollama, Prompts) {
  LanguageRequest parts = summary_request("m", "older turn");
  parts.messages.emplace_back(UserMessage{RequestContent(std::vector<ContentPart>{
      ContentPart(SharedString::from_static("A")), ContentPart(Base64File{}), ContentPart(SharedString::from_static("B"))})});
  parts.presence_penalty = 0.5;
  parts.instructions = SharedString::from_static("S");
  EXPECT_EQ(xjson::encode(ollama::request_from_language_request(std::move(parts))), R"({"model":"m","prompt":"A\n\nB","stream":true})");
  LanguageRequest none = summary_request("m", "x");
  none.messages.clear();
  EXPECT_EQ(xjson::encode(ollama::request_from_language_request(std::move(none))), R"({"model":"m","prompt":"","stream":true})");
}

TEST(Ollama, EachArrivalIsOneDeltaOfItsChunksTexts) {
  const std::vector<std::string> lines = lines_of(kReply);
  const std::vector<std::string> events =
      replay_in_memory(ollama::ollama_text_stream, {lines[0] + "\n" + lines[1] + "\n" + lines[2].substr(0, 10),
                                                    lines[2].substr(10) + "\n" + lines[3] + "\n"});
  EXPECT_EQ(events, (std::vector<std::string>{"text \"The sky is\"", "text \" blue.\""}));
}

TEST(Ollama, Failures) {
  EXPECT_EQ(replay_in_memory(ollama::ollama_text_stream, {R"({"response":"a","done":false})" "\n" R"({"error":"out of memory"})" "\n"}),
            (std::vector<std::string>{"text \"a\"", "error \"out of memory\""}));
  EXPECT_EQ(replay_in_memory(ollama::ollama_text_stream, {"not json\n"}),
            (std::vector<std::string>{"error \"Ollama sent an invalid response: expected ident at line 1 column 2\""}));
  EXPECT_EQ(refusal(ProviderKind::Ollama, "missing", 404, "{\"error\":\"model 'missing' not found\"}\xff"),
            "{\"error\":\"model 'missing' not found\"}\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ai::provider
