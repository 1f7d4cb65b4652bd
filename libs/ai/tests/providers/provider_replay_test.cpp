// Recorded provider streams replayed through the request entry, a loopback server and the real
// HTTP client, sent in random pieces, and through each decoder alone in random chunks: every
// split gives the events of the recording's expected-event file.

#include <gtest/gtest.h>

#include <functional>

#include "ai/provider/anthropic/language_model/response/response_stream.h"
#include "ai/provider/google_ai/language_model/response/response_stream.h"
#include "ai/provider/hugging_face/language_model/responses_api/response/response_stream.h"
#include "ai/provider/open_router/language_model/response/response_stream.h"
#include "provider_support.h"

namespace ai::provider {
namespace {

using namespace testing;

// Each row is replayed in two ways, and both results are held against one list of expected lines.
// The first goes over a loopback connection through the request entry, which picks its decoder
// from the kind. The second calls the row's own decoder directly, so kind and decoder must belong
// to the same provider or the two would disagree. Tests refer to rows by their index in
// recordings(), and expected_name() derives the file of events from the recording's name.
struct Recording {
  const char* file;  // under tests/fixtures/ai; its events are in <file without extension>.expected.txt
  ProviderKind kind;
  // Goes into the request of the loopback replay; the in-memory replay has no request and ignores
  // it.
  const char* model;
  // Called anew for each in-memory replay, because a stream is consumed by reading it.
  std::function<LanguageStream(http_client::AsyncBody)> decoder;
};

// Swaps the recording's suffix for ".expected.txt" and keeps the directory:
// "gemini/aisdk-google-text.chunks.txt" becomes "gemini/aisdk-google-text.expected.txt".
std::string expected_name(std::string file) {
  // The first match wins, so longer suffixes must come before the shorter ones they end with. With
  // ".txt" ahead of ".chunks.txt", the example above would become
  // "aisdk-google-text.chunks.expected.txt".
  for (const char* suffix : {".chunks.txt", ".response.sse", ".sse", ".txt"}) {
    if (file.ends_with(suffix)) return file.substr(0, file.size() - std::string_view(suffix).size()) + ".expected.txt";
  }
  // A name with another ending is kept whole: "a.json" gives "a.json.expected.txt".
  return file + ".expected.txt";
}

// Built on the first call and unchanged afterwards, so an index means the same row to the suite's
// range, the test names and the test body, and references to rows stay valid.
const std::vector<Recording>& recordings() {
  static const std::vector<Recording> all = {
      {"anthropic-messages/aisdk-anthropic-text.chunks.txt", ProviderKind::Anthropic, "claude-sonnet-4-5",
       anthropic::language_model::response::anthropic_response_stream},
      {"anthropic-messages/aisdk-anthropic-clear-thinking.1.chunks.txt", ProviderKind::Anthropic, "claude-sonnet-4-5",
       anthropic::language_model::response::anthropic_response_stream},
      {"anthropic-messages/aisdk-anthropic-tool-no-args.chunks.txt", ProviderKind::Anthropic, "claude-sonnet-4-5",
       anthropic::language_model::response::anthropic_response_stream},
      {"anthropic-messages/llm-anthropic-test_prompt.1.response.sse", ProviderKind::Anthropic, "claude-sonnet-4-5",
       anthropic::language_model::response::anthropic_response_stream},
      {"anthropic-messages/llm-anthropic-test_thinking_prompt.1.response.sse", ProviderKind::Anthropic, "claude-sonnet-4-5",
       anthropic::language_model::response::anthropic_response_stream},
      {"anthropic-messages/llm-anthropic-test_stream_events_tool_calls.1.response.sse", ProviderKind::Anthropic, "claude-sonnet-4-5",
       anthropic::language_model::response::anthropic_response_stream},
      {"error-bodies/anthropic-stream-mid-stream-overloaded.sse", ProviderKind::Anthropic, "claude-sonnet-4-5",
       anthropic::language_model::response::anthropic_response_stream},
      {"error-bodies/anthropic-stream-first-event-overloaded.sse", ProviderKind::Anthropic, "claude-sonnet-4-5",
       anthropic::language_model::response::anthropic_response_stream},
      {"gemini/aisdk-google-text.chunks.txt", ProviderKind::GoogleAi, "gemini-2.5-flash",
       google_ai::language_model::response::google_ai_response_stream},
      {"gemini/aisdk-google-reasoning.chunks.txt", ProviderKind::GoogleAi, "gemini-2.5-flash",
       google_ai::language_model::response::google_ai_response_stream},
      {"gemini/aisdk-google-tool-call.chunks.txt", ProviderKind::GoogleAi, "gemini-2.5-flash",
       google_ai::language_model::response::google_ai_response_stream},
      {"gemini/googleai-streaming-success-basic-reply-short.txt", ProviderKind::GoogleAi, "gemini-2.5-flash",
       google_ai::language_model::response::google_ai_response_stream},
      {"gemini/googleai-streaming-success-thinking-function-call-thought-summary-signature.txt", ProviderKind::GoogleAi, "gemini-2.5-flash",
       google_ai::language_model::response::google_ai_response_stream},
      {"gemini/googleai-streaming-success-citations.txt", ProviderKind::GoogleAi, "gemini-2.5-flash",
       google_ai::language_model::response::google_ai_response_stream},
      {"gemini/vertexai-streaming-failure-error-mid-stream.txt", ProviderKind::GoogleAi, "gemini-2.5-flash",
       google_ai::language_model::response::google_ai_response_stream},
      {"gemini/vertexai-streaming-success-basic-reply-parts.txt", ProviderKind::GoogleAi, "gemini-2.5-flash",
       google_ai::language_model::response::google_ai_response_stream},
      {"openrouter/chat-completions.test_prompt.2.response.sse", ProviderKind::OpenRouter, "openai/gpt-4o",
       open_router::language_model::response::open_router_response_stream},
      {"openrouter/chat-completions.test_tool_calls.3.response.sse", ProviderKind::OpenRouter, "openai/gpt-4o",
       open_router::language_model::response::open_router_response_stream},
      {"openrouter/chat-completions.test_image_prompt.2.response.sse", ProviderKind::OpenRouter, "openai/gpt-4o",
       open_router::language_model::response::open_router_response_stream},
      {"local-llm/open-responses-lmstudio-basic.1.chunks.txt", ProviderKind::HuggingFace, "gemma-7b-it",
       hugging_face::language_model::responses_api::response::hugging_face_response_stream},
  };
  return all;
}

// The parameter is an index into recordings() and not the row itself, so gtest has a plain number
// to print.
class RecordedProviderStream : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RecordedProviderStream, GivesTheExpectedEventsWhereverTheBytesAreSplit) {
  const Recording& r = recordings()[GetParam()];
  // Read once per test, so both replays and each seed cut the same bytes.
  const std::string body = recorded_body(r.file);
  // lines_of() drops blank lines and a trailing carriage return, so either line ending works, but
  // each event has to be one non-empty line.
  const std::vector<std::string> expected = lines_of(ai::testing::fixture_text(expected_name(r.file)));
  // Fixed seeds repeat the same cuts on a rerun with the same standard library, which lets a
  // failing split be reproduced.
  for (unsigned seed : {1u, 7u, 2024u}) {
    SCOPED_TRACE(seed);
    // Here the cuts fall anywhere in the HTTP reply, status line and headers included. A failed
    // request or a stalled stream comes back as a "<failed: ...>" or "<did not finish>" entry and
    // shows up in the comparison.
    EXPECT_EQ(replay(r.kind, r.model, body, seed), expected);
    // Cuts the body alone, with no HTTP in between: if this passes while the line above fails,
    // look at the entry or the client before the decoder.
    EXPECT_EQ(replay_in_memory(r.decoder, ai::testing::cut_randomly(body, seed)), expected);
  }
}

// The end of Range is excluded, so 20 rows give the parameters 0 to 19, and a new row becomes a
// test without a change here.
INSTANTIATE_TEST_SUITE_P(Recordings, RecordedProviderStream, ::testing::Range<std::size_t>(0, recordings().size()),
                         [](const auto& info) {
                           std::string name = recordings()[info.param].file;
                           // Drops the directory. Without a slash, npos + 1 wraps to 0 and the
                           // whole name stays.
                           name = name.substr(name.find('/') + 1);
                           // Test names may hold only letters, digits and underscores, so
                           // "aisdk-google-text.chunks.txt" becomes
                           // "aisdk_google_text_chunks_txt". Names must also stay unique: two
                           // files that differ only in punctuation or directory would clash. The
                           // cast matters because std::isalnum is undefined for negative values.
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace ai::provider
