// Styles of records and the runs they cut the text into, on hand-made records.
#include <gtest/gtest.h>

#include "davi/text_form.h"
#include "syntax/highlighter.h"

namespace {

using davi::color::Hsla;
using syntax::HighlightStyle;
using syntax::SyntaxTheme;
using syntax::highlighter::highlight_runs;
using syntax::highlighter::HighlightRecord;
using syntax::highlighter::HighlightRun;
using syntax::highlighter::span_style_runs;

const Hsla kRed{0, 1, 0.5f, 1};
const Hsla kBlue{0.66f, 1, 0.5f, 1};
const Hsla kGreen{0.33f, 1, 0.5f, 1};

HighlightStyle colored(Hsla c) {
  HighlightStyle s;
  s.color = c;
  return s;
}
HighlightStyle bold() {
  HighlightStyle s;
  s.font_weight = davi::text_system::FontWeight{700};
  return s;
}

SyntaxTheme theme() {
  SyntaxTheme t;
  t.set("keyword", colored(kRed)).set("string", colored(kGreen)).set("function", colored(kBlue));
  t.set("title", bold());
  return t;
}

TEST(SyntaxTheme, NamesFallBackToThePartBeforeTheirFirstDot) {
  SyntaxTheme t = theme();
  t.set("string.special", colored(kBlue));
  struct Case {
    std::string_view name;
    const HighlightStyle* expected;
  };
  const Case cases[] = {
      {"keyword", &*t.styles[12]},
      {"keyword.control.flow", &*t.styles[12]},   // not in the table
      {"string.special", &*t.styles[30]},
      {"string.special.symbol", &*t.styles[27]},  // in the table without a style: "string", not "string.special"
      {"comment", nullptr},
      {"comment.doc", nullptr},
      {"nothing", nullptr},
      {"nothing.keyword", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.style_for(c.name), c.expected);
  }
}

TEST(HighlightRuns, CutsAtEveryRecordBoundaryAndRefinesOuterByInner) {
  // "fn main" with an outer title over it all and an inner function name: the inner colour
  // shows inside the name, the outer weight on both sides of it.
  const std::vector<HighlightRecord> records = {{"title", 0, 7}, {"function", 3, 7}, {"keyword", 0, 2}};
  const auto runs = highlight_runs(records, theme(), 9);
  HighlightStyle bold_red = bold(), bold_blue = bold();
  bold_red.color = kRed;
  bold_blue.color = kBlue;
  const std::vector<HighlightRun> expected = {
      {0, 2, bold_red}, {2, 3, bold()}, {3, 7, bold_blue}};
  EXPECT_EQ(runs, expected);
}

TEST(HighlightRuns, EqualNeighboursJoinUnlessARecordEndsBetweenThem) {
  // Two records of one style that touch stay two runs. A record whose name has no style covers
  // its piece with an empty style that the later keyword refines; the run splits at its end.
  const std::vector<HighlightRecord> records = {
      {"keyword", 0, 2}, {"keyword", 2, 4}, {"variable", 5, 6}, {"keyword", 4, 8}, {"string", 8, 20}};
  const auto runs = highlight_runs(records, theme(), 10);  // the last record is clamped to the text
  const std::vector<HighlightRun> expected = {{0, 2, colored(kRed)}, {2, 4, colored(kRed)},
                                              {4, 6, colored(kRed)}, {6, 8, colored(kRed)},
                                              {8, 10, colored(kGreen)}};
  EXPECT_EQ(runs, expected) << davi::debug_string(records);
}

TEST(HighlightRuns, PiecesAfterAnUncoveredGapAreNewRuns) {
  const std::vector<HighlightRecord> records = {{"string", 0, 3}, {"string", 5, 8}};
  const auto runs = highlight_runs(records, theme(), 8);
  const std::vector<HighlightRun> expected = {{0, 3, colored(kGreen)}, {5, 8, colored(kGreen)}};
  EXPECT_EQ(runs, expected);
  EXPECT_TRUE(highlight_runs({}, theme(), 8).empty());
}

TEST(SpanStyleRuns, FillGapsWithTheBaseStyleAndRefineItInsideRuns) {
  davi::text_system::SpanStyle base;
  base.color = kGreen;
  base.font_family = xstd::SharedString::from_static("Lilex");
  auto with = [&](Hsla c) {
    auto s = base;
    s.color = c;
    return s;
  };
  const std::vector<HighlightRun> runs = {{2, 4, colored(kRed)}, {4, 6, colored(kBlue)}};
  const std::vector<davi::text_system::SpanStyleRun> expected = {
      {base, 2}, {with(kRed), 2}, {with(kBlue), 2}, {base, 4}};
  EXPECT_EQ(span_style_runs(runs, base, 10), expected);
  const std::vector<davi::text_system::SpanStyleRun> whole = {{base, 10}};
  EXPECT_EQ(span_style_runs({}, base, 10), whole);
}

}  // namespace
