// The events the rich text conversion reads: kinds, payloads and source ranges, as compact lines.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "markdown/parser.h"

namespace markdown {
namespace {

// Spells a tag as its kind followed by the payload that kind carries, so one string compare in the
// cases checks both. Parts that are absent add nothing, apart from fenced info, footnote labels
// and destinations, which are quoted and so show up as '' when empty.
std::string tag_name(const Tag& t) {
  // Indexed by the numeric value of TagKind, so the order here has to be the enum's order. A kind
  // added or moved in the enum needs the same change here and in the like table in
  // pathological_test.cpp, or lines get the wrong name or the read runs past the array.
  static constexpr const char* names[] = {
      "paragraph", "heading", "block_quote", "code_block", "html_block", "list", "item",
      "footnote_definition", "definition_list", "definition_list_title",
      "definition_list_definition", "table", "table_head", "table_row", "table_cell", "emphasis",
      "strong", "strikethrough", "link", "image", "metadata_block"};
  std::string s = names[static_cast<int>(t.kind)];
  switch (t.kind) {
    case TagKind::heading:
      s += fmt::format(" h{}", t.heading_level);
      if (t.heading_id()) s += fmt::format(" #{}", *t.heading_id());
      for (auto c : t.classes()) s += fmt::format(" .{}", c);
      // An attribute without a value prints as "key=-", which looks the same as one whose value is
      // a dash.
      for (const auto& a : t.attributes()) s += fmt::format(" {}={}", a.key, a.value.value_or("-"));
      break;
    case TagKind::block_quote:
      // The alert shows as the enum's number, so renumbering BlockQuoteKind changes the expected
      // lines: `[!TIP]` is "alert2" below. A plain quote adds nothing.
      if (t.block_quote_kind != BlockQuoteKind::none) s += fmt::format(" alert{}", static_cast<int>(t.block_quote_kind));
      break;
    case TagKind::code_block:
      s += t.code_block_kind == CodeBlockKind::fenced ? fmt::format(" fenced '{}'", t.info()) : " indented";
      break;
    case TagKind::list:
      // The start number tells ordered lists from bulleted ones in the output: "3. a" gives "list
      // from 3", "- [x] a" gives just "list".
      if (t.start_number()) s += fmt::format(" from {}", *t.start_number());
      break;
    case TagKind::footnote_definition: s += fmt::format(" '{}'", t.label()); break;
    case TagKind::table:
      s += " ";
      // Picks one letter per column by the alignment's numeric value: 0 is '-' for no alignment,
      // then 'l', 'c' and 'r'. A delimiter row `|:-|-:|` gives "lr", and `-|-` gives "--".
      for (Alignment a : t.alignments()) s += "-lcr"[static_cast<int>(a)];
      break;
    case TagKind::link:
    case TagKind::image:
      s += fmt::format(" '{}'", t.dest_url());
      if (!t.title().empty()) s += fmt::format(" title '{}'", t.title());
      break;
    case TagKind::metadata_block: s += t.metadata_kind == MetadataBlockKind::yaml_style ? " yaml" : " pluses"; break;
    default: break;
  }
  return s;
}

// Runs the parser to its end and turns each event into one line: kind, then tag, checkbox state or
// quoted text, then the byte range as start..end with the end exclusive. An event with empty text
// shows no quotes, only its range.
std::vector<std::string> dump(std::string_view src, Options options) {
  // In the order of EventKind, whose numeric value is the index, under the same rule as the names
  // in tag_name.
  static constexpr const char* kinds[] = {"start", "end", "text", "code", "inline_math",
                                          "display_math", "html", "inline_html", "footnote_reference",
                                          "soft_break", "hard_break", "rule", "task"};
  std::vector<std::string> lines;
  Parser parser(src, options);
  while (auto ev = parser.next()) {
    std::string line = kinds[static_cast<int>(ev->kind)];
    // End events carry the tag as well, so their lines repeat the whole payload and the cases
    // check that an end describes the same construct as its start.
    if (ev->kind == EventKind::start || ev->kind == EventKind::end) line += " " + tag_name(ev->tag);
    else if (ev->kind == EventKind::task_list_marker) line += ev->checked ? " x" : " -";
    else if (!ev->text.empty()) line += fmt::format(" '{}'", ev->text);
    line += fmt::format(" {}..{}", ev->range.start, ev->range.end);
    lines.push_back(line);
  }
  return lines;
}

// One input with the complete list of lines that dump must give for it.
struct Case {
  const char* name;
  // A view made from a bare literal stops at the first null byte, so the U+0000 case passes its
  // length, 4, explicitly.
  std::string_view markdown;
  Options options;
  std::vector<std::string> events;
};

// Compares whole event lists, so a missing, extra or reordered event fails just as a wrong range
// does.
TEST(MarkdownEvents, EachConstructGivesItsEventsWithTheirSourceRanges) {
  // Ranges count source bytes while the quoted text is what the reader sees, so their lengths can
  // differ. In `&amp;\*` the text '&' covers 0..5 and '*' covers 5..7, and the line ending brings
  // the paragraph to 8. In the escaped pipe case 'b|c' is three characters over the four bytes
  // 3..7. Container prefixes count too: the alert's first line takes 9 bytes, and the paragraph
  // starts at 11, past the "> " of the second line.
  const Case cases[] = {
      {"a paragraph's range holds its line ending", "abc\n", Options::none,
       {"start paragraph 0..4", "text 'abc' 0..3", "end paragraph 0..4"}},
      {"entities and escapes show decoded text over their source", "&amp;\\*\n", Options::none,
       {"start paragraph 0..8", "text '&' 0..5", "text '*' 5..7", "end paragraph 0..8"}},
      {"fenced code keeps the whole info string; one text per line", "```rust ignore\nfn\n```\n",
       Options::none,
       {"start code_block fenced 'rust ignore' 0..22", "text 'fn\n' 15..18", "end code_block fenced 'rust ignore' 0..22"}},
      {"an indented block has no info", "    x\n", Options::none,
       {"start code_block indented 4..6", "text 'x\n' 4..6", "end code_block indented 4..6"}},
      {"a tight ordered list has no paragraphs", "3. a\n4. b\n", Options::none,
       {"start list from 3 0..10", "start item 0..5", "text 'a' 3..4", "end item 0..5", "start item 5..10",
        "text 'b' 8..9", "end item 5..10", "end list from 3 0..10"}},
      {"a lone carriage return ends a line as a line feed does", "ok\ray\n", Options::none,
       {"start paragraph 0..6", "text 'ok' 0..2", "soft_break 2..3", "text 'ay' 3..5", "end paragraph 0..6"}},
      {"inline code spans its backticks; breaks sit on line endings", "`a`  \nb\nc", Options::none,
       {"start paragraph 0..9", "code 'a' 0..3", "hard_break 3..6", "text 'b' 6..7", "soft_break 7..8",
        "text 'c' 8..9", "end paragraph 0..9"}},
      {"links and images carry destination and title", "[a](u \"t\") ![b](v 'w')", Options::none,
       {"start paragraph 0..22", "start link 'u' title 't' 0..10", "text 'a' 1..2", "end link 'u' title 't' 0..10",
        "text ' ' 10..11", "start image 'v' title 'w' 11..22", "text 'b' 13..14",
        "end image 'v' title 'w' 11..22", "end paragraph 0..22"}},
      {"emphasis ranges hold their delimiters", "**a** _b_", Options::none,
       {"start paragraph 0..9", "start strong 0..5", "text 'a' 2..3", "end strong 0..5", "text ' ' 5..6",
        "start emphasis 6..9", "text 'b' 7..8", "end emphasis 6..9", "end paragraph 0..9"}},
      {"heading attributes leave the content", "# T {#id .c k=v}\n", Options::heading_attributes,
       {"start heading h1 #id .c k=v 0..17", "text 'T' 2..3", "end heading h1 #id .c k=v 0..17"}},
      {"an alert's marker line is not content", "> [!TIP]\n> x\n", Options::gfm,
       {"start block_quote alert2 0..13", "start paragraph 11..13", "text 'x' 11..12", "end paragraph 11..13",
        "end block_quote alert2 0..13"}},
      {"footnote reference and definition", "a[^n]\n\n[^n]: b\n", Options::footnotes,
       {"start paragraph 0..6", "text 'a' 0..1", "footnote_reference 'n' 1..5", "end paragraph 0..6",
        "start footnote_definition 'n' 7..15", "start paragraph 13..15", "text 'b' 13..14",
        "end paragraph 13..15", "end footnote_definition 'n' 7..15"}},
      {"inline and display math", "$x$ $$y$$", Options::math,
       {"start paragraph 0..9", "inline_math 'x' 0..3", "text ' ' 3..4", "display_math 'y' 4..9",
        "end paragraph 0..9"}},
      {"front matter, YAML and pluses", "---\na: 1\n---\n+++\nb\n+++\n", Options::all,
       {"start metadata_block yaml 0..13", "text 'a: 1\n' 4..9", "end metadata_block yaml 0..13",
        "start metadata_block pluses 13..23", "text 'b\n' 17..19", "end metadata_block pluses 13..23"}},
      {"task markers", "- [x] a\n", Options::tasklists,
       {"start list 0..8", "start item 0..8", "task x 2..5", "text 'a' 6..7", "end item 0..8", "end list 0..8"}},
      {"table alignments and cell ranges; escaped pipes", "|a|b\\|c*|\n|:-|-:|\n", Options::tables,
       {"start table lr 0..18", "start table_head 0..10", "start table_cell 1..2", "text 'a' 1..2",
        "end table_cell 1..2", "start table_cell 3..8", "text 'b|c' 3..7", "text '*' 7..8",
        "end table_cell 3..8", "end table_head 0..10", "end table lr 0..18"}},
      {"smart punctuation shows curly quotes over straight ones", "\"a\" b--c\n", Options::smart_punctuation,
       {"start paragraph 0..9", "text '\u201c' 0..1", "text 'a' 1..2", "text '\u201d' 2..3", "text ' b' 3..5",
        "text '\u2013' 5..7", "text 'c' 7..8", "end paragraph 0..9"}},
      {"definition lists", "t\n: d\n", Options::definition_list,
       {"start definition_list 0..6", "start definition_list_title 0..2", "text 't' 0..1",
        "end definition_list_title 0..2", "start definition_list_definition 2..6", "text 'd' 4..5",
        "end definition_list_definition 2..6", "end definition_list 0..6"}},
      {"strikethrough", "~~a~~", Options::strikethrough,
       {"start paragraph 0..5", "start strikethrough 0..5", "text 'a' 2..3", "end strikethrough 0..5",
        "end paragraph 0..5"}},
      {"empty input", "", Options::all, {}},
      {"an opener fails the rule of three for one kind of closer only", "_*__-_-", Options::none,
       {"start paragraph 0..7", "start emphasis 0..6", "text '*__-' 1..5", "end emphasis 0..6",
        "text '-' 6..7", "end paragraph 0..7"}},
      {"a header ending in an escaped backslash heads a table", "a|b\\\\\n-|-\n", Options::tables,
       {"start table -- 0..10", "start table_head 0..6", "start table_cell 0..1", "text 'a' 0..1",
        "end table_cell 0..1", "start table_cell 2..5", "text 'b' 2..3", "text '\\' 3..5",
        "end table_cell 2..5", "end table_head 0..6", "end table -- 0..10"}},
      {"a task marker alone on an item's line leaves no paragraph for a lazy line to join",
       "- [ ] \n\\\n-\n", Options::tasklists,
       {"start list 0..7", "start item 0..7", "task - 2..5", "end item 0..7", "end list 0..7",
        "start heading h2 7..11", "text '\\' 7..8", "end heading h2 7..11"}},
      {"U+0000 shows as U+FFFD over its one byte", std::string_view("a\0b\n", 4), Options::none,
       {"start paragraph 0..4", "text 'a\uFFFDb' 0..3", "end paragraph 0..4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT, so one run reports every case that differs.
    EXPECT_EQ(dump(c.markdown, c.options), c.events);
  }
}

// Counts how many constructs of one kind open, with every extension on. The condition is a bool,
// so each event adds 0 or 1.
std::size_t count_starts(std::string_view src, TagKind kind) {
  Parser parser(src, Options::all);
  std::size_t n = 0;
  while (auto ev = parser.next()) n += ev->kind == EventKind::start && ev->tag.kind == kind;
  return n;
}

// Both inputs ask for 500 levels, well past the limit. Quotes must reach it exactly, while lists
// are only held below it, since each list level also opens an item: pathological_test.cpp expects
// 100 nested quotes but 50 lists with 50 items.
TEST(MarkdownEvents, ContainersNestNoDeeperThanTheLimit) {
  std::string quotes(500, '>');
  quotes += " x\n";
  EXPECT_EQ(count_starts(quotes, TagKind::block_quote), max_nesting_depth);
  std::string lists;
  for (int i = 0; i < 500; ++i) lists += "- ";
  // The final letter is needed: a line of nothing but dashes and spaces is a thematic break in
  // CommonMark and would open no list at all.
  lists += "x\n";
  EXPECT_LE(count_starts(lists, TagKind::list), max_nesting_depth);
}

// Inputs that make naive parsers quadratic or deeply recursive, or that end mid-construct,
// parse to balanced events.
TEST(MarkdownEvents, HostileInputsParseToBalancedEvents) {
  const std::size_t n = 5000;
  auto repeat = [](std::string_view s, std::size_t k) {
    std::string out;
    for (std::size_t i = 0; i < k; ++i) out += s;
    return out;
  };
  // Mostly openers that never find their closer, or long runs of them, where a parser that
  // searches ahead from each one does quadratic work. In the backtick input the first run has
  // length 1 and all later ones length 2, so nothing can close it.
  const std::string inputs[] = {
      repeat("[", n) + "a" + repeat("]", n),
      repeat("[a](", n),
      repeat("*a", n) + repeat("_b", n),
      repeat("`", 1) + repeat("a``", n),
      repeat("![", n),
      repeat("<a ", n),
      repeat("${", n),
      repeat("> ", 1000) + "\n" + repeat("- ", 1000),
      repeat("a\n", n) + repeat("|a|\n", n),
      "|a|\n|-|\n  ",  // a table's last line of spaces, without a line ending
  };
  for (const std::string& text : inputs) {
    // The first 16 bytes are enough to tell which input failed without printing thousands of them.
    SCOPED_TRACE(text.substr(0, 16));
    // An exact-size copy, so the sanitizer sees any read past the end.
    const std::vector<char> bytes(text.begin(), text.end());
    // A std::string keeps a readable null after its last character, which would hide an overrun of
    // one byte; the vector has none.
    const std::string_view input(bytes.data(), bytes.size());
    Parser parser(input, Options::all);
    int depth = 0;
    while (auto ev = parser.next()) {
      if (ev->kind == EventKind::start) ++depth;
      if (ev->kind == EventKind::end) --depth;
      // Checked after every event, because an end that comes before its start could still add up
      // to zero by the close of the input. Only the depth is followed here; that kinds match is
      // checked in ranges_test.cpp.
      ASSERT_GE(depth, 0);
      // The range must stay inside the input even when a construct is cut off by its end.
      ASSERT_LE(ev->range.end, input.size());
    }
    EXPECT_EQ(depth, 0);
  }
}

}  // namespace
}  // namespace markdown
