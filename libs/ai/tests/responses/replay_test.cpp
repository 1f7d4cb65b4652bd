// Recorded Responses API streams replayed through a loopback server and the real HTTP client.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/provider/open_ai/language_model/responses_api/response/response_stream.h"
#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "tests/support/stream_support.h"
#include "event_text.h"

namespace ai::provider::open_ai::language_model::responses_api::response {
namespace {

namespace dt = default_http_client::testing;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string fixture(const std::string& name) {
  return std::string(AI_FIXTURES_DIR) + "/openai-responses-stream/" + name;
}

// The recording as the server sends it: each payload on a "data: " line, events apart.
std::string sse_body(const std::vector<std::string>& payloads) {
  std::string body;
  for (const std::string& payload : payloads) body += "data: " + payload + "\n\n";
  return body;
}

// Sends `bytes` in chunks of random length (1 to 3000 bytes, a third of them under 16).
void send_in_chunks(dt::Connection& connection, const std::string& bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> small(1, 15);
  std::uniform_int_distribution<std::size_t> large(16, 3000);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t n = (rng() % 3 == 0) ? small(rng) : large(rng);
    const std::size_t take = std::min(n, bytes.size() - at);
    if (!connection.send(std::string_view(bytes).substr(at, take))) return;
    at += take;
    // A pause lets the client read what was sent so far: its reads end where the sends did.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// Every event the reader yields for `body`, served through the loopback server.
std::vector<std::string> replay(const std::string& body, unsigned seed) {
  const std::string reply = dt::response(200, body, "Content-Type: text/event-stream\r\n");
  dt::TestServer server([&](dt::Connection& connection) {
    if (!connection.read_request()) return;
    send_in_chunks(connection, reply, seed);
    connection.wait_closed();
  });
  auto client = default_http_client::DefaultHttpClient::create().value();
  auto answer = dt::block_on(client->post_json(server.url("/v1/responses"), "{}"));
  if (!answer || answer->is_err()) {
    ADD_FAILURE() << "the request failed";
    return {};
  }
  LanguageStream stream = open_ai_responses_stream(std::move((*answer)->body));
  std::vector<std::string> events;
  for (;;) {
    std::optional<LanguageStream::Item> item = dt::block_on(stream.next());
    if (!item) return events;  // block_on already reported the hang
    if (!*item) return events;
    events.push_back(testing_support::event_text(**item));
  }
}

// Every event the reader yields for a body that arrives in `chunks`, each after a pending read.
std::vector<std::string> replay_in_memory(std::vector<std::string> chunks) {
  LanguageStream stream = open_ai_responses_stream(ai::testing::chunked_body(std::move(chunks)));
  scheduler::Waker waker;  // the in-memory reader wakes before it answers pending
  scheduler::Context cx(waker);
  std::vector<std::string> events;
  for (int polls = 0; polls < 1'000'000; ++polls) {
    scheduler::Poll<LanguageStream::Item> polled = stream.poll_next(cx);
    if (polled.is_pending()) continue;
    LanguageStream::Item item = polled.take();
    if (!item) return events;
    events.push_back(testing_support::event_text(*item));
  }
  ADD_FAILURE() << "the stream did not end";
  return events;
}

class RecordedStream : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordedStream, ReplaysIntoTheExpectedEventsWhereverTheBytesAreSplit) {
  const std::string name = GetParam();
  const std::string body = sse_body(lines_of(read_file(fixture(name + ".chunks.txt"))));
  const std::vector<std::string> expected = lines_of(read_file(fixture(name + ".expected.txt")));
  for (unsigned seed : {1u, 7u, 2024u}) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(replay(body, seed), expected);
    // The same bytes handed to the reader in exactly these chunks, whatever the network does.
    EXPECT_EQ(replay_in_memory(ai::testing::cut_randomly(body, seed)), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RecordedStream,
                         ::testing::Values("openai-custom-tool.1", "openai-error.1",
                                           "openai-image-generation-tool.1",
                                           "openai-reasoning-encrypted-content.1",
                                           "openai-web-search-tool.1"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-' || c == '.') c = '_';
                           }
                           return name;
                         });

class RealRecording : public ::testing::TestWithParam<const char*> {};

TEST_P(RealRecording, EveryPayloadDecodesAsAnEventButTheNestedError) {
  for (const std::string& payload :
       lines_of(read_file(fixture(std::string(GetParam()) + ".chunks.txt")))) {
    xstd::Result<ResponseStream> event = decode_response_stream(payload);
    if (payload.starts_with(R"({"type":"error",)")) {
      EXPECT_TRUE(event.is_err());
      continue;
    }
    ASSERT_TRUE(event.is_ok()) << event.error().to_string() << "\n" << payload.substr(0, 300);
    EXPECT_TRUE(debug_text(*event).starts_with(event->variant_name()));
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RealRecording,
                         ::testing::Values("openai-error.1", "openai-image-generation-tool.1",
                                           "openai-reasoning-encrypted-content.1",
                                           "openai-web-search-tool.1"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-' || c == '.') c = '_';
                           }
                           return name;
                         });

// The same exchanges answered without streaming: the whole response object, with every output
// item, tool, option and usage record a real reply carries.
TEST(ResponsesReplay, TheRecordedResponseObjectsDecode) {
  for (const char* name : {"openai-custom-tool.1", "openai-image-generation-tool.1",
                           "openai-reasoning-encrypted-content.1", "openai-web-search-tool.1"}) {
    SCOPED_TRACE(name);
    xstd::Result<Response> response =
        xjson::decode<Response>(read_file(fixture(std::string(name) + ".json")));
    ASSERT_TRUE(response.is_ok()) << response.error().to_string();
    EXPECT_FALSE(response->output.empty());
    ASSERT_TRUE(response->usage.has_value());
    EXPECT_GT(response->usage->total_tokens, 0u);
  }
}

// The hand-made custom tool recording lacks sequence numbers, so its events fail whole; the
// response it echoes (custom tool with a grammar) and its custom tool call items still decode.
TEST(ResponsesReplay, TheCustomToolRecordsDecodeInsideEventsThatLackSequenceNumbers) {
  int responses = 0;
  int items = 0;
  for (const std::string& payload : lines_of(read_file(fixture("openai-custom-tool.1.chunks.txt")))) {
    xstd::Result<xjson::Tree> tree = xjson::parse(payload);
    ASSERT_TRUE(tree.is_ok());
    const xjson::NodeRef root = tree->root();
    const std::uint32_t end = root.node().end;
    for (xjson::NodeRef k = root.first_child(); k.index() < end; k = k.next().next()) {
      if (k.string() == "response") {
        xstd::Result<Response> response = xjson::decode<Response>(k.next());
        ASSERT_TRUE(response.is_ok()) << response.error().to_string();
        ASSERT_EQ(response->tools.size(), 1u);
        const auto& tool = std::get<request::CustomTool>(response->tools[0]);
        EXPECT_EQ(tool.name.view(), "write_sql");
        const auto& grammar = std::get<request::Grammar>(*tool.format);
        EXPECT_EQ(grammar.syntax, request::GrammarSyntax::Regex);
        EXPECT_EQ(grammar.definition.view(), "SELECT .+");
        ++responses;
      }
      if (k.string() == "item") {
        xstd::Result<OutputItem> item = xjson::decode<OutputItem>(k.next());
        ASSERT_TRUE(item.is_ok()) << item.error().to_string();
        EXPECT_EQ(std::get<CustomToolCall>(*item).call_id.view(), "call_custom_sql_001");
        ++items;
      }
    }
    if (payload.find("sequence_number") == std::string::npos &&
        !payload.starts_with(R"({"type":"response.custom_tool_call_input.)")) {
      xstd::Result<ResponseStream> event = decode_response_stream(payload);
      ASSERT_TRUE(event.is_err());
      EXPECT_EQ(event.error().message(), "missing field `sequence_number`");
    }
  }
  EXPECT_EQ(responses, 3);
  EXPECT_EQ(items, 2);
}

TEST(ResponsesReplay, AFailedResponseYieldsItsIdAndThenEnds) {
  // The recorded failure without its error event: created, in progress, failed.
  std::vector<std::string> payloads;
  for (const std::string& payload : lines_of(read_file(fixture("openai-error.1.chunks.txt")))) {
    if (!payload.starts_with(R"({"type":"error",)")) payloads.push_back(payload);
  }
  ASSERT_EQ(payloads.size(), 3u);
  EXPECT_EQ(replay(sse_body(payloads), 5),
            std::vector<std::string>{R"(id "resp_05500b38c2cd9bfc00691c7c9d222481a3b595421266dab424")"});
}

}  // namespace
}  // namespace ai::provider::open_ai::language_model::responses_api::response
