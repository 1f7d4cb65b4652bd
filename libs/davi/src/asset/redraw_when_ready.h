#pragma once
// The waiter of a shared load: once the load is done, the view that asked for it (or, outside
// any view, the whole window) is drawn again. A window closed meanwhile ends it quietly.

#include <optional>

#include "davi/app/app.h"
#include "scheduler/async.h"

namespace davi::asset::detail {

template <typename SharedLoad>
scheduler::Async<void> redraw_when_ready(SharedLoad load, std::optional<app::EntityId> view,
                                         app::AsyncWindowContext cx) {
  (void)co_await load;
  (void)cx.update([view](window::Window& window, app::App&) {
    if (!view) {
      window.refresh();
      return;
    }
    window.on_next_frame([view](window::Window&, app::App& app) { app.notify(*view); });
  });
}

// Spawns the waiter on `window` for the view being rendered now.
template <typename SharedLoad>
void redraw_when_ready(const SharedLoad& load, window::Window& window, app::App& app) {
  std::optional<app::EntityId> view;
  if (!window.rendered_entity_stack().empty()) view = window.rendered_entity_stack().back();
  window
      .spawn(app, [load, view](app::AsyncWindowContext cx) {
        return redraw_when_ready(load, view, std::move(cx));
      })
      .detach();
}

}  // namespace davi::asset::detail
