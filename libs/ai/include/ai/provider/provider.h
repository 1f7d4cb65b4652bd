#pragma once
// The provider catalog: the fifteen kinds of AI provider, the settings each carries, their
// placeholder models and the accessors the request entry, the model pickers and the settings
// form use.
//
// A Provider is a value: copying it copies the strings (shared), the key and the model list and
// shares the HTTP client. Requests work on a copy, so editing a provider while a request runs
// does not affect the request.
//
// Models: every kind but LmStudio and Ollama stores a list (possibly empty); those two hold a
// fetched list, absent until a listing of the local server succeeded. Ollama also holds the
// client of its server (base URL and HTTP client).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ai/provider/model.h"
#include "http-client/http_client.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider {

// The index of each kind is fixed: per-kind tables follow it.
enum class ProviderKind : std::uint8_t {
  OpenAi, HuggingFace, Stability, OpenRouter, Anthropic, GoogleAi, XAi, LmStudio, Vercel,
  GithubCopilot, Ollama, AmazonBedrock, KlingAi, DeepSeek, Replicate
};
inline constexpr std::size_t kProviderKindCount = 15;

struct ProviderSettings {
  xstd::SharedString id;         // fixed per kind ("open-ai", …)
  xstd::SharedString name;       // display name
  xstd::SharedString help_text;  // Markdown for the settings form
  xstd::SharedString api_url;    // base URL; request paths are appended verbatim
  std::optional<xstd::SharedString> api_key;
};

// The Ollama server's client: its base address (normalised URL text, a bare origin ending in
// "/") and the HTTP client it talks through.
struct OllamaClient {
  xstd::SharedString base_url;
  std::shared_ptr<const http_client::HttpClient> http;
};

// An Ollama client's own HTTP client, built now with the proxy rules of the environment
// (default_http_client::ProxyRules) and no User-Agent; `shared` when no client can be built.
std::shared_ptr<const http_client::HttpClient> ollama_http_client(
    std::shared_ptr<const http_client::HttpClient> shared);

// The fixed facts of a kind.
struct ProviderInfo {
  std::string_view id;
  std::string_view name;              // default display name
  std::string_view default_api_url;
  std::string_view placeholder_name;
  std::string_view placeholder_description;
  bool streams_language = true;       // false: Stability, Kling AI, Replicate
  bool sends_key = true;              // false: LM Studio, Ollama (local servers)
};
const ProviderInfo& provider_info(ProviderKind kind);

class Provider {
 public:
  // A provider of `kind` with its default name, base URL and help text, no key, an empty stored
  // list (or no fetched list).
  static Provider make(ProviderKind kind, std::shared_ptr<const http_client::HttpClient> client);
  // The one provider start-up creates: OpenAI with its 76 catalog models.
  static Provider open_ai(std::shared_ptr<const http_client::HttpClient> client);

  ProviderKind kind() const { return kind_; }
  const ProviderSettings& inner() const { return settings_; }
  ProviderSettings& inner_mut() { return settings_; }
  // The key as stored, blanks included; absent when none is set.
  const std::optional<xstd::SharedString>& api_key() const { return settings_.api_key; }
  const std::shared_ptr<const http_client::HttpClient>& client() const { return client_; }

  // Stored list, or fetched list (LmStudio, Ollama; absent until fetched).
  const std::optional<std::vector<ModelDescriptor>>& models() const { return models_; }
  void set_models(std::optional<std::vector<ModelDescriptor>> models);
  const std::optional<OllamaClient>& ollama_client() const { return ollama_client_; }
  void set_ollama_client(OllamaClient client) { ollama_client_ = std::move(client); }
  // AmazonBedrock: the URL the settings form's reset puts back.
  const xstd::SharedString& default_api_url() const { return default_api_url_; }

  // The models to show: LmStudio/Ollama their fetched list when present; other kinds their
  // stored list when the key holds something besides white space; else the placeholder alone.
  std::vector<ModelDescriptor> models_or_placeholder() const;

  // OpenRouter, LmStudio and Ollama can list their models from their server.
  bool are_models_updatable() const;

 private:
  Provider(ProviderKind kind, ProviderSettings settings,
           std::shared_ptr<const http_client::HttpClient> client)
      : kind_(kind), settings_(std::move(settings)), client_(std::move(client)) {}

  ProviderKind kind_;
  ProviderSettings settings_;
  std::optional<std::vector<ModelDescriptor>> models_;
  std::optional<OllamaClient> ollama_client_;
  xstd::SharedString default_api_url_;
  std::shared_ptr<const http_client::HttpClient> client_;
};

// The placeholder of a kind: a Language descriptor whose id is the provider id. Built once.
const ModelDescriptor& placeholder_model(ProviderKind kind);
// True when `model_id` is the id of one of the fifteen placeholders.
bool is_placeholder_id(std::string_view model_id);

// "Provide your {} API key in settings to continue".
xstd::SharedString format_missing_api_key_error(const xstd::SharedString& provider_name);

// [Base URL safety] A provider that sends a key must use https; plain http is accepted only for
// a loopback host (localhost, 127.0.0.0/8, [::1]). Local servers (LM Studio, Ollama) send no
// key and may use http anywhere.
xstd::Result<void> check_api_url_scheme(ProviderKind kind, std::string_view api_url);

}  // namespace ai::provider
