/*
 * Turns the current providers into a flat list of model entities and sets which model is selected.
 * A rebuild reads the provider entities into plain copies, computes entries and a default from
 * them, then empties the list, adds the entries one by one and replaces the selection last.
 * Observers on the providers run that whole rebuild again when one changes. Choosing the fixed
 * default model is a separate step that searches the list already built, so it finds nothing
 * before a rebuild has filled it.
 */
#include "app/app_state/xhelper/xcompute_provider_models.h"

#include <optional>
#include <utility>

#include "davi/app/list_change.h"

namespace vantry_hn::app::app_state::xhelper {

using davi::app::App;
using davi::app::Context;
using davi::app::ListChange;
using ::ai::provider::Provider;
using ::ai::provider::ProviderModel;
namespace state = app::app_state::app_state;

void xcompute_provider_models(App& app, const ProviderModelTargets& targets) {
  auto providers = targets.providers.upgrade();
  auto models = targets.provider_models.upgrade();
  if (!providers || !models) return;

  std::vector<Provider> copies;
  for (const auto& provider : providers->read(app)) copies.push_back(provider.read(app));
  ::ai::provider::ProviderModels computed = ::ai::provider::compute_provider_models(copies);
  std::optional<ProviderModel> selection;
  // Copied before the loop below moves the entries out; taken afterwards, it would be a moved-from
  // model.
  if (computed.default_entry) selection = computed.entries.at(*computed.default_entry);

  models->update(app, [](state::ProviderModelList& list, Context<state::ProviderModelList>& cx) {
    list.clear();
    cx.emit(ListChange::cleared());
  });
  for (std::size_t i = 0; i < computed.entries.size(); ++i) {
    auto entry = app.new_entity_value(std::move(computed.entries[i]));
    models->update(app, [&](state::ProviderModelList& list, Context<state::ProviderModelList>& cx) {
      list.push_back(std::move(entry));
      // The list was emptied above, so i is also the entry's position: three entries emit 0, 1, 2.
      cx.emit(ListChange::inserted(i));
    });
  }
  if (auto app_state = targets.app_state.upgrade()) {
    app_state->update(app, [&](state::AppState& s, Context<state::AppState>&) {
      // Without a default entry this is nullopt, which clears the earlier selection.
      s.ai_selection = std::move(selection);
    });
  }
}

std::vector<davi::app::Subscription> observe_providers(App& app,
                                                      const ProviderModelTargets& targets) {
  std::vector<davi::app::Subscription> subscriptions;
  auto providers = targets.providers.upgrade();
  if (!providers) return subscriptions;
  // Covers the providers listed now; one added later gets no subscription from this call.
  const state::ProviderList list = providers->read(app);
  for (const auto& provider : list) {
    subscriptions.push_back(app.observe(provider, [targets](App& app) {
      xcompute_provider_models(app, targets);
      return true;
    }));
  }
  return subscriptions;
}

void select_default_model(App& app, const davi::app::Entity<state::AppState>& app_state) {
  std::optional<::ai::provider::ProviderModel> chosen;
  for (const auto& entry : app_state.read(app).provider_models.read(app)) {
    const ::ai::provider::ProviderModel& model = entry.read(app);
    if (model.provider.inner().id.view() == kDefaultProviderId && model.model.id().view() == kDefaultModelId) {
      chosen = model;
      break;
    }
  }
  if (!chosen) return;
  app_state.update(app, [&](state::AppState& s, Context<state::AppState>& cx) {
    s.ai_selection = std::move(chosen);
    cx.notify();
  });
}

}  // namespace vantry_hn::app::app_state::xhelper
