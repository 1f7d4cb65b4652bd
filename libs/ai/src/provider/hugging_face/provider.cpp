// The Hugging Face arm of the request entry: POST {base}/v1/responses with a bearer key; error
// bodies and in-stream errors are the string form {"error": "..."}.

#include <string>
#include <utility>

#include "ai/provider/hugging_face/language_model/responses_api/response/response_stream.h"
#include "ai/provider/hugging_face/language_model/responses_api/xrequest.h"
#include "ai/provider/xresponse/response_error.h"
#include "provider/arms.h"
#include "xlog/log.h"

namespace ai::provider::arms {
namespace {

constexpr xlog::Target kHuggingFaceLog{"ai::provider::hugging_face::provider"};
constexpr xlog::Target kHuggingFaceRequestLog{"ai::provider::hugging_face::language_model::responses_api::xrequest"};

}  // namespace

// The request is built before the key is taken, so the address and model are logged even when the
// key turns out to be missing.
Arm hugging_face(Provider provider, LanguageRequest language) {
  namespace xrequest = hugging_face::language_model::responses_api::xrequest;
  const xrequest::Request request = xrequest::request_from_language_request(std::move(language));
  kHuggingFaceLog.debug("api_url={}", provider.inner().api_url.view());
  kHuggingFaceLog.debug("request.model={}", request.model.view());
  xstd::Result<std::string> key = take_key(provider, format_missing_api_key_error(provider.inner().name).view());
  if (!key) co_return std::move(key).error();

  // The path is appended as it stands: a base B gives B/v1/responses, so the base is expected to
  // come without a final slash.
  const std::string url = std::string(provider.inner().api_url.view()) + "/v1/responses";
  kHuggingFaceRequestLog.debug("api_url={}", url);
  std::string body = encode_body(request);
  // Logged here because the body is moved into the HTTP request just below. The key is not part of
  // it; it travels in the header.
  if (xlog::level_enabled(xlog::Level::debug)) kHuggingFaceRequestLog.debug("request_body={}", body);

  // Copied before the key is moved into the Authorization value, since the error path needs it for
  // redacting.
  const std::string secret = *key;
  xstd::Result<http_client::Request> http = post_json(url, {{"Authorization", "Bearer " + std::move(*key), true}}, std::move(body));
  if (!http) co_return std::move(http).error();
  xstd::Result<http_client::Response> response = co_await provider.client()->send(std::move(*http));
  if (!response) co_return std::move(response).error();
  kHuggingFaceLog.debug("http_response.status={}", response->status);
  // A success hands the body over unread, and the stream does the reading.
  if (is_success(response->status))
    co_return hugging_face::language_model::responses_api::response::hugging_face_response_stream(std::move(response->body));
  // The whole response is consumed here, and the kept key goes along to be redacted while the
  // error is read.
  xresponse::ResponseStringError error =
      co_await xresponse::response_error::response_string_error_from_http_response(std::move(*response)).redacting(secret);
  co_return xstd::make_error("API error: " + std::string(error.message().view()));
}

}  // namespace ai::provider::arms
