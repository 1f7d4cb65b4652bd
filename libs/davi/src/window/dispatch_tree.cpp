/*
 * Builds a tree of nodes holding listeners, key contexts, focus ids and view ids, then finds which
 * bindings a run of keystrokes matches along a root-to-node path. While building, push_node and
 * pop_node move a stack of open nodes, and the setters write to the node on top; the context and
 * view stacks follow it. Queries climb parent links, which point to lower ids, so a climb ends at
 * a root. clear and truncate empty nodes but leave them allocated for push_node to reuse.
 */
#include "davi/window/dispatch_tree.h"

#include <algorithm>

#include "xstd/fatal.h"

namespace davi::window {

namespace {
[[noreturn]] void no_active_node() { xstd::fatal("called `Option::unwrap()` on a `None` value"); }

// Listeners and contexts go (they may hold entities); the lists keep their storage.
void empty_node(DispatchNode& node) {
  node.parent.reset();
  node.key_listeners.clear();
  node.action_listeners.clear();
  node.modifiers_changed_listeners.clear();
  node.context.reset();
  node.focus_id.reset();
  node.view_id.reset();
}
}  // namespace

// [Building]

DispatchNodeId DispatchTree::push_node() {
  // The id is the node's position, so a parent's id is lower than its children's. truncate relies
  // on this: cutting the tail cannot leave a kept node with a dropped parent.
  const DispatchNodeId id = len_;
  // Nodes past the length were emptied by clear(); their lists keep their storage.
  if (len_ == nodes_.size()) nodes_.emplace_back();
  // Read before the push below, while the top of the stack is still the parent; with an empty
  // stack the node becomes a root.
  nodes_[id].parent = active_node();
  ++len_;
  node_stack_.push_back(id);
  return id;
}

void DispatchTree::pop_node() {
  if (node_stack_.empty()) no_active_node();
  const DispatchNode& node = nodes_[node_stack_.back()];
  if (node.context && !context_stack_.empty()) context_stack_.pop_back();
  // A node nested in the same view stores no view id (see set_view_id), so popping it leaves its
  // ancestor's entry in place.
  if (node.view_id && !view_stack_.empty() && view_stack_.back() == *node.view_id)
    view_stack_.pop_back();
  node_stack_.pop_back();
}

// Reopens an existing node by popping to its parent and pushing it again. With root 0, children 1
// and 2 and a stack of 0, 1, activating 2 pops 1, finds 0 on top and pushes 2.
void DispatchTree::set_active_node(DispatchNodeId id) {
  // node() is fatal for an id past the length, before any stack has changed.
  const std::optional<DispatchNodeId> parent = node(id).parent;
  // A root has no parent, which no stacked id equals, so the whole stack is popped and the branch
  // below pushes the root alone.
  while (!node_stack_.empty() && std::optional<DispatchNodeId>(node_stack_.back()) != parent)
    pop_node();
  const std::optional<DispatchNodeId> top =
      node_stack_.empty() ? std::nullopt : std::optional<DispatchNodeId>(node_stack_.back());
  const DispatchNode& target = nodes_[id];
  if (top == parent) {
    node_stack_.push_back(id);
    if (target.view_id) view_stack_.push_back(*target.view_id);
    if (target.context) context_stack_.push_back(*target.context);
    return;
  }
  // The stack emptied without meeting the parent: rebuild all three from the root.
  for (std::optional<DispatchNodeId> at = id; at; at = nodes_[*at].parent) {
    const DispatchNode& n = nodes_[*at];
    if (n.context) context_stack_.push_back(*n.context);
    if (n.view_id) view_stack_.push_back(*n.view_id);
    node_stack_.push_back(*at);
  }
  // The climb pushed the innermost node first, while the stacks keep the root at the bottom.
  std::reverse(context_stack_.begin(), context_stack_.end());
  std::reverse(view_stack_.begin(), view_stack_.end());
  std::reverse(node_stack_.begin(), node_stack_.end());
}

std::optional<DispatchNodeId> DispatchTree::active_node() const {
  if (node_stack_.empty()) return std::nullopt;
  return node_stack_.back();
}

DispatchNode& DispatchTree::active() {
  if (node_stack_.empty()) no_active_node();
  return nodes_[node_stack_.back()];
}

void DispatchTree::set_key_context(const KeyContext& context) {
  DispatchNode& node = active();
  // A second context on the same node replaces the first on the stack too.
  if (node.context && !context_stack_.empty()) context_stack_.pop_back();
  node.context = context;
  context_stack_.push_back(context);
}

void DispatchTree::set_focus_id(FocusId focus) {
  // With no open node, active() is fatal on the next line, so the len_ fallback does not reach the
  // map.
  const DispatchNodeId id = active_node().value_or(len_);
  active().focus_id = focus;
  focusable_node_ids_.insert(focus, id);
}

void DispatchTree::set_view_id(app::EntityId view) {
  // A node inside the same view records nothing, so the view stays mapped to the node that opened
  // it and not to a descendant.
  if (!view_stack_.empty() && view_stack_.back() == view) return;
  const DispatchNodeId id = active_node().value_or(len_);
  active().view_id = view;
  view_node_ids_.insert(view, id);
  view_stack_.push_back(view);
}

void DispatchTree::on_key_event(KeyListener listener) {
  active().key_listeners.push_back(std::move(listener));
}

void DispatchTree::on_action(app::TypeId action_type, ActionListener listener) {
  active().action_listeners.emplace_back(action_type, std::move(listener));
}

void DispatchTree::on_modifiers_changed(ModifiersChangedListener listener) {
  active().modifiers_changed_listeners.push_back(std::move(listener));
}

// [Queries]

const DispatchNode& DispatchTree::node(DispatchNodeId id) const {
  // Checked against len_ and not nodes_.size(): emptied nodes past the length are still allocated
  // but no longer belong to the tree.
  if (id >= len_)
    xstd::fatal("index out of bounds: the len is " + std::to_string(len_) +
                " but the index is " + std::to_string(id));
  return nodes_[id];
}

std::optional<DispatchNodeId> DispatchTree::view_node(app::EntityId view) const {
  return view_node_ids_.find(view);
}

std::optional<DispatchNodeId> DispatchTree::focusable_node_id(FocusId focus) const {
  return focusable_node_ids_.find(focus);
}

// Climbs from the child's node until it meets the parent's. An id contains itself even if it has
// no node; otherwise a missing node on either side gives false.
bool DispatchTree::focus_contains(FocusId parent, FocusId child) const {
  if (parent == child) return true;
  const auto parent_node = focusable_node_id(parent);
  const auto child_node = focusable_node_id(child);
  if (!parent_node || !child_node) return false;
  for (std::optional<DispatchNodeId> at = child_node; at; at = nodes_[*at].parent)
    if (*at == *parent_node) return true;
  return false;
}

std::vector<FocusId> DispatchTree::focus_path(FocusId focus) const {
  std::vector<FocusId> path;
  for (std::optional<DispatchNodeId> at = focusable_node_id(focus); at; at = nodes_[*at].parent)
    if (nodes_[*at].focus_id) path.push_back(*nodes_[*at].focus_id);
  std::reverse(path.begin(), path.end());
  return path;
}

// Root first, target last. Unlike node(), a target past the length gives an empty path instead of
// a fatal error.
DispatchPath DispatchTree::dispatch_path(DispatchNodeId target) const {
  DispatchPath path;
  if (target >= len_) return path;
  for (std::optional<DispatchNodeId> at = target; at; at = nodes_[*at].parent) path.push_back(*at);
  std::reverse(path.begin(), path.end());
  return path;
}

// Contexts come out outermost first because the path starts at the root. The ids are not checked,
// so the path must belong to the tree as it stands now.
std::vector<KeyContext> DispatchTree::context_stack(const DispatchPath& path) const {
  std::vector<KeyContext> contexts;
  for (DispatchNodeId id : path)
    if (nodes_[id].context) contexts.push_back(*nodes_[id].context);
  return contexts;
}

DispatchBindings DispatchTree::bindings_for_input(std::span<const Keystroke> input,
                                                  const DispatchPath& path) const {
  DispatchBindings result;
  result.context_stack = context_stack(path);
  if (!keymap_) return result;
  keymap::MatchedBindings matched =
      keymap_->borrow()->bindings_for_input(input, result.context_stack);
  result.bindings = std::move(matched.bindings);
  result.pending = matched.pending;
  return result;
}

// Adds a keystroke to the pending ones and resolves the whole. If "a b" is pending, c arrives and
// "a b c" leads nowhere, replay_prefix settles "a b": with a binding on "a" alone it replays a and
// leaves b, and the recursion then tries "b c".
DispatchResult DispatchTree::dispatch_key(std::vector<Keystroke> pending, Keystroke keystroke,
                                          const DispatchPath& path) const {
  std::vector<Keystroke> input = std::move(pending);
  input.push_back(keystroke);
  DispatchBindings found = bindings_for_input(input, path);
  DispatchResult result;
  // A longer binding may still match, so the whole input goes back, ready to be passed as pending
  // with the next keystroke. Bindings that already match go with it.
  if (found.pending) {
    result.pending = std::move(input);
    result.pending_has_binding = !found.bindings.empty();
    result.bindings = std::move(found.bindings);
    result.context_stack = std::move(found.context_stack);
    return result;
  }
  // A lone keystroke stops here even without a binding, as there is nothing earlier to split off.
  // This also ends the recursion.
  if (!found.bindings.empty() || input.size() == 1) {
    result.bindings = std::move(found.bindings);
    result.context_stack = std::move(found.context_stack);
    return result;
  }
  // The sequence failed: resolve what came before the new keystroke, then try it again alone
  // (or after what remains).
  input.pop_back();
  auto [remaining, replays] = replay_prefix(std::move(input), path);
  // replay_prefix has taken at least one keystroke off, so the input is shorter than in this call.
  // Its replays go ahead of the recursive ones to keep typing order.
  result = dispatch_key(std::move(remaining), std::move(keystroke), path);
  replays.insert(replays.end(), std::make_move_iterator(result.to_replay.begin()),
                 std::make_move_iterator(result.to_replay.end()));
  result.to_replay = std::move(replays);
  return result;
}

// Splits off the longest prefix that has bindings and returns the rest with the replay. For "a b
// c" it tries three keystrokes, then two, then one.
std::pair<std::vector<Keystroke>, std::vector<Replay>> DispatchTree::replay_prefix(
    std::vector<Keystroke> input, const DispatchPath& path) const {
  std::vector<Replay> replays;
  for (std::size_t n = input.size(); n >= 1; --n) {
    DispatchBindings found = bindings_for_input(std::span(input).first(n), path);
    if (found.bindings.empty()) continue;
    replays.push_back(Replay{input[n - 1], std::move(found.bindings)});
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
    return {std::move(input), std::move(replays)};
  }
  // No prefix matched: the first keystroke is replayed without bindings, so callers that loop on
  // the rest still move forward.
  if (!input.empty()) {
    replays.push_back(Replay{std::move(input.front()), {}});
    input.erase(input.begin());
  }
  return {std::move(input), std::move(replays)};
}

// Resolves the input as if no more keystrokes will come, one prefix at a time until nothing
// remains. Empty input gives no replays.
std::vector<Replay> DispatchTree::flush_dispatch(std::vector<Keystroke> input,
                                                 const DispatchPath& path) const {
  auto [remaining, replays] = replay_prefix(std::move(input), path);
  if (!remaining.empty()) {
    std::vector<Replay> rest = flush_dispatch(std::move(remaining), path);
    replays.insert(replays.end(), std::make_move_iterator(rest.begin()),
                   std::make_move_iterator(rest.end()));
  }
  return replays;
}

void DispatchTree::clear() {
  // Listeners and contexts go now (they may hold entities); the nodes and their lists' storage
  // stay for the next frame.
  for (std::size_t i = 0; i < len_; ++i) {
    empty_node(nodes_[i]);
  }
  len_ = 0;
  node_stack_.clear();
  context_stack_.clear();
  view_stack_.clear();
  focusable_node_ids_.clear();
  view_node_ids_.clear();
}

void DispatchTree::truncate(std::size_t len) {
  if (len >= len_) return;
  // Checked before anything is dropped: an open node past the new length would leave the stack
  // pointing at an emptied node.
  for (DispatchNodeId id : node_stack_)
    if (id >= len) xstd::fatal("cannot truncate a dispatch tree below a pushed node");
  focusable_node_ids_.drop_from(len);
  view_node_ids_.drop_from(len);
  // Emptied as clear() does, so push_node can hand them out again.
  for (std::size_t i = len; i < len_; ++i) {
    empty_node(nodes_[i]);
  }
  len_ = len;
}

}  // namespace davi::window
