// Keyboard path of a window: key listeners, key bindings with pending sequences, actions along
// the dispatch path, focus moves and tab order.
//
// Propagation: key, key-up and modifiers-changed listeners stop the rest with the window's flag
// (Window::stop_propagation); action listeners with the App's (App::stop_propagation), which a
// bubble-phase handler finds cleared, so the innermost handler consumes the action unless it
// calls App::propagate. Whether a binding consumed its keystroke is read from the App's flag,
// for live and replayed keystrokes alike.

#include <chrono>

#include "davi/app/app.h"
#include "davi/platform/native_window.h"
#include "scheduler/async.h"
#include "xlog/log.h"

namespace davi::window {

namespace {

constexpr xlog::Target kFocusTabLog{"davi::components::focus_tab::focus_tab"};

// Builds a keystroke whose key is the modifier's own name, with no modifiers and no text, so that
// bindings can match a modifier tapped alone. Returns nothing when the modifiers have no such
// name.
std::optional<Keystroke> lone_modifier_keystroke(const platform::Modifiers& m) {
  const auto name = keymap::lone_modifier_key(m);
  if (!name) return std::nullopt;
  return Keystroke{{}, std::string(*name), std::nullopt};
}

// The handler can only be queried by taking it out of the native window, so it must be handed back
// before returning; otherwise the window would be left without text input. A missing window or
// handler counts as not accepting text.
bool native_accepts_text(platform::NativeWindow* native) {
  if (native == nullptr) return false;
  std::unique_ptr<platform::TextInputHandler> handler = native->take_input_handler();
  if (!handler) return false;
  const bool accepts = handler->accepts_text_input();
  native->set_input_handler(std::move(handler));
  return accepts;
}

// The context is taken by value so that it lives in the coroutine's frame across the wait. If the
// update fails, the error is only logged.
scheduler::Async<void> flush_pending_input_after_timeout(app::AsyncWindowContext cx) {
  co_await cx.background_executor().timer(Window::kPendingInputTimeout);
  xlog::log_if_error(cx.update([](Window& window, App& app) { window.flush_pending_input(app); }));
}

}  // namespace

void Window::set_keymap(std::shared_ptr<const keymap::KeymapCell> keymap) {
  // Both frames' trees get the same keymap, so key lookup does not change when the frames trade
  // places.
  rendered_frame_.dispatch_tree.set_keymap(keymap);
  next_frame_.dispatch_tree.set_keymap(std::move(keymap));
}

DispatchNodeId Window::focused_node() const {
  // Falls back to node 0 when nothing is focused or the focused element is not in the rendered
  // frame, so callers can always build a dispatch path.
  if (focus_)
    if (auto node = rendered_frame_.dispatch_tree.focusable_node_id(*focus_)) return *node;
  return 0;
}

// [Keyboard path]

void Window::dispatch_keyboard_event(const KeyEvent& event, App& app) {
  // Dispatch against the frame the user will see.
  if (invalidator_.is_dirty()) draw(app).clear();

  const DispatchTree& tree = rendered_frame_.dispatch_tree;
  const DispatchPath path = tree.dispatch_path(focused_node());
  const auto* key_down = std::get_if<platform::KeyDownEvent>(&event);

  std::optional<Keystroke> keystroke;
  if (key_down != nullptr) {
    key_pressed_since_modifier_ = true;
    keystroke = key_down->keystroke;
  } else if (const auto* changed = std::get_if<platform::ModifiersChangedEvent>(&event)) {
    const platform::Modifiers& now = changed->modifiers;
    // Releasing a lone modifier with no key pressed meanwhile is a keystroke of its own.
    if (!now.modified() && last_key_modifiers_.is_single() && !key_pressed_since_modifier_)
      keystroke = lone_modifier_keystroke(last_key_modifiers_);
    if (!last_key_modifiers_.modified() && now.is_single()) key_pressed_since_modifier_ = false;
    // Updated last, because both tests above compare against the previous state.
    last_key_modifiers_ = now;
  }
  std::vector<KeyContext> contexts = tree.context_stack(path);
  // Key releases and ordinary modifier changes end here: they reach listeners but are never
  // matched against bindings.
  if (!keystroke) {
    dispatch_key_event(event, contexts, app);
    return;
  }

  // The App's flag may be left over from an earlier dispatch, so it is set before the interceptors
  // run; finding it cleared afterwards means that one of them stopped the keystroke.
  app.propagate();
  if (key_down != nullptr) app.notify_keystroke_interceptors(KeystrokeEvent{*keystroke, nullptr, contexts}, *this);
  // An intercepted keystroke skips bindings and leaves any pending sequence untouched, but the key
  // listeners still hear it.
  if (!app.propagate_event()) {
    dispatch_key_event(event, contexts, app);
    return;
  }

  // A sequence begun with another element focused is abandoned.
  std::optional<PendingInput> kept = std::exchange(pending_input_, std::nullopt);
  // Only a sequence that recorded a focus is compared; one begun with nothing focused carries on.
  if (kept && kept->focus && kept->focus != focus_) kept.reset();
  std::vector<Keystroke> previous;
  if (kept) previous = kept->keystrokes;
  // The earlier keystrokes are passed along with the new one. The result holds strokes that can no
  // longer be part of a sequence, strokes still waiting for more, and bindings to run now.
  DispatchResult result = tree.dispatch_key(std::move(previous), *keystroke, path);

  // Older keystrokes are replayed before the new one is handled, to keep typing order. The replay
  // changes the App's flag, so it is set again afterwards.
  if (!result.to_replay.empty()) {
    replay_pending_input(std::move(result.to_replay), app);
    app.propagate();
  }

  if (!result.pending.empty()) {
    const bool kept_needs_flush = kept && kept->needs_flush;
    // Dropping the old timer restarts the timeout with each keystroke of the sequence.
    if (kept) kept->timer.reset();
    PendingInput next;
    next.keystrokes = std::move(result.pending);
    next.focus = focus_;
    // The sequence is flushed by timeout if it already has a binding of its own or if the key
    // would otherwise have typed text. Once needed, this carries over to later strokes. Other
    // sequences wait without a limit.
    next.needs_flush = kept_needs_flush || result.pending_has_binding ||
                       (key_down != nullptr && keystroke->key_char && native_accepts_text(native_.get()));
    if (next.needs_flush) next.timer.emplace(spawn(app, flush_pending_input_after_timeout));
    pending_input_ = std::move(next);
    pending_input_changed(app);
    app.stop_propagation();
    return;
  }

  // Text wins over bindings here: the listeners hear the key, and the bindings found for it are
  // not run.
  if (key_down != nullptr && key_down->prefers_text && native_accepts_text(native_.get())) {
    dispatch_key_event(event, result.context_stack, app);
    pending_input_changed(app);
    return;
  }

  // Looked up again rather than taken from the path above, since interceptors or replayed actions
  // may have moved the focus.
  const DispatchNodeId target = focused_node();
  // Bindings are tried in order until one is consumed. An action that no listener handles leaves
  // the App's flag set, so the next binding gets its turn.
  for (const keymap::KeyBinding& binding : result.bindings) {
    dispatch_action_on_node(target, binding.action(), app);
    if (!app.propagate_event()) {
      if (key_down != nullptr)
        app.notify_keystroke_observers(
            KeystrokeEvent{*keystroke, binding.action().boxed_clone(), result.context_stack}, *this);
      pending_input_changed(app);
      return;
    }
  }
  // Reached when no binding consumed the keystroke, so it is delivered as a plain key event.
  dispatch_key_event(event, result.context_stack, app);
  pending_input_changed(app);
}

void Window::dispatch_key_event(const KeyEvent& event, const std::vector<KeyContext>& contexts,
                                App& app) {
  // The path is computed afresh because earlier handlers may have changed the focus. Observers at
  // the end hear only key presses that no listener stopped, and get a null action, since no
  // binding consumed them.
  const DispatchPath path = rendered_frame_.dispatch_tree.dispatch_path(focused_node());
  dispatch_key_listeners(event, path, app);
  if (!propagate_event_) return;
  if (const auto* changed = std::get_if<platform::ModifiersChangedEvent>(&event)) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      // A copy: listeners may register more while we walk.
      auto listeners = rendered_frame_.dispatch_tree.node(*it).modifiers_changed_listeners;
      for (auto& listener : listeners) {
        (*listener)(*changed, *this, app);
        if (!propagate_event_) return;
      }
    }
    return;
  }
  if (const auto* down = std::get_if<platform::KeyDownEvent>(&event))
    app.notify_keystroke_observers(KeystrokeEvent{down->keystroke, nullptr, contexts}, *this);
}

void Window::dispatch_key_listeners(const KeyEvent& event, const DispatchPath& path, App& app) {
  const DispatchTree& tree = rendered_frame_.dispatch_tree;
  // Capture walks the path from its start to the focused node and bubble walks back. Each node's
  // listener list is copied, so listeners may register others during the walk. A stop ends both
  // phases.
  for (DispatchNodeId id : path) {
    auto listeners = tree.node(id).key_listeners;
    for (auto& listener : listeners) {
      (*listener)(event, DispatchPhase::Capture, *this, app);
      if (!propagate_event_) return;
    }
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    auto listeners = tree.node(*it).key_listeners;
    for (auto& listener : listeners) {
      (*listener)(event, DispatchPhase::Bubble, *this, app);
      if (!propagate_event_) return;
    }
  }
}

void Window::dispatch_action_on_node(DispatchNodeId node, const action::Action& action, App& app) {
  const DispatchTree& tree = rendered_frame_.dispatch_tree;
  const DispatchPath path = tree.dispatch_path(node);
  const app::TypeId type = action.type_id();
  // On return, a cleared flag tells the caller that the action was consumed. It starts set, so an
  // action with no matching listener comes back as not consumed.
  app.propagate();
  for (DispatchNodeId id : path) {
    auto listeners = tree.node(id).action_listeners;
    for (auto& [listener_type, listener] : listeners) {
      if (listener_type != type) continue;
      (*listener)(action, DispatchPhase::Capture, *this, app);
      if (!app.propagate_event()) return;
    }
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    auto listeners = tree.node(*it).action_listeners;
    for (auto& [listener_type, listener] : listeners) {
      if (listener_type != type) continue;
      // Cleared before each bubble handler, not once per walk. If the inner handler calls
      // App::propagate and the outer one does not, the walk goes on to the outer one and stops
      // there.
      app.stop_propagation();
      (*listener)(action, DispatchPhase::Bubble, *this, app);
      if (!app.propagate_event()) return;
    }
  }
}

void Window::dispatch_action(const action::Action& action, App& app) {
  dispatch_action_on_node(focused_node(), action, app);
}

bool Window::is_action_available(const action::Action& action) const {
  const DispatchTree& tree = rendered_frame_.dispatch_tree;
  // Compares action types only: a listener on the focused path makes the action available even if
  // it would pass the action on when called.
  for (DispatchNodeId id : tree.dispatch_path(focused_node()))
    for (const auto& [type, listener] : tree.node(id).action_listeners)
      if (type == action.type_id()) return true;
  return false;
}

void Window::replay_pending_input(std::vector<Replay> replays, App& app) {
  const DispatchNodeId target = focused_node();
  const DispatchPath path = rendered_frame_.dispatch_tree.dispatch_path(target);
  for (Replay& replay : replays) {
    const KeyEvent event = platform::KeyDownEvent{replay.keystroke, false, false};
    // Reset for each keystroke, so a listener that stops one replayed key does not silence the
    // next.
    propagate_event_ = true;
    bool consumed = false;
    for (const keymap::KeyBinding& binding : replay.bindings) {
      dispatch_action_on_node(target, binding.action(), app);
      if (!app.propagate_event()) {
        app.notify_keystroke_observers(
            KeystrokeEvent{replay.keystroke, binding.action().boxed_clone(), {}}, *this);
        consumed = true;
        break;
      }
    }
    if (consumed) continue;
    dispatch_key_listeners(event, path, app);
    // A replayed key that nothing consumed or stopped is typed as text, so a letter held back as
    // the start of a sequence still reaches the input. Strokes without text end here.
    if (!propagate_event_ || !replay.keystroke.key_char || native_ == nullptr) continue;
    if (std::unique_ptr<platform::TextInputHandler> handler = native_->take_input_handler()) {
      handler->replace_text_in_range(std::nullopt, *replay.keystroke.key_char);
      native_->set_input_handler(std::move(handler));
    }
  }
}

void Window::flush_pending_input(App& app) {
  // Emptied before anything runs, so observers and replayed handlers find no sequence pending.
  std::optional<PendingInput> pending = std::exchange(pending_input_, std::nullopt);
  if (!pending) return;
  // This runs inside the timer's own task: let it finish rather than cancel it from within.
  if (pending->timer) std::move(*pending->timer).detach();
  // If the focus moved since the sequence began, its keystrokes are discarded instead of being
  // replayed into another element.
  if (pending->focus != focus_) return;
  const DispatchPath path = rendered_frame_.dispatch_tree.dispatch_path(focused_node());
  std::vector<Replay> replays =
      rendered_frame_.dispatch_tree.flush_dispatch(std::move(pending->keystrokes), path);
  pending_input_changed(app);
  replay_pending_input(std::move(replays), app);
}

std::vector<Keystroke> Window::pending_keystrokes() const {
  if (!pending_input_) return {};
  return pending_input_->keystrokes;
}

void Window::pending_input_changed(App& app) {
  // Each observer's return value decides whether it stays registered.
  pending_input_observers_.retain(app::NoKey{}, [&](PendingInputObserver& observer) {
    return observer(*this, app);
  });
}

app::Subscription Window::observe_pending_input(PendingInputObserver observer) {
  auto inserted = pending_input_observers_.insert(app::NoKey{}, std::move(observer));
  inserted.activate();
  return std::move(inserted.subscription);
}

// [Focus]

void Window::focus(FocusId id, App& app) {
  // Focusing the element that already has focus is a no-op, so a pending key sequence survives it.
  if (!focus_enabled_ || focus_ == id) return;
  focus_ = id;
  clear_pending_keystrokes();
  // Deferred so that observers run after the current update. The window is looked up by handle
  // instead of capturing this, so nothing dangles if it has closed by then.
  app.defer([handle = handle_](App& app) {
    (void)app.update_window(handle, [](Window& window, App& app) { window.pending_input_changed(app); });
  });
  refresh();
}

void Window::set_focus_handle(const FocusHandle& handle) {
  // The tree records the id whether or not the element has focus; this is how focused_node can
  // find the element if it is focused later.
  if (focus_ == handle.id()) next_frame_.focus = handle.id();
  next_frame_.dispatch_tree.set_focus_id(handle.id());
}

void Window::handle_input(const FocusHandle& handle, std::unique_ptr<platform::TextInputHandler> handler) {
  // The handler of an element without focus is simply destroyed, so only the focused element can
  // receive text.
  if (focus_ == handle.id()) next_frame_.input_handlers.push_back(std::move(handler));
}

namespace {
enum class TabDirection { Forward, Backward };

void move_focus_by_tab(Window& window, App& app, TabDirection direction) {
  kFocusTabLog.debug(direction == TabDirection::Forward ? "tab" : "shift_tab");
  if (!window.focus_enabled()) return;
  const TabStopMap& map = window.rendered_frame().tab_stops;
  std::optional<TabStopNode> target;
  if (auto focused = window.focused())
    if (auto node = map.node(*focused))
      target = direction == TabDirection::Forward ? map.next(*node) : map.prev(*node);
  // Taken when nothing is focused, when the focused element is not in the map, or when the map has
  // no further stop. With stops A, B and C and no focus, forward picks A and backward picks C. An
  // empty map leaves the focus alone.
  if (!target) target = direction == TabDirection::Forward ? map.first() : map.last();
  if (!target) return;
  if (std::optional<FocusHandle> handle = map.handle_at(target->index)) window.focus(handle->id(), app);
}
}  // namespace

void Window::focus_next_tab_stop(App& app) { move_focus_by_tab(*this, app, TabDirection::Forward); }
void Window::focus_prev_tab_stop(App& app) { move_focus_by_tab(*this, app, TabDirection::Backward); }

}  // namespace davi::window
