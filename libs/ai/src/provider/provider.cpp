#include "ai/provider/provider.h"

#include <array>
#include <cstdint>
#include <string>

#include "ai/provider/model_catalog.h"
#include "default-http-client/default_http_client.h"
#include "provider/unicode_space.h"
#include "xstd/fatal.h"

namespace ai::provider {

// [Descriptors]

namespace {
// Calls f with the model that the variant holds. Image and video models are passed as their
// MediaModel base, so f is compiled for two types rather than three. decltype(auto) keeps a
// reference result a reference into d, which is why the accessors below spell out their reference
// return types.
template <typename F>
decltype(auto) with_common(const ModelDescriptor& d, F&& f) {
  if (const auto* m = std::get_if<LanguageModel>(&d)) return f(*m);
  if (const auto* m = std::get_if<ImageModel>(&d)) return f(static_cast<const MediaModel&>(*m));
  return f(static_cast<const MediaModel&>(std::get<VideoModel>(d)));
}
template <typename F>
void with_common_mut(ModelDescriptor& d, F&& f) {
  if (auto* m = std::get_if<LanguageModel>(&d)) return f(*m);
  if (auto* m = std::get_if<ImageModel>(&d)) return f(static_cast<MediaModel&>(*m));
  f(static_cast<MediaModel&>(std::get<VideoModel>(d)));
}
}  // namespace

const xstd::SharedString& ModelDescriptor::id() const {
  return with_common(*this, [](const auto& m) -> const xstd::SharedString& { return m.id; });
}
const xstd::SharedString& ModelDescriptor::name() const {
  return with_common(*this, [](const auto& m) -> const xstd::SharedString& { return m.name; });
}
const std::optional<xstd::SharedString>& ModelDescriptor::description() const {
  return with_common(*this, [](const auto& m) -> const std::optional<xstd::SharedString>& {
    return m.description;
  });
}
bool ModelDescriptor::is_enabled() const {
  return with_common(*this, [](const auto& m) { return m.is_enabled; });
}
void ModelDescriptor::set_enabled(bool enabled) {
  with_common_mut(*this, [&](auto& m) { m.is_enabled = enabled; });
}
void ModelDescriptor::set_description(std::optional<xstd::SharedString> description) {
  // Only one branch of with_common_mut runs, so the description is moved once at most.
  with_common_mut(*this, [&](auto& m) { m.description = std::move(description); });
}

// [Kinds]

namespace {

// Indexed by the numeric value of ProviderKind, so the rows must stand in the order of the
// enumerators; a new kind needs its row at the same position. Trailing flags that a row leaves out
// take the defaults of ProviderInfo. The ids also serve as the ids of placeholder models.
constexpr std::array<ProviderInfo, kProviderKindCount> kInfos{{
    {"open-ai", "OpenAI", "https://api.openai.com", "OpenAI Models",
     "Provide your OpenAI API key in settings to retrieve models."},
    {"hugging-face", "Hugging Face", "https://router.huggingface.co", "Hugging Face Models",
     "Provide your Hugging Face API key in settings to retrieve models."},
    {"stability", "Stability AI", "https://api.stability.ai", "Stability Models",
     "Provide your Stability API key in settings to retrieve models.", false},
    {"open-router", "OpenRouter", "https://openrouter.ai", "Open Router Models",
     "Provide your OpenRouter API key in settings to retrieve models."},
    {"anthropic", "Anthropic", "https://api.anthropic.com", "Anthropic Models",
     "Provide your Anthropic API key in settings to retrieve models."},
    {"google-ai", "Google AI", "https://generativelanguage.googleapis.com/v1beta", "GoogleAI Models",
     "Provide your GoogleAI API key in settings to retrieve models."},
    {"x-ai", "xAI", "https://api.x.ai", "xAI Models",
     "Provide your xAI API key in settings to retrieve models."},
    {"lm-studio", "LM Studio", "http://127.0.0.1:1234", "LM Studio Models",
     "Run your local LM Studio to retrieve models.", true, false},
    {"vercel", "Vercel", "https://api.v0.dev", "Vercel Models",
     "Provide your Vercel API key in settings to retrieve models."},
    {"github-copilot", "GitHub Copilot", "https://api.githubcopilot.com", "GitHub Copilot Models",
     "Set GITHUB_TOKEN environment variable to retrieve models."},
    {"ollama", "Ollama", "http://127.0.0.1:11434", "Ollama Models",
     "Run your local Ollama to retrieve models.", true, false},
    {"amazon-bedrock", "Amazon Bedrock", "https://bedrock-runtime.us-east-1.amazonaws.com",
     "Amazon Bedrock Models", "Provide your Amazon Bedrock API key in settings to retrieve models."},
    {"kling-ai", "Kling AI", "https://api.klingai.com", "Kling AI Models",
     "Provide your Kling AI API keys in settings to retrieve models.", false},
    {"deep-seek", "DeepSeek", "https://api.deepseek.com", "DeepSeek Models",
     "Provide your DeepSeek API key in settings to retrieve models."},
    {"replicate", "Replicate", "https://api.replicate.com", "Replicate Models",
     "Provide your Replicate API token in settings to retrieve models.", false},
}};

constexpr std::string_view kOpenAiHelpText =
    "Enter your OpenAI API key to use ChatGPT models.\n"
    "[How to get OpenAI API key](https://platform.openai.com/api-keys).";

// These kinds tell "not fetched yet" (no list) from "fetched, but empty" (an empty list). For the
// others the list is stored and is present from the start.
bool has_fetched_list(ProviderKind kind) {
  return kind == ProviderKind::LmStudio || kind == ProviderKind::Ollama;
}

xstd::SharedString from_static(std::string_view text) { return xstd::SharedString::from_static(text); }

}  // namespace

// Builds a separate client for Ollama with proxy rules from the environment. If it cannot be
// created, the shared client is returned, so the provider still works but with that client's
// settings.
std::shared_ptr<const http_client::HttpClient> ollama_http_client(
    std::shared_ptr<const http_client::HttpClient> shared) {
  default_http_client::Settings settings;
  // Empty: no User-Agent at all. The shared client's browser one is meant for web pages.
  settings.user_agent.clear();
  settings.proxy = default_http_client::ProxyRules::from_environment();
  auto built = default_http_client::DefaultHttpClient::create(std::move(settings));
  if (!built.is_ok()) return shared;
  return std::move(built).value();
}

const ProviderInfo& provider_info(ProviderKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // Stops a value cast from outside the enum before it reads past the table. A negative value
  // becomes a very large size_t and is caught too.
  if (i >= kProviderKindCount) xstd::fatal("provider kind out of range");
  return kInfos[i];
}

Provider Provider::make(ProviderKind kind, std::shared_ptr<const http_client::HttpClient> client) {
  const ProviderInfo& info = provider_info(kind);
  // from_static suits these strings because they are literals that live as long as the program.
  ProviderSettings settings{from_static(info.id), from_static(info.name),
                            from_static(kind == ProviderKind::OpenAi ? kOpenAiHelpText : ""),
                            from_static(info.default_api_url), std::nullopt};
  Provider provider(kind, std::move(settings), std::move(client));
  // Gives stored-list kinds an empty list, while fetched-list kinds stay at nullopt until
  // set_models supplies one.
  if (!has_fetched_list(kind)) provider.models_.emplace();
  if (kind == ProviderKind::AmazonBedrock) provider.default_api_url_ = from_static(info.default_api_url);
  // Reads provider.client_, because the client parameter was moved from when the provider was
  // constructed.
  if (kind == ProviderKind::Ollama)
    provider.ollama_client_ = OllamaClient{from_static("http://127.0.0.1:11434/"), ollama_http_client(provider.client_)};
  return provider;
}

Provider Provider::open_ai(std::shared_ptr<const http_client::HttpClient> client) {
  Provider provider = make(ProviderKind::OpenAi, std::move(client));
  // Replaces the empty list from make with the built-in catalogue.
  provider.models_ = model_catalog::open_ai_descriptors();
  return provider;
}

void Provider::set_models(std::optional<std::vector<ModelDescriptor>> models) {
  // A stored-list kind always has a list; absence is only meaningful for fetched lists.
  if (!models && !has_fetched_list(kind_)) models.emplace();
  models_ = std::move(models);
}

// A fetched-list kind shows its placeholder only while no list is set; an empty fetched list is
// returned as it is. Other kinds show it until a key is set, and a key of blanks counts as none: "
// " trims to "" and gives the placeholder even if models are stored.
std::vector<ModelDescriptor> Provider::models_or_placeholder() const {
  if (has_fetched_list(kind_)) {
    if (models_) return *models_;
  } else {
    const bool usable_key =
        settings_.api_key && !detail::trim_unicode_whitespace(settings_.api_key->view()).empty();
    if (usable_key) return models_ ? *models_ : std::vector<ModelDescriptor>{};
  }
  return {placeholder_model(kind_)};
}

bool Provider::are_models_updatable() const {
  return kind_ == ProviderKind::OpenRouter || kind_ == ProviderKind::LmStudio ||
         kind_ == ProviderKind::Ollama;
}

// A placeholder is a language model whose id is the provider's own id, such as "open-ai".
// is_placeholder_id relies on exactly this, so the two must change together.
const ModelDescriptor& placeholder_model(ProviderKind kind) {
  // Function-local statics: built on first use, safely when several threads ask at once.
  static const std::array<ModelDescriptor, kProviderKindCount> placeholders = [] {
    std::array<ModelDescriptor, kProviderKindCount> out;
    for (std::size_t i = 0; i < kProviderKindCount; ++i) {
      LanguageModel model;
      model.id = from_static(kInfos[i].id);
      model.name = from_static(kInfos[i].placeholder_name);
      model.description = from_static(kInfos[i].placeholder_description);
      out[i] = ModelDescriptor(std::move(model));
    }
    // The array is constant once built, so the returned references stay valid for the rest of the
    // program.
    return out;
  }();
  return placeholders[static_cast<std::size_t>(kind)];
}

bool is_placeholder_id(std::string_view model_id) {
  for (const ProviderInfo& info : kInfos)
    if (info.id == model_id) return true;
  return false;
}

xstd::SharedString format_missing_api_key_error(const xstd::SharedString& provider_name) {
  return xstd::shared_string_from_string("Provide your " + std::string(provider_name.view()) +
                                         " API key in settings to continue");
}

// [Base URL safety]

namespace {

// Changes only A to Z, whatever the locale; other bytes pass through, so the length stays the
// same.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The host of an http URL: after "//", before the port, path, query or fragment; user
// information is skipped; an IPv6 literal keeps its brackets.
std::string_view http_host(std::string_view url) {
  const std::size_t start = url.find("//");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 2);
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // A literal that lacks its ']' gives an empty host: find returns npos, and npos + 1 wraps to 0.
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

bool is_loopback_host(std::string_view host) {
  const std::string lower = ascii_lower(host);
  if (lower == "localhost" || lower == "[::1]") return true;
  // 127.0.0.0/8 in dotted-quad form.
  if (lower.rfind("127.", 0) != 0) return false;
  // With just digits and dots allowed, "127.example.com" fails at its first letter, so a DNS name
  // cannot pass by its prefix. "127.1" fails for having one dot instead of three.
  int dots = 0;
  for (char c : lower) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

}  // namespace

// Succeeds for a kind that sends no key, for https to any host, and for http to a loopback host.
// Any other scheme, or none, is an error.
xstd::Result<void> check_api_url_scheme(ProviderKind kind, std::string_view api_url) {
  if (!provider_info(kind).sends_key) return {};
  const std::string lower = ascii_lower(api_url.substr(0, 8));
  if (lower.rfind("https://", 0) == 0) return {};
  if (lower.rfind("http://", 0) == 0 && is_loopback_host(http_host(api_url))) return {};
  return xstd::make_error("API base should use https (plain http is accepted only for a server on "
                          "this machine): the API key must not travel unencrypted");
}

}  // namespace ai::provider
