/*
 * Checks how the dispatch tree turns keystrokes into bindings and how it tracks nodes, contexts,
 * views and focus. A tree is built by push_node and pop_node, with setters acting on the node
 * currently open, and dispatch_path then gives the route from the root to a node. dispatch_key
 * takes that path together with the keystrokes still pending, and answers with bindings to fire,
 * keystrokes to hold, or keystrokes to replay. The caller passes the pending keystrokes from one
 * result into the next call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/window/dispatch_tree.h"

namespace davi::window {
namespace {

using keymap::KeyBinding;

// The label tells apart bindings that share one action type, and equality compares it.
struct Named final : action::ActionBase<Named> {
  static constexpr std::string_view kName = "test::Named";
  explicit Named(std::string n = {}) : label(std::move(n)) {}
  friend bool operator==(const Named& a, const Named& b) { return a.label == b.label; }
  std::string label;
};

// The parse result is dereferenced unchecked, so pass only texts that are valid keystrokes.
Keystroke key(const char* text) { return *keymap::parse_keystroke(text); }

using Bindings = std::vector<std::pair<const char*, const char*>>;

// A tree of one node over a keymap of `bindings` (keys, label).
struct Fixture {
  // The single node gets no key context, so the bindings, made without a predicate, apply to it.
  // It is closed again before its path is taken; index 0 is the first node pushed.
  explicit Fixture(Bindings bindings) {
    auto cell = std::make_shared<keymap::KeymapCell>();
    std::vector<KeyBinding> list;
    for (auto [keys, label] : bindings) list.push_back(KeyBinding::make(keys, std::make_unique<Named>(label)));
    cell->borrow_mut()->add_bindings(std::move(list));
    tree.set_keymap(cell);
    tree.push_node();
    tree.pop_node();
    path = tree.dispatch_path(0);
  }
  DispatchTree tree;
  DispatchPath path;
};

std::vector<std::string> labels(const std::vector<KeyBinding>& bindings) {
  std::vector<std::string> out;
  // Requires every binding to hold a Named, because the downcast result is used without a null
  // check.
  for (const auto& b : bindings) out.push_back(action::downcast<Named>(b.action())->label);
  return out;
}

std::vector<std::string> keys_of(const std::vector<Keystroke>& keystrokes) {
  std::vector<std::string> out;
  for (const auto& k : keystrokes) out.push_back(keymap::keystroke_text(k));
  return out;
}

using Strings = std::vector<std::string>;

TEST(DispatchKey, HoldsASequencePendingAndFiresItOnTheLastKey) {
  Fixture f(Bindings{{"ctrl-k ctrl-c", "seq"}});
  DispatchResult first = f.tree.dispatch_key({}, key("ctrl-k"), f.path);
  EXPECT_EQ(keys_of(first.pending), Strings{"ctrl-k"});
  // ctrl-k only begins the sequence and fires nothing by itself, so it is held without a binding
  // of its own.
  EXPECT_FALSE(first.pending_has_binding);
  EXPECT_TRUE(first.bindings.empty());
  // Handing first.pending back is what joins the two keys into one sequence; an empty list here
  // would make ctrl-c start afresh.
  DispatchResult second = f.tree.dispatch_key(first.pending, key("ctrl-c"), f.path);
  EXPECT_TRUE(second.pending.empty());
  EXPECT_EQ(labels(second.bindings), Strings{"seq"});
  EXPECT_TRUE(second.to_replay.empty());
}

TEST(DispatchKey, ReplaysTheHeldPrefixWhenTheSequenceFails) {
  struct Case {
    const char* name;
    Bindings bindings;
    Strings replay_bindings;
  };
  // In the first case the prefix binding is added before the sequence. Added after it, ctrl-k
  // would fire at once and nothing would be held.
  const Case cases[] = {
      {"the prefix has its own binding", {{"ctrl-k", "k"}, {"ctrl-k ctrl-c", "seq"}}, {"k"}},
      {"the prefix fires nothing", {{"ctrl-k ctrl-c", "seq"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.bindings);
    DispatchResult first = f.tree.dispatch_key({}, key("ctrl-k"), f.path);
    // The flag tells whether the held keys would fire something if no further key came.
    EXPECT_EQ(first.pending_has_binding, !c.replay_bindings.empty());
    DispatchResult second = f.tree.dispatch_key(first.pending, key("x"), f.path);
    EXPECT_TRUE(second.pending.empty());
    EXPECT_TRUE(second.bindings.empty());
    ASSERT_EQ(second.to_replay.size(), 1u);  // x is dispatched by the caller, not replayed
    EXPECT_EQ(keymap::keystroke_text(second.to_replay[0].keystroke), "ctrl-k");
    EXPECT_EQ(labels(second.to_replay[0].bindings), c.replay_bindings);
  }
}

TEST(DispatchKey, FlushesALongSequenceAsItsLongestFiringPrefixThenTheRest) {
  // With a b c typed, the longest prefix that fires is a b, so one replay stands for both keys and
  // carries the last of them, b. The remaining c is then matched by itself, giving two replays for
  // three keystrokes.
  Fixture f(Bindings{{"a b", "ab"}, {"a b c d", "abcd"}, {"c", "c"}});
  auto replays = f.tree.flush_dispatch({key("a"), key("b"), key("c")}, f.path);
  ASSERT_EQ(replays.size(), 2u);
  EXPECT_EQ(keymap::keystroke_text(replays[0].keystroke), "b");
  EXPECT_EQ(labels(replays[0].bindings), Strings{"ab"});
  EXPECT_EQ(labels(replays[1].bindings), Strings{"c"});

  Fixture only(Bindings{{"ctrl-k ctrl-c", "seq"}});
  // A keystroke that fires nothing is still returned, with no bindings, so the caller can go on to
  // treat it as ordinary input.
  auto flushed = only.tree.flush_dispatch({key("ctrl-k")}, only.path);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_TRUE(flushed[0].bindings.empty());
}

TEST(DispatchKey, AnUnboundKeystrokeAnswersOnlyTheContexts) {
  DispatchTree tree;
  tree.set_keymap(std::make_shared<keymap::KeymapCell>());
  tree.push_node();
  tree.set_key_context(keymap::KeyContext::parse("Workspace"));
  tree.push_node();
  tree.set_key_context(keymap::KeyContext::parse("Editor"));
  // Both nodes are still open here; a path can be taken before they are popped. Index 1 is the
  // Editor node.
  DispatchResult r = tree.dispatch_key({}, key("q"), tree.dispatch_path(1));
  EXPECT_TRUE(r.pending.empty() && r.bindings.empty() && r.to_replay.empty());
  // The contexts are filled in even though nothing matched, ordered from the root inwards.
  ASSERT_EQ(r.context_stack.size(), 2u);
  EXPECT_TRUE(r.context_stack[1].contains("Editor"));
}

TEST(DispatchTree, ReentersANodeInAnotherBranchWithItsAncestorsContextsAndViews) {
  DispatchTree tree;
  const auto root = tree.push_node();
  tree.set_key_context(keymap::KeyContext::parse("Root"));
  tree.set_view_id(app::EntityId{1, 1});
  const auto left = tree.push_node();
  tree.set_key_context(keymap::KeyContext::parse("Left"));
  const auto left_child = tree.push_node();
  tree.set_view_id(app::EntityId{1, 1});  // the same view again: recorded once, on the root
  tree.pop_node();
  tree.pop_node();
  const auto right = tree.push_node();
  const auto right_child = tree.push_node();
  tree.set_key_context(keymap::KeyContext::parse("RightChild"));
  tree.pop_node();
  tree.pop_node();
  tree.pop_node();

  // Every node has been popped by now, so activating right_child has to enter its ancestors again
  // from the root.
  tree.set_active_node(right_child);
  EXPECT_EQ(tree.active_node(), right_child);
  EXPECT_EQ(tree.view_node(app::EntityId{1, 1}), root);
  EXPECT_FALSE(tree.node(left_child).view_id.has_value());
  tree.set_active_node(left);  // pops to the root, then enters
  // The new node becomes a child of left, although left had already been closed once; the path
  // checked below proves it.
  tree.push_node();
  tree.set_focus_id(FocusId{3, 1});
  EXPECT_EQ(tree.dispatch_path(*tree.active_node()), (DispatchPath{root, left, *tree.active_node()}));
  auto contexts = tree.context_stack(tree.dispatch_path(*tree.active_node()));
  // The path has three nodes but the new one has no context, so only those of root and left are
  // listed.
  ASSERT_EQ(contexts.size(), 2u);
  EXPECT_TRUE(contexts[1].contains("Left"));
  (void)right;
}

TEST(DispatchTree, FocusContainsFollowsAncestors) {
  DispatchTree tree;
  tree.push_node();
  tree.set_focus_id(FocusId{1, 1});
  tree.push_node();
  tree.set_focus_id(FocusId{2, 1});
  tree.pop_node();
  tree.pop_node();
  // The first argument is the possible ancestor and the second the focus inside it; swapping them
  // gives false.
  EXPECT_TRUE(tree.focus_contains(FocusId{1, 1}, FocusId{2, 1}));
  EXPECT_FALSE(tree.focus_contains(FocusId{2, 1}, FocusId{1, 1}));
  EXPECT_TRUE(tree.focus_contains(FocusId{9, 1}, FocusId{9, 1}));  // equal, even without a node
  EXPECT_FALSE(tree.focus_contains(FocusId{9, 1}, FocusId{2, 1}));
  EXPECT_EQ(tree.focus_path(FocusId{2, 1}), (std::vector<FocusId>{{1, 1}, {2, 1}}));
}

TEST(DispatchTreeDeathTest, PoppingAnEmptyStackStops) {
  DispatchTree tree;
  // The pattern is a regular expression, so the parentheses of the expected message are escaped.
  EXPECT_DEATH(tree.pop_node(), "called `Option::unwrap\\(\\)` on a `None` value");
  EXPECT_DEATH((void)tree.node(3), "index out of bounds: the len is 0 but the index is 3");
}

}  // namespace
}  // namespace davi::window
