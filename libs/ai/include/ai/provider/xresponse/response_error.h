#pragma once
// The error payloads of provider replies, and the decoding of a refused request's body.
//
//   ResponseError        {"error": {"message": "..."}}   (object form)
//   ResponseStringError  {"error": "..."}                (string form)
//
// Both decode strictly (one JSON document, unknown members skipped, a repeated member fails, a
// record may be an array of its members). The streaming line reader tries them as its fallback
// when a "data: " payload is not a stream record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http-client/async_body.h"
#include "http-client/http_client.h"
#include "scheduler/future.h"
#include "xjson/describe.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider::xresponse::response_error {

struct Error {
  xstd::SharedString message;
};
constexpr auto describe_json(xjson::Tag<Error>) {
  return xjson::record<Error>("Error", xjson::field("message", &Error::message));
}

struct ResponseError {
  Error error;
  const xstd::SharedString& message() const { return error.message; }
};
constexpr auto describe_json(xjson::Tag<ResponseError>) {
  return xjson::record<ResponseError>("ResponseError", xjson::field("error", &ResponseError::error));
}

struct ResponseStringError {
  xstd::SharedString error;
  const xstd::SharedString& message() const { return error; }
};
constexpr auto describe_json(xjson::Tag<ResponseStringError>) {
  return xjson::record<ResponseStringError>("ResponseStringError",
                                            xjson::field("error", &ResponseStringError::error));
}

xstd::Result<ResponseError> parse_response_error_json(std::string_view text);
xstd::Result<ResponseStringError> parse_response_string_error_json(std::string_view text);

// The payload's message, for the line reader's fallback slot.
xstd::Result<xstd::SharedString> response_error_message(std::string_view text);
xstd::Result<xstd::SharedString> response_string_error_message(std::string_view text);

// "404 Not Found"; a code without a standard reason phrase: "599 <unknown status code>".
std::string status_text(std::uint16_t status);
// The standard reason phrase, or nullopt.
std::optional<std::string_view> reason_phrase(std::uint16_t status);

// Reads a refused response's body and decodes it as R (ResponseError or ResponseStringError);
// when it is not such a payload the message is status_text(status). Never fails:
// - a read failure ends the body, and the bytes read before it are decoded;
// - bytes that are not UTF-8 count as an empty body;
// - at most kMaxBodyBytes are read: an error page larger than that is no payload of ours.
// Logs one ERROR record "response_error=" + the record + ", body=" + the body cut to 512
// characters (remote text of any size must not flood the log).
inline constexpr std::size_t kMaxBodyBytes = std::size_t{1} << 20;

template <typename R>
class [[nodiscard]] ErrorFromResponse {
 public:
  using Output = R;
  explicit ErrorFromResponse(http_client::Response response)
      : status_(response.status), body_(std::move(response.body)) {}
  scheduler::Poll<R> poll(scheduler::Context& cx);
  // Replaces every occurrence of `secret` (the request's API key) in the body with
  // "[redacted]" before it is decoded or logged: a server that echoes the key must not put it in
  // a log or an error text.
  ErrorFromResponse redacting(std::string secret) && {
    secret_ = std::move(secret);
    return std::move(*this);
  }

 private:
  std::uint16_t status_;
  std::string secret_;
  http_client::AsyncBody body_;
  std::string bytes_;
  bool done_ = false;
};

extern template class ErrorFromResponse<ResponseError>;
extern template class ErrorFromResponse<ResponseStringError>;

inline ErrorFromResponse<ResponseError> response_error_from_http_response(
    http_client::Response response) {
  return ErrorFromResponse<ResponseError>(std::move(response));
}
inline ErrorFromResponse<ResponseStringError> response_string_error_from_http_response(
    http_client::Response response) {
  return ErrorFromResponse<ResponseStringError>(std::move(response));
}

}  // namespace ai::provider::xresponse::response_error

namespace ai::provider::xresponse {
using response_error::ResponseError;
using response_error::ResponseStringError;
}  // namespace ai::provider::xresponse
