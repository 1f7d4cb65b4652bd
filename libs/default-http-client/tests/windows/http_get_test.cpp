// The client on Windows: requests over loopback through curl and the runtime's WSAPoll driver.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "default-http-client/default_http_client.h"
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
  static auto platform = std::make_shared<scheduler::PlatformScheduler>(
      std::make_shared<scheduler::VirtualTimeDispatcher>());
  auto result = scheduler::block_with_timeout(platform, 0, std::move(future), 20s);
  EXPECT_EQ(result.index(), 0u) << "timed out";
  return std::get<0>(std::move(result));
}

struct Winsock {
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

// Answers one connection with `answer` after reading the request head; keeps the head.
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~OneShotServer() {
    closesocket(listener_);
    thread_.join();
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  const std::string& head() const { return head_; }

 private:
  void serve() {
    SOCKET peer = accept(listener_, nullptr, nullptr);
    if (peer == INVALID_SOCKET) return;
    char buffer[4096];
    while (head_.find("\r\n\r\n") == std::string::npos) {
      const int n = recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head_.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t sent = 0; sent < answer_.size();) {
      const int n = send(peer, answer_.data() + sent, static_cast<int>(answer_.size() - sent), 0);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    shutdown(peer, SD_SEND);
    closesocket(peer);
  }

  Winsock winsock_;
  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::string answer_;
  std::string head_;
  std::thread thread_;
};

Request get(const std::string& url) {
  Request request;
  request.method = http_client::Method::get();
  request.uri = Uri::parse(url).value();
  return request;
}

TEST(WindowsHttp, GetsALargeBodyOverLoopback) {
  std::string body(1 << 20, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n" + body);
  auto client = DefaultHttpClient::create();
  ASSERT_TRUE(client.is_ok()) << client.error().to_string();
  auto response = block_on(client.value()->send(get(server.url("/item?id=1"))));
  ASSERT_TRUE(response.is_ok()) << response.error().to_string();
  EXPECT_EQ(response->status, 200);
  auto read = block_on(ReadToString(std::move(response->body), 64 << 20));
  ASSERT_TRUE(read.is_ok()) << read.error().to_string();
  EXPECT_EQ(read.value().size(), body.size());
  EXPECT_TRUE(read.value() == body);
  EXPECT_EQ(server.head().substr(0, server.head().find("\r\n")), "GET /item?id=1 HTTP/1.1");
}

TEST(WindowsHttp, ARefusedConnectionIsAnErrorNotAHang) {
  Winsock winsock;
  // A port that was just free: nothing listens there.
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(probe);
  auto client = DefaultHttpClient::create();
  ASSERT_TRUE(client.is_ok());
  auto response = block_on(client.value()->send(
      get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/")));
  EXPECT_FALSE(response.is_ok());
}

}  // namespace
}  // namespace default_http_client
