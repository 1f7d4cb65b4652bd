#pragma once
// element_state_entity: an entity kept as element state, for components whose state must
// outlive a frame and be updated from listeners and timers (a scrollbar's renderer, a text
// input's). It lives while an element with the same global id is rendered every frame. When
// created, the view being rendered starts observing it: every notify of the entity redraws
// that view.

#include <optional>
#include <utility>

#include "davi/app/app.h"
#include "davi/window/window.h"
#include "xlog/log.h"

namespace davi::window {

// build(Context<T>&) -> T runs only when no entity is stored under `id`.
template <typename T, typename F>
app::Entity<T> element_state_entity(Window& window, const UniqueElementId& id, app::App& app,
                                    F&& build) {
  return window.with_element_state<app::Entity<T>>(
      id, [&](std::optional<app::Entity<T>> previous, Window& w) {
        if (previous) {
          app::Entity<T> kept = *previous;
          return std::pair{std::move(kept), std::move(*previous)};
        }
        app::Entity<T> made = app.template new_entity<T>(std::forward<F>(build));
        const app::EntityId view = w.current_view();
        app.observe(made, [view](app::App& a) {
             static constexpr xlog::Target kLog{"davi::window::window::element_state"};
             if (xlog::level_enabled(xlog::Level::debug))
               kLog.debug("element_state_entity, notify_entity={}", app::to_string(view));
             a.notify(view);
             return true;
           })
            .detach();
        return std::pair{made, made};
      });
}

}  // namespace davi::window
