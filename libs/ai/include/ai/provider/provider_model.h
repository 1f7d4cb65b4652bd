#pragma once
// The model pickers' entries: every model every provider shows, each with a copy of its
// provider, marked selectable or not, and the default selection. The entity layer (one entity
// per entry in the model list entity, list-change events, the application state's selection)
// sits above the framework, in the application; this is the part it rebuilds from.
//
// Per model, in provider order then model order:
//   - a provider other than LM Studio and Ollama without a key (absent; blanks count as a key):
//     disabled, described by "Provide your {name} API key in settings to continue";
//   - otherwise a model whose id is a placeholder id: disabled, description kept;
//   - otherwise enabled.
// The default is the first enabled entry of provider "open-ai" with model "gpt-5.4".

#include <cstdint>
#include <optional>
#include <vector>

#include "ai/provider/model.h"
#include "ai/provider/provider.h"

namespace ai::provider {

struct ProviderModel {
  ModelDescriptor model;
  Provider provider;
  std::uint64_t reserved = 0;  // always 0
};

struct ProviderModels {
  std::vector<ProviderModel> entries;
  std::optional<std::size_t> default_entry;  // index into `entries`
};

ProviderModels compute_provider_models(const std::vector<Provider>& providers);

}  // namespace ai::provider
