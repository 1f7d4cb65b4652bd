#pragma once
// The application state: one entity made at start-up that reaches every application-wide
// entity. The main window's root builder fills in the window handles and the toaster.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/provider/provider.h"
#include "ai/provider/provider_model.h"
#include "app/app_config_state/app_config_state.h"
#include "app/toaster.h"
#include "davi/app/app.h"
#include "models/ai/conversation.h"
#include "app/app_state/theme_mode_state.h"
#include "xstd/theme_mode.h"
#include "xupdate/update_manager.h"

namespace vantry_hn::app::app_state::app_state {

using ProviderList = std::vector<davi::app::Entity<::ai::provider::Provider>>;
using ProviderModelList = std::vector<davi::app::Entity<::ai::provider::ProviderModel>>;

using app::app_state::theme_mode_state::ThemeModeState;

struct AppState {
  // The model summaries use; replaced whenever the provider-model list is rebuilt.
  std::optional<::ai::provider::ProviderModel> ai_selection;
  std::vector<davi::app::Subscription> provider_subscriptions;
  davi::app::Entity<models::ai::conversation::Conversation> conversation;
  davi::app::Entity<app_config_state::AppConfigState> app_config_state;
  davi::app::Entity<xupdate::UpdateState> update_state;
  davi::app::Entity<ThemeModeState> theme_mode_state;
  davi::app::Entity<::ai::provider::Provider> open_ai_provider;
  davi::app::Entity<ProviderList> providers;
  davi::app::Entity<ProviderModelList> provider_models;
  std::optional<davi::app::WindowHandle> hn_window;
  std::optional<davi::app::WindowHandle> settings_window;
  std::optional<davi::app::Entity<toaster::Toaster>> toaster;
  // Why the settings cannot be saved in this run (no per-application folder); the main window
  // says so as it opens.
  std::optional<std::string> unsaved_settings;
};

}  // namespace vantry_hn::app::app_state::app_state
