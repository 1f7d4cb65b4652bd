/*
 * Checks which bindings a keymap fires for a keystroke sequence in a stack of contexts, and in
 * what order. Most tests build bindings with bind, add them to a Keymap and call query, which
 * reduces the answer to labels and a pending flag. Ranking goes first by how deep the context
 * predicate matches and then by how late the binding was added. On top of that, NoAction and
 * zev::Unbind entries hide bindings ranked below them. The last tests cover making and copying a
 * single KeyBinding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/keymap/keymap.h"

namespace davi::keymap {
namespace {

struct Named final : action::ActionBase<Named> {
  static constexpr std::string_view kName = "test::Named";
  explicit Named(std::string n = {}) : label(std::move(n)) {}
  friend bool operator==(const Named& a, const Named& b) { return a.label == b.label; }
  std::string label;
};
// An action of a second type, to tell unbinding by name apart.
struct Undo final : action::ActionBase<Undo> {
  static constexpr std::string_view kName = "text_input::Undo";
};
struct Redo final : action::ActionBase<Redo> {
  static constexpr std::string_view kName = "text_input::Redo";
};

// An empty context puts no condition on the binding, so it applies everywhere. Texts that do not
// parse stop the process, which the death test at the end relies on.
KeyBinding bind(const char* keys, std::string label, const char* context = "") {
  return KeyBinding::make(keys, std::make_unique<Named>(std::move(label)), context);
}

std::vector<Keystroke> typed(const char* text) {
  std::vector<Keystroke> out;
  auto parsed = parse_keystroke_sequence(text);
  // Only the pressed key and modifiers are kept. No typed character is set unless the text names
  // one with ->, so shift-/ here does not count as typing a question mark.
  for (auto& k : *parsed) out.push_back(k.keystroke);
  return out;
}

std::vector<KeyContext> contexts(std::initializer_list<const char*> texts) {
  std::vector<KeyContext> out;
  for (const char* t : texts) out.push_back(KeyContext::parse(t));
  return out;
}

// The labels of the bindings that fire, and whether more may come.
std::pair<std::vector<std::string>, bool> query(const Keymap& keymap, const char* input,
                                                const std::vector<KeyContext>& stack) {
  // Actions other than Named have no label, so their registered name stands in for it.
  MatchedBindings m = keymap.bindings_for_input(typed(input), stack);
  std::vector<std::string> labels;
  for (const KeyBinding& b : m.bindings) {
    if (const auto* named = action::downcast<Named>(b.action()))
      labels.push_back(named->label);
    else
      labels.emplace_back(b.action().name());
  }
  return {labels, m.pending};
}

using Labels = std::vector<std::string>;

TEST(Keymap, RanksDeeperContextsFirstThenLaterBindings) {
  struct Case {
    const char* name;
    std::vector<KeyBinding> bindings;
    const char* input;
    std::vector<KeyContext> stack;
    Labels fired;
    bool pending;
  };
  std::vector<Case> cases;
  cases.push_back({"later first", {bind("ctrl-c", "one"), bind("ctrl-c", "two")}, "ctrl-c", {}, {"two", "one"}, false});
  // A binding without a predicate counts as matching at the full depth of the stack. Both match at
  // depth 2 here, so the later one comes first.
  cases.push_back({"context innermost: later wins",
                   {bind("tab", "global"), bind("tab", "input", "TextInput")},
                   "tab", contexts({"Workspace", "TextInput"}), {"input", "global"}, false});
  // With Inner on top the global binding matches at depth 3 and TextInput only at 2, so the global
  // one wins although it was added earlier.
  cases.push_back({"context not innermost: global deeper",
                   {bind("tab", "global"), bind("tab", "input", "TextInput")},
                   "tab", contexts({"Workspace", "TextInput", "Inner"}), {"global", "input"}, false});
  cases.push_back({"deeper beats later",
                   {bind("x", "inner", "Inner"), bind("x", "outer", "Outer")},
                   "x", contexts({"Outer", "Inner"}), {"inner", "outer"}, false});
  // A later binding for the prefix outranks the sequence, so ctrl-k fires at once and does not
  // wait for ctrl-c.
  cases.push_back({"prefix added after the sequence",
                   {bind("ctrl-k ctrl-c", "seq"), bind("ctrl-k", "k")}, "ctrl-k", {}, {"k"}, false});
  // In the opposite order the sequence is the later one: the prefix binding is reported, and the
  // keymap also asks to wait for more.
  cases.push_back({"prefix added before the sequence",
                   {bind("ctrl-k", "k"), bind("ctrl-k ctrl-c", "seq")}, "ctrl-k", {}, {"k"}, true});
  cases.push_back({"only the sequence", {bind("ctrl-k ctrl-c", "seq")}, "ctrl-k", {}, {}, true});
  cases.push_back({"the whole sequence", {bind("ctrl-k ctrl-c", "seq")}, "ctrl-k ctrl-c", {}, {"seq"}, false});
  cases.push_back({"input longer than the binding", {bind("ctrl-k", "k")}, "ctrl-k ctrl-c", {}, {}, false});
  // A predicate that holds nowhere removes the binding entirely: it neither fires nor keeps a
  // longer sequence pending.
  cases.push_back({"predicate holding nowhere",
                   {bind("x", "never", "Missing"), bind("x y", "never-pending", "Missing")},
                   "x", contexts({"A"}), {}, false});
  cases.push_back({"empty stack", {bind("x", "global"), bind("x", "ctx", "A")}, "x", {}, {"global"}, false});
  cases.push_back({"typed character", {bind("?", "question")}, "shift-/", {}, {}, false});
  // The loop variable is not const because the bindings are moved out of each case into the
  // keymap.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keymap keymap;
    keymap.add_bindings(std::move(c.bindings));
    auto [fired, pending] = query(keymap, c.input, c.stack);
    EXPECT_EQ(fired, c.fired);
    EXPECT_EQ(pending, c.pending);
  }
}

TEST(Keymap, MatchesTheCharacterAKeyTypes) {
  Keymap keymap;
  keymap.add_bindings({bind("?", "question"), bind("shift-/", "slash")});
  // The keystroke is given in full so that it has a typed character: shift held, key /, character
  // ?. Both bindings match, one by key and one by character, and the later one ranks first.
  MatchedBindings m = keymap.bindings_for_input(std::vector{Keystroke{{false, false, true, false, false}, "/", "?"}}, {});
  ASSERT_EQ(m.bindings.size(), 2u);
  EXPECT_EQ(action::downcast<Named>(m.bindings[0].action())->label, "slash");
  EXPECT_EQ(action::downcast<Named>(m.bindings[1].action())->label, "question");
}

TEST(Keymap, NoActionHidesLowerBindingsAndCancelsPendingSequences) {
  Keymap keymap;
  keymap.add_bindings({bind("ctrl-z", "undo"), bind("ctrl-z", "undo2"),
                       KeyBinding::make("ctrl-z", std::make_unique<no_action::NoAction>())});
  // NoAction was added last, so it ranks above both bindings and hides them, and it is not
  // reported itself.
  EXPECT_EQ(query(keymap, "ctrl-z", {}), std::pair(Labels{}, false));

  Keymap sequences;
  sequences.add_bindings({bind("ctrl-k ctrl-c", "seq"),
                          KeyBinding::make("ctrl-k ctrl-c", std::make_unique<no_action::NoAction>())});
  // Cancelling the full sequence also ends the wait at its prefix; otherwise ctrl-k would be held
  // for a sequence that can no longer fire.
  EXPECT_EQ(query(sequences, "ctrl-k", {}), std::pair(Labels{}, false));
  // A binding added after the NoAction ranks above it, so the prefix becomes pending again.
  sequences.add_bindings({bind("ctrl-k ctrl-c", "again")});
  EXPECT_EQ(query(sequences, "ctrl-k", {}), std::pair(Labels{}, true));

  // A binding ranked above the NoAction still fires.
  Keymap above;
  above.add_bindings({KeyBinding::make("x", std::make_unique<no_action::NoAction>()), bind("x", "later")});
  EXPECT_EQ(query(above, "x", {}), std::pair(Labels{"later"}, false));
}

TEST(Keymap, UnbindHidesOnlyTheNamedActionWhateverItsContext) {
  Keymap keymap;
  // Unbind names its target by text. It has no context while the Undo binding is limited to
  // Editor, yet it still hides it. Redo also ranks below the Unbind but has another name, so it
  // survives.
  keymap.add_bindings({KeyBinding::make("ctrl-z", std::make_unique<Undo>(), "Editor"),
                       KeyBinding::make("ctrl-z", std::make_unique<Redo>()),
                       KeyBinding::make("ctrl-z", std::make_unique<zev::Unbind>(
                                                      xstd::SharedString::from_static("text_input::Undo")))});
  EXPECT_EQ(query(keymap, "ctrl-z", contexts({"Editor"})), std::pair(Labels{"text_input::Redo"}, false));
  // The version moves once for each add_bindings call, not for each binding: three bindings in one
  // call give 1.
  EXPECT_EQ(keymap.version(), 1u);
  EXPECT_EQ(keymap.bindings_for_action(Redo{}).size(), 1u);
  EXPECT_TRUE(keymap.bindings_for_action(zev::Unbind{}).empty());
}

TEST(KeyBinding, RejectsBadKeystrokesAndClonesItsAction) {
  // create hands the error back to the caller, where make would stop the process. The error
  // carries the whole text, not just the part that failed.
  auto bad = KeyBinding::create("ctrl-a-b", std::make_unique<Named>("x"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().keystroke, "ctrl-a-b");

  KeyBinding original = bind("a", "copy me", "Editor");
  KeyBinding copy = original;
  // Each copy owns its own action, equal in value but at a different address.
  EXPECT_NE(&copy.action(), &original.action());
  EXPECT_TRUE(copy.action().partial_eq(original.action()));
  EXPECT_EQ(copy.predicate(), original.predicate());  // shared, not reparsed
}

TEST(KeyBindingDeathTest, ConstantTablesStopOnTextsThatDoNotParse) {
  // Both the keystroke and the context text are checked when the binding is made, so a bad
  // constant shows up at once and not when a key is pressed.
  EXPECT_DEATH(bind("a-b", "x"), "InvalidKeystrokeError \\{ keystroke: \"a-b\" \\}");
  EXPECT_DEATH(bind("a", "x", "a &&"), "unexpected end");
}

}  // namespace
}  // namespace davi::keymap
