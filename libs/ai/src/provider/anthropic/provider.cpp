// The Anthropic arm of the request entry: POST {base}/v1/messages with the key in "x-api-key".

#include <string>
#include <utility>

#include "ai/provider/anthropic/language_model/response/response_stream.h"
#include "ai/provider/anthropic/language_model/xrequest.h"
#include "ai/provider/debug_text.h"
#include "ai/provider/xresponse/response_error.h"
#include "provider/arms.h"
#include "xjson/codec.h"
#include "xlog/log.h"

namespace ai::provider::arms {
namespace {

constexpr xlog::Target kAnthropicLog{"ai::provider::anthropic::provider"};
constexpr xlog::Target kAnthropicRequestLog{"ai::provider::anthropic::language_model::xrequest"};
constexpr std::string_view kApiVersion = "2023-06-01";

}  // namespace

// A missing key, a refused base URL or a URL that does not parse ends the coroutine with an error
// before the send is reached. The parameters are taken by value so that the coroutine frame owns
// them across each co_await.
Arm anthropic(Provider provider, LanguageRequest language) {
  namespace xrequest = anthropic::language_model::xrequest;
  const xrequest::Request request = xrequest::request_from_language_request(std::move(language));
  // The level is tested first so that the request is not rendered to text when debug logging is
  // off.
  if (xlog::level_enabled(xlog::Level::debug)) kAnthropicLog.debug("request={}", debug::debug_text(request));
  xstd::Result<std::string> key = take_key(provider, "provide your Anthropic API key in the settings to continue");
  if (!key) co_return std::move(key).error();

  const std::string url = std::string(provider.inner().api_url.view()) + "/v1/messages";
  std::string body = encode_body(request);
  if (xlog::level_enabled(xlog::Level::debug)) kAnthropicRequestLog.debug("request_body={}", body);

  // A copy, because the key itself is moved into the x-api-key header below while the error path
  // still needs it for redaction.
  const std::string secret = *key;
  // The third field of the x-api-key entry marks its value as secret. The body is moved away here,
  // so it has to be logged before this call.
  xstd::Result<http_client::Request> http =
      post_json(url, {{"anthropic-version", std::string(kApiVersion)}, {"x-api-key", std::move(*key), true}},
                std::move(body));
  if (!http) co_return std::move(http).error();
  xstd::Result<http_client::Response> response = co_await provider.client()->send(std::move(*http));
  if (!response) co_return std::move(response).error();
  kAnthropicLog.debug("http_response.status={}", response->status);
  if (is_success(response->status))
    co_return anthropic::language_model::response::anthropic_response_stream(std::move(response->body));
  // Only a non-success status gets here; the key goes along for redaction before the message is
  // put into the returned error.
  xresponse::ResponseError error =
      co_await xresponse::response_error::response_error_from_http_response(std::move(*response)).redacting(secret);
  co_return xstd::make_error("API Error: " + std::string(error.message().view()));
}

}  // namespace ai::provider::arms
