// The chat-completions stream: one table row per mapping rule, and recorded streams replayed
// through the reader.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ai/provider/open_ai/language_model/chat_completions_api/response.h"
#include "tests/support/stream_support.h"

namespace ai::provider::open_ai::language_model::chat_completions_api {
namespace {

// A recording of one payload per line, sent as "data: " lines.
std::string sse_of_lines(const std::string& text) {
  // Blank lines in the recording are dropped, so a trailing newline or a spacer line sends no
  // empty payload. The empty line added after each payload is what ends a server-sent event.
  std::string body;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) body += "data: " + line + "\n\n";
  return body;
}

// Runs a whole body through the reader and returns one short text per event. The body arrives in
// pieces cut by the seed, not whole, so a payload or even its "data: " prefix may be split between
// two chunks. string_errors picks the form of error payload tried when a payload is not a chat
// chunk.
std::vector<std::string> events_of(const std::string& body, bool string_errors = false, unsigned seed = 1) {
  LanguageStream stream = chat_completions_stream(ai::testing::chunked_body(ai::testing::cut_randomly(body, seed)),
                                                  string_errors);
  return ai::testing::drain(stream);
}

// An empty events list is a real expectation: the payload is consumed and nothing comes out.
struct Row {
  const char* name;
  const char* payload;
  std::vector<std::string> events;
};

// A chunk gives one event or none, however many choices it holds. With choices of index 1 ("a")
// and then index 0 ("b") the result is text:b, so position in the array decides, not the index
// value.
TEST(ChatCompletionsStream, OneEventPerChunkAtMost) {
  // Inner records may be arrays: [1,"hi",null,null] is a delta with its role given by index and
  // its content second. The top-level form may not, so the last row fails. The total 4294967296 is
  // 2^32, one more than an unsigned 32-bit count can hold, and fails the whole payload even though
  // its choice is well formed.
  const Row rows[] = {
      {"role only: a delta without content", R"({"choices":[{"index":0,"delta":{"role":"assistant"}}]})", {"other"}},
      {"the last of two choices", R"({"choices":[{"index":1,"delta":{"content":"a"}},{"index":0,"delta":{"content":"b"}}]})", {"text:b"}},
      {"usage with empty choices yields nothing", R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})", {}},
      {"usage with a final delta", R"({"choices":[{"index":0,"delta":{"content":null},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})", {"finished:3"}},
      {"no delta, even with usage", R"({"choices":[{"index":0}],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})", {}},
      {"empty content is a text", R"({"choices":[{"index":0,"delta":{"content":""}}]})", {"text:"}},
      {"in-band error, no prefix", R"({"error":{"message":"rate limited"}})", {"error:rate limited"}},
      {"choices win over an error member", R"({"choices":[{"index":0,"delta":{"content":"x"}}],"error":{"message":"e"}})", {"text:x"}},
      {"records as arrays", R"({"choices":[[0,[1,"hi",null,null],null,null]]})", {"text:hi"}},
      {"role as a one-key object", R"({"choices":[{"index":0,"delta":{"role":{"tool":null},"content":"t"}}]})", {"text:t"}},
      {"role index out of range", R"({"choices":[{"index":0,"delta":{"role":5}}]})", {"error:API error: Invalid response format"}},
      {"unknown members are skipped", R"({"id":"x","choices":[{"index":0,"delta":{"content":"k","refusal":null,"x":{"y":[1]}}}],"obfuscation":"q"})", {"text:k"}},
      {"no choices: the fallback", R"({"model":"m"})", {"error:API error: Invalid response format"}},
      {"unknown role", R"({"choices":[{"index":0,"delta":{"role":"robot","content":"x"}}]})", {"error:API error: Invalid response format"}},
      {"negative index", R"({"choices":[{"index":-1,"delta":{"content":"x"}}]})", {"error:API error: Invalid response format"}},
      {"total beyond 32 bits", R"({"choices":[{"index":0,"delta":{}}],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":4294967296}})", {"error:API error: Invalid response format"}},
      {"null error message", R"({"error":{"message":null}})", {"error:API error: Invalid response format"}},
      {"repeated member", R"({"choices":[],"choices":[]})", {"error:API error: Invalid response format"}},
      {"a form given as an array", R"([null,null,[],null])", {"error:API error: Invalid response format"}},
  };
  for (const Row& row : rows) {
    // Names the row in a failure, since all rows share one assertion.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(events_of(std::string("data: ") + row.payload + "\n\n"), row.events);
  }
}

TEST(ChatCompletionsStream, UndecodablePayloadNamesTheUntaggedUnion) {
  // Calls the decoder directly. Through the stream the same payload appears in the table above as
  // "Invalid response format", because the reader then tries the error fallback and reports that
  // outcome instead of this message.
  xstd::Result<ResponseStream> decoded = decode_response_stream(R"({"model":"m"})");
  ASSERT_TRUE(decoded.is_err());
  EXPECT_EQ(decoded.error().message(), "data did not match any variant of untagged enum ResponseStream");
}

TEST(ChatCompletionsStream, FallbackPayloadFormFollowsTheProvider) {
  // Two errors in one body also show that an error event does not end the stream: the second
  // payload is still read.
  const std::string object_form = "data: {\"error\":{\"message\":\"o\"}}\n\ndata: {\"error\":\"s\"}\n\n";
  // The object with a message decodes in either mode and has no prefix. Only the bare string "s"
  // depends on the flag: refused here, and given as "API error: s" below.
  EXPECT_EQ(events_of(object_form, false), (std::vector<std::string>{"error:o", "error:API error: Invalid response format"}));
  EXPECT_EQ(events_of(object_form, true), (std::vector<std::string>{"error:o", "error:API error: s"}));
}

// Recorded streams: the text deltas rebuild the answer and nothing fails to decode.
TEST(ChatCompletionsStream, RecordedStreamsReplayWithoutErrors) {
  struct Recording {
    const char* file;
    bool lines;  // one payload per line, not raw server-sent events
    // Zero means the number of texts is not checked.
    std::size_t text_events;
    const char* starts_with;
    // The last events, in order. An empty tail or an empty starts_with matches any stream.
    std::vector<std::string> tail;
  };
  const Recording recordings[] = {
      {"openai-chat-stream/openai-text.chunks.txt", true, 301, "**Holiday Name", {"text:.", "other"}},
      {"openai-chat-stream/openai-compatible-xai-text.chunks.txt", true, 0, "", {"text:rok", "other"}},
      {"openai-chat-stream/azure-model-router.1.chunks.txt", true, 0, "", {}},
      {"openrouter/chat-completions.test_prompt.2.response.sse", false, 0, "Pebbles and", {"text:", "finished:23"}},
  };
  for (const Recording& r : recordings) {
    SCOPED_TRACE(r.file);
    const std::string text = ai::testing::fixture_text(r.file);
    // Raw recordings pass unchanged because they already carry their own framing. Seed 7 cuts them
    // differently from the table rows.
    const std::vector<std::string> events = events_of(r.lines ? sse_of_lines(text) : text, false, 7);
    std::string joined;
    std::size_t texts = 0;
    for (const std::string& e : events) {
      // rfind with position 0 tests for a prefix only, so an answer that merely contains "error:"
      // does not fail.
      EXPECT_EQ(e.rfind("error:", 0), std::string::npos) << e;
      if (e.rfind("text:", 0) == 0) {
        // Five is the length of "text:". An empty text adds nothing to the answer but still
        // counts.
        joined += e.substr(5);
        ++texts;
      }
    }
    if (r.text_events) {
      EXPECT_EQ(texts, r.text_events);
    }
    EXPECT_EQ(joined.rfind(r.starts_with, 0), 0u) << joined.substr(0, 40);
    // Must stop the test here: with fewer events than the tail, the iterator below would point
    // before the beginning.
    ASSERT_GE(events.size(), r.tail.size());
    EXPECT_EQ(std::vector<std::string>(events.end() - static_cast<std::ptrdiff_t>(r.tail.size()), events.end()), r.tail);
  }
}

}  // namespace
}  // namespace ai::provider::open_ai::language_model::chat_completions_api
