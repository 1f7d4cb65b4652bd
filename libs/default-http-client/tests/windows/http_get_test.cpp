// The client on Windows: requests over loopback through curl and the runtime's WSAPoll driver.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "scheduler/executor.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/virtual_time_dispatcher.h"

namespace default_http_client {
namespace {

using namespace std::chrono_literals;
using http_client::ReadToString;
using http_client::Request;
using http_client::Uri;

template <typename F>
auto block_on(F future) {
  // A static in a function template exists once per instantiation, so calls with the same future
  // type share one platform and another type gets its own.
  static auto platform = std::make_shared<scheduler::PlatformScheduler>(
      std::make_shared<scheduler::VirtualTimeDispatcher>());
  auto result = scheduler::block_with_timeout(platform, 0, std::move(future), 20s);
  // ASSERT_EQ can't be used here because the function returns a value. After a timeout the failure
  // is recorded, and std::get<0> then throws instead of handing back a result.
  EXPECT_EQ(result.index(), 0u) << "timed out";
  return std::get<0>(std::move(result));
}

using testing::answer_each;
using testing::ReceivedRequest;
using testing::TestServer;

Request get(const std::string& url) {
  Request request;
  request.method = http_client::Method::get();
  request.uri = Uri::parse(url).value();
  return request;
}

TEST(WindowsHttp, GetsALargeBodyOverLoopback) {
  std::string body(1 << 20, '\0');
  // 26 does not divide the usual power-of-two block sizes, so swapped blocks show up: offset 0
  // holds 'a', while offset 4096 holds 'o' (4096 % 26 = 14).
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  // The handler captures body by reference, so body has to be declared before the server and
  // outlive it.
  TestServer server(answer_each([&](const ReceivedRequest&) { return testing::response(200, body); }));
  auto client = DefaultHttpClient::create();
  ASSERT_TRUE(client.is_ok()) << client.error().to_string();
  auto response = block_on(client.value()->send(get(server.url("/item?id=1"))));
  ASSERT_TRUE(response.is_ok()) << response.error().to_string();
  EXPECT_EQ(response->status, 200);
  auto read = block_on(ReadToString(std::move(response->body), 64 << 20));
  ASSERT_TRUE(read.is_ok()) << read.error().to_string();
  EXPECT_EQ(read.value().size(), body.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 1 MiB each.
  EXPECT_TRUE(read.value() == body);
  // An ASSERT, since the next two lines index element 0.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/item?id=1");
}

TEST(WindowsHttp, ARefusedConnectionIsAnErrorNotAHang) {
  // A port that was just free: nothing listens there.
  std::uint16_t port = 0;
  {
    // Lives only in this block: its destructor runs before the request is sent, and only the port
    // number is carried out.
    TestServer closed(answer_each([](const ReceivedRequest&) { return std::string(); }));
    port = closed.port();
  }
  auto client = DefaultHttpClient::create();
  ASSERT_TRUE(client.is_ok());
  auto response = block_on(client.value()->send(
      get("http://127.0.0.1:" + std::to_string(port) + "/")));
  // Any error passes. A hang would instead run into the 20 s limit of block_on.
  EXPECT_FALSE(response.is_ok());
}

}  // namespace
}  // namespace default_http_client
