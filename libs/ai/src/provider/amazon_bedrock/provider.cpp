// The Amazon Bedrock arm of the request entry: POST {base}/model/{id}/converse-stream with a
// bearer key; the reply is read in the framing its Content-Type names.

#include <string>
#include <utility>

#include "ai/provider/amazon_bedrock/language_model/response/response_stream.h"
#include "ai/provider/amazon_bedrock/language_model/xrequest.h"
#include "ai/provider/debug_text.h"
#include "ai/provider/xresponse/response_error.h"
#include "provider/arms.h"
#include "xlog/log.h"

namespace ai::provider::arms {
namespace {

constexpr xlog::Target kBedrockLog{"ai::provider::amazon_bedrock::provider"};
constexpr xlog::Target kBedrockRequestLog{"ai::provider::amazon_bedrock::language_model::xrequest"};

}  // namespace

// A coroutine whose parameters are taken by value, so they live in its frame across the awaits.
// Each failing step returns its error at once; a missing key therefore ends the call before any
// request is sent.
Arm amazon_bedrock(Provider provider, LanguageRequest language) {
  namespace xrequest = amazon_bedrock::language_model::xrequest;
  const xrequest::Request request = xrequest::request_from_language_request(std::move(language));
  // The level is tested first so that the request is rendered as text only when the record will be
  // written.
  if (xlog::level_enabled(xlog::Level::debug)) kBedrockLog.debug("request={}", debug::debug_text(request));
  xstd::Result<std::string> key = take_key(provider, "provide your Amazon Bedrock API key in the settings to continue");
  if (!key) co_return std::move(key).error();

  const std::string url = xrequest::request_url(provider.inner().api_url.view(), request);
  kBedrockRequestLog.debug("api_url={}", url);
  std::string body = encode_body(request);
  if (xlog::level_enabled(xlog::Level::debug)) kBedrockRequestLog.debug("request_body={}", body);

  // Copied before the key is moved into the Authorization header, because the error path below
  // still needs it for redaction.
  const std::string secret = *key;
  xstd::Result<http_client::Request> http =
      post_json(url, {{"Accept", "application/json"}, {"Authorization", "Bearer " + std::move(*key), true}}, std::move(body));
  if (!http) co_return std::move(http).error();
  xstd::Result<http_client::Response> response = co_await provider.client()->send(std::move(*http));
  if (!response) co_return std::move(response).error();
  kBedrockLog.debug("http_response.status={}", response->status);
  if (is_success(response->status)) {
    // A reply without a Content-Type gives an empty string, which selects the line framing.
    const http_client::HeaderValue* type = response->headers.get("Content-Type");
    const std::string content_type = type ? type->text : std::string();
    co_return amazon_bedrock::language_model::response::bedrock_response_stream(std::move(response->body), content_type);
  }
  // A refused request becomes an error of the call itself, not an event in a stream. The kept key
  // is handed to the redaction before the message is read.
  xresponse::ResponseError error =
      co_await xresponse::response_error::response_error_from_http_response(std::move(*response)).redacting(secret);
  co_return xstd::make_error("API Error: " + std::string(error.message().view()));
}

}  // namespace ai::provider::arms
