#pragma once
// Test support: driving futures on the test's thread and a small scripted HTTP/1.1 server on
// 127.0.0.1 (port 0, one thread per connection) that records what it received. POSIX sockets or
// Winsock, the same server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "default-http-client/default_http_client.h"
#include "scheduler/future.h"

namespace default_http_client::testing {

using namespace std::chrono_literals;

struct Parker {
  std::mutex mutex;
  std::condition_variable cv;
  bool notified = false;
  void notify() {
    {
      std::lock_guard lock(mutex);
      notified = true;
    }
    cv.notify_all();
  }
};

scheduler::Waker make_parking_waker(const std::shared_ptr<Parker>& parker);

// Polls `future` on this thread, parking between wakes. A safety bound, not a timing check: a
// future that never finishes fails the test instead of hanging it.
template <scheduler::Future F>
std::optional<scheduler::ValueOf<scheduler::OutputOf<F>>> block_on(F& future,
                                                                   std::chrono::seconds limit = 20s) {
  auto parker = std::make_shared<Parker>();
  scheduler::Waker waker = make_parking_waker(parker);
  scheduler::Context cx(waker);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto result = future.poll(cx);
    if (result.is_ready()) return result.take();
    std::unique_lock lock(parker->mutex);
    if (!parker->cv.wait_until(lock, deadline, [&] { return parker->notified; })) {
      ADD_FAILURE() << "the future did not finish";
      return std::nullopt;
    }
    parker->notified = false;
  }
}
template <scheduler::Future F>
std::optional<scheduler::ValueOf<scheduler::OutputOf<F>>> block_on(F&& future) {
  F owned = std::move(future);
  return block_on(owned);
}

// A deadline clock that moves only when the test advances it, waking each driver whose
// deadline it reaches.
class ManualClock final : public DeadlineClock {
 public:
  Instant now() override;
  void wake_at(std::optional<Instant> deadline, const scheduler::Waker& waker) override;
  void advance(std::chrono::milliseconds by);
  // How often a driver said it had no deadline pending (every transfer paused, or none left).
  std::uint64_t no_deadline_reports();
  // The earliest deadline a driver waits for, if any.
  std::optional<Instant> earliest_deadline();

 private:
  std::mutex mutex_;
  Instant now_ = Instant{} + std::chrono::hours(1);
  std::vector<std::pair<Instant, scheduler::Waker>> waiting_;
  std::uint64_t no_deadline_reports_ = 0;
};

// Waits (yielding) until `done` holds; false when it never did within 60 s (a safety bound, long
// enough for a loaded machine running sanitized tests side by side).
bool eventually(const std::function<bool()>& done);

// A one-way signal between the test and a server script. A gate that goes out of scope opens
// and waits for its waiters to leave: a test that stops early (a failed assertion) cannot leave a
// server thread waiting on a gate that is gone.
class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    std::unique_lock lock(mutex_);
    open_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return waiters_ == 0; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // True once opened; false when `limit` passed first (a safety bound, long enough for a loaded
  // machine running sanitized tests side by side).
  bool wait(std::chrono::seconds limit = 60s) {
    std::unique_lock lock(mutex_);
    ++waiters_;
    const bool opened = cv_.wait_for(lock, limit, [&] { return open_; });
    if (--waiters_ == 0) cv_.notify_all();
    return opened;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiters_ = 0;
};

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;

  // Every value of `name` (case-insensitive), in order.
  std::vector<std::string> values(std::string_view name) const;
  std::optional<std::string> header(std::string_view name) const;
};

class TestServer;

// A socket: a descriptor on POSIX, a SOCKET on Windows; -1 is none on both.
using NativeSocket = std::intptr_t;

class Connection {
 public:
  Connection(NativeSocket fd, TestServer* server) : fd_(fd), server_(server) {}
  // The next request (recorded by the server), or nullopt when the peer closed or sent garbage.
  std::optional<ReceivedRequest> read_request();
  bool send(std::string_view bytes);
  // Aborts the connection: the peer sees a reset (RST), not an orderly close. Later sends fail;
  // the server's own cleanup stays harmless.
  bool reset();
  // False once reset.
  bool open() const { return fd_ >= 0; }
  // True once the peer closed the connection.
  bool wait_closed(std::chrono::seconds limit = 10s);

 private:
  bool fill();
  NativeSocket fd_;
  TestServer* server_;
  std::string pending_;
};

// "HTTP/1.1 STATUS Reason", Content-Length, the extra header lines (each ending in CRLF), body.
std::string response(int status, std::string_view body, std::string_view extra_headers = "");

class TestServer {
 public:
  using Handler = std::function<void(Connection&)>;
  explicit TestServer(Handler handler);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<ReceivedRequest> requests() const;
  std::size_t connections() const;

  void record(ReceivedRequest request);
  // A connection's socket closed early (reset): the cleanup must not close it again, since its
  // number may name another socket by then.
  void forget(NativeSocket fd);

 private:
  void accept_loop();

  Handler handler_;
  NativeSocket listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::vector<NativeSocket> connection_fds_;
  std::vector<std::thread> workers_;
};

// A handler that answers every request on the connection with `respond(request)`.
TestServer::Handler answer_each(std::function<std::string(const ReceivedRequest&)> respond);

}  // namespace default_http_client::testing
