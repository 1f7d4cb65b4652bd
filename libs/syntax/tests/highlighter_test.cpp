// Highlighting real code with the bundled grammars and queries.
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include "davi/text_form.h"
#include "syntax/highlighter.h"
#include "syntax/syntax_manager.h"

namespace {

using syntax::SyntaxLanguage;
using syntax::SyntaxManager;
using syntax::highlighter::highlight_records;
using syntax::highlighter::HighlightRecord;

// Runs the bundled grammars and queries over short samples and compares the records as text. The
// describe helper writes each record's name, byte range and covered text, so an expected string
// shows both where a capture lies and what it covers. One manager is built on first use and shared
// as const; tests that need another setup build their own and take a grammar or a query from the
// shared one.
const SyntaxManager& bundled() {
  static const SyntaxManager manager = SyntaxManager::bundled();
  return manager;
}

// "name start..end" per record, joined by "; ", the text of each range after it.
std::string describe(SyntaxLanguage language, std::string_view code) {
  const auto* config = bundled().configuration(language);
  // A marker instead of an empty string, so that a missing configuration can't be mistaken for
  // code without records.
  if (config == nullptr) return "<no configuration>";
  std::string out;
  for (const HighlightRecord& r : highlight_records(bundled(), *config, code)) {
    if (!out.empty()) out += "; ";
    out += davi::debug_string(r);
    out += " ";
    // Ranges are half-open byte offsets: 0..2 of "fn main" is "fn".
    out += code.substr(r.start, r.end - r.start);
  }
  return out;
}

// Five of the table's 33 languages are expected to have no configuration, which leaves 28.
TEST(BundledSyntax, EveryGrammarPackageGivesItsLanguagesAConfiguration) {
  std::vector<SyntaxLanguage> expected;
  for (SyntaxLanguage l : syntax::syntax_language::all_syntax_languages())
    if (l != SyntaxLanguage::Plain && l != SyntaxLanguage::Cmake && l != SyntaxLanguage::Diff &&
        l != SyntaxLanguage::Graphql && l != SyntaxLanguage::Proto)
      expected.push_back(l);
  // Compares order as well as content; both lists follow the language table.
  EXPECT_EQ(bundled().highlighted_languages(), expected);
  EXPECT_EQ(bundled().grammar(SyntaxLanguage::Erb), nullptr);  // shares the Ejs grammar
  // The grammar is chosen by grammar_language, not by language, so Erb can do without a grammar of
  // its own.
  EXPECT_EQ(bundled().configuration(SyntaxLanguage::Erb)->grammar_language, SyntaxLanguage::Ejs);
}

// Checks only that each sample yields some record; the exact names and ranges are left to the
// tests below.
TEST(BundledSyntax, EveryLanguageHighlightsAOneLineSample) {
  const std::pair<SyntaxLanguage, std::string_view> samples[] = {
      {SyntaxLanguage::Json, R"({"a": 1})"},
      {SyntaxLanguage::Bash, R"(echo "hi" # note)"},
      {SyntaxLanguage::C, "int x = 1; // note"},
      {SyntaxLanguage::CSharp, "class A { int x = 1; }"},
      {SyntaxLanguage::Cpp, "auto p = std::make_unique<int>(1);"},
      {SyntaxLanguage::Css, "a { color: red; }"},
      {SyntaxLanguage::Ejs, "<% if (a) { %><b>x</b><% } %>"},
      {SyntaxLanguage::Elixir, "defmodule A do end"},
      {SyntaxLanguage::Erb, "<% if a %><b>x</b><% end %>"},
      {SyntaxLanguage::Go, "package main"},
      {SyntaxLanguage::Html, R"(<p class="a">x</p>)"},
      {SyntaxLanguage::Java, "class A { int x = 1; }"},
      {SyntaxLanguage::Javascript, "const a = 1; // note"},
      {SyntaxLanguage::Jsdoc, "/** @param {string} a */"},
      {SyntaxLanguage::Make, "all: x"},
      {SyntaxLanguage::Markdown, "# Title"},
      {SyntaxLanguage::MarkdownInline, "*a* and `b`"},
      {SyntaxLanguage::Python, "def f(): pass"},
      {SyntaxLanguage::Ruby, "def f; end"},
      {SyntaxLanguage::Rust, "fn main() {}"},
      {SyntaxLanguage::Scala, "object A"},
      {SyntaxLanguage::Sql, "SELECT a FROM b;"},
      {SyntaxLanguage::Swift, "let a = 1"},
      {SyntaxLanguage::Toml, R"(a = "b")"},
      {SyntaxLanguage::Tsx, "const a = <b>x</b>;"},
      {SyntaxLanguage::Typescript, "let a: number = 1;"},
      {SyntaxLanguage::Yaml, "a: b"},
      {SyntaxLanguage::Zig, "const a = 1;"},
  };
  // Fails when a language gains a configuration but no sample. Only the counts are compared, so a
  // sample listed twice could hide one left out.
  ASSERT_EQ(std::size(samples), bundled().highlighted_languages().size());
  for (const auto& [language, code] : samples) {
    SCOPED_TRACE(davi::debug_string(language));
    const std::string records = describe(language, code);
    // Two checks because describe has two ways to report nothing: no records, or no configuration.
    EXPECT_NE(records, "");
    EXPECT_NE(records, "<no configuration>");
  }
}

TEST(BundledSyntax, RecordsOfFiveLanguages) {
  // Consecutive captures of one name merge with the gap between them ("() {"); two patterns
  // naming one node give two records, the first name kept.
  struct Case {
    SyntaxLanguage language;
    std::string_view code;
    std::string_view expected;
  };
  // A merge adds a record instead of changing the earlier one: in the Rust case "(" gives 7..8,
  // ")" widens it to 7..9, and "{" at 10..11 widens it to 7..11 across the space. In the JSON case
  // null at 16..20 follows true at 10..14, so the last record is 10..20 and its text includes the
  // comma.
  const Case cases[] = {
      {SyntaxLanguage::Rust, "fn main() { let x = 42; }",
       "keyword 0..2 fn; function 3..7 main; punctuation.bracket 7..8 (; punctuation.bracket 7..9 (); "
       "punctuation.bracket 7..11 () {; keyword 12..15 let; constant.builtin 20..22 42; "
       "punctuation.delimiter 22..23 ;; punctuation.bracket 24..25 }"},
      {SyntaxLanguage::Python, "def f(x):\n    return \"hi\"",
       "keyword 0..3 def; function 4..5 f; function 4..5 f; variable 6..7 x; keyword 14..20 return; "
       "string 21..25 \"hi\""},
      {SyntaxLanguage::Typescript, "const n: number = 1;",
       "keyword 0..5 const; variable 6..7 n; type.builtin 9..15 number; operator 16..17 =; number 18..19 1; "
       "punctuation.delimiter 19..20 ;"},
      {SyntaxLanguage::Cpp, "namespace a { int f() { return 0; } }",
       "keyword 0..9 namespace; type 14..17 int; function 18..19 f; function 18..19 f; keyword 24..30 return; "
       "number 31..32 0; delimiter 32..33 ;"},
      {SyntaxLanguage::Json, R"({"a": [1, true, null]})",
       "string.special.key 1..4 \"a\"; string.special.key 1..4 \"a\"; number 7..8 1; "
       "constant.builtin 10..14 true; constant.builtin 10..20 true, null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(davi::debug_string(c.language));
    // The whole string is compared, so the order of the records counts too.
    EXPECT_EQ(describe(c.language, c.code), c.expected);
  }
}

TEST(BundledSyntax, InjectedTextIsHighlightedInItsLanguageAtItsPlaceInTheBlock) {
  // The script's body is parsed as JavaScript on its own; its captures land at their offsets in
  // the HTML.
  const std::string_view html = "<script>let a = 1;</script>";
  // The opening tag takes 8 bytes, so "let", at 0..3 of the script's own text, is reported at
  // 8..11.
  EXPECT_EQ(describe(SyntaxLanguage::Html, html),
            "punctuation.bracket 0..1 <; tag 1..7 script; punctuation.bracket 7..8 >; keyword 8..11 let; "
            "variable 12..13 a; operator 14..15 =; number 16..17 1; punctuation.delimiter 17..18 ;; "
            "punctuation.bracket 18..20 </; tag 20..26 script; punctuation.bracket 26..27 >");
  // Rust parses its macros' token trees as Rust: "fn" is a keyword only through the injection,
  // whose records follow the outer brackets.
  EXPECT_EQ(describe(SyntaxLanguage::Rust, "m!(fn)"),
            "function.macro 0..1 m; function.macro 0..2 m!; punctuation.bracket 2..3 (; punctuation.bracket 5..6 ); "
            "punctuation.bracket 2..3 (; keyword 3..5 fn; punctuation.bracket 5..6 )");
}

// Uses small hand-written queries in place of the bundled ones, so that each case shows one
// merging rule alone.
TEST(HighlightRecords, SameNamesMergeAcrossGapsAndTheFirstNameOfARangeWins) {
  // A manager of its own with nothing but the JSON grammar set; the configuration is passed to
  // highlight_records directly, not registered here.
  SyntaxManager json;
  json.set_grammar(SyntaxLanguage::Json, bundled().grammar(SyntaxLanguage::Json));
  struct Case {
    std::string_view query;
    std::string_view expected;
  };
  // Offsets refer to the code "[true, null, 7]": true is 1..5, null 7..11, the number 13..14 and
  // the whole array 0..15.
  const Case cases[] = {
      // Two keywords with ", " between them: one stretch over both and the gap.
      {"(true) @keyword (null) @keyword", "keyword 1..5 true; keyword 1..11 true, null"},
      // Two patterns naming one node: the second record keeps the first name.
      {"(number) @constant (number) @string", "constant 13..14 7; constant 13..14 7"},
      // A capture inside the previous record's range is a record of its own.
      {"(array) @punctuation (true) @keyword", "punctuation 0..15 [true, null, 7]; keyword 1..5 true"},
      // An injection pattern whose language names nothing in the table is highlighted by its
      // capture names.
      {R"(((null) @injection.content (#set! injection.language "regex")))", "injection.content 7..11 null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // A query is compiled against a grammar, so this must be the one highlight_records later finds
    // in the manager.
    auto query = syntax::Query::create(json.grammar(SyntaxLanguage::Json), c.query);
    ASSERT_TRUE(query) << query.error().to_string();
    syntax::HighlightConfiguration config;
    // Both fields are set: grammar_language is what selects the grammar, and here it is the
    // language itself.
    config.language = config.grammar_language = SyntaxLanguage::Json;
    config.query = std::move(query).value();
    // Capture indices belong to one query, so this is looked up after config.query has been
    // filled.
    config.injection_content_capture_index = config.query->capture_index("injection.content");
    const std::string_view code = "[true, null, 7]";
    std::string out;
    // Repeats describe's loop because describe is tied to the shared manager and its
    // configurations.
    for (const HighlightRecord& r : highlight_records(json, config, code)) {
      if (!out.empty()) out += "; ";
      out += davi::debug_string(r) + " " + std::string(code.substr(r.start, r.end - r.start));
    }
    EXPECT_EQ(out, c.expected);
  }
}

TEST(BundledSyntax, EmptyCodeHasNoRecords) {
  // An empty string here also proves that Rust has a configuration, as describe would otherwise
  // return its marker.
  EXPECT_EQ(describe(SyntaxLanguage::Rust, ""), "");
}

// Checks that a missing grammar ends the process instead of giving an empty result.
TEST(BundledSyntaxDeathTest, AConfigurationWithoutItsGrammarStopsTheProgram) {
  SyntaxManager manager;
  syntax::HighlightConfiguration config;
  config.language = config.grammar_language = SyntaxLanguage::Rust;
  // Borrows a valid compiled query, so the grammar missing from this manager is the only thing
  // that can fail.
  config.query = bundled().configuration(SyntaxLanguage::Rust)->query;
  // EXPECT_DEATH runs the call in a child process and matches the text against its error output;
  // the cast discards the result.
  EXPECT_DEATH((void)highlight_records(manager, config, "fn"), "needs both the configuration and the grammar");
}

}  // namespace
