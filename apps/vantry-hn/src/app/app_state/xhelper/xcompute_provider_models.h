#pragma once
// The model pickers' list as entities: rebuilt from every provider entity whenever one of them
// changes. Each run replaces the model list entity's handles (a Cleared event, then one Inserted
// event per entry, 0, 1, …) and replaces the application state's selection with the default
// (a selection the user made is not kept across a rebuild).

#include <string_view>
#include <vector>

#include "app/app_state/app_state.h"
#include "davi/app/app.h"

namespace vantry_hn::app::app_state::xhelper {

// The default model: the first listed OpenAI model with this id.
inline constexpr std::string_view kDefaultProviderId = "open-ai";
inline constexpr std::string_view kDefaultModelId = "gpt-5.4";

struct ProviderModelTargets {
  davi::app::WeakEntity<app::app_state::app_state::AppState> app_state;
  davi::app::WeakEntity<app::app_state::app_state::ProviderList> providers;
  davi::app::WeakEntity<app::app_state::app_state::ProviderModelList> provider_models;
};

// One rebuild. Handles that are gone (the application is closing) skip their part.
void xcompute_provider_models(davi::app::App& app, const ProviderModelTargets& targets);

// Registers the rebuild as an observer of every provider in the list, in list order; the
// subscriptions keep it registered. The handles are held weakly: the application state keeps
// the subscriptions, so strong handles would keep it alive for ever.
std::vector<davi::app::Subscription> observe_providers(davi::app::App& app,
                                                      const ProviderModelTargets& targets);

// Copies the first OpenAI "gpt-5.4" of AppState's model list into the selection; leaves the
// selection as it was when none is listed.
void select_default_model(davi::app::App& app, const davi::app::Entity<app::app_state::app_state::AppState>& app_state);

}  // namespace vantry_hn::app::app_state::xhelper
