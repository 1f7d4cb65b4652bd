/*
 * Emulates edge-triggered readiness over WSAPoll. A table maps each token to its socket and the
 * interests still armed; wait() copies the armed ones into a poll list, polls without holding the
 * lock, then disarms what it reports. WSAPoll works on that fixed copy, so add(), remove() and a
 * rearm() that changes something also send a byte through the wake socket, which makes the wait
 * return and the next one build a fresh list. The mutex guards the table, while the poll list and
 * its tokens belong to the waiting thread alone.
 */
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include <fmt/core.h>

#include "io_driver.h"

namespace xruntime::runtime::detail {

namespace {

constexpr std::uint8_t kBoth =
    static_cast<std::uint8_t>(Interest::Readable) | static_cast<std::uint8_t>(Interest::Writable);

std::string wsa_error(const char* what, int code) {
  return fmt::format("runtime: {}: Winsock error {}", what, code);
}

class WsaPollDriver final : public IoDriver {
 public:
  WsaPollDriver(SOCKET wake_socket) : wake_socket_(wake_socket) {}
  ~WsaPollDriver() override {
    ::closesocket(wake_socket_);
    ::WSACleanup();
  }

  xstd::Result<void> add(RawSocket socket, std::uint64_t token) override {
    {
      std::lock_guard lock(mutex_);
      watched_[token] = Watched{static_cast<SOCKET>(socket), kBoth};
    }
    wake();
    return {};
  }

  void remove(RawSocket, std::uint64_t token) override {
    {
      std::lock_guard lock(mutex_);
      watched_.erase(token);
    }
    // The socket may be closed right after: the wait in progress must stop asking about it.
    wake();
  }

  void rearm(std::uint64_t token, std::uint8_t interests) override {
    {
      std::lock_guard lock(mutex_);
      auto it = watched_.find(token);
      // An unknown token was already removed, and interests that are all armed need no new poll
      // list, so neither case wakes the driver.
      if (it == watched_.end() || (it->second.armed & interests) == interests) return;
      it->second.armed |= interests;
    }
    wake();
  }

  void wake() override {
    const char byte = 0;
    // A full buffer already holds a wake-up.
    (void)::send(wake_socket_, &byte, 1, 0);
  }

  void wait(int timeout_ms, std::vector<IoEvent>& out) override {
    polled_.clear();
    tokens_.clear();
    // Slot 0 is the wake socket in both vectors, which grow in step: tokens_[i] names the socket
    // in polled_[i]. The 0 pushed as its token only keeps them aligned, as the result loop starts
    // at 1.
    polled_.push_back(WSAPOLLFD{wake_socket_, POLLRDNORM, 0});
    tokens_.push_back(0);
    {
      std::lock_guard lock(mutex_);
      for (const auto& [token, watched] : watched_) {
        SHORT events = 0;
        if (watched.armed & static_cast<std::uint8_t>(Interest::Readable)) events |= POLLRDNORM;
        if (watched.armed & static_cast<std::uint8_t>(Interest::Writable)) events |= POLLWRNORM;
        // Nothing asked: errors would be reported again and again.
        if (events == 0) continue;
        polled_.push_back(WSAPOLLFD{watched.socket, events, 0});
        tokens_.push_back(token);
      }
    }
    // The lock is released here, so other threads can change the table while this blocks. A
    // timeout or failure adds no events.
    const int n = ::WSAPoll(polled_.data(), static_cast<ULONG>(polled_.size()), timeout_ms);
    if (n <= 0) return;
    if (polled_[0].revents != 0) drain_wake_socket();
    std::lock_guard lock(mutex_);
    for (std::size_t i = 1; i < polled_.size(); ++i) {
      const SHORT flags = polled_[i].revents;
      if (flags == 0 || (flags & POLLNVAL)) continue;  // invalid: closed after its removal
      // Looked up again by token because the entry may have gone during the poll.
      auto it = watched_.find(tokens_[i]);
      if (it == watched_.end()) continue;  // removed meanwhile
      std::uint8_t seen = 0;
      if (flags & (POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR))
        seen |= static_cast<std::uint8_t>(Interest::Readable);
      if (flags & (POLLWRNORM | POLLHUP | POLLERR))
        seen |= static_cast<std::uint8_t>(Interest::Writable);
      // With armed 3 and seen 1, 3 & ~1 leaves 2, so the next wait asks only for writability.
      // Without this a socket that stays ready would end every wait at once.
      it->second.armed &= static_cast<std::uint8_t>(~seen);
      out.push_back({tokens_[i], seen});
    }
  }

 private:
  struct Watched {
    SOCKET socket = INVALID_SOCKET;
    std::uint8_t armed = 0;  // interests not reported since they were last cleared
  };

  void drain_wake_socket() {
    char buffer[256];
    // Takes all queued wake-ups in one go; it ends when recv fails because the non-blocking socket
    // is empty.
    while (::recv(wake_socket_, buffer, sizeof buffer, 0) > 0) {
    }
  }

  const SOCKET wake_socket_;  // a UDP socket connected to itself on loopback, non-blocking
  std::mutex mutex_;
  std::unordered_map<std::uint64_t, Watched> watched_;
  // The driver thread's scratch, kept for its capacity.
  std::vector<WSAPOLLFD> polled_;
  std::vector<std::uint64_t> tokens_;
};

}  // namespace

xstd::Result<std::unique_ptr<IoDriver>> IoDriver::create() {
  WSADATA data;
  if (const int code = ::WSAStartup(MAKEWORD(2, 2), &data); code != 0)
    return xstd::make_error(wsa_error("WSAStartup", code));
  // Undoes the successful WSAStartup on each later failure. The error code is read first because
  // the cleanup calls may replace it.
  const auto fail = [](const char* what, SOCKET socket) {
    const int code = ::WSAGetLastError();
    if (socket != INVALID_SOCKET) ::closesocket(socket);
    ::WSACleanup();
    return xstd::make_error(wsa_error(what, code));
  };
  const SOCKET wake = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                   WSA_FLAG_NO_HANDLE_INHERIT);
  if (wake == INVALID_SOCKET) return fail("wake-up socket", wake);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The bind leaves the port at 0, so the system picks one; getsockname writes it into address,
  // and connect then points the socket at itself.
  int length = sizeof address;
  if (::bind(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(wake, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return fail("wake-up socket address", wake);
  }
  // Needed by the drain loop, which would otherwise block the driver thread once the queue is
  // empty.
  u_long non_blocking = 1;
  if (::ioctlsocket(wake, FIONBIO, &non_blocking) != 0) return fail("wake-up socket mode", wake);
  return std::unique_ptr<IoDriver>(new WsaPollDriver(wake));
}

}  // namespace xruntime::runtime::detail

#endif
