#pragma once
// What the main window starts when it opens, beside its state and the story-list requests: the
// update-check loop and the reading of every provider's API key from the keychain. Both run as
// detached main-thread tasks; their errors are logged at ERROR with `where`.

#include <source_location>

#include "app/app_state/app_state.h"
#include "davi/app/app.h"

namespace vantry_hn::app::app_state::xhelper::main_window_start {

// Stops the program when the update manager was never installed.
void start_main_window_tasks(davi::app::App& app, const davi::app::Entity<app::app_state::app_state::AppState>& app_state,
                             std::source_location where = std::source_location::current());

}  // namespace vantry_hn::app::app_state::xhelper::main_window_start
