// Source ranges over every example of every suite: each event's range slices the input to the
// text that produced it, start and end agree, and children sit inside their parents in order.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "markdown/parser.h"
#include "suite.h"

namespace markdown::test {
namespace {

// True when the slice has no backslash, ampersand, tab or carriage return, the bytes that escapes,
// entities, tab expansion and line ending changes start from. Only such slices are compared with
// the event's text byte for byte.
bool plain(std::string_view slice) { return slice.find_first_of("\\&\t\r") == std::string_view::npos; }

// Walks the events with a stack of open constructs. A failed ASSERT leaves only this function, so
// the caller has to look for failures itself.
void check_ranges(std::string_view src, Options options) {
  Parser parser(src, options);
  struct Open {
    Event start;
    // Where the latest finished child ends, or the construct's own start while it has none. The
    // next child may not begin before it.
    std::size_t last_end;
  };
  std::vector<Open> stack;
  std::size_t top_last_end = 0;
  while (auto ev = parser.next()) {
    const Range r = ev->range;
    ASSERT_LE(r.start, r.end);
    ASSERT_LE(r.end, src.size());
    std::string_view slice = src.substr(r.start, r.end - r.start);
    if (ev->kind == EventKind::end) {
      ASSERT_FALSE(stack.empty());
      EXPECT_EQ(stack.back().start.tag.kind, ev->tag.kind);
      EXPECT_EQ(stack.back().start.range, r) << "start and end of one construct";
      stack.pop_back();
      // A closed construct is now the latest finished child of whatever encloses it, or of the top
      // level.
      if (stack.empty()) top_last_end = r.end;
      else stack.back().last_end = r.end;
      continue;
    }
    // Inside the parent, after the previous sibling.
    std::size_t& last_end = stack.empty() ? top_last_end : stack.back().last_end;
    if (!stack.empty()) {
      const Range p = stack.back().start.range;
      EXPECT_GE(r.start, p.start) << fmt::format("child {}..{} of {}..{}", r.start, r.end, p.start, p.end);
      EXPECT_LE(r.end, p.end) << fmt::format("child {}..{} of {}..{}", r.start, r.end, p.start, p.end);
    }
    // Gaps are allowed, since delimiters and prefixes belong to no child: in `**a**` the text
    // starts at 2 inside a parent that starts at 0.
    EXPECT_GE(r.start, last_end) << fmt::format("event at {}..{} overlaps its previous sibling", r.start, r.end);
    switch (ev->kind) {
      // The push may move the stack's storage and leave `last_end` dangling, so `continue` skips
      // the write after the switch. The parent's value is updated when this construct ends.
      case EventKind::start: stack.push_back(Open{*ev, r.start}); continue;
      case EventKind::text:
        // Smart punctuation shows other characters than the source has, such as an en dash over
        // "--", so the text is not compared then.
        if (plain(slice) && !has(options, Options::smart_punctuation)) {
          // Code block and metadata lines end with a line ending even at the end of the input.
          std::string_view text = ev->text;
          if (text.size() == slice.size() + 1 && text.back() == '\n') text.remove_suffix(1);
          EXPECT_EQ(text, slice) << "text event at " << r.start;
        }
        break;
      case EventKind::code:
        EXPECT_EQ(slice.front(), '`');
        EXPECT_EQ(slice.back(), '`');
        // Searched for rather than compared, as the slice also holds the backticks and perhaps a
        // padding space. Code over several lines is skipped because CommonMark turns its line
        // endings into spaces.
        if (plain(slice) && slice.find('\n') == std::string_view::npos) {
          EXPECT_NE(slice.find(ev->text), std::string_view::npos);
        }
        break;
      case EventKind::inline_html:
        // Over several lines the slice can also hold container prefixes, such as "> ", that are
        // not part of the HTML.
        if (slice.find('\n') == std::string_view::npos) {
          EXPECT_EQ(ev->text, slice);
        }
        break;
      case EventKind::html:
        if (plain(slice)) {
          std::string_view text = ev->text;
          if (text.size() == slice.size() + 1 && text.back() == '\n') text.remove_suffix(1);
          EXPECT_EQ(text, slice);
        }
        break;
      case EventKind::soft_break: EXPECT_TRUE(slice == "\n" || slice == "\r\n") << r.start; break;
      case EventKind::hard_break:
        // The range starts at the trailing spaces or the backslash, not at the line ending: "`a`
        // \n" has its break at 3..6.
        EXPECT_TRUE(slice.front() == ' ' || slice.front() == '\\') << r.start;
        EXPECT_EQ(slice.back(), '\n');
        break;
      case EventKind::rule:
        EXPECT_EQ(slice.find_first_not_of(" \t*-_\n"), std::string_view::npos) << slice;
        break;
      case EventKind::inline_math:
      case EventKind::display_math:
        EXPECT_EQ(slice.front(), '$');
        EXPECT_EQ(slice.back(), '$');
        break;
      case EventKind::footnote_reference:
        // Rebuilds the source from the label, so the range must hold the brackets and caret and
        // nothing more.
        EXPECT_EQ(slice, fmt::format("[^{}]", ev->text));
        break;
      case EventKind::task_list_marker:
        EXPECT_TRUE(slice == "[ ]" || slice == "[x]" || slice == "[X]") << slice;
        break;
      // Ends were handled before the switch. The label is here so that the switch names every kind
      // without a default.
      case EventKind::end: break;
    }
    last_end = r.end;
  }
  EXPECT_TRUE(stack.empty()) << "every start is ended";
}

TEST(MarkdownRanges, EveryEventOfEverySuiteExampleSlicesTheTextThatMadeIt) {
  // The CommonMark suite runs twice, without and with the extensions, since ranges must hold under
  // both even where the structure differs.
  const std::pair<const char*, Options> suites[] = {
      {"commonmark-0.31.2.txt", Options::none},
      {"commonmark-0.31.2.txt", Options::all},
      {"gfm/cmark-gfm-core.txt", Options::all},
      {"gfm/cmark-gfm-extensions.txt", Options::all},
      {"extensions/footnotes.txt", Options::all},
      {"extensions/definition_lists.txt", Options::all},
      {"extensions/heading_attrs.txt", Options::all},
      {"extensions/math.txt", Options::all},
      {"extensions/metadata_blocks.txt", Options::all},
      {"extensions/table.txt", Options::all},
      {"extensions/blockquotes_tags.txt", Options::all},
  };
  for (const auto& [file, options] : suites) {
    for (const Example& ex : read_suite(std::string(MARKDOWN_FIXTURES_DIR) + "/" + file)) {
      SCOPED_TRACE(fmt::format("{} example {} (options {:#x})\n{}", file, ex.number,
                               static_cast<unsigned>(options), ex.markdown));
      check_ranges(ex.markdown, options);
      // Stops at the first failing example, whether an EXPECT or an ASSERT failed, so that one
      // fault does not bury the output under later examples.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace markdown::test
