/*
 * Exercises the HTTP client end to end against scripted servers on the loopback interface,
 * checking both what the client returns and the bytes the server recorded. Most tests follow one
 * path: start a server with a handler, build a client from settings, block on a request, then
 * inspect the answer and the server's request list. Gates order steps between the test and the
 * server threads, and a manual clock replaces real time where time-outs matter. Objects that a
 * handler captures by reference are declared before the server, because its destructor joins the
 * threads that use them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "default-http-client/default_http_client.h"
#include "scheduler/async.h"
#include "default-http-client/testing/support.h"
#include "xruntime/runtime.h"

namespace default_http_client {
namespace {

using http_client::AsyncBody;
using http_client::HeaderValue;
using http_client::ReadSome;
using http_client::ReadToString;
using http_client::RedirectPolicy;
using http_client::Request;
using http_client::Response;
using http_client::Uri;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace testing;

// Uses EXPECT rather than ASSERT because a function that returns a value cannot use the fatal
// form.
std::shared_ptr<DefaultHttpClient> make_client(Settings settings = {}) {
  auto client = DefaultHttpClient::create(std::move(settings));
  EXPECT_TRUE(client.is_ok());
  return std::move(client).value();
}

Request make_request(const std::string& url, http_client::Method method = http_client::Method::get()) {
  Request request;
  request.method = std::move(method);
  request.uri = Uri::parse(url).value();
  return request;
}

// Folds block_on's empty result, given when its time limit passes, into an ordinary error so that
// callers check one thing.
xstd::Result<Response> fetch(const DefaultHttpClient& client, Request request) {
  auto answer = block_on(client.send(std::move(request)));
  if (!answer) return xstd::make_error("no answer");
  return std::move(*answer);
}

xstd::Result<std::string> read_all(AsyncBody body) {
  // The limit is 64 MiB, well above the largest body used here, which is 4 MiB.
  auto answer = block_on(ReadToString(std::move(body), 64 << 20));
  if (!answer) return xstd::make_error("no answer");
  return std::move(*answer);
}

// With nothing configured the accessors report no user agent and no proxy, yet the request still
// carries the built-in agent string.
TEST(DefaultHttpClient, SendsTheExactDefaultUserAgent) {
  TestServer server(answer_each([](const ReceivedRequest&) { return response(200, "ok"); }));
  auto client = make_client();
  EXPECT_EQ(client->user_agent(), std::nullopt);
  EXPECT_EQ(client->proxy(), std::nullopt);
  auto response = fetch(*client, make_request(server.url("/ua")));
  ASSERT_TRUE(response.is_ok()) << response.error().to_string();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->version, http_client::Version::Http11);
  EXPECT_EQ(*read_all(std::move(response->body)), "ok");
  ASSERT_EQ(server.requests().size(), 1u);
  // Comparing the whole list of values also proves the header was sent exactly once.
  EXPECT_EQ(server.requests()[0].values("User-Agent"),
            std::vector<std::string>{
                "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                "Gecko) Chrome/136.0.0.0 Safari/537.36"});
}

// Each row is a set of environment variables and the proxy expected for one http and one https
// address. An upper-case name beats its lower-case twin even when empty: HTTP_PROXY="" with
// http_proxy set gives no proxy. A value that is not valid UTF-8 is skipped as if unset, so the
// lower-case one applies.
TEST(ProxyRules, UpperCaseFirstEvenEmptyTheSchemesOwnThenAllAndNoneUnderCgi) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Env env;
    std::string http, https;  // the proxies for http://h/ and https://h/
    std::optional<std::string> no_proxy;
  } rows[] = {
      {"nothing set", {}, "", "", std::nullopt},
      {"lower case alone", {{"https_proxy", "http://s:1"}, {"http_proxy", "http://p:1"}}, "http://p:1", "http://s:1", std::nullopt},
      {"upper case wins", {{"HTTP_PROXY", "http://P:1"}, {"http_proxy", "http://p:1"}}, "http://P:1", "", std::nullopt},
      {"an empty upper case still wins", {{"HTTP_PROXY", ""}, {"http_proxy", "http://p:1"}}, "", "", std::nullopt},
      {"not UTF-8 counts as unset", {{"HTTP_PROXY", "http://\xff:1"}, {"http_proxy", "http://p:1"}}, "http://p:1", "", std::nullopt},
      {"ALL when the scheme's own is absent", {{"all_proxy", "socks5://a:1"}, {"HTTPS_PROXY", "http://s:1"}}, "socks5://a:1", "http://s:1", std::nullopt},
      {"NO_PROXY read as given", {{"no_proxy", "localhost,.lan"}}, "", "", "localhost,.lan"},
      {"REQUEST_METHOD: no proxy at all", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://P:1"}, {"ALL_PROXY", "http://a:1"}}, "", "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ProxyRules rules = ProxyRules::from_environment([&](const char* name) -> const char* {
      auto it = row.env.find(name);
      // Null means unset, while a pointer to an empty string means set but empty. The rules treat
      // the two differently, so the lookup has to keep them apart.
      return it == row.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(rules.proxy_for("http://h/"), row.http);
    // The upper-case scheme also checks that the scheme is matched without regard to case.
    EXPECT_EQ(rules.proxy_for("HTTPS://h/"), row.https);
    EXPECT_EQ(rules.no_proxy, row.no_proxy);
  }
}

// Three requests share one set of rules that is changed between them: proxied, exempted by
// no_proxy, then disabled altogether. The two servers answer with different bodies, which shows
// the route taken.
TEST(DefaultHttpClient, GoesThroughTheProxyItsRulesNameAndDirectlyWhenTheyNameNone) {
  TestServer proxy(answer_each([](const ReceivedRequest&) { return response(200, "via proxy"); }));
  TestServer origin(answer_each([](const ReceivedRequest&) { return response(200, "direct"); }));
  ProxyRules rules;
  rules.http = proxy.url("");
  const auto client_with = [](const ProxyRules& r) {
    Settings settings;
    settings.proxy = r;
    return make_client(std::move(settings));
  };
  // Names under .invalid are reserved and do not resolve, so an answer can only have come through
  // the proxy.
  auto through = fetch(*client_with(rules), make_request("http://ollama.invalid:11434/api/tags"));
  ASSERT_TRUE(through.is_ok()) << through.error().to_string();
  EXPECT_EQ(*read_all(std::move(through->body)), "via proxy");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy receives the absolute URL as the request target, not just the path, so that it knows
  // where to connect.
  EXPECT_EQ(proxy.requests()[0].target, "http://ollama.invalid:11434/api/tags");

  rules.no_proxy = "127.0.0.1";
  auto listed = fetch(*client_with(rules), make_request(origin.url("/a")));
  ASSERT_TRUE(listed.is_ok()) << listed.error().to_string();
  EXPECT_EQ(*read_all(std::move(listed->body)), "direct");
  // The exemption is removed first, so that disabled alone explains the direct route of the next
  // request.
  rules.no_proxy.reset();
  rules.disabled = true;
  auto cgi = fetch(*client_with(rules), make_request(origin.url("/b")));
  ASSERT_TRUE(cgi.is_ok()) << cgi.error().to_string();
  EXPECT_EQ(*read_all(std::move(cgi->body)), "direct");
  // Still the one request from the first step: neither of the later two reached the proxy.
  EXPECT_EQ(proxy.requests().size(), 1u);
}

// "/hop/N" redirects to "/hop/N-1"; "/hop/0" answers "landed".
std::string hop(const ReceivedRequest& request) {
  const int n = std::stoi(request.target.substr(std::string("/hop/").size()));
  if (n == 0) return response(200, "landed");
  return response(302, "", fmt::format("Location: /hop/{}\r\n", n - 1));
}

// Checks each limit on both sides: 100 redirects pass and 101 fail for a following get, 10 and 11
// for post_json, 3 and 4 for an explicit limit of 3. Without following, the first 302 is itself
// the answer.
TEST(DefaultHttpClient, FollowsRedirectsUpToTheLimitOfThePolicy) {
  TestServer server(answer_each(hop));
  auto client = make_client();
  enum class Call { GetNoFollow, GetFollow, PostJson, Limit3 };
  struct Case {
    Call call;
    int hops;
    int status;  // 0: the request fails with too many redirects
  };
  const Case cases[] = {
      {Call::GetNoFollow, 1, 302}, {Call::GetFollow, 100, 200}, {Call::GetFollow, 101, 0},
      {Call::PostJson, 10, 200},   {Call::PostJson, 11, 0},     {Call::Limit3, 3, 200},
      {Call::Limit3, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("call {} hops {}", static_cast<int>(c.call), c.hops));
    const std::string url = server.url(fmt::format("/hop/{}", c.hops));
    // Starts out empty and is assigned in the switch, so that all four kinds of call share the
    // checks below.
    http_client::ResponseFuture future;
    switch (c.call) {
      case Call::GetNoFollow: future = client->get(url, AsyncBody(), false); break;
      case Call::GetFollow: future = client->get(url, AsyncBody(), true); break;
      case Call::PostJson: future = client->post_json(url, AsyncBody("{}")); break;
      case Call::Limit3: {
        Request request = make_request(url);
        request.extensions.insert(RedirectPolicy::follow_limit(3));
        future = client->send(std::move(request));
        break;
      }
    }
    auto result = block_on(future);
    ASSERT_TRUE(result);
    if (c.status == 0) {
      ASSERT_TRUE(result->is_err());
      EXPECT_THAT(result->error().message(), StartsWith("Request error, "));
      EXPECT_THAT(result->error().message(), HasSubstr("too many redirects"));
      continue;
    }
    ASSERT_TRUE(result->is_ok()) << result->error().to_string();
    EXPECT_EQ((*result)->status, c.status);
    if (c.status == 302) {
      // The non-following case starts at /hop/1, so the untouched answer points to /hop/0.
      EXPECT_EQ((*result)->headers.get("Location")->text, "/hop/0");
    } else {
      EXPECT_EQ(*read_all(std::move((*result)->body)), "landed");
    }
  }
}

// User information in the URL becomes a Basic Authorization header after percent-decoding, so
// "us%40er:p%3As" is encoded as "us@er:p:s". A header set by the caller replaces it, and an empty
// user with an empty password sends nothing.
TEST(DefaultHttpClient, SendsUrlUserInformationAsBasicUnlessTheRequestHasItsOwnAuthorization) {
  TestServer server(answer_each([](const ReceivedRequest&) { return response(200, ""); }));
  auto client = make_client();
  struct Case {
    std::string userinfo;
    std::optional<std::string> own;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"user:pass@", std::nullopt, {"Basic dXNlcjpwYXNz"}},     // "user:pass"
      {"user@", std::nullopt, {"Basic dXNlcjo="}},               // "user:"
      {":pass@", std::nullopt, {"Basic OnBhc3M="}},              // ":pass"
      {"us%40er:p%3As@", std::nullopt, {"Basic dXNAZXI6cDpz"}},  // "us@er:p:s"
      {"user:pass@", "Bearer own", {"Bearer own"}},
      {"@", std::nullopt, {}},  // no user, no password: no credentials
      {":@", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userinfo);
    Request request = make_request(fmt::format("http://{}127.0.0.1:{}/auth", c.userinfo, server.port()));
    if (c.own) request.headers.insert("authorization", *c.own);
    auto response = fetch(*client, std::move(request));
    ASSERT_TRUE(response.is_ok()) << response.error().to_string();
    // Requests run one after another, and each is recorded before it is answered, so the last
    // entry belongs to this case.
    const ReceivedRequest received = server.requests().back();
    EXPECT_EQ(received.values("Authorization"), c.expected);
    // The user information must not leak into the request line or the Host header either.
    EXPECT_EQ(received.target, "/auth");
    EXPECT_EQ(received.header("Host"), fmt::format("127.0.0.1:{}", server.port()));
  }
}

// A reader of `size` bytes ('a' + i % 26) that answers pending once before each chunk (waking
// at once) and records the largest buffer it was handed.
class PatternReader final : public http_client::AsyncReader {
 public:
  // The counter is shared because the reader is moved into the request body, while the test still
  // needs to read the largest size afterwards.
  PatternReader(std::size_t size, std::shared_ptr<std::size_t> largest)
      : size_(size), largest_(std::move(largest)) {}
  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context& cx, std::span<char> buffer) override {
    *largest_ = std::max(*largest_, buffer.size());
    if (!ready_) {
      ready_ = true;
      // Without this wake nothing would ask for another poll, and the upload would stay pending.
      cx.waker().wake_by_ref();
      return scheduler::pending;
    }
    ready_ = false;
    // At most 1500 bytes per read, so the client also meets reads that do not fill its buffer.
    // Given room for that, 100,000 bytes take 66 reads of 1500 and one of 1000; the next read
    // returns 0, which ends the body.
    const std::size_t n = std::min({buffer.size(), size_ - sent_, std::size_t{1500}});
    // Indexed by the position in the whole body, so the pattern runs on across chunk borders and a
    // lost or repeated chunk shows.
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>('a' + (sent_ + i) % 26);
    sent_ += n;
    return xstd::Result<std::size_t>(n);
  }

 private:
  std::size_t size_;
  std::size_t sent_ = 0;
  bool ready_ = false;
  std::shared_ptr<std::size_t> largest_;
};

// Gives `total` bytes of 'f', then fails.
class FailingAfter final : public http_client::AsyncReader {
 public:
  explicit FailingAfter(std::size_t total) : left_(total) {}
  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context&, std::span<char> buffer) override {
    // Once the bytes are used up, each further poll fails; this reader does not report a normal
    // end.
    if (left_ == 0) return xstd::Result<std::size_t>(xstd::make_error("disk went away"));
    const std::size_t n = std::min(buffer.size(), left_);
    std::fill_n(buffer.data(), n, 'f');
    left_ -= n;
    return xstd::Result<std::size_t>(n);
  }

 private:
  std::size_t left_;
};

// Sends in-memory, empty, partly read and streamed bodies and compares what arrived. Content-Type
// must appear only if the request set it, although libcurl by default adds a form type to POST
// data.
TEST(DefaultHttpClient, SendsEachBodyWholeWithOnlyTheContentTypeTheRequestGives) {
  TestServer server(answer_each([](const ReceivedRequest&) { return response(200, ""); }));
  auto client = make_client();
  struct Case {
    const char* name;
    http_client::Method method;
    // A factory rather than a value, because the request takes the body over and the table is
    // const.
    std::function<AsyncBody()> body;
    std::optional<std::string> own_type;
    std::string sent;
  };
  const Case cases[] = {
      {"text", http_client::Method::post(), [] { return AsyncBody("a=b&c=d"); }, std::nullopt, "a=b&c=d"},
      {"empty", http_client::Method::post(), [] { return AsyncBody(); }, std::nullopt, ""},
      {"partly read", http_client::Method::put(),
       [] {
         AsyncBody body("whole body");
         char first[5];
         // Consumes 5 of the 10 bytes before sending. The server must still get all 10, so a body
         // already held in memory is sent from its start.
         EXPECT_EQ(**block_on(ReadSome(body, first)), 5u);
         return body;
       },
       std::nullopt, "whole body"},
      {"streamed", http_client::Method::post(),
       [] {
         return AsyncBody(std::make_unique<PatternReader>(26, std::make_shared<std::size_t>(0)));
       },
       std::nullopt, "abcdefghijklmnopqrstuvwxyz"},
      {"own type", http_client::Method::post(), [] { return AsyncBody("{}"); }, "application/json", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = make_request(server.url("/body"), c.method);
    request.body = c.body();
    if (c.own_type) request.headers.insert("Content-Type", *c.own_type);
    auto answer = fetch(*client, std::move(request));
    ASSERT_TRUE(answer.is_ok()) << answer.error().to_string();
    const ReceivedRequest received = server.requests().back();
    EXPECT_EQ(received.body, c.sent);
    EXPECT_EQ(received.values("Content-Type"),
              c.own_type ? std::vector<std::string>{*c.own_type} : std::vector<std::string>{});
  }
}

// A reader has no known length, so the upload must be chunked, even when it turns out to be empty.
TEST(DefaultHttpClient, StreamsReaderUploadsInChunksOfAtMost4096Bytes) {
  TestServer server(answer_each([](const ReceivedRequest& r) { return response(200, std::to_string(r.body.size())); }));
  auto client = make_client();
  for (const std::size_t size : {std::size_t{0}, std::size_t{100'000}}) {
    SCOPED_TRACE(size);
    auto largest = std::make_shared<std::size_t>(0);
    Request request = make_request(server.url("/upload"), http_client::Method::put());
    request.body = AsyncBody(std::make_unique<PatternReader>(size, largest));
    auto response = fetch(*client, std::move(request));
    ASSERT_TRUE(response.is_ok()) << response.error().to_string();
    const ReceivedRequest received = server.requests().back();
    EXPECT_EQ(received.method, "PUT");
    EXPECT_TRUE(received.chunked);
    ASSERT_EQ(received.body.size(), size);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(received.body[i], static_cast<char>('a' + i % 26));
    EXPECT_LE(*largest, 4096u);
    // Proves the reader was polled at all; otherwise the upper bound would hold trivially at 0.
    EXPECT_GT(*largest, 0u);
  }
}

// The reader fails after 10,000 bytes. The closing zero-size chunk must then not be sent, since
// the server would take the partial body for a complete one.
TEST(DefaultHttpClient, FailsTheRequestWhenItsUploadReaderFails) {
  TestServer server(answer_each([](const ReceivedRequest&) { return response(200, ""); }));
  auto client = make_client();
  Request request = make_request(server.url("/upload"), http_client::Method::post());
  request.body = AsyncBody(std::make_unique<FailingAfter>(10'000));
  auto response = fetch(*client, std::move(request));
  ASSERT_TRUE(response.is_err());
  EXPECT_THAT(response.error().message(), StartsWith("Request error, "));
  // The reader's own message is looked for in to_string(), while the prefix is checked on
  // message().
  EXPECT_THAT(response.error().to_string(), HasSubstr("disk went away"));
  EXPECT_TRUE(server.requests().empty()) << "a cut upload arrived whole";
}

// The server holds back its last chunk until the test has read the first. A client that collected
// the whole body before handing it out would stall here.
TEST(DefaultHttpClient, HandsOutTheFirstChunkBeforeTheServerSendsTheLast) {
  Gate first_read;
  TestServer server([&](Connection& connection) {
    if (!connection.read_request()) return;
    connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
    if (!first_read.wait()) return;
    connection.send("4\r\nlast\r\n0\r\n\r\n");
  });
  auto client = make_client();
  auto response = fetch(*client, make_request(server.url("/stream")));
  ASSERT_TRUE(response.is_ok()) << response.error().to_string();
  char buffer[64];
  auto n = block_on(ReadSome(response->body, buffer));
  ASSERT_TRUE(n && n->is_ok());
  // The buffer has room for 64 bytes, but the read must return with the 5 that are there instead
  // of waiting to fill it.
  EXPECT_EQ(std::string_view(buffer, **n), "first");
  first_read.open();
  EXPECT_EQ(*read_all(std::move(response->body)), "last");
}

// A 404 is a successful exchange: the result is ok and the body remains readable. Errors are kept
// for requests that got no usable answer.
TEST(DefaultHttpClient, ReturnsAnErrorStatusAsAResponseWithItsBody) {
  TestServer server(answer_each([](const ReceivedRequest&) { return response(404, "not here"); }));
  auto client = make_client();
  auto response = fetch(*client, make_request(server.url("/missing")));
  ASSERT_TRUE(response.is_ok()) << response.error().to_string();
  EXPECT_EQ(response->status, 404);
  EXPECT_EQ(*read_all(std::move(response->body)), "not here");
}

TEST(DefaultHttpClient, SendsNothingForAFutureDroppedBeforeItsFirstPoll) {
  TestServer server(answer_each([](const ReceivedRequest&) { return response(200, ""); }));
  auto client = make_client();
  { auto dropped = client->get(server.url("/dropped"), AsyncBody("x"), true); }
  // A second request on the same client: once it is answered, the first would have arrived too.
  ASSERT_TRUE(fetch(*client, make_request(server.url("/sent"))).is_ok());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/sent");
  // A single connection shows that the dropped future did not even connect.
  EXPECT_EQ(server.connections(), 1u);
}

// Dropping either the future before any answer or the response halfway through its body must close
// the connection instead of letting the transfer run on.
TEST(DefaultHttpClient, DroppingAnUnfinishedExchangeClosesTheServersConnection) {
  enum class Drop { FutureBeforeHead, BodyMidway };
  for (const Drop drop : {Drop::FutureBeforeHead, Drop::BodyMidway}) {
    SCOPED_TRACE(static_cast<int>(drop));
    Gate received, closed;
    TestServer server([&](Connection& connection) {
      if (!connection.read_request()) return;
      received.open();
      // Promises 10,000,000 bytes and sends 1000, so the transfer cannot finish by itself and the
      // close must come from the drop.
      if (drop == Drop::BodyMidway)
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n" + std::string(1000, 'x'));
      // The gate opens only if the peer closed in time, so the wait at the end of the test reports
      // the actual outcome.
      if (connection.wait_closed()) closed.open();
    });
    auto client = make_client();
    auto future = client->get(server.url("/long"), AsyncBody(), true);
    if (drop == Drop::FutureBeforeHead) {
      auto parker = std::make_shared<Parker>();
      scheduler::Waker waker = make_parking_waker(parker);
      scheduler::Context cx(waker);
      // One poll starts the request. The server then receives it without further polls, so the
      // exchange advances apart from this thread.
      ASSERT_TRUE(future.poll(cx).is_pending());
      ASSERT_TRUE(received.wait());
      // Assigning an empty future destroys the running one.
      future = http_client::ResponseFuture();
    } else {
      auto response = block_on(future);
      ASSERT_TRUE(response && response->is_ok());
      char buffer[100];
      auto n = block_on(ReadSome((*response)->body, buffer));
      // Reads at most 100 of the bytes sent, so the body is certainly unfinished when the response
      // goes out of scope.
      ASSERT_TRUE(n && n->is_ok() && **n > 0);
      // The response, body included, is dropped here.
    }
    EXPECT_TRUE(closed.wait()) << "the server's connection stayed open";
  }
}

// The time-out tests run on a manual deadline clock: the server scripts move it, so each case
// holds however slowly the machine runs.
Settings on_clock(const std::shared_ptr<ManualClock>& clock, std::chrono::milliseconds head,
                  std::chrono::milliseconds idle) {
  Settings settings;
  settings.head_timeout = head;
  settings.idle_timeout = idle;
  settings.clock = clock;
  return settings;
}

// Stops the server either before the head or after 4 of 100 body bytes, then moves the clock by
// exactly the 200 ms allowed. The first stall fails the request; the second leaves the response
// valid and fails the reading of its body.
TEST(DefaultHttpClient, TimesOutAServerThatFallsSilent) {
  enum class Stall { BeforeHead, MidBody };
  for (const Stall stall : {Stall::BeforeHead, Stall::MidBody}) {
    SCOPED_TRACE(static_cast<int>(stall));
    auto clock = std::make_shared<ManualClock>();
    TestServer server([&](Connection& connection) {
      if (!connection.read_request()) return;
      if (stall == Stall::MidBody) {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart");
      } else {
        // Advanced from the server thread because the test thread is blocked in fetch() at this
        // point.
        clock->advance(200ms);
      }
      // Keeps the connection open, so the client sees silence rather than a close, which would be
      // a different error.
      connection.wait_closed();
    });
    auto client = make_client(on_clock(clock, 200ms, 200ms));
    auto response = fetch(*client, make_request(server.url("/stall")));
    if (stall == Stall::BeforeHead) {
      ASSERT_TRUE(response.is_err());
      EXPECT_THAT(response.error().message(), StartsWith("Request error, "));
      EXPECT_THAT(response.error().to_string(), HasSubstr("timed out"));
      continue;
    }
    ASSERT_TRUE(response.is_ok()) << response.error().to_string();
    char part[4];
    // Reading these bytes first ensures they have arrived before the clock moves, so the time-out
    // falls in the gap after them.
    ASSERT_EQ(**block_on(ReadSome(response->body, part)), 4u);  // the last bytes before the silence
    clock->advance(200ms);
    auto body = read_all(std::move(response->body));
    ASSERT_TRUE(body.is_err());
    EXPECT_THAT(body.error().to_string(), HasSubstr("timed out"));
  }
}

// The head deadline counts from the start and is not renewed by new lines. Each step is 60 ms, far
// below the 500 ms idle limit, but the ninth brings the total to 540 ms and passes the head limit.
TEST(DefaultHttpClient, TimesOutAHeadThatKeepsDrippingPastItsDeadline) {
  auto clock = std::make_shared<ManualClock>();
  TestServer server([&](Connection& connection) {
    if (!connection.read_request()) return;
    if (!connection.send("HTTP/1.1 200 OK\r\n")) return;
    // 10 lines over 600 ms, and the head never ends.
    for (int i = 0; i < 10; ++i) {
      // A failed send is expected once the client has given up, so the script just ends.
      if (!connection.send(fmt::format("X-Drip: {}\r\n", i))) return;
      clock->advance(60ms);
    }
    connection.wait_closed();
  });
  auto client = make_client(on_clock(clock, 500ms, 500ms));
  auto response = fetch(*client, make_request(server.url("/drip")));
  ASSERT_TRUE(response.is_err()) << "a dripping head got past its deadline";
  EXPECT_THAT(response.error().message(), StartsWith("Request error, "));
  EXPECT_THAT(response.error().to_string(), HasSubstr("timed out"));
}

// The idle limit must apply to a silent server, not to long transfers or slow readers. One case
// sends 30 bytes 50 ms apart, 1500 ms in all against a limit of 500 ms; the other moves the clock
// by 1500 ms while nobody reads.
TEST(DefaultHttpClient, NeverCutsABodyThatKeepsMovingOrWaitsForItsReader) {
  // Both cases last three times the time-outs.
  enum class Case { SteadyTrickle, ReaderWaits };
  for (const Case c : {Case::SteadyTrickle, Case::ReaderWaits}) {
    SCOPED_TRACE(static_cast<int>(c));
    auto clock = std::make_shared<ManualClock>();
    Gate head_seen;
    const std::string big(1 << 20, 'b');
    TestServer server([&](Connection& connection) {
      if (!connection.read_request()) return;
      if (c == Case::ReaderWaits) {
        connection.send(response(200, big));
        return;
      }
      if (!connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
      // Without this wait, the clock could move before the client had the head, and the head
      // deadline would come into play.
      if (!head_seen.wait()) return;  // time moves with the body only
      for (int i = 0; i < 30; ++i) {
        if (!connection.send("1\r\nt\r\n")) return;
        // Time moves once the client has taken the byte (its idle deadline starts from now).
        if (!eventually([&] {
              // After a 50 ms step the old deadline is just 450 ms away. A distance of 500 ms or
              // more therefore means the client has seen the new byte and renewed its deadline.
              auto next = clock->earliest_deadline();
              return next && *next >= clock->now() + 500ms;
            }))
          return;
        clock->advance(50ms);
      }
      connection.send("0\r\n\r\n");
    });
    Settings settings = on_clock(clock, 500ms, 500ms);
    // A 16 KiB limit against a 1 MiB body makes the transfer pause until the reader takes data.
    settings.body_buffer_limit = 16 * 1024;
    auto client = make_client(settings);
    auto response = fetch(*client, make_request(server.url("/long")));
    head_seen.open();
    ASSERT_TRUE(response.is_ok()) << response.error().to_string();
    if (c == Case::ReaderWaits) {
      // Once the driver waits for no deadline, the transfer is paused for its reader (with the
      // head in, an unpaused transfer always has its idle deadline). A state, not a count of
      // reports: the pause may come before this line runs.
      ASSERT_TRUE(eventually([&] { return clock->no_deadline_reports() > 0 && !clock->earliest_deadline(); }));
      // Three times the limit passes during the pause; reading afterwards must still deliver the
      // whole body.
      clock->advance(1500ms);
    }
    auto body = read_all(std::move(response->body));
    ASSERT_TRUE(body.is_ok()) << body.error().to_string();
    EXPECT_EQ(*body, c == Case::ReaderWaits ? big : std::string(30, 't'));
  }
}

// The two servers differ only in port, which is enough to make them different origins. A redirect
// across them must drop credentials and keep plain headers, while one within the same server keeps
// both.
TEST(DefaultHttpClient, KeepsCredentialsOnTheirOriginWhenRedirected) {
  TestServer other(answer_each([](const ReceivedRequest&) { return response(200, "other"); }));
  TestServer origin(answer_each([&](const ReceivedRequest& r) {
    // 307 keeps the method, so the header rules are the only thing that differs between the cases.
    if (r.target == "/cross") return response(307, "", fmt::format("Location: http://127.0.0.1:{}/landed\r\n", other.port()));
    if (r.target == "/same") return response(307, "", "Location: /landed\r\n");
    return response(200, "origin");
  }));
  auto client = make_client();
  struct Case {
    const char* path;
    const TestServer* lands_on;
    bool keeps_credentials;
  };
  const Case cases[] = {{"/cross", &other, false}, {"/same", &origin, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Request request = make_request(origin.url(c.path));
    request.headers.insert("Authorization", "Bearer secret");
    request.headers.insert("x-api-key", "k1");
    request.headers.insert("X-Goog-Api-Key", "k2");
    // This name is on no list of known credential headers; the flag set to true is what marks it
    // as sensitive.
    request.headers.insert("X-Custom-Token", HeaderValue{"k3", true});
    request.headers.insert("X-Plain", "plain");
    auto response = fetch(*client, std::move(request));
    ASSERT_TRUE(response.is_ok()) << response.error().to_string();
    const ReceivedRequest landed = c.lands_on->requests().back();
    EXPECT_EQ(landed.target, "/landed");
    EXPECT_EQ(landed.header("X-Plain"), "plain");
    for (const char* name : {"Authorization", "x-api-key", "x-goog-api-key", "x-custom-token"})
      EXPECT_EQ(landed.header(name).has_value(), c.keeps_credentials) << name;
  }
}

// A line break in a header could start a second header, so such requests must fail before anything
// is sent. NUL, a space in the name and an empty name are refused too, while an empty value and a
// tab inside a value are allowed.
TEST(DefaultHttpClient, RejectsControlCharactersInHeadersBeforeSendingAnything) {
  TestServer server(answer_each([](const ReceivedRequest&) { return response(200, ""); }));
  auto client = make_client();
  struct Case {
    std::string name;
    std::string value;
  };
  const Case cases[] = {
      {"X-Value", "a\r\nInjected: 1"}, {"X-Value", "a\nb"}, {"X-Value", std::string("a\0b", 3)},
      {"X-Value", "a\rb"},             {"X\r\nName", "v"},   {"Bad Name", "v"},
      {"", "v"},
  };
  for (const Case& c : cases) {
    Request request = make_request(server.url("/bad"));
    // Appended as given, so the check under test is the one made when the request is sent.
    request.headers.append(c.name, c.value);
    auto response = fetch(*client, std::move(request));
    ASSERT_TRUE(response.is_err());
    EXPECT_THAT(response.error().message(), StartsWith("Request error, invalid"));
  }
  Request good = make_request(server.url("/good"));
  good.headers.append("X-Empty", "");
  good.headers.append("X-Tab", "a\tb");
  ASSERT_TRUE(fetch(*client, std::move(good)).is_ok());
  // Only the valid request arrived, so none of the rejected ones reached the server.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/good");
  // An empty value must arrive as a present header. libcurl treats a plain "X-Empty:" line as a
  // request to leave the header out, so this case needs separate handling.
  EXPECT_EQ(server.requests()[0].header("X-Empty"), "");
}

// The body is 4 MiB and the buffer limit 16 KiB, a ratio of 256, so the transfer has to stop and
// resume many times without losing or repeating bytes.
TEST(DefaultHttpClient, DeliversALargeBodyIntactThroughASmallBuffer) {
  std::string payload(4 << 20, '\0');
  // Neighbouring bytes differ, so a shift shows up: the first three are 0, 247 and 238.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7919) >> 5);
  TestServer server(answer_each([&](const ReceivedRequest&) { return response(200, payload); }));
  Settings settings;
  settings.body_buffer_limit = 16 * 1024;
  auto client = make_client(settings);
  auto response = fetch(*client, make_request(server.url("/big")));
  ASSERT_TRUE(response.is_ok()) << response.error().to_string();
  auto body = read_all(std::move(response->body));
  ASSERT_TRUE(body.is_ok()) << body.error().to_string();
  // A plain boolean check, so a mismatch does not print two strings of 4 MiB each.
  EXPECT_TRUE(*body == payload);
}

TEST(DefaultHttpClient, RunsTwoExchangesAtOnce) {
  // "/first" is only answered once "/second" has arrived: one exchange at a time would stall.
  Gate second_arrived;
  // The handler runs on one thread per connection, so blocking "/first" here does not keep
  // "/second" from being served.
  TestServer server(answer_each([&](const ReceivedRequest& r) {
    if (r.target == "/second") {
      second_arrived.open();
    } else if (!second_arrived.wait()) {
      // Reached if the second request did not arrive within the gate's limit; the status check at
      // the end then fails.
      return response(500, "");
    }
    return response(200, r.target);
  }));
  auto client = make_client();
  auto first = client->get(server.url("/first"), AsyncBody(), true);
  auto parker = std::make_shared<Parker>();
  scheduler::Waker waker = make_parking_waker(parker);
  scheduler::Context cx(waker);
  // Starts the first exchange without waiting for it. No further poll happens until the second has
  // completed, so it must progress without this thread.
  ASSERT_TRUE(first.poll(cx).is_pending());
  auto second = fetch(*client, make_request(server.url("/second")));
  ASSERT_TRUE(second.is_ok()) << second.error().to_string();
  EXPECT_EQ(*read_all(std::move(second->body)), "/second");
  auto first_response = block_on(first);
  ASSERT_TRUE(first_response && first_response->is_ok());
  EXPECT_EQ((*first_response)->status, 200);
  EXPECT_EQ(*read_all(std::move((*first_response)->body)), "/first");
}

// Runs the same coroutine on a runtime and directly on the test thread, showing that the client's
// futures do not depend on the runtime that polls them.
TEST(DefaultHttpClient, WorksFromInsideARuntimeAsFromOutside) {
  TestServer server(answer_each([](const ReceivedRequest& r) { return response(200, r.target); }));
  auto client = make_client();
  auto runtime = xruntime::runtime::Runtime::create({2, "http-test"}).value();
  // Captures nothing and takes its arguments by value, so they live in the coroutine frame and
  // stay valid across each suspension.
  auto task = [](std::shared_ptr<DefaultHttpClient> client, std::string url) -> scheduler::Async<std::string> {
    auto response = co_await client->get(url, AsyncBody(), true);
    // Errors are returned as text, so a failure shows its cause in the comparison below.
    if (!response) co_return response.error().to_string();
    auto body = co_await ReadToString(std::move(response->body), 1024);
    co_return body ? *body : body.error().to_string();
  };
  auto inside = block_on(runtime->spawn(task(client, server.url("/inside"))));
  ASSERT_TRUE(inside && inside->is_ok());
  // Two dereferences, because spawning wraps the task's output in a result; the direct call below
  // needs one.
  EXPECT_EQ(**inside, "/inside");
  EXPECT_EQ(*block_on(task(client, server.url("/outside"))), "/outside");
}

}  // namespace
}  // namespace default_http_client
