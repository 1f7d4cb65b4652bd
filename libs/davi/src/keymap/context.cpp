/*
 * Parses key contexts and the predicates that select them, and evaluates a predicate against a
 * stack of contexts ordered from outermost to innermost. Predicate text goes through a
 * precedence-climbing parser: parse_expression handles binary operators, parse_primary handles
 * names, "!" and parentheses, and the two call each other while sharing one node budget. The
 * result is an immutable tree with shared children, which eval walks recursively. depth_of runs
 * eval on ever shorter prefixes of the stack to find the deepest context that matches.
 */
#include "davi/keymap/context.h"

#include <fmt/format.h>

#include "unicode.h"
#include "xstd/string_utf.h"

namespace davi::keymap {

namespace {

using Predicate = KeyBindingContextPredicate;

bool is_identifier_char(char32_t c) { return c == '_' || c == '-' || detail::is_alphanumeric(c); }
bool is_operator_char(char32_t c) { return c == '"' || c == '<' || c == '>' || c == '~'; }

// The longest prefix of characters satisfying `accept`.
template <typename F>
std::size_t run_length(std::string_view text, F accept) {
  // Counts bytes but moves by whole characters, so the prefix never ends inside a multi-byte one.
  std::size_t at = 0;
  while (at < text.size()) {
    const xstd::Utf8Char c = xstd::decode_utf8(text, at);
    if (!accept(c.code_point)) break;
    at += c.length;
  }
  return at;
}

SharedString shared(std::string_view text) { return SharedString::copy_of(text); }

}  // namespace

// [KeyContext]

KeyContext KeyContext::parse(std::string_view text) {
  // Reads bare names and key=value pairs: "Editor mode = full" adds Editor and sets mode to full.
  // White space around "=" is optional, and a value left out becomes an empty string.
  KeyContext context;
  text = detail::skip_whitespace(text);
  while (!text.empty()) {
    const std::size_t key_length = run_length(text, is_identifier_char);
    const std::string_view key = text.substr(0, key_length);
    text = detail::skip_whitespace(text.substr(key_length));
    if (text.starts_with('=')) {
      text = detail::skip_whitespace(text.substr(1));
      const std::size_t value_length = run_length(text, is_identifier_char);
      const std::string_view value = text.substr(0, value_length);
      text = detail::skip_whitespace(text.substr(value_length));
      context.set(shared(key), shared(value));
    } else if (key_length == 0) {
      // Neither an identifier nor "=": skip the character so the parse ends.
      text = detail::skip_whitespace(text.substr(xstd::decode_utf8(text, 0).length));
    } else {
      context.add(shared(key));
    }
  }
  return context;
}

// The first entry for a key wins, here and in set(): after "mode=a mode=b" the value is a. This
// keeps keys unique, which lets contains() and get() stop at the first hit.
void KeyContext::add(SharedString identifier) {
  if (contains(identifier.view())) return;
  entries_.push_back(Entry{std::move(identifier), std::nullopt});
}

void KeyContext::set(SharedString key, SharedString value) {
  if (contains(key.view())) return;
  entries_.push_back(Entry{std::move(key), std::move(value)});
}

bool KeyContext::contains(std::string_view key) const {
  for (const Entry& e : entries_)
    if (e.key.view() == key) return true;
  return false;
}

// Gives nullopt both for an absent key and for a bare identifier, which is stored without a value.
// Use contains() to tell them apart.
std::optional<SharedString> KeyContext::get(std::string_view key) const {
  for (const Entry& e : entries_)
    if (e.key.view() == key) return e.value;
  return std::nullopt;
}

// [Predicate parsing]

namespace {

// A parsed piece and the text after it. `rest` has its leading white space already skipped, so
// callers can test for an operator or ")" directly.
struct Parsed {
  Predicate predicate;
  std::string_view rest;
};

// Rust's debug form of one character, quotes included: '#', '\n', '\u{7f}'.
std::string quoted_char(std::string_view text) {
  // Needs at least one character; both callers of unexpected_character have ruled out empty text
  // by then.
  const xstd::Utf8Char c = xstd::decode_utf8(text, 0);
  switch (c.code_point) {
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    case '\t': return "'\\t'";
    case '\r': return "'\\r'";
    case '\n': return "'\\n'";
    case '\0': return "'\\0'";
    default: break;
  }
  if (!detail::is_printable(c.code_point))
    return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c.code_point));
  return "'" + std::string(c.valid ? text.substr(0, c.length) : "\xEF\xBF\xBD") + "'";
}

xstd::Error unexpected_character(std::string_view text) {
  return xstd::make_error("unexpected character " + quoted_char(text));
}

// Declared ahead because parse_primary and parse_expression recurse into each other.
xstd::Result<Parsed> parse_expression(std::string_view text, int min_precedence, int depth,
                                      int& budget);

// Limits on outside text: evaluation and destruction recurse over the tree, so deeper or larger
// predicates are refused rather than risking the stack.
constexpr int kMaxNesting = 256;
// A chain like "a && b && c" stays at one level of nesting yet deepens the tree on its left side,
// so this count, not kMaxNesting, is what bounds it.
constexpr int kMaxNodes = 4096;

xstd::Result<Parsed> parse_primary(std::string_view text, int depth, int& budget) {
  // One unit is spent on each primary, including every "(" and "!". The budget is a reference
  // shared by the whole parse, so the 4097th primary fails wherever it stands.
  if (depth > kMaxNesting || --budget < 0) return xstd::make_error("predicate too complex");
  if (text.empty()) return xstd::make_error("unexpected end");
  const xstd::Utf8Char first = xstd::decode_utf8(text, 0);
  if (first.code_point == '(') {
    text = detail::skip_whitespace(text.substr(1));
    Parsed inner = TRY(parse_expression(text, 0, depth + 1, budget));
    if (!inner.rest.starts_with(')')) return xstd::make_error("expected a ')'");
    inner.rest = detail::skip_whitespace(inner.rest.substr(1));
    return inner;
  }
  if (first.code_point == '!') {
    text = detail::skip_whitespace(text.substr(1));
    // 5 is above every binary operator, so "!" takes just the next primary: "!a && b" is (!a) &&
    // b. Negating a comparison needs parentheses, as "!a == b" would compare Not with b and be
    // refused by combine.
    Parsed operand = TRY(parse_expression(text, 5, depth + 1, budget));
    auto boxed = std::make_shared<const Predicate>(std::move(operand.predicate));
    return Parsed{Predicate(Predicate::Not{std::move(boxed)}), operand.rest};
  }
  if (is_identifier_char(first.code_point)) {
    // Operator characters continue a name once it has begun, so "a>b" is one identifier while "a >
    // b" is a descent. White space before ">" is therefore significant.
    const std::size_t n =
        run_length(text, [](char32_t c) { return is_identifier_char(c) || is_operator_char(c); });
    return Parsed{Predicate(Predicate::Identifier{shared(text.substr(0, n))}),
                  detail::skip_whitespace(text.substr(n))};
  }
  // At the start of an operand such a character stands alone as a one-character name, which lets
  // "op == <" be written.
  if (is_operator_char(first.code_point)) {
    return Parsed{Predicate(Predicate::Identifier{shared(text.substr(0, 1))}),
                  detail::skip_whitespace(text.substr(1))};
  }
  return unexpected_character(text);
}

enum class Op { Descendant, And, Or, Equal, NotEqual };
struct OperatorInfo {
  std::string_view text;
  int precedence;
  Op op;
};
// A higher number binds tighter. None of these texts is a prefix of another, so the order of the
// table does not affect which one is found.
constexpr OperatorInfo kOperators[] = {
    {">", 1, Op::Descendant}, {"&&", 3, Op::And}, {"||", 2, Op::Or},
    {"==", 4, Op::Equal},     {"!=", 4, Op::NotEqual},
};

xstd::Result<Predicate> combine(Op op, Predicate left, Predicate right) {
  auto box = [](Predicate p) { return std::make_shared<const Predicate>(std::move(p)); };
  if (op == Op::Equal || op == Op::NotEqual) {
    // Comparisons hold two plain names, not subtrees, so anything else on either side, even a
    // parenthesised expression that is not a single name, is an error.
    const auto* l = std::get_if<Predicate::Identifier>(&left.value());
    const auto* r = std::get_if<Predicate::Identifier>(&right.value());
    if (l == nullptr || r == nullptr)
      return xstd::make_error(op == Op::Equal ? "operands of == must be identifiers"
                                              : "operands of != must be identifiers");
    if (op == Op::Equal) return Predicate(Predicate::Equal{l->name, r->name});
    return Predicate(Predicate::NotEqual{l->name, r->name});
  }
  switch (op) {
    case Op::Descendant: return Predicate(Predicate::Descendant{box(std::move(left)), box(std::move(right))});
    case Op::And: return Predicate(Predicate::And{box(std::move(left)), box(std::move(right))});
    default: return Predicate(Predicate::Or{box(std::move(left)), box(std::move(right))});
  }
}

xstd::Result<Parsed> parse_expression(std::string_view text, int min_precedence, int depth,
                                      int& budget) {
  Parsed left = TRY(parse_primary(text, depth, budget));
  for (;;) {
    const OperatorInfo* found = nullptr;
    for (const OperatorInfo& candidate : kOperators) {
      if (left.rest.starts_with(candidate.text) && candidate.precedence >= min_precedence) {
        found = &candidate;
        break;
      }
    }
    // No operator here, or one that binds too loosely: leave it in `rest` for the caller to deal
    // with.
    if (found == nullptr) return left;
    const std::string_view after = detail::skip_whitespace(left.rest.substr(found->text.size()));
    // Asking for one level more makes equal operators group to the left: "a > b > c" becomes (a >
    // b) > c. With "a || b && c" the right side is parsed at level 3, still takes the "&&", and
    // gives a || (b && c).
    Parsed right = TRY(parse_expression(after, found->precedence + 1, depth + 1, budget));
    Predicate combined = TRY(combine(found->op, std::move(left.predicate), std::move(right.predicate)));
    left = Parsed{std::move(combined), right.rest};
  }
}

}  // namespace

xstd::Result<KeyBindingContextPredicate> KeyBindingContextPredicate::parse(std::string_view text) {
  int budget = kMaxNodes;
  Parsed parsed = TRY(parse_expression(detail::skip_whitespace(text), 0, 0, budget));
  // The whole text must be used up, so "a b" fails at 'b'.
  if (!parsed.rest.empty()) return unexpected_character(parsed.rest);
  return std::move(parsed.predicate);
}

// [Evaluation]

bool KeyBindingContextPredicate::eval(std::span<const KeyContext> contexts,
                                      std::span<const KeyContext> all) const {
  // Without contexts nothing matches, not even a negation.
  if (contexts.empty()) return false;
  const KeyContext& last = contexts.back();
  return std::visit(
      [&](const auto& v) -> bool {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Identifier>) {
          // Names and comparisons look only at the innermost context of the span they are given;
          // outer ones are reached through Descendant or by depth_of.
          return last.contains(v.name.view());
        } else if constexpr (std::is_same_v<V, Equal>) {
          auto found = last.get(v.key.view());
          return found && found->view() == v.value.view();
        } else if constexpr (std::is_same_v<V, NotEqual>) {
          auto found = last.get(v.key.view());
          // A key that is absent or has no value counts as unequal, so "mode != full" holds in a
          // context without mode.
          return !found || found->view() != v.value.view();
        } else if constexpr (std::is_same_v<V, Descendant>) {
          // Tries the shortest outer part first, and the first split whose parent matches decides.
          // For "A > C" on [A, B, C] the parent matches [A], and the child is evaluated on [B, C].
          // At least two contexts are needed.
          for (std::size_t i = 1; i < contexts.size(); ++i) {
            if (v.parent->eval(contexts.first(i), all)) {
              const auto rest = contexts.subspan(i);
              // The rest is passed as `all` too, so a "!" inside the child sees only the contexts
              // below the parent.
              return v.child->eval(rest, rest);
            }
          }
          return false;
        } else if constexpr (std::is_same_v<V, Not>) {
          // Negation ranges over every prefix of `all`, not just `contexts`: "!Editor" is false on
          // [Workspace, Editor, Menu] although Menu is innermost.
          for (std::size_t i = 1; i <= all.size(); ++i)
            if (v.operand->eval(all.first(i), all)) return false;
          return true;
        } else if constexpr (std::is_same_v<V, And>) {
          return v.left->eval(contexts, all) && v.right->eval(contexts, all);
        } else {
          return v.left->eval(contexts, all) || v.right->eval(contexts, all);
        }
      },
      value_);
}

std::optional<std::size_t> KeyBindingContextPredicate::depth_of(std::span<const KeyContext> stack) const {
  // Starts from the full stack so that the innermost match wins: "Pane" on [Workspace, Pane,
  // Editor] fails at 3 and returns 2. The full stack goes along as `all`, for negations.
  for (std::size_t d = stack.size(); d > 0; --d)
    if (eval(stack.first(d), stack)) return d;
  return std::nullopt;
}

// Binary operators are written with parentheses to show the grouping: "a || b && c" comes out as
// "(a || (b && c))".
std::string KeyBindingContextPredicate::text() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Identifier>) {
          return std::string(v.name.view());
        } else if constexpr (std::is_same_v<V, Equal>) {
          return fmt::format("{} == {}", v.key.view(), v.value.view());
        } else if constexpr (std::is_same_v<V, NotEqual>) {
          return fmt::format("{} != {}", v.key.view(), v.value.view());
        } else if constexpr (std::is_same_v<V, Descendant>) {
          return fmt::format("({} > {})", v.parent->text(), v.child->text());
        } else if constexpr (std::is_same_v<V, Not>) {
          return "!" + v.operand->text();
        } else if constexpr (std::is_same_v<V, And>) {
          return fmt::format("({} && {})", v.left->text(), v.right->text());
        } else {
          return fmt::format("({} || {})", v.left->text(), v.right->text());
        }
      },
      value_);
}

}  // namespace davi::keymap
