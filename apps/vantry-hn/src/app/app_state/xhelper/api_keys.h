#pragma once
// The AI providers' API keys in the system's credential store, one entry per provider base URL
// (URL + "#" + the keychain's namespace, user name "Bearer", the key's UTF-8 bytes). Keys never
// go to the settings file; they are read into the providers when the main window opens.
//
// Keys are never logged: the records name the base URL and whether a key was found.

#include <source_location>
#include <string_view>

#include "ai/provider/provider.h"
#include "app/app_state/app_state.h"
#include "davi/app/app.h"
#include "scheduler/task.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace vantry_hn::app::app_state::xhelper::api_keys {

inline constexpr std::string_view kKeyUserName = "Bearer";

// Stores `key` for `base_url`; the store's failure is the result.
scheduler::Task<xstd::Result<void>> create_api_key(davi::app::App& app, xstd::SharedString base_url,
                                                   xstd::SharedString key);

// Puts the key stored for the provider's current base URL into it. Never fails: a failing read
// or a missing entry leaves the provider as it was, bytes that are not UTF-8 clear its key. The
// provider is notified in every case, so its model list is built at the main window's start.
scheduler::Task<xstd::Result<void>> read_api_key(davi::app::App& app,
                                                 davi::app::Entity<::ai::provider::Provider> provider);

// Removes the entry of `base_url` in the background; a failure is logged at ERROR with `where`.
void delete_api_key(davi::app::App& app, std::string_view base_url,
                    std::source_location where = std::source_location::current());

// The main window's start: every provider's key read, concurrently, each failure logged with
// `where`.
void read_provider_api_keys(davi::app::App& app, const app::app_state::app_state::AppState& state,
                            std::source_location where = std::source_location::current());

// The key a provider keeps: none clears it; Ollama has no key and keeps none.
void set_api_key(::ai::provider::Provider& provider, std::optional<xstd::SharedString> key);

}  // namespace vantry_hn::app::app_state::xhelper::api_keys
