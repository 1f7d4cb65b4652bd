#pragma once
// The caret's blink: shown solid while the user types or moves the caret, blinking every 500 ms
// from 300 ms after the last change, while its owner is focused and enabled.
//
// State machine over (is_visible, is_solid), guarded by the epoch:
//
//   state               | event                                   | next state and effect
//   --------------------+-----------------------------------------+-------------------------------------------
//   any                 | restart_cursor_blink                    | shown, solid; epoch+1; resume task (300 ms)
//                       |                                         | replaces any pending task
//   shown and solid     | resume fires (epoch unchanged)          | solid cleared, then a step runs
//   blinking            | step, focused and enabled, not solid    | flip is_visible, notify, epoch+1, next
//                       |                                         | step in 500 ms
//   any                 | step, unfocused or disabled             | hidden, idle (no task, no notify)
//   any                 | step, solid                             | shown, idle
//   any                 | step with a stale epoch                 | no change
//
// Tasks run on the UI thread and hold the state weakly: dropping the state cancels the blink.

#include <chrono>
#include <cstddef>
#include <source_location>

#include "davi/app/app.h"
#include "text/text_cursor/xstate.h"

namespace text::text_cursor::text_cursor_like {

inline constexpr std::chrono::milliseconds kResumeDelay{300};
inline constexpr std::chrono::milliseconds kBlinkInterval{500};

// Read and exclusive access; a conflicting access stops the program with the cell's message.
inline xstd::Ref<TextCursorState> cursor_state(
    const SharedTextCursorState& cell, std::source_location where = std::source_location::current()) {
  return cell->borrow(where);
}
inline xstd::RefMut<TextCursorState> cursor_state_mut(
    const SharedTextCursorState& cell, std::source_location where = std::source_location::current()) {
  return cell->borrow_mut(where);
}

// Shows the caret solid now (notifying `owner`) and schedules the resume of blinking.
void restart_cursor_blink(const SharedTextCursorState& cell, davi::app::EntityId owner, davi::app::App& app);

// One blink step for generation `epoch`; the owner calls it once with the new state's epoch.
void cursor_blink_step(const SharedTextCursorState& cell, davi::app::EntityId owner, std::size_t epoch,
                       davi::app::App& app);

}  // namespace text::text_cursor::text_cursor_like

namespace text::text_cursor {
using text_cursor_like::cursor_blink_step;
using text_cursor_like::cursor_state;
using text_cursor_like::cursor_state_mut;
using text_cursor_like::restart_cursor_blink;
}  // namespace text::text_cursor
