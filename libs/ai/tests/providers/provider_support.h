#pragma once
// Driving the request entry against a loopback server for the providers with a dialect of their
// own: a provider pointed at the server, a summary request, recordings framed as the service
// sends them, and the events of a stream as the expected-event files write them.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/provider/stream_language_request.h"
#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "tests/responses/event_text.h"
#include "tests/support/stream_support.h"

namespace ai::provider::testing {

namespace dt = default_http_client::testing;
using xstd::SharedString;

inline constexpr std::string_view kKey = "sk-test-0123456789abcdef";

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// A recording as the service sends it: "*.chunks.txt" holds one payload per line, framed here
// as "data: " lines; any other file is the body as recorded.
inline std::string recorded_body(const std::string& name) {
  const std::string text = ai::testing::fixture_text(name);
  if (!name.ends_with(".chunks.txt")) return text;
  std::string body;
  for (const std::string& payload : lines_of(text)) body += "data: " + payload + "\n\n";
  return body;
}

inline std::shared_ptr<const http_client::HttpClient> client() {
  auto created = default_http_client::DefaultHttpClient::create();
  EXPECT_TRUE(created.is_ok());
  return created.is_ok() ? *created : nullptr;
}

inline Provider provider(ProviderKind kind, const std::string& base, std::optional<std::string_view> key = kKey) {
  Provider p = Provider::make(kind, client());
  p.inner_mut().api_url = SharedString::copy_of(base);
  if (kind == ProviderKind::Ollama) p.set_ollama_client(OllamaClient{SharedString::copy_of(base + "/"), p.client()});
  if (key) p.inner_mut().api_key = SharedString::copy_of(*key);
  return p;
}

// What the application sends: the model and one user message of text.
inline LanguageRequest summary_request(std::string_view model, std::string_view text) {
  LanguageRequest r;
  r.model = SharedString::copy_of(model);
  r.messages.emplace_back(UserMessage{RequestContent(SharedString::copy_of(text))});
  return r;
}

// A summary request with a system prompt, a story as JSON in the user message and every option
// set: what the committed request fixtures (tests/fixtures/requests/*-summary.json) encode.
inline LanguageRequest full_request(std::string_view model) {
  LanguageRequest r = summary_request(model, "Summarise:\n{\"title\":\"\u00dcn\u00efcode \\\"quotes\\\"\",\"score\":42}");
  r.instructions = SharedString::from_static("You summarise Hacker News stories.");
  r.temperature = 0.35;
  r.max_tokens = 1000;
  r.presence_penalty = 0.5;
  r.frequency_penalty = -0.25;
  r.top_p = 0.9;
  r.top_k = 40;
  r.web_search = true;
  r.reasoning_effort = ReasoningEffort::Medium;
  return r;
}

// A committed request fixture, without its final line feed.
inline std::string request_fixture(std::string_view name) {
  std::string text = ai::testing::fixture_text("../requests/" + std::string(name));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

inline xstd::Result<LanguageStream> start(Provider p, LanguageRequest r) {
  auto result = dt::block_on(stream_language_request(std::move(p), std::move(r)));
  if (!result) return xstd::make_error("<did not finish>");
  return std::move(*result);
}

inline std::string error_of(xstd::Result<LanguageStream> result) {
  return result.is_err() ? result.error().message() : "<a stream>";
}

// The one request a server received for `request` sent to `p` (answered with an empty stream).
struct Sent {
  dt::ReceivedRequest request;
  std::string error;  // of the entry, or "<a stream>"
};
inline Sent sent_request(ProviderKind kind, LanguageRequest request, std::optional<std::string_view> key = kKey) {
  dt::TestServer server(dt::answer_each([](const dt::ReceivedRequest&) { return dt::response(200, ""); }));
  Sent out;
  out.error = error_of(start(provider(kind, server.url(""), key), std::move(request)));
  const std::vector<dt::ReceivedRequest> received = server.requests();
  EXPECT_LE(received.size(), 1u);
  if (!received.empty()) out.request = received[0];
  return out;
}

// The entry's error for a refusal with `status` and `body`.
inline std::string refusal(ProviderKind kind, std::string_view model, int status, std::string body) {
  dt::TestServer server(dt::answer_each([&](const dt::ReceivedRequest&) { return dt::response(status, body); }));
  return error_of(start(provider(kind, server.url("")), summary_request(model, "hi")));
}

inline std::vector<std::string> events_of(LanguageStream& stream) {
  std::vector<std::string> out;
  for (;;) {
    auto item = dt::block_on(stream.next());
    if (!item) {
      out.push_back("<did not finish>");
      return out;
    }
    if (!*item) return out;
    out.push_back(ai::testing_support::event_text(**item));
  }
}

// Sends `bytes` in pieces of random length (1 to 300 bytes, a third of them under 16).
inline void send_in_pieces(dt::Connection& connection, const std::string& bytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> small(1, 15);
  std::uniform_int_distribution<std::size_t> large(16, 300);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min((rng() % 3 == 0) ? small(rng) : large(rng), bytes.size() - at);
    if (!connection.send(std::string_view(bytes).substr(at, n))) return;
    at += n;
    // Lets the client read what was sent so far, so its reads tend to end where the sends did.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// The events of `body` answered with `content_type` to a summary request through the entry,
// sent in random pieces.
inline std::vector<std::string> replay(ProviderKind kind, std::string_view model, const std::string& body,
                                       unsigned seed, std::string_view content_type = "text/event-stream") {
  const std::string reply = dt::response(200, body, "Content-Type: " + std::string(content_type) + "\r\n");
  dt::TestServer server([&](dt::Connection& connection) {
    if (!connection.read_request()) return;
    send_in_pieces(connection, reply, seed);
    connection.wait_closed();
  });
  xstd::Result<LanguageStream> stream = start(provider(kind, server.url("")), summary_request(model, "hi"));
  if (!stream) return {"<failed: " + stream.error().to_string() + ">"};
  return events_of(*stream);
}

// The events of a decoder over `body` handed over in `chunks`, each after a pending read.
inline std::vector<std::string> replay_in_memory(const std::function<LanguageStream(http_client::AsyncBody)>& decoder,
                                                 std::vector<std::string> chunks) {
  LanguageStream stream = decoder(ai::testing::chunked_body(std::move(chunks)));
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  std::vector<std::string> events;
  for (int polls = 0; polls < 1'000'000; ++polls) {
    scheduler::Poll<LanguageStream::Item> polled = stream.poll_next(cx);
    if (polled.is_pending()) continue;
    LanguageStream::Item item = polled.take();
    if (!item) return events;
    events.push_back(ai::testing_support::event_text(*item));
  }
  ADD_FAILURE() << "the stream did not end";
  return events;
}

// The events of `payloads`, each on a "data: " line, read in one piece.
inline std::vector<std::string> decode_lines(const std::function<LanguageStream(http_client::AsyncBody)>& decoder,
                                             const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\n";
  return replay_in_memory(decoder, {body});
}

}  // namespace ai::provider::testing
