// Inputs that make parsers super-linear parse to the structure the reference parsers give them
// (cmark-gfm's HTML for the same text has as many of each element). Their growth in time is
// measured by bench_markdown.

#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "markdown/parser.h"
#include "markdown/testing/pathological.h"

namespace markdown {
namespace {

// How many of each element the events make: "name count" for every element that occurs.
std::string summary(std::string_view text, Options options) {
  // Indexed by the numeric value of TagKind, so it must keep the enum's order, like the table in
  // parser_test.cpp.
  static constexpr const char* tags[] = {
      "paragraph", "heading", "block_quote", "code_block", "html_block", "list", "item",
      "footnote_definition", "definition_list", "definition_list_title",
      "definition_list_definition", "table", "table_head", "table_row", "table_cell", "emphasis",
      "strong", "strikethrough", "link", "image", "metadata_block"};
  // A sorted map makes the summary independent of the order of events. Names sort by byte, so
  // "U+FFFD" comes before the lowercase ones, as the expected strings have it.
  std::map<std::string, std::size_t> counts;
  Parser parser(text, options);
  while (auto ev = parser.next()) {
    switch (ev->kind) {
      // Only starts are counted, so a construct counts once and not again at its end.
      case EventKind::start: ++counts[tags[static_cast<int>(ev->tag.kind)]]; break;
      case EventKind::code: ++counts["code"]; break;
      case EventKind::inline_html: ++counts["inline_html"]; break;
      case EventKind::inline_math: ++counts["inline_math"]; break;
      case EventKind::text:
        // One text event can hold many replacement characters, so each is counted. Resuming one
        // byte later is enough, as the character's other UTF-8 bytes cannot begin a match.
        for (std::size_t at = ev->text.find("\uFFFD"); at != std::string_view::npos;
             at = ev->text.find("\uFFFD", at + 1))
          ++counts["U+FFFD"];
        break;
      // Breaks, rules, HTML blocks, display math, footnote references and task markers are left
      // out, so the expected strings say nothing about them.
      default: break;
    }
  }
  std::string out;
  // The separator is chosen while `out` is still empty for the first entry, so no comma leads the
  // line.
  for (const auto& [name, n] : counts) out += fmt::format("{}{} {}", out.empty() ? "" : ", ", name, n);
  return out;
}

TEST(MarkdownPathological, EveryInputParsesToTheReferenceStructure) {
  // The expected counts hold for this size only, and changing it means working them all out again.
  // They can be cross-checked: 589 body rows and a head of two columns make 1180 cells, and the
  // wide table's 76311 cells are 61 rows, head included, of 1251 columns.
  constexpr std::size_t kBytes = 10000;
  // As cmark-gfm gives, but for the nesting limit (block quotes, lists) and the budget of
  // empty cells that ends the wide table after a few rows.
  const std::map<std::string, std::string> expected = {
      {"nested strong emphasis", "emphasis 715, paragraph 1, strong 715"},
      {"emphasis closers with no openers", "paragraph 1"},
      {"emphasis openers with no closers", "paragraph 1"},
      {"mismatched openers and closers", "paragraph 1"},
      {"openers and closers multiple of 3", "paragraph 1"},
      {"link openers and emphasis closers", "paragraph 1"},
      {"pattern [ (](", "paragraph 1"},
      {"nested brackets", "paragraph 1"},
      {"nested block quotes", "block_quote 100, paragraph 1"},
      {"deeply nested lists", "item 50, list 50"},
      {"U+0000", "U+FFFD 2858, paragraph 1"},
      {"backtick runs of every length", "paragraph 1"},
      {"unclosed links A", "paragraph 1"},
      {"unclosed links B", "paragraph 1"},
      {"link closers with no openers", "paragraph 1"},
      {"link openers with no closers", "paragraph 1"},
      {"link after images with no closers", "link 1667, paragraph 1"},
      {"emphasis and links interleaved", "emphasis 626, link 626, paragraph 1"},
      {"unclosed comments", "paragraph 1"},
      {"unclosed instructions", "paragraph 1"},
      {"unclosed declarations", "paragraph 1"},
      {"unclosed CDATA", "paragraph 1"},
      {"empty angle brackets", "paragraph 1"},
      {"unclosed attribute values", "paragraph 1"},
      {"backticks and escapes", "paragraph 1"},
      {"nested emphasis of both kinds", "emphasis 1155, paragraph 1"},
      {"star openers then underscore closers", "emphasis 1251, paragraph 1"},
      {"issue #389", "emphasis 1429, paragraph 1"},
      {"issue #389 with strong emphasis", "paragraph 1, strong 1112"},
      {"issue #389 with underscores first", "emphasis 1429, paragraph 1"},
      {"issue #389 with tilde closers", "emphasis 1334, paragraph 1"},
      {"reference definitions and their uses", "link 682, paragraph 1"},
      {"wide table over short rows", "paragraph 1, table 1, table_cell 76311, table_head 1, table_row 60"},
      {"table rows", "emphasis 589, link 589, table 1, table_cell 1180, table_head 1, table_row 589"},
      {"strikethrough and quotes", "paragraph 1"},
      {"math with escaped dollars", "inline_math 1000, paragraph 1"},
      {"footnote openers", "paragraph 1"},
  };
  for (const auto& input : testing::pathological_inputs()) {
    SCOPED_TRACE(input.name);
    std::string text = input.make(kBytes);
    auto it = expected.find(input.name);
    // An input added to the generator list needs an entry above under the same name. The assertion
    // stops the test here, before the missing entry would be dereferenced.
    ASSERT_NE(it, expected.end());
    // Each input brings its own options, so the same text could give other counts under a
    // different set.
    EXPECT_EQ(summary(text, input.options), it->second);
  }
}

}  // namespace
}  // namespace markdown
