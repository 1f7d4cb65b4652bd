#pragma once
// The one toast the kit raises by itself: "Click to update to v<version>" once an update was
// installed. It stays until closed (no duration) and a click on it restarts the program.
//
// Each notification of the update state while its status is Updated raises one more toast;
// every other status raises nothing and logs nothing. Main thread only.

#include "davi/app/app.h"
#include "headless/components/toaster/toaster.h"
#include "xupdate/update_manager.h"

namespace vantry_ui::xtoaster::app {

// One run of the observer: raises the update toast on `toaster` when the status is Updated.
void toast_app_update(const davi::app::Entity<xupdate::UpdateState>& update,
                      const davi::app::Entity<headless::components::toaster::Toaster>& toaster,
                      davi::app::App& app);

// Runs toast_app_update on every notification of `update` for as long as the subscription and
// the toaster live.
davi::app::Subscription observe_app_update(const davi::app::Entity<xupdate::UpdateState>& update,
                                           const davi::app::Entity<headless::components::toaster::Toaster>& toaster,
                                           davi::app::App& app);

// Asks the platform to start the running program again (its own path when known) and quit.
void restart(davi::app::App& app);

}  // namespace vantry_ui::xtoaster::app
