#pragma once
// Toaster: the toasts of one window, drawn as a column in a corner or at an edge of the window
// over everything else (a deferred draw inside an overlay positioner). At most the newest five
// are drawn, oldest first; a toast leaves the list when it has animated out.
//
// [Timers] A toast with a duration is dismissed by a timer the toaster keeps for it. The timer
//   is dropped (cancelled) as soon as the toast is dismissed by any other means, when the toast
//   leaves the list, when the toaster's window closes, and with the toaster.
//
// Main thread only.

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "headless/components/toaster/toast.h"
#include "scheduler/task.h"

namespace headless::components::toaster::toaster::toaster {

// Emitted by the toast list when a toast is appended.
struct ToastListEvent {
  struct Added {
    std::size_t index = 0;
    davi::app::Entity<Toast> toast;
  };
  Added added;
};

// The toasts, oldest first, in an entity of their own so that others can observe them.
struct ToastList {
  std::vector<davi::app::Entity<Toast>> toasts;
};

struct Toaster {
  davi::app::Entity<ToastList> toasts;
  ToasterPlacement placement = ToasterPlacement::TopRight;

  // What the toaster keeps per added toast, by the toast's event target.
  struct Watch {
    davi::app::Subscription subscription;
    std::optional<scheduler::Task<void>> timer;
  };
  std::unordered_map<davi::app::EntityId, Watch> watches;
  // The window the toaster was last drawn in, and the watch on its closing.
  std::optional<davi::window::WindowId> window_id;
  std::optional<davi::app::Subscription> window_closed;
  // Room kept free above the top placements' toasts: a window that draws its own title bar
  // keeps its buttons clear.
  float top_inset = 0;

  // Toaster::new: no toasts, TopRight.
  static davi::app::Entity<Toaster> create(App& app);

  // Takes the toast into the list, arms its dismiss timer and listens for its closing.
  void add_toast(const davi::app::Entity<Toast>& toast, davi::app::Context<Toaster>& cx);

  // The number of dismiss timers still armed.
  std::size_t armed_timers() const;

  AnyElement render(Window& window, davi::app::Context<Toaster>& cx);
};

}  // namespace headless::components::toaster::toaster::toaster

namespace headless::components::toaster {
using toaster::toaster::ToastList;
using toaster::toaster::ToastListEvent;
using toaster::toaster::Toaster;
}  // namespace headless::components::toaster
