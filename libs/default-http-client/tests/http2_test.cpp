// HTTP/2 over TLS against nghttpd (Debian nghttp2-server) with a self-signed certificate made
// here by openssl (scripts/setup installs both), directly and through a tunnelling proxy.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/core.h>

#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"

// posix_spawn takes the child's environment as an argument, so passing this global gives each
// child the same variables as the test process.
extern char** environ;

namespace default_http_client {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Walks PATH one colon-separated element at a time and answers the first executable match. The
// system folders are appended because nghttpd may sit in a sbin folder that an ordinary user's
// PATH leaves out.
std::optional<std::string> find_program(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  std::size_t start = 0;
  while (start <= path.size()) {
    // On the last element find answers npos, which min turns into the string's length. The next
    // start is then one past the end and stops the loop. Empty elements, as in "a::b", fail the
    // end > start test.
    const std::size_t end = std::min(path.find(':', start), path.size());
    const fs::path candidate = fs::path(path.substr(start, end - start)) / name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

// Starts `argv` with its output discarded; answers the process id, or -1.
pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers borrow from argv, which outlives the call. The cast is needed because posix_spawn
  // wants char* const[], and the null added below ends the list.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn reports failure through its return value and does not search PATH, so args[0] has
  // to be a path such as find_program answers.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Blocks until the program ends. The answer is its exit status, or -1 when it could not be started
// or was ended by a signal.
int run(const std::vector<std::string>& argv) {
  const pid_t pid = spawn(argv);
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The port a process listens on, read back from the kernel: the server binds port 0 itself, so no
// other process can take the port between choosing and binding it. 0 while it has not bound yet.
std::uint16_t listening_port(pid_t pid) {
  std::set<std::string> sockets;
  // With an error code, opening the folder of a process that has gone gives an empty listing
  // instead of an exception. The inner code does the same for a descriptor closed between listing
  // and reading.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
    std::error_code link_error;
    const auto target = fs::read_symlink(entry.path(), link_error).string();
    // Keeps just the inode number: "socket:[12345]" has 14 characters, so substr(8, 5) gives
    // "12345". The last column read from the table below is matched against it.
    if (!link_error && target.starts_with("socket:[")) sockets.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state != "0A" || !sockets.contains(inode)) continue;  // 0A: listening
    // The local column holds address and port in hexadecimal, so "0100007F:1F90" gives 1F90, which
    // is port 8080.
    return static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return 0;
}

// Opens a loopback connection and closes it at once, without sending anything; only the success of
// connect counts.
bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// Owns a temporary folder and an nghttpd process that serves it. The constructor does not throw
// for a failed setup step but describes it in problem and stops, so a test must check that problem
// is empty before it uses port or the certificate.
class Http2Server {
 public:
  Http2Server() {
    const auto nghttpd = find_program("nghttpd");
    const auto openssl = find_program("openssl");
    if (!nghttpd || !openssl) {
      problem = "nghttpd and openssl are needed (Debian packages nghttp2-server and openssl; run scripts/setup)";
      return;
    }
    // mkdtemp replaces the X characters in place, so this has to be a writable array. dir is set
    // only once the folder exists, which keeps the destructor from removing anything else.
    char pattern[] = "/tmp/vantry-http2-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      problem = "cannot make a temporary folder";
      return;
    }
    dir = pattern;
    fs::create_directory(dir / "www");
    std::ofstream(dir / "www" / "hello.txt") << "hello over h2";
    // The certificate signs itself, so the same cert.pem can serve as the client's trust anchor.
    // The tests connect by address, hence the IP entry in subjectAltName; -nodes leaves the key
    // unencrypted, so no passphrase is asked for.
    if (run({*openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-days", "1", "-subj", "/CN=localhost", "-addext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", (dir / "key.pem").string(),
             "-out", (dir / "cert.pem").string()}) != 0) {
      problem = "openssl could not make a certificate";
      return;
    }
    pid = spawn({*nghttpd, "--address=127.0.0.1", "-d", (dir / "www").string(), "0",
                 (dir / "key.pem").string(), (dir / "cert.pem").string()});
    if (pid < 0) {
      problem = "nghttpd did not start";
      return;
    }
    // Polls until the server has bound its port, sleeping 20 ms between tries. With 500 tries that
    // is about ten seconds before port stays 0 and the start counts as failed.
    for (int attempt = 0; attempt < 500 && (port = listening_port(pid)) == 0; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (port == 0 || !accepts_connections(port)) problem = "nghttpd does not accept connections";
  }
  ~Http2Server() {
    // The guard matters: kill with -1 would signal every process the user may signal. Waiting
    // reaps the child and ensures the server has ended before its folder is deleted.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (!dir.empty()) fs::remove_all(dir);
  }

  std::string problem;
  fs::path dir;
  std::uint16_t port = 0;
  pid_t pid = -1;
};

TEST(DefaultHttpClient, SpeaksHttp2OverTlsToAServerThatOffersIt) {
  Http2Server server;
  ASSERT_TRUE(server.problem.empty()) << server.problem;
  Settings settings;
  settings.ca_file = (server.dir / "cert.pem").string();
  auto client = DefaultHttpClient::create(settings).value();
  struct Case {
    const char* path;
    int status;
    const char* body;  // null: not checked
  };
  const Case cases[] = {{"/hello.txt", 200, "hello over h2"}, {"/missing", 404, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = block_on(client->get(fmt::format("https://127.0.0.1:{}{}", server.port, c.path),
                                         http_client::AsyncBody(), true));
    // There are two layers to check: block_on's answer may be empty, and the result inside it may
    // be an error. The message reads the error only when there is a result.
    ASSERT_TRUE(response && response->is_ok()) << (response ? response->error().to_string() : "");
    EXPECT_EQ((*response)->status, c.status);
    EXPECT_EQ((*response)->version, http_client::Version::Http2);
    auto body = block_on(http_client::ReadToString(std::move((*response)->body), 1 << 20));
    ASSERT_TRUE(body && body->is_ok());
    // The text of the 404 page is the server's own choice, so that row leaves the body unchecked.
    if (c.body) {
      EXPECT_EQ(**body, c.body);
    }
  }

  // Without the test's certificate among the trust anchors the server is refused.
  auto untrusting = DefaultHttpClient::create().value();
  auto refused = block_on(untrusting->get(fmt::format("https://127.0.0.1:{}/hello.txt", server.port),
                                          http_client::AsyncBody(), true));
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->is_err());
}

// A CONNECT proxy for one tunnel at a time: answers with its own head, then relays bytes.
class TunnelProxy {
 public:
  // Binds port 0 and reads the kernel's choice back with getsockname. Listening starts before the
  // thread does, so a client may connect as soon as the constructor returns; the backlog holds it
  // until accept4.
  TunnelProxy() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TunnelProxy() {
    // The flag goes first, so that a relay in its poll loop sees it within 100 ms, while shutdown
    // wakes a blocked accept4. The descriptor is closed only after the join, so the thread cannot
    // meet a reused number.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }

  std::uint16_t port = 0;
  std::atomic<int> tunnels{0};

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      relay(client);
      ::close(client);
    }
  }
  // Returns when either side closes or the request is not usable. The client descriptor stays with
  // serve, which closes it; target is opened and closed here.
  void relay(int client) {
    std::string head;
    char buffer[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0 || head.size() > 65536) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t colon = head.find(':', 8);
    if (!head.starts_with("CONNECT ") || colon == std::string::npos) return;
    const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(head.substr(colon + 1))));
    if (::connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(target);
      return;
    }
    ++tunnels;
    // X-Proxy marks this head as the proxy's, so a test can tell whether it leaked into the
    // response.
    const std::string answer = "HTTP/1.1 200 Connection established\r\nX-Proxy: tunnel\r\n\r\n";
    ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
    while (!stopping_ && ::poll(fds, 2, 100) >= 0) {
      bool closed = false;
      for (int i = 0; i < 2; ++i) {
        // A hang-up or error also sets revents, and the recv below then reports it as zero or
        // negative. After a timeout both are zero and the loop merely looks at stopping_ again.
        if (fds[i].revents == 0) continue;
        const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        // Index 1 - i is the opposite end: what comes from the client (0) goes to the target (1),
        // and the reverse.
        if (n <= 0 || ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
          closed = true;
      }
      if (closed) break;
    }
    ::close(target);
  }

  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer getenv gave. An empty old_
    // records that the variable was not set, so the destructor unsets it. The name is kept as a
    // pointer and must outlive the object.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultHttpClient, AnswersWithTheServersHeadNotTheTunnellingProxys) {
  Http2Server server;
  ASSERT_TRUE(server.problem.empty()) << server.problem;
  TunnelProxy proxy;
  const std::string proxy_url = fmt::format("http://127.0.0.1:{}", proxy.port);
  ScopedEnv https_proxy("https_proxy", proxy_url.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  Settings settings;
  settings.ca_file = (server.dir / "cert.pem").string();
  auto client = DefaultHttpClient::create(settings).value();
  auto response = block_on(client->get(fmt::format("https://127.0.0.1:{}/missing", server.port),
                                       http_client::AsyncBody(), true));
  ASSERT_TRUE(response && response->is_ok()) << (response ? response->error().to_string() : "");
  // Without this check a direct connection would satisfy the remaining expectations too. They tell
  // the heads apart: the proxy says 200 over HTTP/1.1 with X-Proxy, the server 404 over HTTP/2
  // without it.
  EXPECT_EQ(proxy.tunnels, 1) << "the request did not go through the proxy";
  EXPECT_EQ((*response)->status, 404);
  EXPECT_EQ((*response)->version, http_client::Version::Http2);
  EXPECT_FALSE((*response)->headers.contains("X-Proxy"));
}

}  // namespace
}  // namespace default_http_client
