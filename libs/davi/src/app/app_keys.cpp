// The App's side of keyboard input, actions, menus and quitting: the keymap, global action
// listeners, keystroke interceptors and observers, focus entries, the platform's
// application-level handlers and the quit sequence.

#include <chrono>

#include "davi/app/app.h"
#include "davi/platform/platform.h"
#include "scheduler/combinators.h"
#include "app/app_logs.h"
#include "xlog/log.h"

namespace davi::app {

namespace {
using detail::kAppManagerLog;

// Runs f(App&) as one top-level update of a live App; nothing once the App is gone.
template <typename F>
void update_if_alive(const std::weak_ptr<AppCell>& weak, F&& f) {
  // The locked pointer keeps the cell alive for the whole update, even if its last other owner
  // lets go while f runs.
  std::shared_ptr<AppCell> cell = weak.lock();
  if (!cell) return;
  auto app = cell->app.borrow_mut();
  f(*app);
  // Effects queued by f are flushed before window changes are applied, so changes that the effects
  // themselves request are picked up in the same update.
  app->flush_effects();
  app->apply_window_changes();
}
}  // namespace

void App::bind_keys(std::vector<keymap::KeyBinding> bindings) {
  keymap_->borrow_mut()->add_bindings(std::move(bindings));
  refresh_windows();
}

window::FocusHandle App::focus_handle() { return window::FocusHandle::create(focus_map_); }

// Frees focus ids that no handle refers to any more, then clears the focus of windows still
// pointing at one, so that no window stays focused on an id just released.
void App::release_dropped_focus_handles() {
  for (window::FocusId id : focus_map_->release_unreferenced())
    for (WindowSlot& slot : windows_)
      if (slot.window && slot.window->focused() == id) slot.window->set_focus(std::nullopt);
}

// [Actions]

void App::dispatch_action(const action::Action& action) {
  // A global listener entry for the action's type takes the whole dispatch: the active window is
  // then not consulted. Otherwise the action is sent to the window's dispatch tree.
  const TypeId type = action.type_id();
  if (global_action_listeners_.contains(type)) {
    // The list is taken out while it runs; listeners registered meanwhile are kept after it.
    auto run = [&](window::DispatchPhase phase) {
      std::vector<GlobalActionListener> listeners = std::move(global_action_listeners_[type]);
      global_action_listeners_[type].clear();
      auto call = [&](GlobalActionListener& listener) {
        (*listener)(action, phase, *this);
        // A listener stops the walk by clearing propagate_event_, which is read right after its
        // call.
        return propagate_event_;
      };
      // For listeners registered as A, B, C, capture calls A, B, C and bubble calls C, B, A.
      if (phase == window::DispatchPhase::Capture) {
        for (auto& listener : listeners)
          if (!call(listener)) break;
      } else {
        for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
          if (!call(*it)) break;
      }
      std::vector<GlobalActionListener>& now = global_action_listeners_[type];
      // With A and B running and C registered meanwhile, the list becomes A, B, C. As it is
      // restored between the phases, a listener added during capture already takes part in the
      // bubble phase.
      listeners.insert(listeners.end(), std::make_move_iterator(now.begin()),
                       std::make_move_iterator(now.end()));
      now = std::move(listeners);
    };
    propagate_event_ = true;
    run(window::DispatchPhase::Capture);
    if (propagate_event_) run(window::DispatchPhase::Bubble);
    return;
  }
  if (!platform_) return;
  const std::optional<WindowHandle> active = platform_->active_window();
  Window* target = active ? window(active->id) : nullptr;
  if (target == nullptr) return;
  // Focus is read now, not when the deferred call runs, so the action goes where the user was when
  // it was dispatched. An id without a live handle is discarded.
  std::optional<window::FocusId> focus = target->focused();
  if (focus && !focus_map_->is_live(*focus)) focus.reset();
  // The closure runs after this call has returned, so it owns a clone of the action rather than
  // the caller's reference; the shared pointer lets the closure be copied.
  defer([handle = *active, focus, cloned = std::shared_ptr<action::Action>(action.boxed_clone())](App& app) {
    xlog::log_if_error(app.update_window(handle, [&](Window& window, App& app) {
      // Node 0 receives the action when nothing was focused or the focused element is not in the
      // rendered frame.
      window::DispatchNodeId node = 0;
      if (focus)
        if (auto found = window.rendered_frame().dispatch_tree.focusable_node_id(*focus)) node = *found;
      window.dispatch_action_on_node(node, *cloned, app);
    }));
  });
}

// The active window is asked first and a yes from it settles the answer. A no, a failed update or
// the lack of a window falls through to the global listeners.
bool App::is_action_available(const action::Action& action) {
  if (platform_) {
    if (const std::optional<WindowHandle> active = platform_->active_window()) {
      auto available = update_window(*active, [&](Window& window, App&) {
        return window.is_action_available(action);
      });
      flush_effects();
      apply_window_changes();
      if (available.is_ok() && *available) return true;
    }
  }
  return global_action_listeners_.contains(action.type_id());
}

void App::clear_pending_keystrokes() {
  for (WindowSlot& slot : windows_) {
    // Windows with nothing pending are skipped, so they get no change notice; the others are
    // cleared first, so the notice reports the state after clearing.
    if (!slot.window || !slot.window->has_pending_keystrokes()) continue;
    slot.window->clear_pending_keystrokes();
    slot.window->pending_input_changed(*this);
  }
}

// [Keystroke interceptors and observers]

Subscription App::intercept_keystrokes(KeystrokeObserver interceptor) {
  auto inserted = keystroke_interceptors_.insert(NoKey{}, std::move(interceptor));
  inserted.activate();
  return std::move(inserted.subscription);
}

Subscription App::observe_keystrokes(KeystrokeObserver observer) {
  auto inserted = keystroke_observers_.insert(NoKey{}, std::move(observer));
  inserted.activate();
  return std::move(inserted.subscription);
}

void App::notify_keystroke_interceptors(const window::KeystrokeEvent& event, Window& window) {
  // The callback's own result is the retain predicate: returning false ends its registration.
  keystroke_interceptors_.retain(NoKey{}, [&](KeystrokeObserver& f) { return f(event, window, *this); });
}

void App::notify_keystroke_observers(const window::KeystrokeEvent& event, Window& window) {
  keystroke_observers_.retain(NoKey{}, [&](KeystrokeObserver& f) { return f(event, window, *this); });
}

// [Quitting]

Subscription App::on_app_quit(QuitCallback callback) {
  auto inserted = quit_observers_.insert(NoKey{}, std::move(callback));
  inserted.activate();
  return std::move(inserted.subscription);
}

// Quits in a fixed order: start the quit callbacks, remove the windows, flush, then wait for the
// callbacks' futures, so those futures finish with the windows already gone.
void App::shutdown() {
  std::vector<scheduler::BoxFuture<void>> futures;
  for (QuitCallback& callback : quit_observers_.remove(NoKey{})) {
    // The futures are collected first and awaited together below, so they share one kQuitTimeout
    // instead of getting one apiece. Resetting the callback releases what it captured before the
    // wait.
    futures.push_back(callback(*this));
    callback.reset();
  }
  // Windows go without their close observers: the application is ending.
  for (WindowSlot& slot : windows_) {
    if (!slot.window) continue;
    const WindowId id = slot.window->handle().id;
    // Moving the window out empties its slot before the id is released; the window itself is
    // destroyed at the end of this iteration.
    std::unique_ptr<Window> removed = std::move(slot.window);
    release_window_id(id);
  }
  flush_effects();
  quitting_ = true;
  {
    auto outcome = foreground_.block_with_timeout(kQuitTimeout, scheduler::join_all(std::move(futures)));
    // Index 1 is the time-out outcome. It is logged and shutdown carries on, so a stuck callback
    // cannot block quitting.
    if (outcome.index() == 1) kAppManagerLog.error("timed out waiting on app_will_quit");
  }
  quitting_ = false;
  // Futures that ran during the wait may have queued further effects, hence the second flush.
  flush_effects();
  apply_window_changes();
}

// [Menus and platform handlers]

void App::set_menus(std::vector<platform::Menu> menus) {
  if (!platform_) return;
  auto keymap = keymap_->borrow();
  platform_->set_menus(std::move(menus), *keymap);
}

void App::register_platform_handlers() {
  if (!platform_) return;
  // Weak references: the platform outlives nothing it would keep alive, and a strong one
  // would make the App and its platform hold each other forever.
  std::weak_ptr<AppCell> weak = self_;
  platform_->set_keystroke_reset_handler([weak] {
    update_if_alive(weak, [](App& app) { app.clear_pending_keystrokes(); });
  });
  platform_->set_menu_validation_handler([weak](const action::Action& action) {
    // Stays false when the App is gone, so the menu item is reported as unavailable.
    bool available = false;
    update_if_alive(weak, [&](App& app) { available = app.is_action_available(action); });
    return available;
  });
  platform_->set_menu_action_handler([weak](const action::Action& action) {
    update_if_alive(weak, [&](App& app) { app.dispatch_action(action); });
  });
  platform_->set_keyboard_layout_handler([weak] {
    update_if_alive(weak, [](App& app) { app.keyboard_layout_changed(); });
  });
  platform_->set_app_event_handler([weak] {
    update_if_alive(weak, [](App& app) {
      app.platform_event_observers_.retain(NoKey{}, [&](ObserverCallback& f) { return f(app); });
    });
  });
  platform_->set_quit_handler([weak] { update_if_alive(weak, [](App& app) { app.shutdown(); }); });
}

void App::keyboard_layout_changed() {
  // The new layout is stored before the observers run, so they read the current one. platform_
  // needs no check here because the handler calling this is registered through it.
  keyboard_layout_ = platform_->keyboard_layout();
  keyboard_layout_observers_.retain(NoKey{}, [&](ObserverCallback& f) { return f(*this); });
}

Subscription App::on_keyboard_layout_change(ObserverCallback callback) {
  auto inserted = keyboard_layout_observers_.insert(NoKey{}, std::move(callback));
  inserted.activate();
  return std::move(inserted.subscription);
}

}  // namespace davi::app
