#include "http-client/http_client.h"

#include "scheduler/async.h"

namespace http_client {

namespace {
scheduler::Async<xstd::Result<Response>> fail(xstd::Error error) { co_return std::move(error); }
}  // namespace

ResponseFuture failed_response(xstd::Error error) { return fail(std::move(error)); }

ResponseFuture HttpClient::get(std::string_view uri, AsyncBody body, bool follow_redirects) const {
  auto parsed = Uri::parse(uri);
  if (!parsed) return failed_response(std::move(parsed).error());  // drops the body
  Request request;
  request.method = Method::get();
  request.uri = std::move(parsed).value();
  request.extensions.insert(follow_redirects ? RedirectPolicy::follow_all()
                                             : RedirectPolicy::no_follow());
  request.body = std::move(body);
  return send(std::move(request));
}

ResponseFuture HttpClient::post_json(std::string_view uri, AsyncBody body) const {
  auto parsed = Uri::parse(uri);
  if (!parsed) return failed_response(std::move(parsed).error());
  Request request;
  request.method = Method::post();
  request.uri = std::move(parsed).value();
  request.headers.insert("Content-Type", "application/json");
  request.body = std::move(body);
  return send(std::move(request));
}

ResponseFuture NoopHttpClient::send(Request request) const {
  { Request dropped = std::move(request); }
  return failed_response(xstd::make_error("http client is not provided"));
}

}  // namespace http_client
