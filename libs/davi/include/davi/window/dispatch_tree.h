#pragma once
// DispatchTree: one frame's tree of dispatch nodes, mirroring the elements that take part in
// keyboard and action dispatch.
//
// Building (while the frame is drawn): prepaint pushes a node per element and pops it; paint
// makes it active again (set_active_node) and registers the element's key context, focus id,
// view id and listeners on it. Queries (once drawn): the path from the root to the focused
// node, the key bindings a keystroke sequence fires on that path (dispatch_key, with sequences
// held pending between presses, replay_prefix and flush_dispatch when they fail or time out).
//
// Listener phases: Capture walks the path root first, Bubble target first; a listener clears
// the window's propagate flag to stop the rest (Window::stop_propagation).

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "davi/app/entity.h"
#include "davi/app/type_id.h"
#include "davi/keymap/keymap.h"
#include "davi/platform/action.h"
#include "davi/platform/input.h"
#include "davi/window/element_id.h"
#include "davi/window/focus.h"
#include "xstd/unique_function.h"

namespace davi::app {
class App;
}

namespace davi::window {

class Window;
using keymap::KeyContext;
using platform::Keystroke;

enum class DispatchPhase : std::uint8_t { Bubble = 0, Capture = 1 };

// The key-family events key listeners receive.
using KeyEvent =
    std::variant<platform::KeyDownEvent, platform::KeyUpEvent, platform::ModifiersChangedEvent>;

// Listeners are shared so a walk can run on a copy of a node's list while listeners are added.
template <typename Signature>
using SharedListener = std::shared_ptr<xstd::UniqueFunction<Signature>>;
using KeyListener = SharedListener<void(const KeyEvent&, DispatchPhase, Window&, app::App&)>;
using ActionListener =
    SharedListener<void(const action::Action&, DispatchPhase, Window&, app::App&)>;
using ModifiersChangedListener =
    SharedListener<void(const platform::ModifiersChangedEvent&, Window&, app::App&)>;

template <typename Signature, typename F>
SharedListener<Signature> make_listener(F&& f) {
  return std::make_shared<xstd::UniqueFunction<Signature>>(std::forward<F>(f));
}

using DispatchNodeId = std::size_t;
using DispatchPath = std::vector<DispatchNodeId>;  // root first

struct DispatchNode {
  std::optional<DispatchNodeId> parent;
  std::vector<KeyListener> key_listeners;
  std::vector<std::pair<app::TypeId, ActionListener>> action_listeners;
  std::vector<ModifiersChangedListener> modifiers_changed_listeners;
  std::optional<KeyContext> context;
  std::optional<FocusId> focus_id;
  std::optional<app::EntityId> view_id;
};

struct DispatchBindings {
  std::vector<keymap::KeyBinding> bindings;
  bool pending = false;
  std::vector<KeyContext> context_stack;
};

// A keystroke dispatched again, with the bindings it fires by itself.
struct Replay {
  Keystroke keystroke;
  std::vector<keymap::KeyBinding> bindings;
};

struct DispatchResult {
  std::vector<Keystroke> pending;  // to hold while a longer binding may complete
  bool pending_has_binding = false;
  std::vector<keymap::KeyBinding> bindings;  // fire now, in precedence order
  std::vector<Replay> to_replay;             // earlier keystrokes, before `bindings`
  std::vector<KeyContext> context_stack;
};

// What keystroke interceptors and observers receive.
struct KeystrokeEvent {
  Keystroke keystroke;
  std::unique_ptr<action::Action> action;  // the action the keystroke triggered, if any
  std::vector<KeyContext> context_stack;   // root first
};

// Node registrations by key (view or focus id), the last registration of a key winning. A
// plain list kept across frames: registering appends, the first lookup after a change sorts it
// in place by (key, registration order). A frame's registrations allocate nothing once the list
// has grown to its size, where a hash map would allocate a node per entry every frame.
template <typename Key>
class NodeIndex {
 public:
  void insert(Key key, DispatchNodeId node) {
    entries_.push_back(Entry{key, entries_.size(), node});
    sorted_ = false;
  }
  std::optional<DispatchNodeId> find(const Key& key) const {
    if (entries_.empty()) return std::nullopt;
    if (!sorted_) {
      std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.key < b.key || (a.key == b.key && a.order < b.order);
      });
      sorted_ = true;
    }
    auto after = std::upper_bound(entries_.begin(), entries_.end(), key,
                                  [](const Key& k, const Entry& e) { return k < e.key; });
    if (after == entries_.begin() || !(std::prev(after)->key == key)) return std::nullopt;
    return std::prev(after)->node;
  }
  void clear() {
    entries_.clear();
    sorted_ = true;
  }
  // Forgets the entries of nodes from `first` on; an earlier node of the same key answers again.
  void drop_from(DispatchNodeId first) {
    std::erase_if(entries_, [first](const Entry& e) { return e.node >= first; });
  }

 private:
  struct Entry {
    Key key;
    std::size_t order;  // registration order: among equal keys the latest wins
    DispatchNodeId node;
  };
  // Sorted lazily by the const lookups of a finished frame.
  mutable std::vector<Entry> entries_;
  mutable bool sorted_ = true;
};

class DispatchTree {
 public:
  // [Building]
  // A new child of the active node, which it becomes.
  DispatchNodeId push_node();
  void pop_node();
  // Makes an existing node active again, rebuilding the stacks as far as needed.
  void set_active_node(DispatchNodeId id);
  // The active node; none while nothing is pushed.
  std::optional<DispatchNodeId> active_node() const;
  DispatchNode& active();
  void set_key_context(const KeyContext& context);
  void set_focus_id(FocusId focus);
  void set_view_id(app::EntityId view);
  void on_key_event(KeyListener listener);
  void on_action(app::TypeId action_type, ActionListener listener);
  void on_modifiers_changed(ModifiersChangedListener listener);
  void set_keymap(std::shared_ptr<const keymap::KeymapCell> keymap) { keymap_ = std::move(keymap); }
  const std::shared_ptr<const keymap::KeymapCell>& keymap() const { return keymap_; }

  // [Queries]
  std::size_t len() const noexcept { return len_; }
  const DispatchNode& node(DispatchNodeId id) const;
  std::optional<DispatchNodeId> view_node(app::EntityId view) const;
  std::optional<DispatchNodeId> focusable_node_id(FocusId focus) const;
  std::optional<DispatchNodeId> focus_node(FocusId focus) const { return focusable_node_id(focus); }
  // Equal ids, or the parent's node is the child's or one of its ancestors.
  bool focus_contains(FocusId parent, FocusId child) const;
  // The focus ids on the path to the focused node, root first.
  std::vector<FocusId> focus_path(FocusId focus) const;
  DispatchPath dispatch_path(DispatchNodeId target) const;
  std::vector<KeyContext> context_stack(const DispatchPath& path) const;

  DispatchBindings bindings_for_input(std::span<const Keystroke> input,
                                      const DispatchPath& path) const;
  DispatchResult dispatch_key(std::vector<Keystroke> pending, Keystroke keystroke,
                              const DispatchPath& path) const;
  // The remaining keystrokes, and the replay of the longest prefix that fires bindings (or of
  // the first keystroke alone).
  std::pair<std::vector<Keystroke>, std::vector<Replay>> replay_prefix(
      std::vector<Keystroke> input, const DispatchPath& path) const;
  std::vector<Replay> flush_dispatch(std::vector<Keystroke> input, const DispatchPath& path) const;

  // Empties the tree, keeping storage and the keymap.
  void clear();
  // Drops the nodes from `len` on, with their focus and view entries; they must all be popped.
  void truncate(std::size_t len);

 private:
  std::vector<DispatchNode> nodes_;  // the first len_ are this frame's
  std::size_t len_ = 0;
  std::vector<DispatchNodeId> node_stack_;
  std::vector<KeyContext> context_stack_;
  std::vector<app::EntityId> view_stack_;
  NodeIndex<FocusId> focusable_node_ids_;
  NodeIndex<app::EntityId> view_node_ids_;
  std::shared_ptr<const keymap::KeymapCell> keymap_;
};

}  // namespace davi::window
