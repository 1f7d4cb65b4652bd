// Behaviour the browser fixtures cannot show: pixel snapping, result caching and invalidation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "layout/tree.h"

namespace {

using layout::AvailableSpace;
using layout::Dimension;
using layout::NodeId;
using layout::Size;
using layout::Style;

// Fixes both axes in pixels and leaves the other fields at their defaults, so tests can add
// display, margin or padding without touching the size.
Style sized(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

// With a zero basis the whole container width is free space, and equal grow factors split it
// evenly. Three of these in a 100 wide row get 33.33 each before snapping.
Style growing() {
  Style s;
  s.flex_grow = 1;
  s.flex_basis = Dimension::length(0);
  return s;
}

Size<AvailableSpace> definite(float w, float h) {
  return {AvailableSpace::definite(w), AvailableSpace::definite(h)};
}

TEST(LayoutRounding, AdjacentBoxesTileWithoutGapsOrOverlap) {
  struct Case {
    float width;
    int items;
    float offset;  // the container's position inside a padded parent
  };
  // Most of these rows don't divide into whole pixels: 100 / 7 is 14.29. 333 / 9 is exactly 37, so
  // there the fraction comes from the 0.25 offset alone. In the last case three items share one
  // pixel: edges at 0, 0.33, 0.67 and 1 snap to 0, 0, 1 and 1, leaving widths of 0, 1 and 0.
  const Case cases[] = {{100, 3, 0}, {100, 7, 0.4f}, {10, 3, 0.5f}, {333, 9, 0.25f}, {1, 3, 0}};
  for (const Case& c : cases) {
    layout::Tree tree;
    std::vector<NodeId> kids;
    for (int i = 0; i < c.items; ++i) kids.push_back(tree.new_leaf(growing()));
    Style row = sized(c.width, 10);
    row.display = layout::Display::Flex;
    const NodeId container = tree.new_node(row, kids);
    Style outer;
    outer.display = layout::Display::Flex;
    outer.padding.left = Dimension::length(c.offset);
    const NodeId root = tree.new_node(outer, std::vector<NodeId>{container});
    tree.compute_layout(root, definite(1000, 1000));

    // Locations are relative to the container, which has no padding of its own, so the first item
    // must start at 0 whatever the offset is.
    float edge = 0;
    float total = 0;
    for (NodeId k : kids) {
      const auto& l = tree.layout(k);
      // Exact float comparison works here because snapped positions and widths are whole numbers,
      // and sums of small whole numbers are exact.
      EXPECT_EQ(l.location.x, edge) << "width " << c.width << " items " << c.items;
      EXPECT_EQ(l.size.width, std::round(l.size.width));
      edge = l.location.x + l.size.width;
      total += l.size.width;
    }
    // The sum is held against the container's own snapped width, since its two edges are rounded
    // as well. No pixel may be lost or gained across the row.
    EXPECT_EQ(total, tree.layout(container).size.width) << "width " << c.width;
  }
}

TEST(LayoutRounding, SnapsAbsoluteEdgesNotRelativeOffsets) {
  // Two nested boxes at 0.4 each: 0.8 absolute rounds to 1, so the inner box moves by 1
  // relative to an outer box that stayed at 0.
  layout::Tree tree;
  Style inner_style = sized(10, 10);
  inner_style.margin.left = Dimension::length(0.4f);
  const NodeId inner = tree.new_leaf(inner_style);
  Style mid = sized(20, 20);
  mid.display = layout::Display::Flex;
  mid.margin.left = Dimension::length(0.4f);
  const NodeId middle = tree.new_node(mid, std::vector<NodeId>{inner});
  Style root_style;
  root_style.display = layout::Display::Flex;
  const NodeId root = tree.new_node(root_style, std::vector<NodeId>{middle});
  tree.compute_layout(root, definite(100, 100));
  EXPECT_EQ(tree.layout(middle).location.x, 0);
  EXPECT_EQ(tree.layout(inner).location.x, 1);
  // Snapping must not overwrite the fractional result: the inner box is still 0.4 from its parent
  // here, although its snapped offset is 1.
  EXPECT_FLOAT_EQ(tree.unrounded_layout(inner).location.x, 0.4f);
  // No compute_layout follows, so the switch alone has to make layout() answer with the fractional
  // position.
  tree.set_rounding(false);
  EXPECT_FLOAT_EQ(tree.layout(middle).location.x, 0.4f);
}

// A text-like leaf: 10 words of 10 wide, 10 high lines.
struct CountingMeasure {
  // Tests read and reset this between passes. The check for more than 0 calls after mark_dirty
  // holds only if the count lands in the caller's object.
  int calls = 0;
  Size<float> operator()(NodeId, Size<std::optional<float>> known,
                         Size<AvailableSpace> available) {
    ++calls;
    // A known width wins over the available space. Otherwise min-content is one word (10),
    // max-content is all ten words (100), and a definite space is clamped between the two.
    float w = known.width.value_or(available.width.kind == AvailableSpace::Kind::MinContent ? 10
                                   : available.width.is_definite()
                                       ? std::clamp(available.width.value, 10.0f, 100.0f)
                                       : 100);
    // The width is rounded down to whole words, and the inner max keeps the divisor at 10 or more.
    // At 55 five words fit, so 100 / 50 gives 2 lines and a height of 20. At 35 three fit, and 100
    // / 30 rounds up to 4 lines, 40 high.
    const float lines = std::ceil(100 / std::max(10.0f, std::floor(w / 10) * 10));
    return {w, known.height.value_or(lines * 10)};
  }
};

// Nested flex rows and columns alternate around one measured leaf; every level asks its child
// for several sizes, so without caching the calls grow exponentially with depth.
struct Nest {
  layout::Tree tree;
  NodeId leaf;
  NodeId root;
  // Builds from the inside out because new_node takes children that already exist. Each pass wraps
  // the previous node, so a depth of 4 gives the leaf plus four containers. The last one made is
  // the root, which is a column for any even depth.
  explicit Nest(int depth) {
    leaf = tree.new_measured_leaf(Style{});
    NodeId at = leaf;
    for (int i = 0; i < depth; ++i) {
      Style s;
      s.display = layout::Display::Flex;
      s.flex_direction = i % 2 ? layout::FlexDirection::Column : layout::FlexDirection::Row;
      s.flex_grow = 1;
      at = tree.new_node(s, std::vector<NodeId>{at});
    }
    root = at;
  }
};

TEST(LayoutCache, MeasureCallsGrowLinearlyWithDepth) {
  for (int depth : {4, 8, 16, 32}) {
    Nest nest(depth);
    CountingMeasure measure;
    nest.tree.compute_layout(nest.root, definite(55, 500), measure);
    // The bound allows six calls per level, so 192 at depth 32. If each level merely doubled the
    // calls of the one below, that depth would need billions.
    EXPECT_LE(measure.calls, 6 * depth) << "depth " << depth;
    // The leaf must still receive the full 55 through every level, which wraps its text to two
    // lines. This keeps a cache that returns few but stale sizes from passing.
    EXPECT_EQ(nest.tree.layout(nest.leaf).size.width, 55);
    EXPECT_EQ(nest.tree.layout(nest.leaf).size.height, 20);
  }
}

TEST(LayoutCache, RepeatedComputationReusesResultsUntilMarkedDirty) {
  Nest nest(6);
  CountingMeasure measure;
  nest.tree.compute_layout(nest.root, definite(55, 500), measure);
  const layout::Layout first = nest.tree.layout(nest.leaf);

  // Resetting the counter isolates the second pass. Zero calls then means that the same root and
  // the same space were answered without measuring the leaf again.
  measure.calls = 0;
  nest.tree.compute_layout(nest.root, definite(55, 500), measure);
  EXPECT_EQ(measure.calls, 0);
  EXPECT_EQ(nest.tree.layout(nest.leaf), first);

  // Only the leaf is marked, yet the next layout starts at the root. The mark has to reach every
  // ancestor, or a cached result higher up would answer first and the leaf would not be measured.
  nest.tree.mark_dirty(nest.leaf);
  nest.tree.compute_layout(nest.root, definite(55, 500), measure);
  EXPECT_GT(measure.calls, 0);
  EXPECT_EQ(nest.tree.layout(nest.leaf), first);

  // A new available space is a new key: the leaf reflows.
  nest.tree.compute_layout(nest.root, definite(35, 500), measure);
  EXPECT_EQ(nest.tree.layout(nest.leaf).size.height, 40);
}

TEST(LayoutTree, DisplayNoneHidesTheWholeSubtree) {
  layout::Tree tree;
  const NodeId grandchild = tree.new_leaf(sized(10, 10));
  // The hidden node and its child both have explicit sizes, so a default Layout for each shows
  // that display none overrides them rather than that they were empty anyway.
  Style none = sized(50, 50);
  none.display = layout::Display::None;
  const NodeId hidden = tree.new_node(none, std::vector<NodeId>{grandchild});
  const NodeId shown = tree.new_leaf(sized(20, 20));
  Style root_style;
  root_style.display = layout::Display::Flex;
  const NodeId root = tree.new_node(root_style, std::vector<NodeId>{hidden, shown});
  tree.compute_layout(root, definite(100, 100));
  EXPECT_EQ(tree.layout(hidden), layout::Layout{});
  EXPECT_EQ(tree.layout(grandchild), layout::Layout{});
  // The hidden sibling comes first in the row. If it still took part in the flex layout, its width
  // of 50 would push this box to the right.
  EXPECT_EQ(tree.layout(shown).location.x, 0);
}

TEST(LayoutGrid, AbsurdLineNumbersArePulledBackIntoAThousandTracks) {
  layout::Tree tree;
  Style far = sized(10, 10);
  // Start line plus span comes to 64000, more than a signed 16-bit integer can hold, so this also
  // exercises the arithmetic on placements and not just large single values.
  far.grid_row = {layout::GridPlacement::line(32000), layout::GridPlacement::span(32000)};
  far.grid_column = {layout::GridPlacement::line(-32000), layout::GridPlacement::line(32000)};
  const NodeId item = tree.new_leaf(far);
  Style grid;
  grid.display = layout::Display::Grid;
  const NodeId root = tree.new_node(grid, std::vector<NodeId>{item});
  tree.compute_layout(root, definite(100, 100));
  // The item's explicit width holds however many columns its clamped area covers.
  EXPECT_EQ(tree.layout(item).size.width, 10);
  EXPECT_EQ(tree.layout(item).location.y, 0);  // the 999 implicit rows before it are empty
}

TEST(LayoutCache, ASubtreeLaidOutOnItsOwnIsPlacedAgainByItsParent) {
  layout::Tree tree;
  const NodeId leaf = tree.new_leaf(sized(10, 10));
  Style mid;
  mid.display = layout::Display::Flex;
  mid.flex_grow = 1;
  mid.margin.left = Dimension::length(7);
  const NodeId middle = tree.new_node(mid, std::vector<NodeId>{leaf});
  Style root_style = sized(200, 100);
  root_style.display = layout::Display::Flex;
  root_style.padding.left = Dimension::length(20);
  const NodeId root = tree.new_node(root_style, std::vector<NodeId>{middle});
  tree.compute_layout(root, definite(200, 100));
  const layout::Layout placed = tree.layout(middle);
  // The x of 27 is the root's padding of 20 plus the margin of 7, and the width is what remains of
  // 200. The height comes from stretching to the root's 100. ASSERT is used because the final
  // check depends on this value.
  ASSERT_EQ(placed, (layout::Layout{{27, 0}, {173, 100}}));

  // Computing from the middle node treats it as a root, so its stored position is overwritten with
  // its own margin of 7, without the parent's padding.
  tree.compute_layout(middle, definite(50, 50));
  EXPECT_EQ(tree.layout(middle).location.x, 7);
  // The root gets the same inputs as in the first pass, so its size may come from the cache. Its
  // child's position still has to be written again, or the middle box would stay at 7.
  tree.compute_layout(root, definite(200, 100));
  EXPECT_EQ(tree.layout(middle), placed);
}

TEST(LayoutTree, NonFiniteInputsNeverComeOutAsNonFiniteBoxes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const layout::Display display :
       {layout::Display::Block, layout::Display::Flex, layout::Display::Grid}) {
    for (const float v : {nan, inf, -inf}) {
      layout::Tree tree;
      Style odd;
      odd.size = {Dimension::length(v), Dimension::length(v)};
      odd.margin.left = Dimension::length(v);
      odd.flex_basis = Dimension::length(v);
      odd.flex_grow = v;
      const NodeId a = tree.new_leaf(odd);
      const NodeId text = tree.new_measured_leaf(Style{});
      // An ordinary sibling, there to show whether a bad value in one item or in the gap spreads
      // to boxes whose own style is finite.
      const NodeId b = tree.new_leaf(sized(10, 10));
      Style container;
      container.display = display;
      container.align_items = layout::AlignItems::Start;
      container.gap = {Dimension::length(v), Dimension::length(v)};
      using B = layout::TrackBreadth;
      // Each entry is a minimum and a maximum breadth. The first track is bad on both sides, while
      // the second is a plain minmax(0, 1fr) that has to share space with it.
      container.grid_template_columns = {{B::length(v), B::fr(v)}, {B::length(0), B::fr(1)}};
      const NodeId root = tree.new_node(container, std::vector<NodeId>{a, text, b});
      // The measure function answers garbage too.
      tree.compute_layout(root, definite(v, v),
                          [&](NodeId, Size<std::optional<float>>, Size<AvailableSpace>) {
                            return Size<float>{v, v};
                          });
      for (NodeId n : {root, a, text, b}) {
        // Both results are checked, because a bad value in the fractional layout could be missed
        // by looking at the snapped one alone.
        for (const layout::Layout* l : {&tree.layout(n), &tree.unrounded_layout(n)}) {
          EXPECT_TRUE(std::isfinite(l->location.x) && std::isfinite(l->location.y) &&
                      std::isfinite(l->size.width) && std::isfinite(l->size.height))
              << "display " << int(display) << " value " << v << " node " << n;
        }
      }
      // A measured leaf answering NaN has no content.
      EXPECT_EQ(tree.layout(text).size.height, 0) << "display " << int(display) << " value " << v;
    }
  }
}

TEST(LayoutGrid, AutoPlacementAddsNoRowsPastTheTrackLimit) {
  // A thousand explicit 1 px rows; items spanning 600 rows each. The second no longer fits
  // below the first and overlaps in the last 600 rows instead of growing the grid.
  layout::Tree tree;
  std::vector<NodeId> items;
  for (int i = 0; i < 3; ++i) {
    Style s;
    // The start is a span and the end is auto, so the row position is left to auto-placement while
    // the item's length is fixed at 600 rows.
    s.grid_row = {layout::GridPlacement::span(600), layout::GridPlacement::auto_()};
    items.push_back(tree.new_leaf(s));
  }
  Style grid;
  grid.display = layout::Display::Grid;
  // Minimum and maximum are both 1 px, so an item's y equals the number of rows before it.
  grid.grid_template_rows.assign(
      1000, {layout::TrackBreadth::length(1), layout::TrackBreadth::length(1)});
  const NodeId root = tree.new_node(grid, items);
  tree.compute_layout(root, definite(100, 2000));
  EXPECT_EQ(tree.layout(items[0]).location.y, 0);
  // Rows 601 to 1200 would pass the limit, so the start is held at 1000 - 600 = 400. The third
  // item lands there as well.
  EXPECT_EQ(tree.layout(items[1]).location.y, 400);
  EXPECT_EQ(tree.layout(items[2]).location.y, 400);
  // The available height is 2000, so added rows would have room and would show up here as a height
  // above 1000.
  EXPECT_EQ(tree.layout(root).size.height, 1000);
}

TEST(LayoutTree, OneScrollingAxisDropsTheAutomaticMinimumOnBoth) {
  // A 100-wide child in a scrolling item of a 50-wide container: the item may shrink below
  // its content whichever of its axes scrolls (CSS makes the visible axis scroll too).
  for (const layout::Display display : {layout::Display::Flex, layout::Display::Grid}) {
    // In the first pair the x axis itself scrolls. In the second only y does, so the width may
    // shrink only if the engine looks at both axes.
    for (const layout::Point<layout::Overflow> overflow :
         {layout::Point<layout::Overflow>{layout::Overflow::Hidden, layout::Overflow::Visible},
          layout::Point<layout::Overflow>{layout::Overflow::Visible, layout::Overflow::Scroll}}) {
      layout::Tree tree;
      const NodeId content = tree.new_leaf(sized(100, 10));
      Style item;
      item.overflow = overflow;
      if (display == layout::Display::Flex) item.flex_grow = 1;
      const NodeId scroller = tree.new_node(item, std::vector<NodeId>{content});
      Style container = sized(50, 50);
      container.display = display;
      // The auto minimum takes the item's automatic minimum. If that were still its content width,
      // the track and the item would be 100 wide and not 50.
      container.grid_template_columns = {
          {layout::TrackBreadth::auto_(), layout::TrackBreadth::fr(1)}};
      const NodeId root = tree.new_node(container, std::vector<NodeId>{scroller});
      tree.compute_layout(root, definite(100, 100));
      EXPECT_EQ(tree.layout(scroller).size.width, 50)
          << "display " << int(display) << " overflow x " << int(overflow.x);
    }
  }
}

TEST(LayoutTreeDeathTest, AChildCannotHaveTwoParents) {
  layout::Tree tree;
  const NodeId child = tree.new_leaf(Style{});
  tree.new_node(Style{}, std::vector<NodeId>{child});
  // EXPECT_DEATH runs the statement in a child process and matches the text against its error
  // output, so this process goes on with its tree unchanged. The DeathTest suffix on the suite
  // makes GoogleTest run it before the ordinary suites.
  EXPECT_DEATH(tree.new_node(Style{}, std::vector<NodeId>{child}), "already has a parent");
}

}  // namespace
