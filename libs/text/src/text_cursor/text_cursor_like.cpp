#include "text/text_cursor/text_cursor_like.h"

#include <utility>

#include "scheduler/async.h"
#include "xlog/log.h"

namespace text::text_cursor::text_cursor_like {

using davi::app::App;
using davi::app::AsyncApp;
using davi::app::EntityId;

namespace {

inline constexpr xlog::Target kLog{"text::text_cursor::text_cursor_like"};

using WeakCell = std::weak_ptr<xstd::RefCell<TextCursorState>>;

// The task runs the next step after `delay` unless a newer restart or step replaced (and so
// cancelled) it. `resume` first clears the solid flag: the delay after a caret change is over.
scheduler::Async<void> blink_later(AsyncApp cx, WeakCell weak, EntityId owner, std::size_t epoch,
                                   scheduler::Task<void> delay, bool resume) {
  co_await std::move(delay);
  SharedTextCursorState cell = weak.lock();
  if (!cell) co_return;
  if (resume) cell->borrow_mut()->is_solid = false;
  xlog::log_if_error(cx.update([&](App& app) { cursor_blink_step(cell, owner, epoch, app); }));
}

scheduler::Task<void> spawn_blink(const SharedTextCursorState& cell, EntityId owner, std::size_t epoch,
                                  std::chrono::milliseconds delay, bool resume, App& app) {
  return app.spawn([weak = WeakCell(cell), owner, epoch, resume,
                    timer = app.background_executor().timer(delay)](AsyncApp cx) mutable {
    return blink_later(std::move(cx), std::move(weak), owner, epoch, std::move(timer), resume);
  });
}

}  // namespace

void restart_cursor_blink(const SharedTextCursorState& cell, EntityId owner, App& app) {
  {
    xstd::RefMut<TextCursorState> s = cursor_state_mut(cell);
    s->is_visible = true;
    s->is_solid = true;
  }
  app.notify(owner);
  std::size_t epoch;
  {
    xstd::RefMut<TextCursorState> s = cursor_state_mut(cell);
    epoch = ++s->epoch;
  }
  scheduler::Task<void> task = spawn_blink(cell, owner, epoch, kResumeDelay, true, app);
  // The previous task is cancelled by dropping it, after the borrow ends (its frame may hold
  // nothing of the cell, but dropping runs no code of ours while borrowed either way).
  std::optional<scheduler::Task<void>> previous = std::exchange(cursor_state_mut(cell)->blink_task, std::move(task));
  previous.reset();
}

void cursor_blink_step(const SharedTextCursorState& cell, EntityId owner, std::size_t epoch, App& app) {
  bool hidden, solid;
  {
    xstd::Ref<TextCursorState> s = cursor_state(cell);
    if (xlog::level_enabled(xlog::Level::debug))
      kLog.debug("epoch={} state_epoch={} is_solid={} is_parent_focused={} is_parent_disabled={}", epoch, s->epoch,
                 s->is_solid, s->is_parent_focused, s->is_parent_disabled);
    if (epoch != s->epoch) return;
    hidden = s->is_parent_disabled || !s->is_parent_focused;
    solid = s->is_solid;
  }
  if (hidden || solid) {
    cursor_state_mut(cell)->is_visible = !hidden;
    return;
  }
  {
    xstd::RefMut<TextCursorState> s = cursor_state_mut(cell);
    s->is_visible = !s->is_visible;
  }
  app.notify(owner);
  std::size_t next;
  {
    xstd::RefMut<TextCursorState> s = cursor_state_mut(cell);
    next = ++s->epoch;
  }
  scheduler::Task<void> task = spawn_blink(cell, owner, next, kBlinkInterval, false, app);
  std::optional<scheduler::Task<void>> previous = std::exchange(cursor_state_mut(cell)->blink_task, std::move(task));
  // This step usually runs inside the previous task itself: let that one finish on its own.
  if (previous) std::move(*previous).detach();
}

}  // namespace text::text_cursor::text_cursor_like
