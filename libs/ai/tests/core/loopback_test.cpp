// The line reader over real response bodies: a loopback server and the application's HTTP
// client, the server sending its bytes in chunks or resetting the connection mid-body.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ai/provider/xresponse/response_stream.h"
#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "tests/support/stream_support.h"

namespace ai::provider::xresponse {
namespace {

using default_http_client::testing::block_on;
using default_http_client::testing::Connection;
using default_http_client::testing::Gate;
using default_http_client::testing::TestServer;
using ::testing::ElementsAre;
using ::testing::StartsWith;

std::shared_ptr<default_http_client::DefaultHttpClient> client() {
  auto created = default_http_client::DefaultHttpClient::create();
  EXPECT_TRUE(created.is_ok());
  return created.is_ok() ? *created : nullptr;
}

// The stream of a POST to `url`, or an ended stream when the request failed.
LanguageStream post(const http_client::HttpClient& http, const std::string& url) {
  auto response = block_on(http.post_json(url, http_client::AsyncBody("{}")));
  if (!response || response->is_err()) {
    ADD_FAILURE() << (response ? response->error().to_string() : "no response");
    return LanguageStream();
  }
  EXPECT_EQ((*response)->status, 200);
  return make_response_stream(std::move((*response)->body), ai::testing::ObjectErrors{});
}

std::string next(LanguageStream& stream) {
  auto item = block_on(stream.next());
  if (!item) return "<did not finish>";
  return *item ? ai::testing::describe(**item) : "<end>";
}

TEST(LineReaderOverTheNetwork, ServerResetMidBodyGivesOneUnexpectedErrorAndThenTheEnd) {
  Gate first_event_read;
  std::atomic<bool> reset{false};
  Gate reset_tried;
  TestServer server([&](Connection& connection) {
    if (!connection.read_request()) return;
    connection.send(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 100000\r\n\r\n"
        "data: {\"text\":\"a\"}\n\ndata: {\"te");
    first_event_read.wait();
    reset = connection.reset();
    reset_tried.open();
  });
  auto http = client();
  ASSERT_NE(http, nullptr);
  LanguageStream stream = post(*http, server.url("/v1/responses"));

  EXPECT_EQ(next(stream), "text:a");
  first_event_read.open();
  const std::string failure = next(stream);
  // The client may see the reset before the server script has recorded that it made one.
  ASSERT_TRUE(reset_tried.wait());
  ASSERT_TRUE(reset.load());
  EXPECT_THAT(failure, StartsWith("error:Unexpected error: "));
#ifdef _WIN32
  // Windows names the reset "Connection was reset"; wine closes a zero-linger socket in order,
  // so there the deepest cause reads as a body cut short.
  EXPECT_THAT(failure, ::testing::AnyOf(::testing::HasSubstr("reset"), ::testing::HasSubstr("transfer closed")));
#else
  EXPECT_THAT(failure, ::testing::HasSubstr("reset by peer"));  // the deepest cause: the reset
#endif
  EXPECT_EQ(next(stream), "<end>");
}

TEST(LineReaderOverTheNetwork, BodySentInChunksGivesTheEventsOfTheWholeBody) {
  const std::string body =
      ": keep-alive\r\n\r\n"
      "data: {\"text\":\"first\"}\r\n\r\n"
      "event: note\ndata: {\"text\":\"" + std::string(9000, 'w') + "\"}\n\n"
      "data: {\"error\":{\"message\":\"overloaded\"}}\n\n"
      "data: [DONE]\n\n"
      "data: {\"text\":\"last\"}";
  for (unsigned seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    TestServer server([&](Connection& connection) {
      if (!connection.read_request()) return;
      connection.send("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n");
      for (const std::string& chunk : ai::testing::cut_randomly(body, seed)) {
        if (!connection.send(chunk)) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    auto http = client();
    ASSERT_NE(http, nullptr);
    LanguageStream stream = post(*http, server.url("/v1/responses"));
    std::vector<std::string> events;
    for (std::string event = next(stream); event != "<end>" && event != "<did not finish>";
         event = next(stream))
      events.push_back(event);
    EXPECT_THAT(events, ElementsAre("text:first", "text:" + std::string(9000, 'w'),
                                    "error:API error: overloaded", "text:last"));
  }
}

}  // namespace
}  // namespace ai::provider::xresponse
