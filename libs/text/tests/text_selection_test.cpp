// The selection: extending it across its anchor, the per-line rectangles, their grouping into
// shapes, the outline with its rounded corners, and what the element paints.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/text_fixture.h"
#include "text/text_selection/text_selection.h"

namespace text::text_selection {
namespace {

using davi::app::App;
using davi::geometry::px;
using xelement::compute_selection_path;
using xelement::OutlineCommand;
using xelement::OutlinePoint;
using xelement::run_polygon;
using xelement::selection_rects;
using xelement::selection_runs;
using xelement::SelectionRect;

// Builds one selection end from plain numbers: text offset, position in pixels and line height.
TextSelectionIx ix(std::size_t utf8, float x, float y, float h = 10) { return {utf8, {px(x), px(y)}, h}; }

TEST(TextSelectionState, ExtendingAcrossTheAnchorSwapsEndsAndKeepsTheAnchor) {
  SharedTextSelectionState cell = new_text_selection_state();
  // Without a range there is no anchor, so the call must leave the state empty.
  extend_selection(cell, ix(3, 0, 0));
  EXPECT_FALSE(has_selection(cell)) << "nothing to extend";
  set_selection_range(cell, {ix(5, 50, 0), ix(8, 80, 0)});
  struct Step {
    std::size_t head;
    std::size_t start, end;
    bool reversed;
  };
  // The anchor is offset 5. Head 12 extends forward, 2 crosses over and reverses, 0 stays
  // reversed, 9 crosses back, and 5 lands on the anchor, which gives an empty forward range.
  const Step steps[] = {{12, 5, 12, false}, {2, 2, 5, true}, {0, 0, 5, true}, {9, 5, 9, false}, {5, 5, 5, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.head);
    // The x of each head is ten times its offset, which agrees with the anchor's 50 at offset 5.
    extend_selection(cell, ix(s.head, static_cast<float>(s.head) * 10, 0));
    EXPECT_EQ(selection_range(cell), (std::pair{s.start, s.end}));
    EXPECT_EQ(selection_state(cell)->is_reversed, s.reversed);
    // The anchor kept its geometry too.
    const TextSelectionRange r = *selection_ixs(cell);
    // Comparing the whole end, not just its offset, shows that a swap carries position and height
    // along.
    EXPECT_EQ((s.reversed ? r.end : r.start), ix(5, 50, 0));
  }
  clear_selection(cell);
  EXPECT_EQ(selection_range(cell), std::nullopt);
  EXPECT_FALSE(selection_state(cell)->is_reversed);
}

TEST(TextSelectionState, SetSelectionGivesPlaceholderGeometry) {
  SharedTextSelectionState cell = new_text_selection_state();
  // The flag is set beforehand so that the last check can tell "left alone" from "reset to false".
  set_selection_reversed(cell, true);
  set_selection(cell, 2, 7);
  EXPECT_EQ(*selection_ixs(cell), (TextSelectionRange{ix(2, 0, 0, 16), ix(7, 16, 0, 16)}));
  EXPECT_TRUE(selection_state(cell)->is_reversed) << "unchanged";
}

// Three lines of 100 x 20 at (10, 0), (10, 20), (10, 40).
TextSelectionState three_lines(TextSelectionIx start, TextSelectionIx end, TextAlign align = TextAlign::Left) {
  TextSelectionState s;
  s.range = TextSelectionRange{start, end};
  s.text_align = align;
  // A line lists width, height, x, y, whereas a SelectionRect lists left, top, right, bottom; the
  // literals in these tests depend on that difference.
  for (float y : {0.0f, 20.0f, 40.0f}) s.lines.push_back({100, 20, 10, y});
  return s;
}

// The first line is cut at the start's x = 40, the middle one keeps its full 10..110, and the last
// is cut at the end's x = 70.
TEST(TextSelectionGeometry, RectanglesRunFromStartToEndAcrossLines) {
  const TextSelectionState s = three_lines(ix(3, 40, 0, 20), ix(30, 70, 40, 20));
  EXPECT_EQ(selection_rects(s), (std::vector<SelectionRect>{{40, 0, 110, 20}, {10, 20, 110, 40}, {10, 40, 70, 60}}));
  const auto runs = selection_runs(selection_rects(s));
  ASSERT_EQ(runs.size(), 1u) << "one shape";
  // The walk starts at (40 + 110) / 2 = 75. (110, 20) appears twice because the first two lines
  // share a right edge, and (10, 20), (40, 20) form the step on the left.
  EXPECT_EQ(run_polygon(runs[0]),
            (std::vector<OutlinePoint>{{75, 0}, {110, 0}, {110, 20}, {110, 20}, {110, 40}, {70, 40},
                                       {70, 60}, {10, 60}, {10, 40}, {10, 20}, {40, 20}, {40, 0}}));
}

TEST(TextSelectionGeometry, EmptyLinesGetSixPixelMarksOnTheAlignedSide) {
  struct Case {
    TextAlign align;
    SelectionRect middle;
  };
  for (const Case& c : {Case{TextAlign::Left, {10, 20, 16, 40}}, Case{TextAlign::Right, {104, 20, 110, 40}}}) {
    SCOPED_TRACE(static_cast<int>(c.align));
    // The start is at the left edge of the first line and the end at the right edge of the last,
    // so both keep their full width and only the middle line needs a mark.
    TextSelectionState s = three_lines(ix(0, 10, 0, 20), ix(20, 110, 40, 20), c.align);
    s.lines[1].width = 0;  // an empty line, at the aligned edge
    // A right-aligned empty line sits at the right edge, x = 110, so its mark grows leftwards to
    // 104.
    if (c.align == TextAlign::Right) s.lines[1].x = 110;
    EXPECT_EQ(selection_rects(s)[1], c.middle);
    EXPECT_EQ(selection_runs(selection_rects(s)).size(), 1u) << "joined with the lines around it";
  }
  // A start exactly at a line's end begins with a mark there.
  const TextSelectionState s = three_lines(ix(9, 110, 0, 20), ix(20, 50, 20, 20));
  // The first line would span 110..110, so it is widened to the right, to 116, beyond the line
  // itself.
  EXPECT_EQ(selection_rects(s)[0], (SelectionRect{110, 0, 116, 20}));
}

TEST(TextSelectionGeometry, RunsSplitWhereLinesDoNotTouch) {
  struct Case {
    const char* name;
    std::vector<SelectionRect> rects;
    std::size_t runs;
  };
  // The cases sit on both sides of the strict comparisons: a right edge at 40 touches the left
  // edge at 40 and joins, while 30 against 40, or 16 against 20, splits. A top at 25 below a
  // bottom at 20 leaves a gap, and pieces at 10..30 and 50..70 share a line without meeting.
  const Case cases[] = {
      {"overlapping", {{40, 0, 110, 20}, {10, 20, 50, 40}}, 1},
      {"touching edges", {{40, 0, 110, 20}, {10, 20, 40, 40}}, 1},
      {"next line ends left of the start", {{40, 0, 110, 20}, {10, 20, 30, 40}}, 2},
      {"vertical gap", {{10, 0, 110, 20}, {10, 25, 110, 45}}, 2},
      {"two pieces of one line", {{10, 0, 30, 20}, {50, 0, 70, 20}}, 2},
      {"mark under a line starting far right", {{20, 0, 110, 20}, {10, 20, 16, 40}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(selection_runs(c.rects).size(), c.runs);
  }
}

// Radius of every arc, in outline order.
std::vector<float> radii(const std::vector<OutlineCommand>& commands) {
  std::vector<float> out;
  for (const OutlineCommand& c : commands)
    if (c.kind == OutlineCommand::Kind::ArcTo) out.push_back(c.radius);
  return out;
}

// The rectangle spans 20..120, so its top middle is x = 70. Its edges are long enough that the 3
// px limit alone decides the radii.
TEST(TextSelectionGeometry, CornersAreRoundedWithAtMostThreePixels) {
  TextSelectionState s;
  s.lines = {{200, 20, 0, 0}};
  s.range = TextSelectionRange{ix(1, 20, 0, 20), ix(5, 120, 0, 20)};
  const std::vector<OutlineCommand> wide = compute_selection_path(s);
  ASSERT_FALSE(wide.empty());
  EXPECT_EQ(wide.front().kind, OutlineCommand::Kind::MoveTo);
  EXPECT_EQ(wide.front().to, (OutlinePoint{70, 0})) << "starts at the middle of the top edge";
  EXPECT_EQ(wide.back().kind, OutlineCommand::Kind::Close);
  EXPECT_EQ(radii(wide), (std::vector<float>{3, 3, 3, 3}));
  // Clockwise on screen: every corner of a rectangle sweeps.
  for (const OutlineCommand& c : wide) {
    if (c.kind == OutlineCommand::Kind::ArcTo) {
      EXPECT_TRUE(c.sweep);
    }
  }

  // 8 px wide: the top corners meet the half top edge (4 px), so a quarter of the width.
  s.range = TextSelectionRange{ix(1, 20, 0, 20), ix(5, 28, 0, 20)};
  // Arcs come in the order top right, bottom right, bottom left, top left. The outline starts
  // mid-top, so the top corners see a 4 px edge and get 4 / 2 = 2, while the bottom ones see all 8
  // px and reach the limit of 3.
  EXPECT_EQ(radii(compute_selection_path(s)), (std::vector<float>{2, 3, 3, 2}));
  // 4 px high: half the height.
  s.lines = {{200, 4, 0, 0}};
  s.range = TextSelectionRange{ix(1, 20, 0, 4), ix(5, 120, 0, 4)};
  EXPECT_EQ(radii(compute_selection_path(s)), (std::vector<float>{2, 2, 2, 2}));
}

// The polygon has twelve points but only eight arcs: the starting point, the repeated (110, 20)
// and the straight pass through (10, 40) are not corners.
TEST(TextSelectionGeometry, InnerStepsAreRoundedAgainstTheTurn) {
  const TextSelectionState s = three_lines(ix(3, 40, 0, 20), ix(30, 70, 40, 20));
  const std::vector<OutlineCommand> path = compute_selection_path(s);
  std::vector<bool> sweeps;
  for (const OutlineCommand& c : path)
    if (c.kind == OutlineCommand::Kind::ArcTo) sweeps.push_back(c.sweep);
  // Clockwise outer corners sweep; the two inner steps, (70, 40) on the right and (40, 20) on
  // the left, turn the other way.
  EXPECT_EQ(sweeps, (std::vector<bool>{true, true, false, true, true, true, false, true}));
}

// Three separate ways to an empty outline: identical ends, no range, and a range without lines.
TEST(TextSelectionGeometry, NothingForNoRangeOrIdenticalEnds) {
  TextSelectionState s = three_lines(ix(3, 40, 0, 20), ix(3, 40, 0, 20));
  EXPECT_TRUE(compute_selection_path(s).empty());
  s.range.reset();
  EXPECT_TRUE(compute_selection_path(s).empty());
  // The ends differ here, so the empty result can come only from the cleared lines.
  s = three_lines(ix(3, 40, 0, 20), ix(9, 90, 0, 20));
  s.lines.clear();
  EXPECT_TRUE(compute_selection_path(s).empty());
}

TEST(TextSelectionElement, PaintsOnePathOfTheSelectionColour) {
  SharedTextSelectionState cell = new_text_selection_state();
  testing::TextWindow w([cell](davi::window::Window&, App&) {
    return davi::element::into_any_element(TextSelection(cell));
  });
  // The state changes after the window was built; each dump refreshes the window, so the element
  // paints the current state.
  set_selection_range(cell, {ix(3, 40, 0, 20), ix(30, 70, 40, 20)});
  EXPECT_EQ(w.dump().find("path"), std::string::npos) << "no lines yet";
  // Only the lines of the helper's result are used; the ends passed to it do not matter.
  set_selection_lines(cell, three_lines(ix(0, 0, 0), ix(0, 0, 0)).lines);
  const std::string dump = w.dump();
  EXPECT_NE(dump.find("path order="), std::string::npos) << dump;
  // The box covers all three lines: x from 10 to 110 and y from 0 to 60.
  EXPECT_NE(dump.find("bounds=(10, 0, 100, 60)"), std::string::npos) << dump;
  // A caret (identical ends) paints nothing.
  set_selection_range(cell, {ix(3, 40, 0, 20), ix(3, 40, 0, 20)});
  EXPECT_EQ(w.dump().find("path"), std::string::npos);
}

}  // namespace
}  // namespace text::text_selection
