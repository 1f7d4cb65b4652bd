// Query predicates and property settings, on the JSON grammar with hand-written queries.
#include <gtest/gtest.h>

#include <tree_sitter/api.h>

#include "syntax/syntax_manager.h"

namespace {

using syntax::Query;
using syntax::SyntaxLanguage;
using syntax::SyntaxManager;

// Compiles hand-written queries against the JSON grammar and checks which matches over one fixed
// document pass their predicates. The matched helper does the whole trip: compile, parse, run the
// cursor, filter, and join the captured texts. A compile error comes back as text as well, so good
// and malformed queries go through the same helper. The manager is built once, on first use, and
// holds just the JSON grammar.
const SyntaxManager& json_grammar() {
  static const SyntaxManager manager = [] {
    SyntaxManager m;
    m.set_grammar(SyntaxLanguage::Json, SyntaxManager::bundled().grammar(SyntaxLanguage::Json));
    return m;
  }();
  return manager;
}

// Each pair serves a case: "b" has a value equal to its key, "c" holds two equal numbers and "d"
// two different ones.
constexpr std::string_view kDocument = R"({"a": 1, "b": "b", "c": [2, 2], "d": [2, 3]})";

// Each match over kDocument that passes its predicates, as its captures' texts joined by ","
// (matches joined by " "); the query's error when it does not compile.
std::string matched(std::string_view query_text) {
  auto compiled = Query::create(json_grammar().grammar(SyntaxLanguage::Json), query_text);
  if (!compiled) return "error: " + compiled.error().to_string();
  const auto query = std::move(compiled).value();
  TSParser* parser = ts_parser_new();
  (void)ts_parser_set_language(parser, query->grammar());
  TSTree* tree = ts_parser_parse_string(parser, nullptr, kDocument.data(), static_cast<std::uint32_t>(kDocument.size()));
  TSQueryCursor* cursor = ts_query_cursor_new();
  // Cursor and nodes refer to the tree and the query, so both must live until the loop has read
  // the last match.
  ts_query_cursor_exec(cursor, query->raw(), ts_tree_root_node(tree));
  const syntax::TextProvider text(kDocument);
  std::string out;
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor, &match)) {
    // The tree-sitter C library matches structure only and leaves text predicates to its caller;
    // without this line each structural match would be listed.
    if (!query->satisfies_text_predicates(match, text)) continue;
    if (!out.empty()) out += ' ';
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
      if (i != 0) out += ',';
      const TSNode node = match.captures[i].node;
      // Node ends are exclusive byte offsets, while substr wants a length.
      out += kDocument.substr(ts_node_start_byte(node), ts_node_end_byte(node) - ts_node_start_byte(node));
    }
  }
  ts_query_cursor_delete(cursor);
  ts_tree_delete(tree);
  ts_parser_delete(parser);
  return out;
}

TEST(Query, TextPredicatesSelectMatchesByTheTextOfTheirNodes) {
  // The value is the wildcard (_), so all four pairs match and the predicate alone decides what
  // remains.
  const std::string_view key = R"((pair key: (string (string_content) @k) value: (_)))";
  struct Case {
    std::string predicate;
    std::string_view expected;
  };
  // The first case has no predicate and gives the baseline the others cut down.
  const Case cases[] = {
      {"", "a b c d"},
      {R"((#eq? @k "a"))", "a"},
      {R"((#not-eq? @k "a"))", "b c d"},
      {R"((#match? @k "^[bc]$"))", "b c"},
      {R"((#not-match? @k "[bc]"))", "a d"},
      {R"((#any-of? @k "a" "d" "x"))", "a d"},
      {R"((#not-any-of? @k "a" "d"))", "b c"},
      {R"((#is-not? local))", "a b c d"},  // property predicates are kept by no one
      {R"((#offset! @k 0 1 0 -1))", "a b c d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.predicate);
    // The outer parentheses group pattern and predicate, which makes the predicate apply to this
    // pattern.
    EXPECT_EQ(matched("(" + std::string(key) + " " + c.predicate + ")"), c.expected);
  }
}

TEST(Query, CapturePredicatesCompareTwoCapturesOrEveryOrAnyNode) {
  // A key equal to its string value.
  EXPECT_EQ(matched(R"(((pair key: (string (string_content) @k) value: (string (string_content) @v)) (#eq? @k @v)))"),
            "b,b");
  // Only "b" has a string as its value, and it equals its key, so the negated form leaves nothing.
  EXPECT_EQ(matched(R"(((pair key: (string (string_content) @k) value: (string (string_content) @v)) (#not-eq? @k @v)))"),
            "");
  // Two nodes under one capture: the plain form needs every number to agree, the any- form one.
  EXPECT_EQ(matched(R"(((array (number) @n (number) @n) (#eq? @n "2")))"), "2,2");
  // [2, 2] has no 3 and drops out; one 3 is enough for [2, 3].
  EXPECT_EQ(matched(R"(((array (number) @n (number) @n) (#any-eq? @n "3")))"), "2,3");
  EXPECT_EQ(matched(R"(((array (number) @n (number) @n) (#any-match? @n "^3$")))"), "2,3");
  // Needs one number other than 2, which [2, 2] lacks.
  EXPECT_EQ(matched(R"(((array (number) @n (number) @n) (#any-not-eq? @n "2")))"), "2,3");
  // The plain negated form needs every number to differ from the pattern, so the 3 rules out [2,
  // 3].
  EXPECT_EQ(matched(R"(((array (number) @n (number) @n) (#not-match? @n "3")))"), "2,2");
}

TEST(Query, MalformedQueriesAndPredicatesAreErrors) {
  struct Case {
    std::string_view query;
    std::string_view error;
  };
  // The unknown node is reported at offset 1, where its name starts after the parenthesis.
  const Case cases[] = {
      {"(pair", "syntax query: syntax error at offset"},
      {"(no_such_node) @x", "syntax query: unknown node type at offset 1"},
      {R"(((number) @n (#eq? @n)))", "#eq? takes two arguments"},
      {R"(((number) @n (#eq? "1" @n)))", "#eq? begins with a capture"},
      {R"(((number) @n (#match? @n "(")))", "invalid regular expression"},
      {R"(((number) @n (#any-of? @n)))", "#any-of? takes a capture and strings"},
      {R"(((number) @n (#set! @n)))", "#set! takes an optional capture, a key and an optional value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // Looks for a part of the message, so the text around it may vary.
    EXPECT_NE(matched(c.query).find(c.error), std::string::npos) << matched(c.query);
  }
}

TEST(Query, PropertySettingsKeepTheirCaptureKeyAndValue) {
  auto query = Query::create(json_grammar().grammar(SyntaxLanguage::Json),
                             R"(((number) @n (#set! injection.language "json") (#set! @n priority) (#set! x)))");
  ASSERT_TRUE(query) << query.error().to_string();
  // Settings are kept per pattern; 0 is this query's only one. They come back in the order
  // written.
  const auto settings = std::move(query).value()->property_settings(0);
  ASSERT_EQ(settings.size(), 3u);
  EXPECT_EQ(settings[0].key, "injection.language");
  EXPECT_EQ(settings[0].value, "json");
  EXPECT_EQ(settings[0].capture, std::nullopt);
  EXPECT_EQ(settings[1].key, "priority");
  // Capture 0 is @n, the query's only capture.
  EXPECT_EQ(settings[1].capture, 0u);
  // A key without a value gives nullopt, which differs from an empty string.
  EXPECT_EQ(settings[2].value, std::nullopt);
}

}  // namespace
