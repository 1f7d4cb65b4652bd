/*
 * Checks how key contexts and the predicates over them are parsed, and how a predicate is matched
 * against a stack of contexts. Predicates are compared through text(), which prints the parsed
 * tree with its grouping, so precedence shows up as parentheses. Parse failures are compared by
 * their exact message. The last test asks depth_of how many contexts, counted from the outermost,
 * the match covers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/keymap/context.h"

namespace davi::keymap {
namespace {

// Texts run from the outermost context to the innermost, the order that the expected depths count
// in.
std::vector<KeyContext> stack(std::initializer_list<const char*> texts) {
  std::vector<KeyContext> out;
  for (const char* t : texts) out.push_back(KeyContext::parse(t));
  return out;
}

TEST(KeyContext, ParsesIdentifiersAndValuesKeepingTheFirstOfAKey) {
  KeyContext c = KeyContext::parse("  Editor mode = full x x=1 _a-b");
  // Five entries are written but four are kept: x=1 repeats the key x and is dropped, which is why
  // x is present below yet has no value.
  ASSERT_EQ(c.entries().size(), 4u);
  EXPECT_TRUE(c.contains("Editor"));
  EXPECT_EQ(c.get("mode")->view(), "full");
  EXPECT_TRUE(c.contains("x"));
  EXPECT_FALSE(c.get("x").has_value());
  EXPECT_TRUE(c.contains("_a-b"));
  // Characters that cannot start an entry are passed over; the parse ends.
  EXPECT_EQ(KeyContext::parse("a # b").entries().size(), 2u);
}

TEST(KeyBindingContextPredicate, ParsesWithPrecedenceAndAssociativity) {
  struct Case {
    const char* text;
    const char* parsed;
  };
  // From tightest to loosest the operators are !, the comparisons, &&, || and >. Equal operators
  // group to the left. Spacing matters for >, which can be part of an identifier, whereas a==b
  // still splits at the equals signs.
  const Case cases[] = {
      {"TextInput", "TextInput"},
      {"a && b || c", "((a && b) || c)"},
      {"a || b && c", "(a || (b && c))"},
      {"!a && b", "(!a && b)"},
      {"a && b && c", "((a && b) && c)"},
      {"a > b > c", "((a > b) > c)"},
      {"a > b || c", "(a > (b || c))"},
      {"a==b && c != d", "(a == b && c != d)"},
      {"mode == (full)", "mode == full"},
      {"( a )", "a"},
      {"a>b", "a>b"},  // operator characters join an identifier
      {"> > b", "(> > b)"},
      {"Ünïcode_1-x", "Ünïcode_1-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = KeyBindingContextPredicate::parse(c.text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->text(), c.parsed);
  }
}

TEST(KeyBindingContextPredicate, ReportsParseErrors) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Leftover input is reported by its first character, with quotes, backslashes and control
  // characters escaped. Comparisons accept plain identifiers only, so a negated or grouped operand
  // is an error.
  const Case cases[] = {
      {"a > b c", "unexpected character 'c'"},
      {"(a", "expected a ')'"},
      {"", "unexpected end"},
      {"a &&", "unexpected end"},
      {"   ", "unexpected end"},
      {"a == !b", "operands of == must be identifiers"},
      {"(a && b) != c", "operands of != must be identifiers"},
      {"#", "unexpected character '#'"},
      {"a )", "unexpected character ')'"},
      {"a \t'", "unexpected character '\\''"},
      {"a \\", "unexpected character '\\\\'"},
      {"a \x7f", "unexpected character '\\u{7f}'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = KeyBindingContextPredicate::parse(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), c.message);
  }
  // Thousands of nested parentheses must end in an ordinary error and not exhaust the call stack.
  EXPECT_FALSE(KeyBindingContextPredicate::parse(std::string(5000, '(') + "a"));
}

TEST(KeyBindingContextPredicate, EvaluatesAtTheDeepestHoldingSlice) {
  struct Case {
    const char* predicate;
    std::vector<KeyContext> contexts;
    // Length of the longest outer part of the stack on which the predicate holds, or nullopt if
    // there is none.
    std::optional<std::size_t> depth;
  };
  // A plain name must match the last context of a slice: TextInput under Menu gives 2, not 3. A
  // parent may be any number of levels up, so Editor > Pane holds across Dock. Negation looks at
  // the whole slice, so !A fails on A, B although B is last. An empty stack has no slice to try,
  // so even !anything gives nullopt.
  const Case cases[] = {
      {"TextInput", stack({"Workspace", "TextInput", "Menu"}), 2},
      {"TextInput", stack({"Workspace"}), std::nullopt},
      {"Editor > Pane", stack({"Workspace", "Editor", "Dock", "Pane"}), 4},
      {"Editor > Pane", stack({"Pane", "Editor"}), std::nullopt},
      {"!C", stack({"A", "B"}), 2},
      {"!A", stack({"A", "B"}), std::nullopt},
      {"mode == full", stack({"Editor mode=full", "Other"}), 1},
      {"mode != full", stack({"Editor mode=full", "x mode", "y"}), 3},
      {"mode != full", stack({"Editor mode=full"}), std::nullopt},
      {"A && B", stack({"A B", "A"}), 1},
      {"A || B", stack({"B", "C"}), 1},
      {"anything", {}, std::nullopt},
      {"!anything", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.predicate);
    auto parsed = KeyBindingContextPredicate::parse(c.predicate);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->depth_of(c.contexts), c.depth);
  }
}

}  // namespace
}  // namespace davi::keymap
