/*
 * Fetches the model lists of LM Studio, OpenRouter and Ollama, and checks the address a user
 * enters in the provider settings. request_models picks a lister by provider kind; the listers
 * share get_json for the transfer, decode the reply and pass it to their models_from, which turns
 * it into descriptors. Other kinds are answered from the provider itself without a request.
 * validate_api_url works ahead of this for Ollama: it installs the client that the Ollama lister
 * reads.
 */
#include "ai/provider/model_listing.h"

#include <algorithm>
#include <string>
#include <utility>

#include "ai/provider/xresponse/response_error.h"
#include "http-client/async_body.h"
#include "http-client/http_client.h"
#include "provider/provider_logs.h"
#include "provider/unicode_space.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace ai::provider {
namespace {

using detail::kLmStudioLog;
using detail::kOpenRouterLog;
constexpr xlog::Target kSettingsLog{"ai::provider::provider"};

LanguageModel listed_model(xstd::SharedString id, xstd::SharedString name) {
  LanguageModel model;
  model.id = std::move(id);
  model.name = std::move(name);
  return model;
}

// Status and body travel together because get_json does not judge the status. A 404 arrives as a
// successful Reply, and each lister must test it before decoding.
struct Reply {
  std::uint16_t status = 0;
  std::string body;
};

// GET `url` without credentials; the whole body as UTF-8. `accept_json` asks for JSON by an
// "Accept" header; without it the request carries no header of ours.
scheduler::Async<xstd::Result<Reply>> get_json(std::shared_ptr<const http_client::HttpClient> client,
                                               std::string url, bool accept_json = true) {
  // The text is parsed before anything is sent, so a malformed address ends here with the parser's
  // error.
  xstd::Result<http_client::Uri> uri = http_client::Uri::parse(url);
  if (!uri) co_return std::move(uri).error();
  http_client::Request request{http_client::Method::get(), std::move(*uri), {}, {}, {}, {}};
  if (accept_json) request.headers.insert("Accept", "application/json");
  xstd::Result<http_client::Response> response = co_await client->send(std::move(request));
  if (!response) co_return std::move(response).error();
  const std::uint16_t status = response->status;
  xstd::Result<std::string> body =
      co_await http_client::ReadToString(std::move(response->body), kMaxModelListBytes);
  if (!body) co_return std::move(body).error();
  // Checked once here, so the listers can log the body, decode it or put it in an error as text.
  if (!xstd::is_valid_utf8(*body)) co_return xstd::make_error("stream did not contain valid UTF-8");
  co_return Reply{status, std::move(*body)};
}

xstd::Error refused(std::string_view what, const Reply& reply) {
  return xstd::make_error(std::string(what) + ": " + xresponse::response_error::status_text(reply.status) + " " +
                          reply.body);
}

scheduler::Async<xstd::Result<std::vector<ModelDescriptor>>> list_lm_studio(Provider provider) {
  constexpr std::string_view kWhat = "LM Studio request models error";
  xstd::Result<Reply> reply =
      co_await get_json(provider.client(), std::string(provider.inner().api_url.view()) + "/api/v0/models");
  if (!reply) co_return std::move(reply).error();
  // Logged ahead of the status test, so the body of a refusal is in the log too.
  kLmStudioLog.debug("body={}", reply->body);
  if (!http_client::is_success(reply->status)) co_return refused(kWhat, *reply);
  xstd::Result<lm_studio::ModelsResponse> decoded = xjson::decode<lm_studio::ModelsResponse>(reply->body);
  // The context tells which service sent the reply that could not be decoded; the decoder's own
  // message does not know that.
  if (!decoded) co_return std::move(decoded).error().context(std::string(kWhat));
  std::vector<ModelDescriptor> models = lm_studio::models_from(std::move(*decoded));
  kLmStudioLog.debug("models={}", models.size());
  co_return models;
}

scheduler::Async<xstd::Result<std::vector<ModelDescriptor>>> list_open_router(Provider provider) {
  constexpr std::string_view kWhat = "OpenRouter request models error";
  xstd::Result<Reply> reply =
      co_await get_json(provider.client(), std::string(provider.inner().api_url.view()) + "/api/v1/models");
  if (!reply) co_return std::move(reply).error();
  if (!http_client::is_success(reply->status)) co_return refused(kWhat, *reply);
  xstd::Result<open_router::ModelsResponse> decoded = xjson::decode<open_router::ModelsResponse>(reply->body);
  if (!decoded) co_return std::move(decoded).error().context(std::string(kWhat));
  co_return open_router::models_from(std::move(*decoded));
}

scheduler::Async<xstd::Result<std::vector<ModelDescriptor>>> list_ollama(Provider provider) {
  // A reference into provider, which this coroutine holds by value, so it stays valid across the
  // co_await below.
  const std::optional<OllamaClient>& client = provider.ollama_client();
  if (!client) co_return xstd::make_error("Ollama client is not set up");
  // The Ollama server is asked with no header of ours.
  xstd::Result<Reply> reply =
      co_await get_json(client->http, std::string(client->base_url.view()) + "api/tags", false);
  if (!reply) co_return std::move(reply).error();
  // The error is the server's body alone, without the prefix and status that refused() adds for
  // the other two.
  if (!http_client::is_success(reply->status)) co_return xstd::make_error(reply->body);
  xstd::Result<ollama::ListResponse> decoded = xjson::decode<ollama::ListResponse>(reply->body);
  if (!decoded) co_return std::move(decoded).error();
  co_return ollama::models_from(std::move(*decoded));
}

// [URL check]

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // A scheme starts with a letter; digits and "+-." are allowed after that. So "h2:" has a valid
  // scheme and "2h:" does not.
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The WHATWG reading of an absolute URL as far as the form needs it: a scheme, ":", and for
// the special schemes a non-empty host.
xstd::Result<void> parse_absolute_url(std::string_view text) {
  // Leading and trailing spaces and control characters, the bytes up to 0x20, are ignored. The
  // casts matter where char is signed: bytes from 0x80 up would be negative and would be stripped
  // as well.
  std::string_view trimmed = text;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20) trimmed.remove_prefix(1);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20) trimmed.remove_suffix(1);
  const std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos || colon == 0) return xstd::make_error("relative URL without a base");
  // "localhost:1234" passes this test, with "localhost" read as the scheme, and skips the host
  // check below. Whether such a scheme is acceptable is left to check_api_url_scheme.
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(trimmed[i], i == 0)) return xstd::make_error("relative URL without a base");
  std::string scheme(trimmed.substr(0, colon));
  // Schemes ignore case, so "HTTP:" must reach the host check just as "http:" does.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    std::string_view rest = trimmed.substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    // The last '@' ends the user part, so an '@' within a password does not cut the host short.
    const std::size_t at = authority.rfind('@');
    const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host_port.empty()) return xstd::make_error("empty host");
    // A host in brackets is an IPv6 address whose colons do not mark a port, so it is kept whole.
    // Otherwise the last colon starts the port: "host:1" gives "host", and ":80" gives nothing and
    // is refused.
    const std::string_view host = host_port.front() == '[' ? host_port : host_port.substr(0, host_port.rfind(':'));
    if (host.empty()) return xstd::make_error("empty host");
  }
  return {};
}

// The normalised form of a bare origin ends in "/": "http://host:1" -> "http://host:1/".
std::string with_root_path(std::string_view url) {
  const std::size_t start = url.find("//");
  const std::size_t from = start == std::string_view::npos ? 0 : start + 2;
  std::string out(url);
  if (url.find('/', from) == std::string_view::npos) out.push_back('/');
  return out;
}

}  // namespace

namespace open_router {

// Keeps what follows the last colon, trimmed: "Vendor: Model X" becomes "Model X". A name without
// a colon is kept whole.
xstd::SharedString display_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  const std::string_view tail = colon == std::string_view::npos ? name : name.substr(colon + 1);
  return xstd::SharedString::copy_of(detail::trim_unicode_whitespace(tail));
}

std::vector<ModelDescriptor> models_from(ModelsResponse response) {
  std::vector<LanguageModel> models;
  models.reserve(response.data.size());
  for (Model& entry : response.data) models.push_back(listed_model(std::move(entry.id), display_name(entry.name.view())));
  // Ordered by the shortened name, byte by byte, so capitals come before small letters. The stable
  // sort keeps models with equal names in the order of the reply.
  std::stable_sort(models.begin(), models.end(),
                   [](const LanguageModel& a, const LanguageModel& b) { return a.name.view() < b.name.view(); });
  return {std::make_move_iterator(models.begin()), std::make_move_iterator(models.end())};
}

}  // namespace open_router

namespace lm_studio {

std::vector<ModelDescriptor> models_from(ModelsResponse response) {
  std::vector<ModelDescriptor> out;
  for (Model& entry : response.data) {
    // Entries that are not models, and models of other types than "llm" and "vlm", are left out,
    // so the result can be shorter than the reply or empty.
    if (entry.object.view() != "model") continue;
    if (entry.type.view() != "llm" && entry.type.view() != "vlm") continue;
    LanguageModel model = listed_model(entry.id, entry.id);
    model.input_modalities = {Modality::Text};
    model.output_modalities = {Modality::Text};
    // Matches anywhere in the id, so prefixed or suffixed variants of this model count too. Other
    // models are listed without reasoning.
    model.is_reasoning_supported = entry.id.view().find("gpt-oss-20b") != std::string_view::npos;
    model.is_enabled = true;
    out.emplace_back(std::move(model));
  }
  return out;
}

}  // namespace lm_studio

namespace ollama {

std::vector<ModelDescriptor> models_from(ListResponse response) {
  std::vector<ModelDescriptor> out;
  out.reserve(response.models.size());
  for (LocalModel& entry : response.models) {
    // The name is converted once and then serves as both id and display name.
    xstd::SharedString name = xstd::shared_string_from_string(std::move(entry.name));
    out.emplace_back(listed_model(name, name));
  }
  return out;
}

}  // namespace ollama

// The checks come first and the provider is changed last, so an address that fails leaves it as it
// was. For kinds other than Ollama the address is only checked, not stored.
xstd::Result<void> validate_api_url(Provider& provider, const xstd::SharedString& text) {
  kSettingsLog.debug("validate_api_url");
  xstd::Result<void> parsed = parse_absolute_url(text.view());
  if (!parsed) return std::move(parsed).error().context("API base should be a valid URL");
  TRY(check_api_url_scheme(provider.kind(), text.view()));
  if (provider.kind() == ProviderKind::Ollama) {
    // The client gets the address with its root slash, while api_url keeps the text as the user
    // typed it.
    provider.set_ollama_client(
        OllamaClient{xstd::shared_string_from_string(with_root_path(text.view())),
                     ollama_http_client(provider.client())});
    provider.inner_mut().api_url = text;
  }
  return {};
}

xstd::Result<void> validate_api_key(const Provider&, const xstd::SharedString&) {
  kSettingsLog.debug("validate_api_key");
  return {};
}

// Only the three kinds named here cause a request; for the rest the provider's own models or
// placeholder are returned at once.
scheduler::Async<xstd::Result<std::vector<ModelDescriptor>>> request_models(Provider provider) {
  switch (provider.kind()) {
    case ProviderKind::LmStudio: co_return co_await list_lm_studio(std::move(provider));
    case ProviderKind::OpenRouter: co_return co_await list_open_router(std::move(provider));
    case ProviderKind::Ollama: co_return co_await list_ollama(std::move(provider));
    default: co_return provider.models_or_placeholder();
  }
}

// A step that continues an earlier result: an error from before is passed on unchanged. An empty
// optional means the models are not to be updated, which differs from an empty list, the answer of
// a service that has no models.
scheduler::Async<xstd::Result<std::optional<std::vector<ModelDescriptor>>>> request_models_step(
    xstd::Result<Provider> previous) {
  if (!previous) co_return std::move(previous).error();
  // Read before the provider is moved into request_models below.
  const bool updatable = previous->are_models_updatable();
  kSettingsLog.debug("request_models, are_models_updatable={}", updatable);
  if (!updatable) co_return std::optional<std::vector<ModelDescriptor>>();
  xstd::Result<std::vector<ModelDescriptor>> models = co_await request_models(std::move(*previous));
  if (!models) co_return std::move(models).error();
  co_return std::optional<std::vector<ModelDescriptor>>(std::move(*models));
}

}  // namespace ai::provider
