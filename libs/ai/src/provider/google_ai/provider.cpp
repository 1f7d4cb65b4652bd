// The Google AI arm of the request entry: POST {base}/models/{id}:streamGenerateContent?alt=sse
// with the key in "x-goog-api-key"; a refusal's body is Google's own error record.

#include <string>
#include <utility>

#include <fmt/format.h>

#include "ai/provider/debug_text.h"
#include "ai/provider/google_ai/language_model/response/response_stream.h"
#include "ai/provider/google_ai/language_model/xrequest.h"
#include "ai/provider/xresponse/response_error.h"
#include "provider/arms.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace ai::provider {
namespace google_ai {

// The error body of a refused request.
struct Error {
  std::optional<std::uint64_t> code;
  xstd::SharedString message;
  std::optional<std::string> status;
};
constexpr auto describe_json(xjson::Tag<Error>) {
  return xjson::record<Error>("Error", xjson::field("code", &Error::code), xjson::field("message", &Error::message),
                              xjson::field("status", &Error::status));
}
struct ResponseError {
  Error error;
};
constexpr auto describe_json(xjson::Tag<ResponseError>) {
  return xjson::record<ResponseError>("ResponseError", xjson::field("error", &ResponseError::error));
}

}  // namespace google_ai

namespace arms {
namespace {

constexpr xlog::Target kGoogleAiLog{"ai::provider::google_ai::provider"};
constexpr xlog::Target kGoogleAiErrorLog{"ai::provider::google_ai::response_error"};
// 1 << 20 is 1,048,576 bytes, the limit handed to ReadToString for a refused reply. The log line
// is cut much shorter, by kLoggedBodyChars.
constexpr std::size_t kMaxErrorBodyBytes = std::size_t{1} << 20;
constexpr std::size_t kLoggedBodyChars = 512;

}  // namespace

// Both arguments are taken by value, so they live in the coroutine frame across each co_await.
// Each step that can fail ends the coroutine with its own error, and the key comes first: without
// one, nothing is translated or sent.
Arm google_ai(Provider provider, LanguageRequest language) {
  namespace xrequest = google_ai::language_model::xrequest;
  xstd::Result<std::string> key =
      take_key(provider, format_missing_api_key_error(provider.inner().name).view());
  if (!key) co_return std::move(key).error();
  xstd::Result<xrequest::Request> request = xrequest::request_from_language_request(std::move(language));
  if (!request) co_return std::move(request).error();

  const std::string url =
      fmt::format("{}/{}:streamGenerateContent?alt=sse", provider.inner().api_url.view(), xrequest::model_path(request->model));
  // The level is tested first so that the debug text of the whole request is not built when nobody
  // will log it.
  if (xlog::level_enabled(xlog::Level::debug)) kGoogleAiLog.debug("request={}, api_url={}", debug::debug_text(*request), url);
  std::string body = encode_body(*request);

  // A copy is kept because the key itself is moved into the header on the next line, while the
  // error path below still has to search the reply for it.
  const std::string secret = *key;
  xstd::Result<http_client::Request> http = post_json(url, {{"x-goog-api-key", std::move(*key), true}}, std::move(body));
  if (!http) co_return std::move(http).error();
  xstd::Result<http_client::Response> response = co_await provider.client()->send(std::move(*http));
  if (!response) co_return std::move(response).error();
  kGoogleAiLog.debug("http_response.status={}", response->status);
  // On success the body is passed on unread; the returned stream does the reading. Everything
  // after this point deals with a refusal.
  if (is_success(response->status))
    co_return google_ai::language_model::response::google_ai_response_stream(std::move(response->body));

  const std::uint16_t status = response->status;
  xstd::Result<std::string> read = co_await http_client::ReadToString(std::move(response->body), kMaxErrorBodyBytes);
  // A failed read or invalid UTF-8 is treated as an empty body. Empty text is not JSON, so
  // decoding fails below and the caller still gets a message that names the status.
  std::string text = read.is_ok() && xstd::is_valid_utf8(*read) ? std::move(*read) : std::string();
  // A server may echo the key: it must reach neither the log nor the error text.
  constexpr std::string_view kRedacted = "[redacted]";
  // An empty secret must skip the loop, since find would match it at every position and the text
  // would grow without end. The search resumes after the inserted mark, so a key such as "red",
  // which occurs inside "[redacted]", is not replaced again within its own replacement.
  if (!secret.empty())
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kRedacted.size()))
      text.replace(at, secret.size(), kRedacted);
  xstd::Result<google_ai::ResponseError> decoded = xjson::decode<google_ai::ResponseError>(text);
  // When the body is not in Google's error form, a record is made up here with only a message,
  // built from the status, so the log and return below need no second case.
  google_ai::ResponseError error =
      decoded.is_ok() ? std::move(*decoded)
                      : google_ai::ResponseError{google_ai::Error{
                            std::nullopt,
                            xstd::shared_string_from_string("response error, status=" + xresponse::response_error::status_text(status)),
                            std::nullopt}};
  if (xlog::level_enabled(xlog::Level::error))
    kGoogleAiErrorLog.error("response_error={}, body={}", debug::debug_text(error),
                    xstd::truncate_chars_with_ellipsis(text, kLoggedBodyChars));
  // The caller receives the message alone; code and status go no further than the log line above.
  co_return xstd::make_error(std::string(error.error.message.view()));
}

}  // namespace arms
}  // namespace ai::provider
