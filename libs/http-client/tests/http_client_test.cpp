#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http-client/http_client.h"

namespace http_client {
namespace {

// Polls once with a waker that wakes nothing: the futures here finish on their first poll.
template <typename F>
scheduler::Poll<scheduler::OutputOf<F>> poll_once(F& future) {
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  return future.poll(cx);
}

struct Recorded {
  int sends = 0;
  std::optional<Request> last;
};

// A client that keeps what it is asked to send and answers 204.
class RecordingClient final : public HttpClient {
 public:
  explicit RecordingClient(std::shared_ptr<Recorded> recorded) : recorded_(std::move(recorded)) {}
  std::optional<HeaderValue> user_agent() const override { return std::nullopt; }
  std::optional<Uri> proxy() const override { return std::nullopt; }
  ResponseFuture send(Request request) const override {
    ++recorded_->sends;
    recorded_->last = std::move(request);
    Response response;
    response.status = 204;
    return scheduler::Ready<xstd::Result<Response>>(std::move(response));
  }

 private:
  std::shared_ptr<Recorded> recorded_;
};

// A reader that counts its own destruction.
class CountedReader final : public AsyncReader {
 public:
  explicit CountedReader(int* dropped) : dropped_(dropped) {}
  ~CountedReader() override { ++*dropped_; }
  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context&, std::span<char>) override {
    return xstd::Result<std::size_t>(std::size_t{0});
  }

 private:
  int* dropped_;
};

TEST(HttpClient, GetPutsTheRedirectPolicyThatFollowRedirectsAsksFor) {
  for (const bool follow : {true, false}) {
    auto recorded = std::make_shared<Recorded>();
    RecordingClient client(recorded);
    auto future = client.get("http://example.com/a?b=1", AsyncBody(), follow);
    ASSERT_TRUE(poll_once(future).is_ready());
    ASSERT_TRUE(recorded->last);
    EXPECT_EQ(recorded->last->method, Method::get());
    EXPECT_EQ(recorded->last->uri.to_string(), "http://example.com/a?b=1");
    const auto* policy = recorded->last->extensions.get<RedirectPolicy>();
    ASSERT_NE(policy, nullptr);
    EXPECT_EQ(*policy, follow ? RedirectPolicy::follow_all() : RedirectPolicy::no_follow());
  }
}

TEST(HttpClient, PostJsonCarriesTheJsonContentTypeEvenWithAnEmptyBody) {
  auto recorded = std::make_shared<Recorded>();
  RecordingClient client(recorded);
  auto future = client.post_json("https://example.com/v1", AsyncBody());
  ASSERT_TRUE(poll_once(future).is_ready());
  const Request& request = *recorded->last;
  EXPECT_EQ(request.method, Method::post());
  ASSERT_NE(request.headers.get("content-type"), nullptr);
  EXPECT_EQ(request.headers.get("Content-Type")->text, "application/json");
  EXPECT_EQ(request.extensions.get<RedirectPolicy>(), nullptr);
  EXPECT_EQ(request.body.kind(), AsyncBody::Kind::Empty);
}

TEST(HttpClient, AnUnparsableUriFailsTheFutureDropsTheBodyAndSendsNothing) {
  auto recorded = std::make_shared<Recorded>();
  RecordingClient client(recorded);
  for (const bool post : {false, true}) {
    int dropped = 0;
    AsyncBody body(std::make_unique<CountedReader>(&dropped));
    auto future = post ? client.post_json("not a uri", std::move(body))
                       : client.get("http://exa mple.com/", std::move(body), true);
    EXPECT_EQ(dropped, 1);
    auto result = poll_once(future);
    ASSERT_TRUE(result.is_ready());
    ASSERT_TRUE(result.value().is_err());
    EXPECT_THAT(result.value().error().message(), ::testing::StartsWith("invalid uri"));
  }
  EXPECT_EQ(recorded->sends, 0);
}

TEST(Response, OnlyA2xxStatusIsASuccess) {
  const std::pair<std::uint16_t, bool> cases[] = {{0, false},   {199, false}, {200, true},
                                                  {204, true},  {299, true},  {300, false},
                                                  {404, false}, {65535, false}};
  for (const auto& [status, success] : cases) EXPECT_EQ(is_success(status), success) << status;
}

TEST(NoopHttpClient, FailsEveryRequestAndDropsItsBody) {
  NoopHttpClient client;
  EXPECT_EQ(client.user_agent(), std::nullopt);
  EXPECT_EQ(client.proxy(), std::nullopt);
  int dropped = 0;
  auto future = client.get("http://example.com/", AsyncBody(std::make_unique<CountedReader>(&dropped)), true);
  EXPECT_EQ(dropped, 1);
  auto result = poll_once(future);
  ASSERT_TRUE(result.is_ready());
  ASSERT_TRUE(result.value().is_err());
  EXPECT_EQ(result.value().error().message(), "http client is not provided");
}

TEST(NoopHttpClientDeathTest, PollingTheFinishedFutureAgainStops) {
  NoopHttpClient client;
  auto future = client.send(Request{});
  (void)poll_once(future);
  EXPECT_DEATH((void)poll_once(future), "`async fn` resumed after completion");
}

TEST(AsyncBody, BytesAreReadFromTheirPositionToTheEnd) {
  struct Case {
    AsyncBody body;
    std::string expected;
  };
  Case cases[] = {{AsyncBody(""), ""}, {AsyncBody("hello"), "hello"}, {AsyncBody(), ""}};
  for (auto& c : cases) {
    ReadToString read(std::move(c.body), 1024);
    auto result = poll_once(read);
    ASSERT_TRUE(result.is_ready());
    ASSERT_TRUE(result.value().is_ok());
    EXPECT_EQ(*result.value(), c.expected);
  }
  AsyncBody body("abcdef");
  char two[2];
  ReadSome first(body, two);
  EXPECT_EQ(*poll_once(first).value(), 2u);
  ReadToString rest(std::move(body), 1024);
  EXPECT_EQ(*poll_once(rest).value(), "cdef");
}

TEST(AsyncBody, ReadingPastTheLimitIsAnError) {
  ReadToString read(AsyncBody("0123456789"), 9);
  auto result = poll_once(read);
  ASSERT_TRUE(result.value().is_err());
}

TEST(Uri, ParsesAbsoluteUrisAndRejectsTheRest) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme = "";
    const char* host = "";
    int port = -1;
    const char* path = "";
    const char* userinfo = nullptr;
  };
  const Case cases[] = {
      {"http://example.com", true, "http", "example.com", -1, "/"},
      {"HTTPS://Example.com:8443/a/b?c=d#frag", true, "https", "Example.com", 8443, "/a/b?c=d"},
      {"http://user:p%40ss@127.0.0.1:80?q", true, "http", "127.0.0.1", 80, "/?q", "user:p%40ss"},
      {"http://[::1]:9/x", true, "http", "[::1]", 9, "/x"},
      {"", false},
      {"/relative/path", false},
      {"http://", false},
      {"http://host:99999/", false},
      {"http://host:8a/", false},
      {"http://ho st/", false},
      {"http://host/\r\nX: y", false},
      {"http://host/\x7f", false},
      {"1http://host/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto uri = Uri::parse(c.text);
    ASSERT_EQ(uri.is_ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(uri->to_string(), c.text);
    EXPECT_EQ(uri->scheme(), c.scheme);
    EXPECT_EQ(uri->host(), c.host);
    EXPECT_EQ(uri->port() ? int(*uri->port()) : -1, c.port);
    EXPECT_EQ(uri->path_and_query(), c.path);
    EXPECT_EQ(uri->userinfo().has_value(), c.userinfo != nullptr);
    if (c.userinfo) {
      EXPECT_EQ(*uri->userinfo(), c.userinfo);
    }
  }
  EXPECT_TRUE(Uri::parse(std::string(Uri::kMaxLength + 1, 'a')).is_err());
}

TEST(HeaderMap, InsertReplacesEveryValueOfANameWhileAppendKeepsThem) {
  HeaderMap headers;
  headers.append("Accept", "a");
  headers.append("X-Other", "o");
  headers.append("accept", "b");
  EXPECT_EQ(headers.get_all("ACCEPT").size(), 2u);
  headers.insert("Accept", "c");
  ASSERT_EQ(headers.get_all("accept").size(), 1u);
  EXPECT_EQ(headers.get("accept")->text, "c");
  EXPECT_EQ(headers.begin()->name, "Accept");  // kept its place
  EXPECT_EQ(headers.remove("x-other"), 1u);
  EXPECT_EQ(headers.size(), 1u);
}

TEST(RedirectPolicy, IsAnEightByteExtensionWithItsOwnTypeName) {
  EXPECT_EQ(xstd::type_name<RedirectPolicy>(), "http_client::redirect_policy::RedirectPolicy");
  EXPECT_EQ(RedirectPolicy::no_follow().limit(), 0u);
  EXPECT_EQ(RedirectPolicy::follow_limit(7).limit(), 7u);
  EXPECT_EQ(RedirectPolicy::follow_all().limit(), 100u);

  Extensions extensions;
  extensions.insert(RedirectPolicy::follow_limit(3));
  extensions.insert(RedirectPolicy::follow_limit(4));  // replaces
  Extensions copy = extensions;
  EXPECT_EQ(copy.size(), 1u);
  EXPECT_EQ(*copy.get<RedirectPolicy>(), RedirectPolicy::follow_limit(4));
  EXPECT_THAT(copy.type_names(), ::testing::ElementsAre("http_client::redirect_policy::RedirectPolicy"));
  EXPECT_EQ(copy.remove<RedirectPolicy>(), RedirectPolicy::follow_limit(4));
  EXPECT_EQ(copy.get<RedirectPolicy>(), nullptr);
  EXPECT_NE(extensions.get<RedirectPolicy>(), nullptr);
}

}  // namespace
}  // namespace http_client
