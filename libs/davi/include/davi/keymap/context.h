#pragma once
// Key contexts and binding predicates.
//
// KeyContext: the identifiers ("Editor") and key=value entries ("mode=full") an element puts
// on its dispatch node; a key already present is not added again.
//
// KeyBindingContextPredicate grammar, loosest first (binary operators left-associative):
//   descendant  a > b     (1)     the first context where `a` holds has `b` holding below it
//   or          a || b    (2)
//   and         a && b    (3)
//   equal       k == v, k != v (4; both operands identifiers)
//   not         !a        (5)     `a` holds nowhere on the whole stack
//   primary     identifier | ( expr )
// Identifiers are runs of alphanumerics, "_", "-" and the operator characters " < > ~, so an
// operator needs a space before it ("a>b" is one identifier). Evaluation reads the innermost
// context of the slice it is given; depth_of finds the deepest slice of the stack where the
// predicate holds (1-based), which ranks bindings.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace davi::keymap {

using xstd::SharedString;

class KeyContext {
 public:
  struct Entry {
    SharedString key;
    std::optional<SharedString> value;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  KeyContext() = default;
  // "Editor mode = full"; never fails (a character that cannot start an entry is skipped).
  static KeyContext parse(std::string_view text);

  void add(SharedString identifier);
  void set(SharedString key, SharedString value);
  bool contains(std::string_view key) const;
  // The entry's value; none without the entry or without a value.
  std::optional<SharedString> get(std::string_view key) const;
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  friend bool operator==(const KeyContext&, const KeyContext&) = default;

 private:
  std::vector<Entry> entries_;
};

class KeyBindingContextPredicate {
 public:
  using Box = std::shared_ptr<const KeyBindingContextPredicate>;
  struct Identifier {
    SharedString name;
  };
  struct Equal {
    SharedString key, value;
  };
  struct NotEqual {
    SharedString key, value;
  };
  struct Descendant {
    Box parent, child;
  };
  struct Not {
    Box operand;
  };
  struct And {
    Box left, right;
  };
  struct Or {
    Box left, right;
  };
  using Value = std::variant<Identifier, Equal, NotEqual, Descendant, Not, And, Or>;

  explicit KeyBindingContextPredicate(Value value) : value_(std::move(value)) {}

  // Errors: "unexpected end", "expected a ')'", "unexpected character 'c'", "operands of ==
  // must be identifiers", "operands of != must be identifiers".
  static xstd::Result<KeyBindingContextPredicate> parse(std::string_view text);

  // Both spans are slices of the context stack, outermost first; false on an empty slice.
  bool eval(std::span<const KeyContext> contexts, std::span<const KeyContext> all) const;
  // The largest d for which the first d contexts satisfy the predicate; none when no d does.
  std::optional<std::size_t> depth_of(std::span<const KeyContext> stack) const;

  const Value& value() const { return value_; }
  // The canonical text: every binary expression in parentheses ("(a && !b)").
  std::string text() const;

 private:
  Value value_;
};

}  // namespace davi::keymap
