/*
 * Runs a scripted HTTP/1.1 server over real sockets, together with a hand-moved clock and the
 * waker that lets a test thread sleep between polls. One thread accepts, and each connection gets
 * a thread that runs the handler, which reads parsed requests and sends raw bytes. The socket list
 * and recorded requests are shared between those threads and the test under the server's mutex.
 * Sockets stay in that list until the server is destroyed, unless a connection resets itself and
 * has its entry blanked. Small wrappers at the top hide the differences between Winsock and POSIX.
 */
#include "default-http-client/testing/support.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>

namespace default_http_client::testing {

namespace {

#ifdef _WIN32
using socklen_t = int;
constexpr int kShutBoth = SD_BOTH;
constexpr int kShutWrite = SD_SEND;
constexpr int kNoSignal = 0;
SOCKET native(NativeSocket fd) { return static_cast<SOCKET>(fd); }
// INVALID_SOCKET becomes -1, so shared code can test for failure with fd < 0 on both platforms.
NativeSocket wrap(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<NativeSocket>(socket); }
void close_socket(NativeSocket fd) { ::closesocket(native(fd)); }
int poll_one(pollfd* p, int timeout_ms) { return ::WSAPoll(p, 1, timeout_ms); }
std::string last_socket_error() { return fmt::format("Winsock error {}", ::WSAGetLastError()); }
bool interrupted() { return false; }
NativeSocket open_listener() {
  // A function-local static, so Winsock is started once however many servers a test creates.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
  return wrap(::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
}
NativeSocket accept_one(NativeSocket listener) { return wrap(::accept(native(listener), nullptr, nullptr)); }
#else
constexpr int kShutBoth = SHUT_RDWR;
constexpr int kShutWrite = SHUT_WR;
// Sending to a peer that has gone then returns an error instead of raising SIGPIPE, which would
// end the test process.
constexpr int kNoSignal = MSG_NOSIGNAL;
int native(NativeSocket fd) { return static_cast<int>(fd); }
void close_socket(NativeSocket fd) { ::close(native(fd)); }
int poll_one(pollfd* p, int timeout_ms) { return ::poll(p, 1, timeout_ms); }
std::string last_socket_error() { return std::strerror(errno); }
// EINTR is a signal during the call; ECONNABORTED is a client that gave up before it was accepted.
// Neither should end the accept loop.
bool interrupted() { return errno == EINTR || errno == ECONNABORTED; }
NativeSocket open_listener() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
NativeSocket accept_one(NativeSocket listener) { return ::accept4(native(listener), nullptr, nullptr, SOCK_CLOEXEC); }
#endif

// The slots are clone, wake, wake by reference and drop. The data pointer is a heap-allocated
// shared_ptr, so each waker owns one share of the Parker and keeps it alive after block_on has
// returned. Wake consumes the waker and therefore deletes its share; wake by reference does not.
const scheduler::WakerVTable kParkerVTable = {
    [](void* data) -> void* {
      return new std::shared_ptr<Parker>(*static_cast<std::shared_ptr<Parker>*>(data));
    },
    [](void* data) {
      auto* parker = static_cast<std::shared_ptr<Parker>*>(data);
      (*parker)->notify();
      delete parker;
    },
    [](void* data) { (*static_cast<std::shared_ptr<Parker>*>(data))->notify(); },
    [](void* data) { delete static_cast<std::shared_ptr<Parker>*>(data); },
};

// The size check must come first, since std::equal reads as many characters from b as a has. The
// casts matter because std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// [Manual clock]

DeadlineClock::Instant ManualClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

// Keeps at most one entry per waker: the old one goes first, then a later deadline is stored, a
// missing one is counted, and one already reached wakes at once. A deadline equal to now counts as
// reached, the same rule advance() uses.
void ManualClock::wake_at(std::optional<Instant> deadline, const scheduler::Waker& waker) {
  scheduler::Waker due;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(waiting_, [&](const auto& entry) { return entry.second.will_wake(waker); });
    if (!deadline) {
      ++no_deadline_reports_;
      return;
    }
    if (*deadline > now_) {
      waiting_.emplace_back(*deadline, scheduler::Waker(waker));
      return;
    }
    due = scheduler::Waker(waker);  // already passed: poll again at once
  }
  // Woken after the lock is released, since a woken driver may call straight back into this clock
  // and the mutex is not recursive.
  std::move(due).wake();
}

// Moves time and wakes what has fallen due. With a deadline 200 ms ahead, advance(200ms) wakes it,
// while advance(199ms) leaves it waiting. Entries are removed as they fire, so a driver has to
// register again.
void ManualClock::advance(std::chrono::milliseconds by) {
  std::vector<scheduler::Waker> due;
  {
    std::lock_guard lock(mutex_);
    now_ += by;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->first <= now_) {
        due.push_back(std::move(it->second));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock for the same reason as in wake_at().
  for (auto& waker : due) std::move(waker).wake();
}

std::uint64_t ManualClock::no_deadline_reports() {
  std::lock_guard lock(mutex_);
  return no_deadline_reports_;
}

std::optional<DeadlineClock::Instant> ManualClock::earliest_deadline() {
  std::lock_guard lock(mutex_);
  std::optional<Instant> earliest;
  for (const auto& entry : waiting_)
    if (!earliest || entry.first < *earliest) earliest = entry.first;
  return earliest;
}

// The condition is tested before the time limit, so one that already holds succeeds without a
// yield.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The waker takes ownership of the new shared_ptr; the vtable's wake or drop slot deletes it.
scheduler::Waker make_parking_waker(const std::shared_ptr<Parker>& parker) {
  return scheduler::Waker(new std::shared_ptr<Parker>(parker), &kParkerVTable);
}

std::vector<std::string> ReceivedRequest::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (iequals(n, name)) out.push_back(v);
  return out;
}

// The first value wins when the header was sent more than once; use values() to detect duplicates.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  auto all = values(name);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// [Connection]

bool Connection::fill() {
  char buffer[65536];
  const auto n = ::recv(native(fd_), buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  pending_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Parses one request from pending_, calling fill() whenever more bytes are needed. Bytes beyond
// the request stay in pending_ for the next call, so several requests can share a connection.
std::optional<ReceivedRequest> Connection::read_request() {
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    // Gives up once more than 1 MiB has arrived without the blank line that ends a head.
    if (pending_.size() > 1 << 20 || !fill()) return std::nullopt;
  }
  const std::string head = pending_.substr(0, end);
  pending_.erase(0, end + 4);

  ReceivedRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  // The target lies between the first and last space. In "GET /a HTTP/1.1" these are at 3 and 6,
  // so the target starts at 4 and is 2 long. A line with a single space, or none, is rejected
  // below.
  const std::size_t sp2 = request_line.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return std::nullopt;
  request.method = request_line.substr(0, sp1);
  request.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  // head excludes the final blank line, so the last header has no CRLF after it; line_end is then
  // npos and the loop ends after that header.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(line.substr(0, colon), std::string(trim(std::string_view(line).substr(colon + 1))));
  }

  if (auto te = request.header("Transfer-Encoding"); te && iequals(*te, "chunked")) {
    request.chunked = true;
    for (;;) {
      std::size_t size_end;
      while ((size_end = pending_.find("\r\n")) == std::string::npos)
        if (!fill()) return std::nullopt;
      // Chunk sizes are hexadecimal: "1a" means 26 bytes.
      const std::size_t size = std::stoul(pending_.substr(0, size_end), nullptr, 16);
      // Waits for the size line, the data and both CRLFs. For "5\r\nfirst\r\n" that is 1 + 2 + 5 +
      // 2 = 10 bytes, with the data starting at offset 3.
      while (pending_.size() < size_end + 2 + size + 2)
        if (!fill()) return std::nullopt;
      request.body.append(pending_, size_end + 2, size);
      pending_.erase(0, size_end + 2 + size + 2);
      if (size == 0) break;
    }
  } else if (auto length = request.header("Content-Length")) {
    const std::size_t size = std::stoul(*length);
    while (pending_.size() < size)
      if (!fill()) return std::nullopt;
    request.body = pending_.substr(0, size);
    pending_.erase(0, size);
  }
  // Recorded once the body is complete, so a cut upload does not show up in requests(). It also
  // happens before the handler can answer, so a client holding that answer finds its request
  // already listed.
  server_->record(request);
  return request;
}

bool Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // The length is capped at 1 GiB because Winsock takes it as an int; the loop sends the rest
    // and also handles partial sends.
    const auto n = ::send(native(fd_), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30)),
                          kNoSignal);
    if (n < 0) {
      if (interrupted()) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool Connection::reset() {
  // Linger switched on with zero seconds makes close discard unsent data and send a reset.
  const linger abort_on_close{1, 0};
  if (::setsockopt(native(fd_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_on_close),
                   sizeof abort_on_close) != 0) {
    return false;
  }
  // Closing with a zero linger sends the reset; the server then forgets the socket.
  server_->forget(fd_);
  // Closed after forget(), not before: once closed, the number could be given to a newly accepted
  // connection, and forget() would then blank that one's entry.
  close_socket(fd_);
  fd_ = -1;
  return true;
}

// Reads and discards whatever the peer still sends until it closes. A receive error, such as a
// reset, counts as closed too.
bool Connection::wait_closed(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char scratch[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{native(fd_), POLLIN, 0};
    // A time-out or an interrupted poll goes back to the deadline check, which decides whether to
    // stop.
    if (poll_one(&p, static_cast<int>(left.count())) <= 0) continue;
    const auto n = ::recv(native(fd_), scratch, sizeof scratch, 0);
    if (n <= 0) return true;
  }
}

std::string response(int status, std::string_view body, std::string_view extra_headers) {
  return fmt::format("HTTP/1.1 {} Scripted\r\nContent-Length: {}\r\n{}\r\n{}", status, body.size(),
                     extra_headers, body);
}

// [Server]

TestServer::TestServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = open_listener();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname() reads it back below, so tests can run
  // side by side.
  address.sin_port = 0;
  if (listen_fd_ < 0 ||
      ::bind(native(listen_fd_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(native(listen_fd_), 64) != 0) {
    ADD_FAILURE() << "test server: cannot listen: " << last_socket_error();
    return;
  }
  socklen_t length = sizeof address;
  ::getsockname(native(listen_fd_), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, when the socket is listening and port_ is set. After a failed setup no thread
  // exists, which is why the destructor checks joinable().
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: stop accepting, join the acceptor so that no more workers appear, shut the
// connections down to wake blocked reads, join the workers, and then close the sockets they were
// using.
TestServer::~TestServer() {
  stopping_ = true;
  // Shutting a listener down ends a blocked accept on Linux; Winsock needs it closed.
  ::shutdown(native(listen_fd_), kShutBoth);
#ifdef _WIN32
  close_socket(listen_fd_);
#endif
  if (acceptor_.joinable()) acceptor_.join();
#ifndef _WIN32
  // Closed after the join here, so the descriptor number cannot be reused while accept still
  // refers to it.
  close_socket(listen_fd_);
#endif
  {
    // Held for the shutdowns and released before the joins, because a worker finishing its request
    // may need the mutex in record() or forget().
    std::lock_guard lock(mutex_);
    for (NativeSocket fd : connection_fds_)
      if (fd >= 0) ::shutdown(native(fd), kShutBoth);
  }
  for (auto& worker : workers_) worker.join();
  for (NativeSocket fd : connection_fds_)
    if (fd >= 0) close_socket(fd);
}

void TestServer::accept_loop() {
  for (;;) {
    const NativeSocket fd = accept_one(listen_fd_);
    if (fd < 0) {
      // Checked before the error code, so a shutdown ends the loop even if the error looks like
      // one to retry.
      if (stopping_) return;
      if (interrupted()) continue;
      return;
    }
    // Covers both lists, and the socket is listed before its worker starts, so a handler that
    // resets at once finds its entry in forget().
    std::lock_guard lock(mutex_);
    connection_fds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      Connection connection(fd, this);
      handler_(connection);
      // Not when the connection was reset: its number may name another socket by now.
      if (connection.open()) ::shutdown(native(fd), kShutWrite);
    });
  }
}

std::string TestServer::url(std::string_view path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

std::vector<ReceivedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts reset connections too, since forget() replaces an entry with -1 rather than removing it.
std::size_t TestServer::connections() const {
  std::lock_guard lock(mutex_);
  return connection_fds_.size();
}

void TestServer::forget(NativeSocket fd) {
  std::lock_guard lock(mutex_);
  std::replace(connection_fds_.begin(), connection_fds_.end(), fd, NativeSocket{-1});
}

void TestServer::record(ReceivedRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(request));
}

// Serves requests until the peer closes, sends something unparsable or can no longer be written
// to. respond runs on the connection threads, so state it shares between connections needs its own
// locking.
TestServer::Handler answer_each(std::function<std::string(const ReceivedRequest&)> respond) {
  return [respond = std::move(respond)](Connection& connection) {
    while (auto request = connection.read_request()) {
      if (!connection.send(respond(*request))) return;
    }
  };
}

}  // namespace default_http_client::testing
