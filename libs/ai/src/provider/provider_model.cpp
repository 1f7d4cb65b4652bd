/*
 * Flattens the models of all providers into one list and marks the default entry. A model's
 * enabled state is worked out afresh here from the provider's key and the model's id, overwriting
 * what the descriptor held.
 */
#include "ai/provider/provider_model.h"

#include "xlog/log.h"

namespace ai::provider {
namespace {
constexpr xlog::Target kProviderModelsLog{"ai::xcompute_provider_models"};
constexpr std::string_view kDefaultProvider = "open-ai";
constexpr std::string_view kDefaultModel = "gpt-5.4";
}  // namespace

ProviderModels compute_provider_models(const std::vector<Provider>& providers) {
  ProviderModels out;
  for (const Provider& provider : providers) {
    std::vector<ModelDescriptor> models = provider.models_or_placeholder();
    kProviderModelsLog.debug("provider.name={}, models.len={}", provider.inner().name.view(), models.size());
    const bool needs_key = provider_info(provider.kind()).sends_key;
    for (ModelDescriptor& model : models) {
      // Without a needed key, even real models are listed, but disabled and with the missing-key
      // text as description. Otherwise just placeholders are disabled.
      if (needs_key && !provider.api_key()) {
        model.set_enabled(false);
        model.set_description(format_missing_api_key_error(provider.inner().name));
      } else {
        model.set_enabled(!is_placeholder_id(model.id().view()));
      }
      out.entries.push_back(ProviderModel{std::move(model), provider, 0});
    }
  }
  // Runs after the list is complete because the default is stored as an index. A disabled match
  // does not count, and without a match default_entry keeps its initial value.
  for (std::size_t i = 0; i < out.entries.size(); ++i) {
    const ProviderModel& entry = out.entries[i];
    if (entry.provider.inner().id.view() == kDefaultProvider && entry.model.id().view() == kDefaultModel &&
        entry.model.is_enabled()) {
      out.default_entry = i;
      break;
    }
  }
  return out;
}

}  // namespace ai::provider
