// The OpenRouter arm of the request entry: POST {base}/api/v1/chat/completions with a bearer key.

#include <string>
#include <utility>

#include "ai/provider/debug_text.h"
#include "ai/provider/open_router/language_model/response/response_stream.h"
#include "ai/provider/open_router/language_model/xrequest.h"
#include "ai/provider/xresponse/response_error.h"
#include "provider/arms.h"
#include "provider/provider_logs.h"
#include "xlog/log.h"

namespace ai::provider::arms {
namespace {

using detail::kOpenRouterLog;
constexpr xlog::Target kOpenRouterRequestLog{"ai::provider::open_router::language_model::xrequest"};

}  // namespace

// A coroutine that owns its provider and language arguments, so both outlive the suspensions
// below. The request is built and logged before the key is looked up, so a missing key is reported
// only after that work.
Arm open_router(Provider provider, LanguageRequest language) {
  namespace xrequest = open_router::language_model::xrequest;
  const xrequest::Request request = xrequest::request_from_language_request(std::move(language));
  if (xlog::level_enabled(xlog::Level::debug)) kOpenRouterLog.debug("request={}", debug::debug_text(request));
  xstd::Result<std::string> key = take_key(provider, "provide your Open Router API key in the settings to continue");
  if (!key) co_return std::move(key).error();

  const std::string url = std::string(provider.inner().api_url.view()) + "/api/v1/chat/completions";
  std::string body = encode_body(request);
  // Must run before post_json, which takes the body by move.
  if (xlog::level_enabled(xlog::Level::debug)) kOpenRouterRequestLog.debug("request_body={}", body);

  // The next statement moves the key into the header, so this copy is what remains for redacting
  // the error body.
  const std::string secret = *key;
  xstd::Result<http_client::Request> http = post_json(url, {{"Authorization", "Bearer " + std::move(*key), true}}, std::move(body));
  if (!http) co_return std::move(http).error();
  xstd::Result<http_client::Response> response = co_await provider.client()->send(std::move(*http));
  if (!response) co_return std::move(response).error();
  kOpenRouterLog.debug("http_response.status={}", response->status);
  if (is_success(response->status))
    co_return open_router::language_model::response::open_router_response_stream(std::move(response->body));
  // Any non-success status ends here. Reading the body suspends again, and redacting gets the key
  // so that a reply repeating it does not carry it into the message shown to the user.
  xresponse::ResponseError error =
      co_await xresponse::response_error::response_error_from_http_response(std::move(*response)).redacting(secret);
  co_return xstd::make_error("API error: " + std::string(error.message().view()));
}

}  // namespace ai::provider::arms
