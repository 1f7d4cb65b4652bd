#pragma once
// What a provider form's Save and Reset buttons do to the form's state and the provider.
//
// Save checks and applies an edited base URL (local servers and the regional provider; the
// provider's model list is fetched again) and an edited API key (regional and hosted providers;
// stored in the keychain). The status shows Awaiting while either runs, then Succeeded or
// Errored("Unexpected error") for three seconds, then Initial; the detailed error goes only to
// the log. A Save with nothing edited for its path returns to Initial at once.
//
// Reset puts a local or regional provider back on its default base URL and removes a regional
// or hosted provider's key from the provider and the keychain.

#include <chrono>
#include <functional>
#include <optional>
#include <source_location>

#include "ai/provider/provider.h"
#include "davi/app/app.h"
#include "davi/app/async_status.h"
#include "xstd/shared_string.h"

namespace vantry_hn::app::app_state::xhelper::provider_form {

inline constexpr std::chrono::seconds kOutcomeShownFor{3};
inline constexpr std::string_view kUnexpectedError = "Unexpected error";

// Local servers (LM Studio, Ollama) take a base URL; the regional one (Amazon Bedrock) a base URL
// and a key; the hosted ones a key.
enum class ProviderGroup : std::uint8_t { Local, Regional, Hosted };
ProviderGroup provider_group(::ai::provider::ProviderKind kind);

struct ProviderFormRenderer {
  // Absent until the user edits the field.
  std::optional<xstd::SharedString> api_url;
  std::optional<xstd::SharedString> api_key;
  davi::app::AsyncStatus status = davi::app::AsyncStatus::initial();

  // Both buttons are disabled while a Save or Reset runs.
  bool buttons_disabled() const { return status == davi::app::AsyncStatus::awaiting(); }
};

// `where` is the Save handler's location, with which a failure of the key path is logged.
void save(davi::app::App& app, const davi::app::Entity<::ai::provider::Provider>& provider,
          const davi::app::Entity<ProviderFormRenderer>& form,
          std::source_location where = std::source_location::current());

// `clear_key_field` empties the key field's text input (text, cursor and selection).
void reset(davi::app::App& app, const davi::app::Entity<::ai::provider::Provider>& provider,
           const davi::app::Entity<ProviderFormRenderer>& form, const std::function<void(davi::app::App&)>& clear_key_field,
           std::source_location where = std::source_location::current());

}  // namespace vantry_hn::app::app_state::xhelper::provider_form
