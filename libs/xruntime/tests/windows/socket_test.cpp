// The runtime on Windows: readiness of Winsock sockets on loopback through the WSAPoll driver,
// and timers.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "scheduler/async.h"
#include "tests/support.h"
#include "xruntime/runtime.h"

namespace xruntime::runtime {
namespace {

using namespace std::chrono_literals;
using scheduler::Async;
using testing::block_on;

std::unique_ptr<Runtime> make_runtime() {
  auto created = Runtime::create({2, "test-worker"});
  EXPECT_TRUE(created.is_ok());
  return std::move(created).value();
}

// Keeps Winsock started for a scope. Startups are counted per process, so this may overlap with a
// SocketPair as long as each start has its cleanup.
struct Winsock {
  Winsock() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~Winsock() { WSACleanup(); }
};

// A connected pair of non-blocking TCP sockets on loopback.
struct SocketPair {
  // INVALID_SOCKET marks an end that is not open, which the destructor skips. A test that closes
  // an end itself must set it back to this value.
  SOCKET a = INVALID_SOCKET;
  SOCKET b = INVALID_SOCKET;
  SocketPair() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, so bind() picks a free one and getsockname() below reads back which. The
    // connect needs that number.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    a = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Still a blocking socket: the connection completes through the listener's backlog before
    // accept() is called, so one thread can play both sides.
    connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address);
    b = accept(listener, nullptr, nullptr);
    closesocket(listener);
    // Set only after connecting, as a non-blocking connect() would return before the connection
    // stands.
    u_long non_blocking = 1;
    ioctlsocket(a, FIONBIO, &non_blocking);
    ioctlsocket(b, FIONBIO, &non_blocking);
  }
  ~SocketPair() {
    if (a != INVALID_SOCKET) closesocket(a);
    if (b != INVALID_SOCKET) closesocket(b);
    WSACleanup();
  }
};

// Spins until the counter leaves zero. False after 10 s, so a stuck reader fails the test instead
// of hanging it.
bool wait_for(const std::atomic<int>& counter) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (counter.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  return counter.load() > 0;
}

TEST(WindowsRuntime, SocketReadinessWakesTheReaderAgainAfterItWasCleared) {
  auto rt = make_runtime();
  SocketPair pair;
  ASSERT_NE(pair.b, INVALID_SOCKET);
  auto source = rt->handle().register_fd(pair.b);
  ASSERT_TRUE(source.is_ok());

  struct Progress {
    std::atomic<int> waits{0};
    std::atomic<int> would_block{0};
  } progress;
  // Reads until `want` bytes or the end of the stream, clearing readiness on WSAEWOULDBLOCK.
  auto reader = [](IoSource* src, std::size_t want, Progress* p) -> Async<std::string> {
    std::string got;
    while (got.size() < want) {
      // Counted before the wait, so the test knows only that the reader is about to wait, not that
      // its waker is already stored. Either order works, since readiness that comes first stays
      // recorded in the ready bits.
      ++p->waits;
      auto ready = co_await src->readable();
      if (ready.is_err()) co_return "error";
      char buf[16];
      const int n = recv(static_cast<SOCKET>(src->fd()), buf, sizeof buf, 0);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        // Takes back the readable bit and rearms the driver for it, unless a newer event has
        // changed the tick. Without clearing, readable() would keep answering at once and the loop
        // would spin on WSAEWOULDBLOCK.
        src->clear_ready(Interest::Readable, *ready);
        ++p->would_block;
      } else {
        // recv() returns 0 once the peer has closed and all its bytes are read. Keeping `got` in
        // the answer shows that nothing sent before the close was lost.
        co_return got + "<eof>";
      }
    }
    co_return got;
  };
  // Asks for 100 bytes while only 6 are sent, so the byte count cannot end the loop and the close
  // has to.
  auto job = rt->spawn(reader(&*source, 100, &progress));
  ASSERT_TRUE(wait_for(progress.waits));
  ASSERT_EQ(send(pair.a, "abc", 3, 0), 3);
  ASSERT_TRUE(wait_for(progress.would_block));
  ASSERT_EQ(send(pair.a, "def", 3, 0), 3);
  // Usually lets the reader take "def" and wait again, so that the close must wake it by itself.
  std::this_thread::sleep_for(20ms);
  // The peer's close is readiness too: the reader sees the end of the stream.
  closesocket(pair.a);
  // Keeps ~SocketPair from closing the same socket a second time.
  pair.a = INVALID_SOCKET;
  auto got = block_on(std::move(job));
  ASSERT_TRUE(got.is_ok());
  EXPECT_EQ(*got, "abcdef<eof>");
  { IoSource dropped = std::move(source).value(); }
}

TEST(WindowsRuntime, AConnectedSocketIsWritableAndSleepsEndInDeadlineOrder) {
  auto rt = make_runtime();
  SocketPair pair;
  auto source = rt->handle().register_fd(pair.a);
  ASSERT_TRUE(source.is_ok());
  // Writable readiness has its own bit and waker slot. A connected socket with room in its send
  // buffer has it without any traffic.
  auto writable = [](IoSource* src) -> Async<bool> { co_return (co_await src->writable()).is_ok(); };
  auto ready = block_on(rt->spawn(writable(&*source)));
  ASSERT_TRUE(ready.is_ok());
  EXPECT_TRUE(*ready);

  auto handle = rt->handle();
  std::atomic<int> order{0};
  auto sleeper = [](RuntimeHandle h, std::chrono::milliseconds d, std::atomic<int>* n) -> Async<int> {
    co_await h.sleep(d);
    // Returns the sleeper's finishing position. Atomic, because the two sleepers may run on
    // different workers.
    co_return ++*n;
  };
  const auto start = std::chrono::steady_clock::now();
  // The longer sleep is spawned first, so positions 2 and 1 show that deadlines decide, not spawn
  // order. If the driver is already waiting for the 120 ms timer, adding the 30 ms one puts it at
  // the front of the heap and wakes the driver to shorten its wait.
  auto late = rt->spawn(sleeper(handle, 120ms, &order));
  auto early = rt->spawn(sleeper(handle, 30ms, &order));
  EXPECT_EQ(*block_on(std::move(late)), 2);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
  EXPECT_EQ(*block_on(std::move(early)), 1);
  { IoSource dropped = std::move(source).value(); }
}

// A refused connection is readiness too: the waiter wakes and the socket reports the error.
TEST(WindowsRuntime, ARefusedConnectWakesTheWriter) {
  auto rt = make_runtime();
  Winsock winsock;
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // Bound only to obtain a free port number; listen() is never called.
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  closesocket(probe);  // nothing listens on that port now

  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  u_long non_blocking = 1;
  ioctlsocket(client, FIONBIO, &non_blocking);
  // On a non-blocking socket a connect in progress is reported as a failure with WSAEWOULDBLOCK;
  // the refusal itself arrives later.
  ASSERT_NE(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  auto source = rt->handle().register_fd(client);
  ASSERT_TRUE(source.is_ok());
  auto writable = [](IoSource* src) -> Async<bool> { co_return (co_await src->writable()).is_ok(); };
  auto woke = block_on(rt->spawn(writable(&*source)));
  ASSERT_TRUE(woke.is_ok());
  // Readiness says only that the connect has ended, so it is ok even here. The outcome has to be
  // read from SO_ERROR.
  EXPECT_TRUE(*woke);
  int error = 0;
  int size = sizeof error;
  getsockopt(client, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
  EXPECT_EQ(error, WSAECONNREFUSED);
  { IoSource dropped = std::move(source).value(); }
  closesocket(client);
}

TEST(WindowsRuntime, ShutdownEndsTasksWaitingOnASocket) {
  auto rt = make_runtime();
  SocketPair pair;
  auto source = rt->handle().register_fd(pair.b);
  ASSERT_TRUE(source.is_ok());
  auto waiter = [](IoSource* src) -> Async<bool> { co_return (co_await src->readable()).is_ok(); };
  auto job = rt->spawn(waiter(&*source));
  std::this_thread::sleep_for(20ms);
  // Shutdown marks the descriptor's state and wakes the waiter, but the stopped workers refuse to
  // run it again. `source` holds the core too, so it can still deregister afterwards.
  rt.reset();
  auto joined = block_on(std::move(job));
  // The join itself fails. Had the coroutine resumed and seen the shutdown error, the join would
  // be ok and carry false.
  EXPECT_FALSE(joined.is_ok());
  { IoSource dropped = std::move(source).value(); }
}

}  // namespace
}  // namespace xruntime::runtime
