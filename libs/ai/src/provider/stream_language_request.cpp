/*
 * Entry point for streaming a language request. Kinds with their own wire format are passed to an
 * arm; the others share one path here, steered by the Branch record of their kind. That path takes
 * the key, builds and logs the JSON body, posts it, and returns either a stream over the response
 * body or an error made from it. Failures before the stream exists come back as the error of the
 * Result.
 */
#include "ai/provider/stream_language_request.h"

#include <string>
#include <utility>

#include "ai/provider/debug_text.h"
#include "ai/provider/open_ai/language_model/chat_completions_api/request.h"
#include "ai/provider/open_ai/language_model/chat_completions_api/response.h"
#include "ai/provider/open_ai/language_model/responses_api/request/request.h"
#include "ai/provider/open_ai/language_model/responses_api/response/response_stream.h"
#include "ai/provider/xresponse/response_error.h"
#include "provider/arms.h"
#include "provider/provider_logs.h"
#include "xjson/codec.h"
#include "xlog/log.h"

namespace ai::provider {
namespace {

namespace chat = open_ai::language_model::chat_completions_api;
namespace responses = open_ai::language_model::responses_api;
namespace re = xresponse::response_error;

constexpr xlog::Target kOpenAiLog{"ai::provider::open_ai::provider"};
constexpr xlog::Target kOpenAiRequestLog{"ai::provider::open_ai::language_model::responses_api::xrequest"};
constexpr xlog::Target kChatRequestLog{"ai::provider::open_ai::language_model::chat_completions_api::xrequest"};
constexpr xlog::Target kXAiLog{"ai::provider::x_ai::provider"};
using detail::kLmStudioLog;
constexpr xlog::Target kVercelLog{"ai::provider::vercel::provider"};
constexpr xlog::Target kCopilotLog{"ai::provider::github_copilot::provider"};
constexpr xlog::Target kDeepSeekLog{"ai::provider::deep_seek::provider"};

// Selects which of two decoders reads an error reply: ResponseError for Object,
// ResponseStringError for String.
enum class ErrorForm { Object, String };

// What differs between the branches that this file serves. Debug records: the request
// record's diagnostic text on `log` when `logs_record`, the JSON body on `body_log` when set,
// and the full URL on `log` when `logs_api_url`.
struct Branch {
  const xlog::Target* log;
  bool logs_status;
  // Applies to the body of a non-success response, while stream_fallback applies to records inside
  // a successful stream. They can differ: xAI uses String here and Object in the stream.
  ErrorForm error_body;
  // Read only on the chat-completions path; the Responses API stream brings its own fallback.
  ErrorForm stream_fallback;
  bool responses_api;
  bool logs_record;
  // Null means that the body is not logged.
  const xlog::Target* body_log;
  bool logs_api_url = false;
};

// The returned pointers refer to the constants above, so a Branch can be copied freely.
Branch branch_of(ProviderKind kind) {
  switch (kind) {
    case ProviderKind::OpenAi:
      return {&kOpenAiLog, true, ErrorForm::Object, ErrorForm::Object, true, true, &kOpenAiRequestLog};
    case ProviderKind::XAi: return {&kXAiLog, false, ErrorForm::String, ErrorForm::Object, false, false, &kXAiLog};
    case ProviderKind::LmStudio:
      return {&kLmStudioLog, false, ErrorForm::String, ErrorForm::String, false, true, &kLmStudioLog};
    case ProviderKind::Vercel:
      return {&kVercelLog, false, ErrorForm::Object, ErrorForm::Object, false, false, &kVercelLog};
    case ProviderKind::GithubCopilot:
      return {&kCopilotLog, true, ErrorForm::Object, ErrorForm::Object, false, true, &kChatRequestLog};
    // Serves DeepSeek. Kinds with their own arm have returned before a Branch is asked for, so a
    // new kind that shares this path needs its own case or it takes these settings.
    default: return {&kDeepSeekLog, true, ErrorForm::String, ErrorForm::String, false, true, nullptr, true};
  }
}

std::string missing_key(ProviderKind kind, const ProviderSettings& settings) {
  switch (kind) {
    case ProviderKind::XAi: return "provide your xAI API key in the settings to continue";
    case ProviderKind::Vercel: return "provide your Vercel API key in the settings to continue";
    case ProviderKind::DeepSeek: return "provide your DeepSeek API key in the settings to continue";
    default: return std::string(format_missing_api_key_error(settings.name).view());
  }
}

// Some kinds check the key before building, the others after.
bool key_before_build(ProviderKind kind) {
  return kind == ProviderKind::XAi || kind == ProviderKind::Vercel || kind == ProviderKind::DeepSeek;
}

// The key as a header value: none for the kinds that send none.
xstd::Result<std::optional<std::string>> header_key(const Provider& provider) {
  if (!provider_info(provider.kind()).sends_key) return std::optional<std::string>();
  xstd::Result<std::string> key = arms::take_key(provider, missing_key(provider.kind(), provider.inner()));
  if (!key) return std::move(key).error();
  return std::optional<std::string>(std::move(*key));
}

template <typename R>
void log_record(const Branch& branch, const R& request) {
  // The level is tested first because rendering the record costs work. log_body needs no such
  // test, as its string already exists.
  if (branch.logs_record && xlog::level_enabled(xlog::Level::debug))
    branch.log->debug("request={}", debug::debug_text(request));
}

void log_body(const Branch& branch, const std::string& body) {
  if (branch.body_log != nullptr) branch.body_log->debug("request={}", body);
}

struct Built {
  std::string body;
  std::string path;
};

// Consumes the request and returns the body with the path that fits it, so the two cannot get out
// of step. The record is logged before encoding and the body after it. Conversion errors gain the
// context "api request should be valid".
xstd::Result<Built> build_body(ProviderKind kind, LanguageRequest request) {
  const Branch branch = branch_of(kind);
  if (branch.responses_api) {
    xstd::Result<responses::request::Request> built =
        responses::request::request_from_language_request(std::move(request));
    if (!built) return std::move(built).error().context("api request should be valid");
    log_record(branch, *built);
    std::string body = responses::request::encode_request(*built);
    log_body(branch, body);
    return Built{std::move(body), "/v1/responses"};
  }
  std::string body;
  body.reserve(128);
  // Vercel has its own request type; the other chat kinds share GenericRequest, which is given the
  // kind.
  if (kind == ProviderKind::Vercel) {
    xstd::Result<chat::VercelRequest> built = chat::vercel_request(std::move(request));
    if (!built) return std::move(built).error().context("api request should be valid");
    log_record(branch, *built);
    body = xjson::encode(*built);
  } else {
    xstd::Result<chat::GenericRequest> built = chat::generic_request(kind, std::move(request));
    if (!built) return std::move(built).error().context("api request should be valid");
    log_record(branch, *built);
    body = xjson::encode(*built);
  }
  log_body(branch, body);
  return Built{std::move(body), "/v1/chat/completions"};
}

// Fails if the URL does not parse, which is where a malformed base URL from the settings comes to
// light. Without a key the request has no Authorization header.
xstd::Result<http_client::Request> http_request(std::string url, std::optional<std::string> key,
                                                std::string body) {
  xstd::Result<http_client::Uri> uri = http_client::Uri::parse(url);
  if (!uri) return std::move(uri).error();
  http_client::Request request{http_client::Method::post(), std::move(*uri), {}, {}, {}, {}};
  request.headers.insert("Content-Type", "application/json");
  if (key) request.headers.insert("Authorization", http_client::HeaderValue{"Bearer " + *key, true});
  request.body = http_client::AsyncBody(std::move(body));
  return request;
}

}  // namespace

scheduler::Async<xstd::Result<LanguageStream>> stream_language_request(Provider provider,
                                                                       LanguageRequest request) {
  const ProviderKind kind = provider.kind();
  // Refers into provider, which this coroutine owns, so it stays valid across the suspensions on
  // the shared path. The arms below take provider by move, and settings is not used after that.
  const ProviderSettings& settings = provider.inner();
  const ProviderInfo& info = provider_info(kind);
  // Checked before the switch, so a kind that cannot stream reaches neither an arm nor the default
  // in branch_of.
  if (!info.streams_language)
    co_return xstd::make_error(std::string(settings.name.view()) + " does not support stream language request");
  switch (kind) {
    case ProviderKind::Anthropic: co_return co_await arms::anthropic(std::move(provider), std::move(request));
    case ProviderKind::AmazonBedrock: co_return co_await arms::amazon_bedrock(std::move(provider), std::move(request));
    case ProviderKind::GoogleAi: co_return co_await arms::google_ai(std::move(provider), std::move(request));
    case ProviderKind::HuggingFace: co_return co_await arms::hugging_face(std::move(provider), std::move(request));
    case ProviderKind::OpenRouter: co_return co_await arms::open_router(std::move(provider), std::move(request));
    case ProviderKind::Ollama: co_return co_await arms::ollama(std::move(provider), std::move(request));
    default: break;
  }
  const Branch branch = branch_of(kind);

  std::optional<std::string> key;
  std::string secret;  // kept for scrubbing the error body once the key moved into the request
  if (key_before_build(kind)) {
    xstd::Result<std::optional<std::string>> taken = header_key(provider);
    if (!taken) co_return std::move(taken).error();
    key = std::move(*taken);
  }
  xstd::Result<Built> built = build_body(kind, std::move(request));
  if (!built) co_return std::move(built).error();
  // The other half of the choice above: one of the two blocks runs, so the key is taken once per
  // request.
  if (!key_before_build(kind)) {
    xstd::Result<std::optional<std::string>> taken = header_key(provider);
    if (!taken) co_return std::move(taken).error();
    key = std::move(*taken);
  }

  // Must come before http_request, which takes the key by move.
  if (key) secret = *key;
  std::string url = std::string(settings.api_url.view()) + built->path;
  if (branch.logs_api_url) branch.log->debug("api_url={}", url);
  xstd::Result<http_client::Request> http = http_request(std::move(url), std::move(key), std::move(built->body));
  if (!http) co_return std::move(http).error();
  xstd::Result<http_client::Response> response = co_await provider.client()->send(std::move(*http));
  if (!response) co_return std::move(response).error();
  if (branch.logs_status) branch.log->debug("http_response.status={}", response->status);

  // Only the status is known at this point. The body is moved into the stream and read as the
  // caller consumes it, so later failures show up in the stream and not in this result.
  if (http_client::is_success(response->status)) {
    if (branch.responses_api)
      co_return responses::response::open_ai_responses_stream(std::move(response->body));
    co_return chat::chat_completions_stream(std::move(response->body),
                                            branch.stream_fallback == ErrorForm::String);
  }
  std::string message;
  // Both forms read the whole error reply, with the key handed to redacting, and reduce it to a
  // message that gets the same "API error: " prefix.
  if (branch.error_body == ErrorForm::String) {
    re::ResponseStringError error = co_await re::response_string_error_from_http_response(std::move(*response)).redacting(secret);
    message = std::string(error.message().view());
  } else {
    re::ResponseError error = co_await re::response_error_from_http_response(std::move(*response)).redacting(secret);
    message = std::string(error.message().view());
  }
  co_return xstd::make_error("API error: " + message);
}

}  // namespace ai::provider
