// Streams 200 MB over loopback from a server in this program: once through DefaultHttpClient
// (the body read on this thread), once through the curl command line writing to /dev/null, on
// the same URL in the same run. Prints both throughputs and their ratio (goal: at least 0.8).

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "default-http-client/default_http_client.h"

extern char** environ;

namespace {

// Decimal megabytes, matching the division by 1e6 in main.
constexpr std::size_t kBodySize = 200u * 1000u * 1000u;

// Answers every request on every connection with kBodySize bytes.
class BulkServer {
 public:
  // Sets up the listening socket completely before starting the acceptor. The thread is assigned
  // in the constructor body, when the mutex and vectors declared after it already exist. The one 1
  // MiB chunk is read by all workers and never changed.
  BulkServer() : chunk_(1 << 20, 'v') {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays zero, so the kernel picks a free port; getsockname below reads it back for
    // url().
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // This is how the loop ends: the destructor shuts the listening socket down and accept4
        // fails.
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  // The order matters. Joining the acceptor first means no connection or worker can be added
  // afterwards. Shutting the connections down then wakes workers blocked in recv or send so they
  // can be joined, and the descriptors are closed last, so no number is reused while a worker
  // still holds it.
  ~BulkServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_fd_);
    {
      std::lock_guard lock(mutex_);
      for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& w : workers_) w.join();
    for (int fd : fds_) ::close(fd);
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}/bulk", port_); }

 private:
  // Answers requests on one connection until the peer closes it or a send fails. A request is
  // taken to end at the blank line after its headers; its method and path are not looked at.
  void serve(int fd) {
    std::string pending;
    char buffer[8192];
    for (;;) {
      // Headers may arrive in pieces, so bytes are collected until the blank line. What follows it
      // stays in pending as the start of the next request.
      while (pending.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        pending.append(buffer, static_cast<std::size_t>(n));
      }
      pending.erase(0, pending.find("\r\n\r\n") + 4);
      const std::string head =
          fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nContent-Type: application/octet-stream\r\n\r\n", kBodySize);
      if (!send_all(fd, head)) return;
      // 200,000,000 bytes go out as 190 full chunks of 1,048,576 and a last one of 770,560.
      for (std::size_t sent = 0; sent < kBodySize;) {
        const std::size_t n = std::min(chunk_.size(), kBodySize - sent);
        if (!send_all(fd, std::string_view(chunk_.data(), n))) return;
        sent += n;
      }
    }
  }
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      // send may accept only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
      // an error return instead of a SIGPIPE that would end the whole program.
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::string chunk_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> workers_;
};

BulkServer& server() {
  // Started on first use and shared by both benchmarks, so they fetch the same URL.
  static BulkServer instance;
  return instance;
}

// Drives a future on this thread, sleeping between wakes.
struct Parker {
  std::mutex mutex;
  std::condition_variable cv;
  // Remembers a wake that comes before the wait begins; without it that wake would be lost and
  // block_on could sleep forever. It also filters out spurious wakeups.
  bool notified = false;
  void notify() {
    {
      std::lock_guard lock(mutex);
      notified = true;
    }
    cv.notify_one();
  }
};
// Copies of a waker share the same Parker pointer and nothing is counted, so the release entry has
// nothing to do.
const scheduler::WakerVTable kParkerVTable = {
    [](void* data) -> void* { return data; },  // the parker outlives every waker here
    [](void* data) { static_cast<Parker*>(data)->notify(); },
    [](void* data) { static_cast<Parker*>(data)->notify(); },
    [](void*) {},
};

template <typename F>
auto block_on(F future) {
  Parker parker;
  {
    scheduler::Waker waker(&parker, &kParkerVTable);
    scheduler::Context cx(waker);
    for (;;) {
      auto result = future.poll(cx);
      if (result.is_ready()) return result.take();
      std::unique_lock lock(parker.mutex);
      parker.cv.wait(lock, [&] { return parker.notified; });
      // Cleared before the next poll, so a wake that arrives during that poll sets it again and
      // the following wait returns at once.
      parker.notified = false;
    }
  }
}

// Reads a body to its end, counting bytes.
struct Drain {
  using Output = xstd::Result<std::size_t>;
  http_client::AsyncBody body;
  std::vector<char> buffer = std::vector<char>(256 * 1024);
  std::size_t total = 0;
  // Keeps reading while data is ready and returns pending only when the body does. The count lives
  // in the member, so the next poll carries on from it. A read of zero bytes is the end, and an
  // error ends the drain at once.
  scheduler::Poll<Output> poll(scheduler::Context& cx) {
    for (;;) {
      auto read = body.poll_read(cx, buffer);
      if (read.is_pending()) return scheduler::pending;
      auto n = read.take();
      if (!n) return Output(std::move(n).error());
      if (*n == 0) return Output(total);
      total += *n;
    }
  }
};

// Summed by the two benchmarks, successful runs only, and read by main for the ratio.
double g_ours_seconds = 0, g_curl_seconds = 0;
int g_ours_runs = 0, g_curl_runs = 0;

void BM_DefaultHttpClient(benchmark::State& state) {
  // Created before the loop, so setting up the client isn't timed.
  auto client = default_http_client::DefaultHttpClient::create().value();
  const std::string url = server().url();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto response = block_on(client->get(url, http_client::AsyncBody(), true));
    if (!response) {
      state.SkipWithError(response.error().to_string().c_str());
      return;
    }
    auto total = block_on(Drain{std::move(response->body)});
    // A truncated transfer would otherwise pass for a fast one.
    if (!total || *total != kBodySize) {
      state.SkipWithError("short body");
      return;
    }
    g_ours_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++g_ours_runs;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

void BM_CurlCommandLine(benchmark::State& state) {
  const std::string url = server().url();
  std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null", url};
  // These pointers lead into the strings of argv, which must therefore stay unchanged while args
  // is in use. The null pointer ends the list for posix_spawnp.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto _ : state) {
    // The timed span covers starting the curl process and waiting for its exit as well as the
    // transfer.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, args.data(), environ) != 0) {
      state.SkipWithError("curl is not installed (Debian package curl)");
      return;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      return;
    }
    g_curl_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++g_curl_runs;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodySize));
}

// Five fixed runs move 1 GB per side. Wall time is used because much of the work happens in the
// server's threads or in the curl process, outside this thread's CPU time.
BENCHMARK(BM_DefaultHttpClient)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommandLine)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // If either side has no finished run, for instance because it was filtered out or curl couldn't
  // be started, its rate would be zero divided by zero, so nothing is printed.
  if (g_ours_runs > 0 && g_curl_runs > 0) {
    // For example, 5 runs in 0.5 s in total give 1e9 / 0.5 / 1e6 = 2000 MB/s.
    const double ours = g_ours_runs * kBodySize / g_ours_seconds / 1e6;
    const double curl = g_curl_runs * kBodySize / g_curl_seconds / 1e6;
    std::printf("200 MB over loopback: DefaultHttpClient %.0f MB/s, curl %.0f MB/s, ratio %.2f (goal >= 0.80)\n",
                ours, curl, ours / curl);
  }
  return 0;
}
