// The language request entry end to end: a loopback server replays recorded streams and error
// bodies to the real HTTP client; requests, headers and events are checked, and the key is
// followed through logs, error texts and redirects.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ai/provider/stream_language_request.h"
#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "tests/responses/event_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/stream_support.h"

namespace ai::provider {
namespace {

namespace dt = default_http_client::testing;
using xstd::SharedString;

// Given to providers unless a row says otherwise. The tests compare headers with this exact text
// and search log records and error texts for it.
constexpr std::string_view kKey = "sk-test-0123456789abcdef";

// Used for recorded payloads and for expected events alike, so blank lines in either file never
// count as an entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The empty line after each payload ends its event. Without it, consecutive data lines would join
// into one event.
std::string sse_of(const std::vector<std::string>& payloads) {
  std::string body;
  for (const std::string& p : payloads) body += "data: " + p + "\n\n";
  return body;
}

// The long default keeps a slow machine from failing tests that are not about time; the timeout
// test passes 300 ms instead.
std::shared_ptr<const http_client::HttpClient> client(std::chrono::milliseconds head_timeout = std::chrono::seconds(20)) {
  default_http_client::Settings settings;
  settings.head_timeout = head_timeout;
  auto created = default_http_client::DefaultHttpClient::create(settings);
  EXPECT_TRUE(created.is_ok());
  // A fatal assertion cannot be used in a function that returns a value, so a failure is recorded
  // above and a null client is returned.
  return created.is_ok() ? *created : nullptr;
}

// Sets the URL directly on the provider, without going through the settings check, so a test can
// point at any base. Passing nullopt leaves the key as Provider::make made it. The default client
// argument is evaluated at each call, so providers do not share connections between rows.
Provider provider(ProviderKind kind, const std::string& base, std::optional<std::string_view> key = kKey,
                  std::shared_ptr<const http_client::HttpClient> http = client()) {
  Provider p = Provider::make(kind, std::move(http));
  p.inner_mut().api_url = SharedString::copy_of(base);
  if (key) p.inner_mut().api_key = SharedString::copy_of(*key);
  return p;
}

// One user message is enough for every body checked here; nothing else is set, so other members in
// a sent body come from the provider's own mapping.
LanguageRequest request(std::string_view model, std::string_view text = "hi") {
  LanguageRequest r;
  r.model = SharedString::copy_of(model);
  r.messages.emplace_back(UserMessage{RequestContent(SharedString::copy_of(text))});
  return r;
}

// Waits for the entry to answer with a stream or an error. Reading the events is a separate step,
// so a refused request shows up here and not as an event.
xstd::Result<LanguageStream> start(Provider p, LanguageRequest r) {
  auto result = dt::block_on(stream_language_request(std::move(p), std::move(r)));
  // An empty result means the wait ended before the operation did. It becomes an ordinary error,
  // so a hang fails a comparison with a readable text.
  if (!result) return xstd::make_error("<did not finish>");
  return std::move(*result);
}

// Every event as a line of the expected-event files (or, with `short_form`, as "text:…" and
// "finished:N" whatever content a finish carries).
std::vector<std::string> events(LanguageStream& stream, bool short_form = false) {
  std::vector<std::string> out;
  for (;;) {
    // Two layers of optional: the outer one is empty when the wait ran out, the inner one when the
    // stream has ended.
    auto item = dt::block_on(stream.next());
    if (!item) {
      out.push_back("<did not finish>");
      return out;
    }
    if (!*item) return out;
    // The long form shows an event's content, such as text "moved" with its quotes; the short form
    // would give text:moved.
    out.push_back(short_form ? ai::testing::describe(**item) : ai::testing_support::event_text(**item));
  }
}

// Turns success into a text as well, so one string comparison covers both outcomes. A row that
// expects success simply names "<a stream>".
std::string error_of(xstd::Result<LanguageStream> result) {
  return result.is_err() ? result.error().message() : "<a stream>";
}

TEST(LanguageRequestEntry, OpenAiPostsTheResponsesBodyAndYieldsTheRecordedEvents) {
  const std::string name = "openai-responses-stream/openai-web-search-tool.1";
  // The fixture holds bare payloads, one per line, and needs framing before a server can send it.
  const std::string body = sse_of(lines_of(ai::testing::fixture_text(name + ".chunks.txt")));
  dt::TestServer server(dt::answer_each([&](const dt::ReceivedRequest&) {
    return dt::response(200, body, "Content-Type: text/event-stream\r\n");
  }));
  xstd::Result<LanguageStream> stream = start(provider(ProviderKind::OpenAi, server.url("")), request("gpt-4o"));
  // The stream may be dereferenced only after this check; a failed start has no value.
  ASSERT_TRUE(stream.is_ok()) << stream.error().to_string();
  EXPECT_EQ(events(*stream), lines_of(ai::testing::fixture_text(name + ".expected.txt")));

  const std::vector<dt::ReceivedRequest> received = server.requests();
  // Exactly one request: a silent retry or a second call would fail here, and the indexing below
  // needs the entry.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/v1/responses");
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  EXPECT_EQ(received[0].header("Authorization"), "Bearer " + std::string(kKey));
  // Compared as text, so member order and the explicit null status count too. The image_generation
  // tool is present although the request asked for no tool.
  EXPECT_EQ(received[0].body,
            R"({"model":"gpt-4o","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}],"status":null}],"stream":true,"tools":[{"type":"image_generation"}]})");
}

// These providers share the path and the body layout, so one recording serves all of them; what
// differs is the model name and whether the key is sent.
TEST(LanguageRequestEntry, ChatCompletionsProvidersPostTheirBodiesAndYieldTheRecordedEvents) {
  struct Row {
    ProviderKind kind;
    const char* model;
    // False for LM Studio even though provider() sets a key on it: the key is held but must not go
    // out.
    bool sends_key;
    const char* body;
  };
  // The requested model is not always the one sent: VZeroOnePointFiveMedium becomes v0-1.5-md in
  // the body, while the other rows pass their name through.
  const Row rows[] = {
      {ProviderKind::XAi, "grok-4", true, R"({"model":"grok-4","messages":[{"role":"user","content":"hi"}],"stream":true})"},
      {ProviderKind::LmStudio, "qwen/qwen3-8b", false, R"({"model":"qwen/qwen3-8b","messages":[{"role":"user","content":"hi"}],"stream":true})"},
      {ProviderKind::Vercel, "VZeroOnePointFiveMedium", true, R"({"model":"v0-1.5-md","messages":[{"role":"user","content":"hi"}],"stream":true})"},
      {ProviderKind::GithubCopilot, "gpt-4o", true, R"({"model":"gpt-4o","messages":[{"role":"user","content":"hi"}],"stream":true})"},
      {ProviderKind::DeepSeek, "deepseek-chat", true, R"({"model":"deepseek-chat","messages":[{"role":"user","content":"hi"}],"stream":true})"},
  };
  const std::string recording = ai::testing::fixture_text("openrouter/chat-completions.test_prompt.2.response.sse");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    dt::TestServer server(dt::answer_each([&](const dt::ReceivedRequest&) {
      return dt::response(200, recording, "Content-Type: text/event-stream\r\n");
    }));
    xstd::Result<LanguageStream> stream = start(provider(row.kind, server.url("")), request(row.model));
    ASSERT_TRUE(stream.is_ok()) << stream.error().to_string();
    const std::vector<std::string> got = events(*stream, true);
    // Guards the index below. The first event is left unchecked; the first piece of the answer
    // comes second.
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[1], "text:Peb");
    EXPECT_EQ(got.back(), "finished:23");
    const std::vector<dt::ReceivedRequest> received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].target, "/v1/chat/completions");
    EXPECT_EQ(received[0].body, row.body);
    // Only presence is compared here; the exact header value is covered by the OpenAI test.
    EXPECT_EQ(received[0].header("Authorization").has_value(), row.sends_key);
  }
}

// Each branch's debug records, in order: "<record>" stands for the request record's diagnostic
// text (anything but JSON), "<url>" for the loopback server's base URL.
TEST(LanguageRequestEntry, EachBranchLogsTheRecordTheBodyAndTheUrlItNames) {
  // The capture logger must be the installed one. If another got there first its records cannot be
  // seen, so the test is skipped, not failed.
  xlog::CaptureLogger* log = ai::testing::capture();
  if (log == nullptr) GTEST_SKIP() << "another logger is installed";
  xlog::set_max_level(xlog::LevelFilter::trace);
  // The common part of a chat body, without the model.
  const std::string chat = R"({"messages":[{"role":"user","content":"hi"}],"stream":true})";
  // Puts the model first by dropping the opening brace of the common part: body("m") gives
  // {"model":"m","messages":[...],"stream":true}.
  const auto body = [&](std::string_view model) { return R"({"model":")" + std::string(model) + "\"," + chat.substr(1); };
  const std::string open_ai_body =
      R"({"model":"gpt-4.1","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}],"status":null}],"stream":true,"tools":[{"type":"image_generation"}]})";
  using Lines = std::vector<std::pair<std::string, std::string>>;
  // The lists are complete and ordered. Providers differ in what they log: x-ai and Vercel give
  // only the body, DeepSeek gives the URL and the status but no body.
  const struct {
    ProviderKind kind;
    const char* model;
    const char* path;
    Lines lines;
  } rows[] = {
      {ProviderKind::OpenAi, "gpt-4.1", "/v1/responses",
       {{"ai::provider::open_ai::language_model::responses_api::request::request", "previous_response_id=None"},
        {"ai::provider::open_ai::provider", "request=<record>"},
        {"ai::provider::open_ai::language_model::responses_api::xrequest", "request=" + open_ai_body},
        {"ai::provider::open_ai::provider", "http_response.status=200"}}},
      {ProviderKind::XAi, "grok-4", "/v1/chat/completions", {{"ai::provider::x_ai::provider", "request=" + body("grok-4")}}},
      {ProviderKind::LmStudio, "m", "/v1/chat/completions",
       {{"ai::provider::lm_studio::provider", "request=<record>"},
        {"ai::provider::lm_studio::provider", "request=" + body("m")}}},
      {ProviderKind::Vercel, "VZeroOnePointFiveMedium", "/v1/chat/completions",
       {{"ai::provider::vercel::provider", "request=" + body("v0-1.5-md")}}},
      {ProviderKind::GithubCopilot, "gpt-4o", "/v1/chat/completions",
       {{"ai::provider::github_copilot::provider", "request=<record>"},
        {"ai::provider::open_ai::language_model::chat_completions_api::xrequest", "request=" + body("gpt-4o")},
        {"ai::provider::github_copilot::provider", "http_response.status=200"}}},
      {ProviderKind::DeepSeek, "deepseek-chat", "/v1/chat/completions",
       {{"ai::provider::deep_seek::provider", "request=<record>"},
        {"ai::provider::deep_seek::provider", "api_url=<url>/v1/chat/completions"},
        {"ai::provider::deep_seek::provider", "http_response.status=200"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.model);
    // An empty 200 reply is enough, because the records checked here are those written by the time
    // start returns and no event is read.
    dt::TestServer server(dt::answer_each([&](const dt::ReceivedRequest&) {
      return dt::response(200, "", "Content-Type: text/event-stream\r\n");
    }));
    // Empties the log just before the call, so records of an earlier row or of setup are not
    // counted for this one.
    log->take();
    ASSERT_TRUE(start(provider(row.kind, server.url("")), request(row.model)).is_ok());
    Lines got;
    for (xlog::CapturedRecord& r : log->take()) {
      // Other parts of the program, such as the HTTP client, log through the same logger; their
      // records are not part of the expectation.
      if (!r.target.starts_with("ai::provider")) continue;
      // A JSON body begins with a brace and stays as it is, to be compared exactly. Any other
      // request text is the diagnostic form, whose wording is not fixed here.
      if (r.message.starts_with("request=") && !r.message.starts_with("request={")) r.message = "request=<record>";
      // The loopback address changes with each server, so it is replaced before comparing: what
      // remains for DeepSeek is <url>/v1/chat/completions.
      if (const std::size_t at = r.message.find(server.url("")); at != std::string::npos)
        r.message.replace(at, server.url("").size(), "<url>");
      got.emplace_back(r.target, r.message);
    }
    EXPECT_EQ(got, row.lines);
    EXPECT_EQ(server.requests().at(0).target, row.path);
  }
  // Switches logging off again for the tests that run afterwards in the same process.
  xlog::set_max_level(xlog::LevelFilter::off);
}

// A refusal is reported by start itself, before any stream exists, and its text comes from the
// error body when that can be decoded.
TEST(LanguageRequestEntry, RefusedRequestsFailWithTheDecodedErrorBody) {
  struct Row {
    const char* name;
    ProviderKind kind;
    const char* model;
    int status;
    std::string body;
    std::string error;
  };
  // OpenAI and Copilot read an object with a message, DeepSeek and x-ai a plain string. A body in
  // the other form, or an empty one, falls back to the status line: x-ai given an object reports
  // "400 Bad Request" and the message "m" is lost. Success is the whole 2xx range, so 299 yields a
  // stream even with no body.
  const Row rows[] = {
      {"OpenAI 401, object form", ProviderKind::OpenAi, "gpt-4o", 401, ai::testing::error_body_fixture("openai-401-invalid-api-key.json"),
       "API error: Incorrect API key provided: 4f9bb533************************cc24. You can find your API key at "
       "https://platform.openai.com/account/api-keys."},
      {"Copilot 400, object form", ProviderKind::GithubCopilot, "gpt-4o", 400,
       ai::testing::fixture_text("openai-chat-stream/reasoning-model-legacy-parameter-error.json"),
       "API error: Unsupported parameter: 'max_tokens' is not supported with this model. Use 'max_completion_tokens' instead."},
      {"DeepSeek, string form", ProviderKind::DeepSeek, "deepseek-chat", 402, R"({"error":"Insufficient Balance"})",
       "API error: Insufficient Balance"},
      {"x-ai, string form, object body", ProviderKind::XAi, "grok-4", 400, R"({"error":{"message":"m"}})", "API error: 400 Bad Request"},
      {"empty body", ProviderKind::Vercel, "VZeroOnePointFiveLarge", 503, "", "API error: 503 Service Unavailable"},
      {"299 is a success", ProviderKind::LmStudio, "m", 299, "", "<a stream>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dt::TestServer server(dt::answer_each([&](const dt::ReceivedRequest&) { return dt::response(row.status, row.body); }));
    EXPECT_EQ(error_of(start(provider(row.kind, server.url("")), request(row.model))), row.error);
  }
}

// Pins the order of the checks as well as their texts, since some rows are wrong in two ways at
// once.
TEST(LanguageRequestEntry, FailuresBeforeAnythingIsSent) {
  struct Row {
    const char* name;
    ProviderKind kind;
    const char* model;
    // Without a value the provider has no key, and the search for the key in the error is skipped.
    std::optional<std::string_view> key;
    const char* error;
  };
  // Replicate has neither a language model nor a key and reports the former, so support is checked
  // first. The x-ai row lacks a key and names an unknown model, and reports the key. Model names
  // are matched with their case, and Vercel takes its own name for a model, not the id it sends. A
  // key holding a line break would split the header, so it is refused as a header value.
  const Row rows[] = {
      {"no language model", ProviderKind::Stability, "m", kKey, "Stability AI does not support stream language request"},
      {"no language model, no key either", ProviderKind::Replicate, "m", std::nullopt, "Replicate does not support stream language request"},
      {"OpenAI without a key", ProviderKind::OpenAi, "gpt-4o", std::nullopt, "Provide your OpenAI API key in settings to continue"},
      {"Copilot without a key", ProviderKind::GithubCopilot, "gpt-4o", std::nullopt, "Provide your GitHub Copilot API key in settings to continue"},
      {"x-ai without a key", ProviderKind::XAi, "no-such-model", std::nullopt, "provide your xAI API key in the settings to continue"},
      {"Vercel without a key", ProviderKind::Vercel, "x", std::nullopt, "provide your Vercel API key in the settings to continue"},
      {"DeepSeek without a key", ProviderKind::DeepSeek, "x", std::nullopt, "provide your DeepSeek API key in the settings to continue"},
      {"OpenAI model in another case", ProviderKind::OpenAi, "GPT-4o", kKey, "api request should be valid"},
      {"Vercel model by id", ProviderKind::Vercel, "v0-1.5-lg", kKey, "api request should be valid"},
      {"DeepSeek model in another case", ProviderKind::DeepSeek, "DeepSeek-Chat", kKey, "api request should be valid"},
      {"a key with a line break", ProviderKind::OpenAi, "gpt-4o", "sk-a\r\nX-Evil: 1", "invalid value for header Authorization"},
  };
  // One server for all rows. Had a request got through, the 500 would change the error text and
  // the count at the end would not be zero.
  dt::TestServer server(dt::answer_each([](const dt::ReceivedRequest&) { return dt::response(500, ""); }));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string error = error_of(start(provider(row.kind, server.url(""), row.key), request(row.model)));
    // Searches within the message, so surrounding context may vary; the full text is printed on
    // failure.
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
    if (row.key) {
      // Matters most for the line-break row, where the key itself is the bad value: the error
      // names the header but must not quote its content.
      EXPECT_EQ(error.find(*row.key), std::string::npos) << error;
    }
  }
  EXPECT_EQ(server.requests().size(), 0u);
}

// Plain http works for the loopback servers elsewhere in these tests; this base names another
// host, and is refused with an error about the URL instead of a connection failure.
TEST(LanguageRequestEntry, HostedProvidersRefusePlainHttpBeforeSendingTheKey) {
  xstd::Result<LanguageStream> result = start(provider(ProviderKind::OpenAi, "http://api.openai.example"), request("gpt-4o"));
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().message().rfind("API base should use https", 0), 0u);
}

TEST(LanguageRequestEntry, TransportFailuresAreTheClientsErrors) {
  // Nothing listens on port 1 of the loopback address: the connection is refused.
  const std::string refused = error_of(start(provider(ProviderKind::OpenAi, "http://127.0.0.1:1"), request("gpt-4o")));
  // Only the prefix is fixed, because the rest is the transport's own wording and differs between
  // systems.
  EXPECT_EQ(refused.rfind("Request error, ", 0), 0u) << refused;

  // Declared before the server so that it is destroyed after it; the handler holds a reference to
  // it.
  dt::Gate release;
  dt::TestServer silent([&](dt::Connection& connection) {
    // A connection that closes without a request has nothing to hold open.
    if (!connection.read_request()) return;
    release.wait();  // never answers before the client gives up
  });
  // The limit of 300 ms applies to the wait for the response head, which this server never sends
  // while the gate is shut.
  const std::string timed_out = error_of(start(
      provider(ProviderKind::DeepSeek, silent.url(""), kKey, client(std::chrono::milliseconds(300))), request("deepseek-chat")));
  // Opened only once the client has given up. Otherwise the handler would stay in its wait while
  // the server is being shut down.
  release.open();
  EXPECT_NE(timed_out.find("timed out"), std::string::npos) << timed_out;
}

TEST(LanguageRequestEntry, TheKeyIsNeverLoggedNorPutInAnErrorText) {
  xlog::CaptureLogger* log = ai::testing::capture();
  if (log == nullptr) GTEST_SKIP() << "another logger is installed";
  // Clears what earlier tests logged, so both the search and the count below concern this test
  // alone.
  log->take();
  xlog::set_max_level(xlog::LevelFilter::trace);
  // A server that echoes the key in its refusal.
  dt::TestServer server(dt::answer_each([](const dt::ReceivedRequest& r) {
    // substr(7) removes "Bearer " and leaves the bare key, which the reply then puts into its
    // error message. The header has to be present: substr throws on a string shorter than seven
    // characters.
    const std::string auth = r.header("Authorization").value_or("");
    return dt::response(401, R"({"error":{"message":"bad key )" + auth.substr(7) + R"("}})");
  }));
  // Covers providers with different request and logging paths. DeepSeek needs one of its own model
  // names, or it would fail before sending anything.
  for (ProviderKind kind : {ProviderKind::OpenAi, ProviderKind::DeepSeek, ProviderKind::GithubCopilot}) {
    const char* model = kind == ProviderKind::DeepSeek ? "deepseek-chat" : "gpt-4o";
    const std::string error = error_of(start(provider(kind, server.url("")), request(model)));
    // The server did return the key inside its message, so this holds only if the key is taken out
    // before the error is built. The next check confirms that the text still comes from the
    // refusal.
    EXPECT_EQ(error.find(kKey), std::string::npos) << error;
    EXPECT_NE(error.find("API error: "), std::string::npos) << error;
  }
  std::size_t records = 0;
  for (const xlog::CapturedRecord& r : log->take()) {
    ++records;
    // Looks at records of all targets at trace level, the HTTP client's included, not just those
    // of the providers.
    EXPECT_EQ(r.message.find(kKey), std::string::npos) << r.target << ": " << r.message;
  }
  // Without a lower bound the loop above would also pass if nothing had been logged.
  EXPECT_GT(records, 3u);  // requests, statuses and error bodies were logged
  xlog::set_max_level(xlog::LevelFilter::off);
}

// Both servers are on the loopback host, but on different ports, which already makes them
// different origins.
TEST(LanguageRequestEntry, ARedirectToAnotherOriginDropsTheKey) {
  dt::TestServer other(dt::answer_each([](const dt::ReceivedRequest&) {
    return dt::response(200, "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"moved\"}}]}\n\n");
  }));
  // Comes second because its reply needs the other server's URL. Status 307 keeps the method and
  // the body, so the chat request is posted again at the new place.
  dt::TestServer origin(dt::answer_each([&](const dt::ReceivedRequest&) {
    return dt::response(307, "", "Location: " + other.url("/v1/chat/completions") + "\r\n");
  }));
  xstd::Result<LanguageStream> stream = start(provider(ProviderKind::DeepSeek, origin.url("")), request("deepseek-chat"));
  ASSERT_TRUE(stream.is_ok()) << stream.error().to_string();
  // The event can only come from the second server, which shows that the redirect was followed and
  // not reported as an error.
  EXPECT_EQ(events(*stream), std::vector<std::string>{"text \"moved\""});
  ASSERT_EQ(origin.requests().size(), 1u);
  // The first server must have received the key; otherwise its absence at the second would prove
  // nothing.
  EXPECT_EQ(origin.requests()[0].header("Authorization"), "Bearer " + std::string(kKey));
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].header("Authorization").has_value());
}

}  // namespace
}  // namespace ai::provider
