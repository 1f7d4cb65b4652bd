#pragma once
// The main-thread side of the story lists: requesting one type's list into the window state,
// refreshing the selected type, and the auto-refresh loop.

#include <chrono>

#include "app/app_state/xhelper/request_story_previews.h"
#include "davi/app/app.h"
#include "scheduler/task.h"
#include "windows/hn_window/xstate/hn_window_state.h"
#include "xstd/result.h"

namespace vantry_hn::app::app_state::xhelper {

using WindowState = davi::app::Entity<windows::hn_window::xstate::HNWindowState>;

// At once: the list status Awaiting (notified). When the answer arrives, in one update: status
// Succeeded, the type's preview vector replaced by new entities in the answer's order, both
// notified. Writes the vector of `type` whatever type is selected meanwhile. A failure sets the
// status Errored with the error's text, shows that text as an error toast and ends the task with
// the error; the vector keeps the last list. The newest list request of the window wins: one
// started before it, of any type, is cancelled and writes nothing (its task ends with success).
scheduler::Task<xstd::Result<void>> request_story_previews(StoryType type, const WindowState& state,
                                                           davi::app::App& app);

// The request of the selected story type.
scheduler::Task<xstd::Result<void>> refresh_story_previews(const WindowState& state,
                                                           davi::app::App& app);

inline constexpr std::chrono::seconds kAutoRefreshPeriod{3600};

// The auto-refresh loop: a pass at once, then one each `period` after the previous pass; a pass
// refreshes the selected type while auto-refresh is on. Never ends; dropping the task stops it.
scheduler::Task<void> schedule_request_story_previews(const WindowState& state,
                                                      std::chrono::milliseconds period,
                                                      davi::app::App& app);

}  // namespace vantry_hn::app::app_state::xhelper
