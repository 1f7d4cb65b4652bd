#pragma once
// DefaultHttpClient: the HttpClient of the application, on libcurl (HTTP/1.1 and HTTP/2 over
// TLS, connection pooling) driven by the network runtime.
//
// - send() runs on the caller's thread and does no I/O: it checks the request and prepares it.
//   Nothing goes out until the returned future's first poll, which hands the transfer to the
//   runtime the polling thread runs in, or to the process's one-worker fallback runtime.
// - Each runtime gets one curl multi handle (one connection pool), driven by a task on that
//   runtime through descriptor readiness and timers; every curl callback runs there.
// - Time-outs: `head_timeout` from the start (of each redirect hop) until the response head has
//   arrived, however slowly its lines drip in (upload progress counts as activity), then
//   `idle_timeout` of silence between body bytes; a transfer paused because its reader lags
//   behind is not silent. There is no cap on the total duration: long streams and downloads
//   are not cut.
// - Redirects: at most the request's RedirectPolicy limit (kDefaultRedirectLimit without one).
//   Only http and https are followed; an https to http redirect is refused; on a redirect to
//   another origin, credentials (Authorization, Proxy-Authorization, Cookie, x-api-key,
//   x-goog-api-key and every header marked sensitive) are dropped.
// - Header names must be tokens and values may not hold CR, LF, NUL or other controls but tab:
//   such a request fails before anything is sent.
// - The response body is a reader over a bounded buffer: when `body_buffer_limit` bytes wait
//   unread, the transfer pauses until the reader catches up. Dropping the future or the body
//   before the end cancels the transfer, which frees (for HTTP/1.1, closes) its connection.
// - Errors of the future read "Request error, " followed by the cause. No header value, URL
//   user information or body is ever logged.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http-client/http_client.h"
#include "scheduler/future.h"
#include "xstd/result.h"

namespace default_http_client {

inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/136.0.0.0 Safari/537.36";
inline constexpr std::uint32_t kDefaultRedirectLimit = 10;

// The clock the head and idle deadlines are read from (curl's own timers stay on the steady
// clock). Without one the client reads the steady clock and sleeps on the runtime until the next
// deadline; a clock of one's own (a test's) also takes over waking the driver for it.
class DeadlineClock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~DeadlineClock() = default;
  virtual Instant now() = 0;
  // `waker`'s driver next needs a poll once now() reaches `deadline` (none: it has no deadline
  // pending). Replaces what the same waker asked for before.
  virtual void wake_at(std::optional<Instant> deadline, const scheduler::Waker& waker) = 0;
};

// Proxy choices read from the environment once, when they are made (the rules of the clients
// that take them from there rather than leaving them to libcurl):
// - ALL_PROXY, HTTP_PROXY, HTTPS_PROXY and NO_PROXY, each under its upper-case name, then its
//   lower-case one; the first that is set with valid UTF-8 counts, even when empty.
// - REQUEST_METHOD set (a CGI environment, where HTTP_PROXY may come from a request header):
//   no proxy at all.
// - http uses the HTTP setting, else ALL; https the HTTPS setting, else ALL. NO_PROXY lists the
//   hosts reached directly, separated by commas (libcurl's matching).
struct ProxyRules {
  std::optional<std::string> all, http, https, no_proxy;
  bool disabled = false;

  // `lookup` answers a variable's value, null when unset.
  static ProxyRules from_environment(const std::function<const char*(const char*)>& lookup);
  static ProxyRules from_environment();
  // The proxy for a request to `url`; empty: none.
  std::string proxy_for(std::string_view url) const;
};

struct Settings {
  std::string user_agent = kDefaultUserAgent;
  std::chrono::milliseconds head_timeout{60'000};
  std::chrono::milliseconds idle_timeout{60'000};
  std::uint32_t default_redirect_limit = kDefaultRedirectLimit;
  std::size_t body_buffer_limit = std::size_t{1} << 20;
  // A PEM file of trust anchors to use instead of the system's.
  std::optional<std::string> ca_file;
  // Empty: the steady clock.
  std::shared_ptr<DeadlineClock> clock;
  // Empty: libcurl reads the proxy variables itself.
  std::optional<ProxyRules> proxy;
};

namespace detail {
struct ClientCore;
}

class DefaultHttpClient final : public http_client::HttpClient {
 public:
  static xstd::Result<std::shared_ptr<DefaultHttpClient>> create(Settings settings = {});
  // For start-up: stops the program with "HTTP client should be initialized" when curl cannot
  // be set up.
  static std::shared_ptr<DefaultHttpClient> create_or_stop(Settings settings = {});
  ~DefaultHttpClient() override;

  std::optional<http_client::HeaderValue> user_agent() const override { return user_agent_; }
  http_client::ResponseFuture send(http_client::Request request) const override;
  std::optional<http_client::Uri> proxy() const override { return proxy_; }

 private:
  explicit DefaultHttpClient(std::shared_ptr<detail::ClientCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::ClientCore> core_;
  std::optional<http_client::Uri> proxy_;
  std::optional<http_client::HeaderValue> user_agent_;
};

}  // namespace default_http_client
