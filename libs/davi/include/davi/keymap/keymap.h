#pragma once
// Key bindings and the keymap.
//
// bindings_for_input(typed keystrokes, context stack) answers the bindings that fire and whether
// a longer binding may still complete:
//   1. candidates: every binding whose predicate holds at some depth (no predicate: the stack's
//      length), at least as long as the input, whose first keystrokes match it;
//   2. full matches by depth (deepest first), then by index (latest added first);
//   3. walking them, no_action::NoAction (without meta, or meta 0) ends the walk, zev::Unbind
//      hides later ones of equal keystrokes dispatching the action it names;
//   4. pending: longer matches not outranked by the winner, in order of addition, where a
//      NoAction or Unbind of a sequence cancels the sequences added before it.
// Bindings are indexed by their first keystroke, so a query looks only at bindings whose first
// keystroke can match the typed one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "davi/action/action.h"
#include "davi/keymap/context.h"
#include "davi/keymap/keystroke.h"
#include "xstd/cell.h"

namespace davi::keymap {

class KeyBinding {
 public:
  using Predicate = std::shared_ptr<const KeyBindingContextPredicate>;

  // Parses `keystrokes` with the identity mapper; on failure the other arguments are dropped.
  static ParseResult<KeyBinding> create(std::string_view keystrokes, action::BoxedAction action,
                                        Predicate predicate = nullptr,
                                        std::optional<SharedString> action_input = std::nullopt);
  // The same, for constant tables: a keystroke or predicate that does not parse stops the
  // program. `context` empty means everywhere.
  static KeyBinding make(std::string_view keystrokes, action::BoxedAction action,
                         std::string_view context = {});

  KeyBinding(KeystrokeSequence keystrokes, action::BoxedAction action, Predicate predicate,
             std::optional<std::uint32_t> meta, std::optional<SharedString> action_input);
  KeyBinding(const KeyBinding& other);
  KeyBinding& operator=(const KeyBinding& other);
  KeyBinding(KeyBinding&&) noexcept = default;
  KeyBinding& operator=(KeyBinding&&) noexcept = default;

  const KeystrokeSequence& keystrokes() const { return keystrokes_; }
  const action::Action& action() const { return *action_; }
  const Predicate& predicate() const { return predicate_; }
  std::optional<std::uint32_t> meta() const { return meta_; }
  const std::optional<SharedString>& action_input() const { return action_input_; }

 private:
  KeystrokeSequence keystrokes_;
  action::BoxedAction action_;
  Predicate predicate_;
  std::optional<std::uint32_t> meta_;
  std::optional<SharedString> action_input_;
};

struct MatchedBindings {
  std::vector<KeyBinding> bindings;  // in precedence order
  bool pending = false;
};

class Keymap {
 public:
  void add_bindings(std::vector<KeyBinding> bindings);
  MatchedBindings bindings_for_input(std::span<const Keystroke> input,
                                     std::span<const KeyContext> contexts) const;

  std::span<const KeyBinding> bindings() const { return bindings_; }
  // The bindings of one action type, in order of addition (neither special action).
  std::vector<const KeyBinding*> bindings_for_action(const action::Action& action) const;
  std::uint64_t version() const { return version_; }

 private:
  struct FirstKey {
    std::string key;
    Modifiers modifiers;
    friend bool operator==(const FirstKey&, const FirstKey&) = default;
  };
  struct FirstKeyHash {
    std::size_t operator()(const FirstKey& k) const noexcept;
  };
  // Indices of bindings whose first keystroke can match `typed`, ascending.
  void candidates(const Keystroke& typed, std::vector<std::size_t>& out) const;

  std::vector<KeyBinding> bindings_;
  std::unordered_map<app::TypeId, std::vector<std::size_t>> binding_indices_by_action_type_;
  std::vector<std::size_t> no_action_binding_indices_;
  std::unordered_map<FirstKey, std::vector<std::size_t>, FirstKeyHash> by_first_key_;
  std::uint64_t version_ = 0;
};

// The App's keymap, shared with every window's dispatch trees.
using KeymapCell = xstd::RefCell<Keymap>;

}  // namespace davi::keymap
