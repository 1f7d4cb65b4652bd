#pragma once
// HttpClient: the one HTTP interface of the application, shared by everything that talks to the
// network. Implementations supply user_agent, send and proxy; get, post_json and send_request
// build on send. The client is shared between threads and keeps no per-call state; its futures
// and bodies move between threads.
//
// NoopHttpClient is the stand-by client: every request fails with "http client is not provided".

#include <cstdint>
#include <optional>
#include <string_view>

#include "http-client/async_body.h"
#include "http-client/http.h"
#include "http-client/redirect_policy.h"
#include "scheduler/future.h"
#include "xstd/result.h"

namespace http_client {

struct Request {
  Method method;
  Uri uri;
  Version version = Version::Http11;
  HeaderMap headers;
  Extensions extensions;
  AsyncBody body;
};

struct Response {
  std::uint16_t status = 200;
  Version version = Version::Http11;
  HeaderMap headers;
  Extensions extensions;
  AsyncBody body;
};

// A 2xx status: the request was received, understood and accepted.
constexpr bool is_success(std::uint16_t status) noexcept { return status >= 200 && status <= 299; }

using ResponseFuture = scheduler::BoxFuture<xstd::Result<Response>>;

// A future that fails with `error` on its first poll; polling it again stops the program with
// "`async fn` resumed after completion".
ResponseFuture failed_response(xstd::Error error);

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  virtual std::optional<HeaderValue> user_agent() const = 0;
  // Takes the request over; nothing is sent before the future's first poll.
  virtual ResponseFuture send(Request request) const = 0;
  virtual std::optional<Uri> proxy() const = 0;

  // GET with RedirectPolicy FollowAll (true) or NoFollow (false).
  virtual ResponseFuture get(std::string_view uri, AsyncBody body, bool follow_redirects) const;
  // POST with "Content-Type: application/json" and no redirect extension.
  virtual ResponseFuture post_json(std::string_view uri, AsyncBody body) const;
  virtual ResponseFuture send_request(Request request) const { return send(std::move(request)); }
};

class NoopHttpClient final : public HttpClient {
 public:
  std::optional<HeaderValue> user_agent() const override { return std::nullopt; }
  ResponseFuture send(Request request) const override;
  std::optional<Uri> proxy() const override { return std::nullopt; }
};

}  // namespace http_client
