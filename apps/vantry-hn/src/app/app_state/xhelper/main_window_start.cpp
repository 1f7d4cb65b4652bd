/*
 * Starts the update checks first, then the reading of the provider keys, which is given the state
 * as read at that moment and the caller's `where`.
 */
#include "app/app_state/xhelper/main_window_start.h"

#include "app/app_state/xhelper/api_keys.h"
#include "xupdate/update_manager.h"

namespace vantry_hn::app::app_state::xhelper::main_window_start {

void start_main_window_tasks(davi::app::App& app, const davi::app::Entity<app::app_state::app_state::AppState>& app_state,
                             std::source_location where) {
  xupdate::UpdateManager::run_update_checks(app);
  api_keys::read_provider_api_keys(app, app_state.read(app), where);
}

}  // namespace vantry_hn::app::app_state::xhelper::main_window_start
