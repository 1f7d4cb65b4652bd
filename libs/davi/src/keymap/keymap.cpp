/*
 * Stores key bindings and works out which of them answer a run of typed keystrokes in a stack of
 * contexts. add_bindings appends each binding and files its index under its first key and, by
 * action, in one of two further lists; indices rise with each addition, and that order later
 * decides precedence. bindings_for_input narrows the search with candidates(), tests predicates
 * and keys, ranks the full matches, applies the no-action and unbind bindings, and finally reports
 * whether a longer sequence may still follow.
 */
#include "davi/keymap/keymap.h"

#include <algorithm>
#include <unordered_set>

#include "xstd/fatal.h"

namespace davi::keymap {

namespace {

bool is_no_action(const action::Action& a) { return a.type_id() == app::type_id<no_action::NoAction>(); }
bool is_unbind(const action::Action& a) { return a.type_id() == app::type_id<zev::Unbind>(); }

// One bit for each modifier, so different combinations give different numbers.
std::size_t modifier_bits(const Modifiers& m) {
  return std::size_t{m.control} | std::size_t{m.alt} << 1 | std::size_t{m.shift} << 2 |
         std::size_t{m.platform} << 3 | std::size_t{m.function} << 4;
}

}  // namespace

// [KeyBinding]

ParseResult<KeyBinding> KeyBinding::create(std::string_view keystrokes, action::BoxedAction action,
                                           Predicate predicate,
                                           std::optional<SharedString> action_input) {
  ParseResult<KeystrokeSequence> parsed = parse_keystroke_sequence(keystrokes);
  // Bad keystrokes are returned as an error here, while make() treats them as fatal.
  if (!parsed) return parsed.error();
  return KeyBinding(std::move(*parsed), std::move(action), std::move(predicate), std::nullopt,
                    std::move(action_input));
}

KeyBinding KeyBinding::make(std::string_view keystrokes, action::BoxedAction action,
                            std::string_view context) {
  Predicate predicate;
  // An empty context leaves the predicate null, and such a binding applies in every context.
  if (!context.empty()) {
    auto parsed = KeyBindingContextPredicate::parse(context);
    if (!parsed) xstd::fatal("called `Result::unwrap()` on an `Err` value: " + parsed.error().message());
    predicate = std::make_shared<const KeyBindingContextPredicate>(std::move(*parsed));
  }
  ParseResult<KeyBinding> binding = create(keystrokes, std::move(action), std::move(predicate));
  if (!binding)
    xstd::fatal("called `Result::unwrap()` on an `Err` value: " + debug_text(binding.error()));
  return std::move(*binding);
}

KeyBinding::KeyBinding(KeystrokeSequence keystrokes, action::BoxedAction action, Predicate predicate,
                       std::optional<std::uint32_t> meta, std::optional<SharedString> action_input)
    : keystrokes_(std::move(keystrokes)),
      action_(std::move(action)),
      predicate_(std::move(predicate)),
      meta_(meta),
      action_input_(std::move(action_input)) {}

// The action is cloned because each binding owns its own; the predicate is shared, which works
// because it is const.
KeyBinding::KeyBinding(const KeyBinding& other)
    : keystrokes_(other.keystrokes_),
      action_(other.action_->boxed_clone()),
      predicate_(other.predicate_),
      meta_(other.meta_),
      action_input_(other.action_input_) {}

KeyBinding& KeyBinding::operator=(const KeyBinding& other) {
  // Copies into a temporary and moves that in, so the target is untouched if cloning the action
  // throws.
  if (this != &other) *this = KeyBinding(other);
  return *this;
}

// [Keymap]

std::size_t Keymap::FirstKeyHash::operator()(const FirstKey& k) const noexcept {
  // Multiplying by a large odd constant spreads the five modifier bits over the whole word before
  // they meet the key's hash.
  return std::hash<std::string>{}(k.key) ^ (modifier_bits(k.modifiers) * 0x9e3779b97f4a7c15ull);
}

void Keymap::add_bindings(std::vector<KeyBinding> bindings) {
  for (KeyBinding& binding : bindings) {
    // The index the binding will have once it is pushed at the end of the loop body. The push
    // comes last because it moves the binding, whose action and keystrokes are read before that.
    const std::size_t ix = bindings_.size();
    if (is_no_action(binding.action()) || is_unbind(binding.action()))
      no_action_binding_indices_.push_back(ix);
    else
      binding_indices_by_action_type_[binding.action().type_id()].push_back(ix);
    // A binding without keystrokes matches no input.
    if (!binding.keystrokes().empty()) {
      const Keystroke& first = binding.keystrokes().front().keystroke;
      by_first_key_[FirstKey{first.key, first.modifiers}].push_back(ix);
    }
    bindings_.push_back(std::move(binding));
  }
  ++version_;
}

void Keymap::candidates(const Keystroke& typed, std::vector<std::size_t>& out) const {
  // A binding keystroke matches `typed` only with the same key and modifiers, or with the typed
  // character as its key and no modifiers (BindingKeystroke::matches).
  const std::vector<std::size_t>* lists[2] = {nullptr, nullptr};
  if (auto it = by_first_key_.find(FirstKey{typed.key, typed.modifiers}); it != by_first_key_.end())
    lists[0] = &it->second;
  if (typed.key_char && *typed.key_char != typed.key)
    if (auto it = by_first_key_.find(FirstKey{*typed.key_char, Modifiers{}}); it != by_first_key_.end())
      lists[1] = &it->second;
  out.clear();
  if (lists[0]) out = *lists[0];
  if (lists[1] && lists[1] != lists[0]) {
    const std::size_t middle = out.size();
    out.insert(out.end(), lists[1]->begin(), lists[1]->end());
    // Both halves are already ascending, as add_bindings appends growing indices, so a merge
    // restores order of addition. The caller relies on this when it walks the list backwards.
    std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(middle), out.end());
  }
}

MatchedBindings Keymap::bindings_for_input(std::span<const Keystroke> input,
                                           std::span<const KeyContext> contexts) const {
  MatchedBindings result;
  if (input.empty()) return result;
  struct Full {
    std::size_t depth, ix;
  };
  std::vector<Full> full;
  std::vector<std::size_t> pending;  // recorded from the latest binding down
  std::vector<std::size_t> candidate_ixs;
  candidates(input.front(), candidate_ixs);

  // Step 1: latest binding first.
  for (auto it = candidate_ixs.rbegin(); it != candidate_ixs.rend(); ++it) {
    const std::size_t ix = *it;
    const KeyBinding& binding = bindings_[ix];
    // A binding without a predicate ranks as if it matched at the innermost context.
    std::size_t depth = contexts.size();
    if (binding.predicate()) {
      auto found = binding.predicate()->depth_of(contexts);
      if (!found) continue;
      depth = *found;
    }
    const KeystrokeSequence& keys = binding.keystrokes();
    // A binding shorter than the input cannot match it. An equal length is a full match, and a
    // longer one that agrees so far is pending.
    if (keys.size() < input.size()) continue;
    bool matched = true;
    for (std::size_t i = 0; i < input.size() && matched; ++i) matched = keys[i].matches(input[i]);
    if (!matched) continue;
    if (keys.size() == input.size())
      full.push_back(Full{depth, ix});
    else
      pending.push_back(ix);
  }

  // Step 2: deepest first, then latest first (stable: the walk already put later bindings first).
  std::stable_sort(full.begin(), full.end(), [](const Full& a, const Full& b) { return a.depth > b.depth; });

  // Step 3.
  std::vector<const KeyBinding*> unbinds;
  std::optional<std::size_t> winning;
  for (const Full& f : full) {
    const KeyBinding& binding = bindings_[f.ix];
    if (is_no_action(binding.action())) {
      // With no meta, or meta 0, a no-action binding ends the walk and drops whatever ranks below
      // it. If Save is bound at depth 1 and no-action at depth 2 for the same key, nothing is
      // returned. Any other meta value only skips this entry.
      if (!binding.meta() || *binding.meta() == 0) break;
      continue;
    }
    if (is_unbind(binding.action())) {
      // Affects only matches ranked after it, since the list is filled as the walk goes on; a
      // deeper or later binding has already been accepted.
      unbinds.push_back(&binding);
      continue;
    }
    // Both the keystrokes and the action's name must agree. The static_cast holds because only
    // bindings that passed is_unbind are put in the list.
    const bool hidden = std::any_of(unbinds.begin(), unbinds.end(), [&](const KeyBinding* u) {
      return u->keystrokes() == binding.keystrokes() &&
             static_cast<const zev::Unbind&>(u->action()).action_name.view() == binding.action().name();
    });
    if (hidden) continue;
    if (!winning) winning = f.ix;
    result.bindings.push_back(binding);
  }

  // Step 4: in order of addition.
  std::unordered_set<KeystrokeSequence, KeystrokeSequenceHash> sequences;
  // `pending` was filled from the latest down, so reversing it replays the additions. Order
  // counts: a no-action or unbind cancels the same sequence added before it, and a later binding
  // brings it back.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    const std::size_t ix = *it;
    // A full match overrides longer sequences added before it. With a winner at index 5, a pending
    // binding at 3 is ignored and one at 8 still counts. Without a winner none is ignored.
    if (winning && *winning > ix) continue;
    const KeyBinding& binding = bindings_[ix];
    if (is_no_action(binding.action()) || is_unbind(binding.action()))
      sequences.erase(binding.keystrokes());
    else
      sequences.insert(binding.keystrokes());
  }
  result.pending = !sequences.empty();
  return result;
}

// Looks up the action's type first and then compares values, returning matches in order of
// addition. No-action and unbind bindings are not in this index, so they are not found. The
// pointers refer to elements of bindings_ and own nothing.
std::vector<const KeyBinding*> Keymap::bindings_for_action(const action::Action& action) const {
  std::vector<const KeyBinding*> out;
  auto it = binding_indices_by_action_type_.find(action.type_id());
  if (it == binding_indices_by_action_type_.end()) return out;
  for (std::size_t ix : it->second)
    if (bindings_[ix].action().partial_eq(action)) out.push_back(&bindings_[ix]);
  return out;
}

}  // namespace davi::keymap
