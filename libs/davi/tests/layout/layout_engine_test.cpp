// The layout bridge: style conversion, scaling, measured leaves, the absolute bounds cache.
#include <gtest/gtest.h>

#include <vector>

#include "davi/layout/layout_engine.h"

namespace {

using davi::geometry::Bounds;
using davi::geometry::Length;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;
using davi::geometry::rems;
using davi::geometry::Size;
using davi::style::Style;
using davi::xlayout::AvailableSpace;
using davi::xlayout::LayoutId;

// The engine is a template over the window and app types, so these tests run it without a real
// window. It is passed by reference, which lets a measure callback count its calls in measures and
// lets the test read the count afterwards.
struct FakeWindow {
  int measures = 0;
};
struct FakeApp {};

using Engine = davi::xlayout::BasicLayoutEngine<FakeWindow&, FakeApp&>;
constexpr Pixels kRem = px(16);

// Takes logical pixels. The caller doesn't scale them, because compute_layout gets the scale
// factor as its own argument.
Size<AvailableSpace> definite(float w, float h) {
  return {AvailableSpace::definite(px(w)), AvailableSpace::definite(px(h))};
}

// FlexStart matters here: with alignment left unset, children are stretched across the row, and a
// child's own height would no longer decide the result.
Style flex_row() {
  Style s;
  s.display = davi::style::Display::Flex;
  s.align_items = davi::style::AlignItems::FlexStart;
  return s;
}

TEST(LayoutBridge, ScalesLengthsIntoTheEngineAndBoundsBackOut) {
  // Width 2 rem at rem 16, scale 2: the engine sees 64; a padding of 20 px puts the child at
  // 40 scaled pixels, which reads back as 20 logical pixels, width 32.
  Engine engine;
  FakeWindow window;
  FakeApp app;
  Style child;
  child.size = {Length(rems(2)), Length(px(10))};
  // 2 rem × 16 = 32 logical pixels, × scale 2 = 64. The conversion is checked on its own first, so
  // a failure further down points at the engine or the read-back instead.
  EXPECT_EQ(davi::xlayout::to_layout_style(child, kRem, 2).size.width,
            layout::Dimension::length(64));
  // Children are requested before their parent, since the parent's request takes their ids.
  const LayoutId leaf = engine.request_layout(child, kRem, 2, {});
  Style root = flex_row();
  root.padding.left = px(20);
  const LayoutId top = engine.request_layout(root, kRem, 2, std::vector<LayoutId>{leaf});
  engine.compute_layout(top, definite(200, 100), 2, window, app);
  // raw_layout stays in the engine's scaled units and is relative to the parent, while
  // layout_bounds divides by the scale and returns absolute positions. Both are read to pin down
  // each side of the conversion.
  EXPECT_EQ(engine.raw_layout(leaf).location.x, 40);
  EXPECT_EQ(engine.raw_layout(leaf).size.width, 64);
  const Bounds<Pixels> b = engine.layout_bounds(leaf, 2);
  EXPECT_EQ(b.origin.x, px(20));
  EXPECT_EQ(b.size.width, px(32));
  EXPECT_EQ(b.size.height, px(10));
}

// Three nested nodes at scale 1. The root's padding puts the parent at 10, and the parent's
// padding of 5 puts the leaf at 10 + 5 = 15 on both axes.
TEST(LayoutBridge, BoundsAddParentOriginsAndTheElementOffset) {
  Engine engine;
  FakeWindow window;
  FakeApp app;
  Style leaf_style;
  leaf_style.size = {Length(px(5)), Length(px(5))};
  const LayoutId leaf = engine.request_layout(leaf_style, kRem, 1, {});
  Style parent_style = flex_row();
  parent_style.padding = davi::geometry::Edges<davi::geometry::DefiniteLength>::all(px(5));
  const LayoutId parent = engine.request_layout(parent_style, kRem, 1, std::vector<LayoutId>{leaf});
  Style root_style = flex_row();
  root_style.padding = davi::geometry::Edges<davi::geometry::DefiniteLength>::all(px(10));
  const LayoutId root = engine.request_layout(root_style, kRem, 1, std::vector<LayoutId>{parent});
  engine.compute_layout(root, definite(100, 100), 1, window, app);

  struct Case {
    LayoutId id;
    Point<Pixels> offset;
    Point<Pixels> expected;
  };
  // The order of the cases counts, because all of them read the same engine after one computation.
  // The third adds an offset of 100 to x, giving 115, and the fourth asks again without one. If
  // the offset were stored with the cached bounds, the fourth would also give 115.
  const Case cases[] = {
      {parent, {}, {px(10), px(10)}},
      {leaf, {}, {px(15), px(15)}},
      {leaf, {px(100), px(0)}, {px(115), px(15)}},
      {leaf, {}, {px(15), px(15)}},  // from the cache, without the earlier offset
  };
  for (const Case& c : cases) EXPECT_EQ(engine.layout_bounds(c.id, 1, c.offset).origin, c.expected);
  // parent() reports the link made when the parent was requested. A node that was never passed as
  // a child has none and gives nullopt.
  EXPECT_EQ(engine.parent(leaf), parent);
  EXPECT_EQ(engine.parent(root), std::nullopt);
}

// The engine computes in scaled units, but a callback takes and returns logical pixels. The test
// records what goes in, checks that it was divided by the scale, and checks that the returned size
// is multiplied by it.
TEST(LayoutBridge, MeasureCallbacksWorkInLogicalPixels) {
  Engine engine;
  FakeWindow window;
  FakeApp app;
  // Vectors are used because one computation may call the callback more than once with different
  // constraints, and the test should not depend on how many calls there are.
  std::vector<Size<std::optional<Pixels>>> known_seen;
  std::vector<AvailableSpace> width_seen;
  FakeWindow* window_seen = nullptr;
  Style fill;
  // The root has no height of its own, so the column is as tall as its content and there is no
  // spare height for this leaf to grow into. That is why the measured 12 survives as the final
  // height.
  fill.flex_grow = 1;
  // store_measure_fn takes a style that is already converted, unlike request_layout. The
  // conversion therefore has to use the same rem size and scale as the rest of the tree.
  const LayoutId measured = engine.store_measure_fn(
      davi::xlayout::to_layout_style(fill, kRem, 2),
      [&](Size<std::optional<Pixels>> known, Size<AvailableSpace> available, FakeWindow& w,
          FakeApp&) {
        known_seen.push_back(known);
        width_seen.push_back(available.width);
        window_seen = &w;
        ++w.measures;
        return Size<Pixels>{px(30), px(12)};
      });
  const LayoutId bare = engine.request_layout(Style{}, kRem, 2, {});
  Style root = flex_row();
  root.align_items.reset();  // stretched: the column's width is the leaf's known width
  root.flex_direction = davi::style::FlexDirection::Column;
  root.size.width = Length(px(150));
  const LayoutId top = engine.request_layout(root, kRem, 2, std::vector<LayoutId>{measured, bare});
  engine.compute_layout(top, definite(400, 400), 2, window, app);

  EXPECT_EQ(window_seen, &window);
  // Stops here if the callback never ran, because the loop over width_seen would pass without
  // checking anything on an empty vector.
  ASSERT_GT(window.measures, 0);
  // The column's width (150 logical, 300 scaled) reaches the callback divided by the scale.
  bool saw_known_width = false;
  // One call with the known width is enough. Other calls may come with the width still open, so
  // the results are joined with or instead of each being required to match.
  for (const auto& k : known_seen) saw_known_width |= k.width == std::optional<Pixels>(px(150));
  for (const auto& a : width_seen) {
    // Only a definite space carries a pixel value that can be compared; the other kinds are passed
    // over.
    if (a.kind == AvailableSpace::Kind::Definite) {
      EXPECT_EQ(a.value, px(150));
    }
  }
  EXPECT_TRUE(saw_known_width);
  // The returned 12 logical pixels come back as 24 scaled, then 12 logical.
  EXPECT_EQ(engine.raw_layout(measured).size.height, 24);
  EXPECT_EQ(engine.layout_bounds(measured, 2).size.height, px(12));
  // A leaf without a callback, size, padding or border is zero by zero (its width here is
  // stretched by the column; its height stays 0). In a row it is zero by zero.
  EXPECT_EQ(engine.layout_bounds(bare, 2).size.height, px(0));
  // A second engine keeps this row apart from the tree above, so the bounds read below can come
  // only from its own computation.
  Engine row_engine;
  const LayoutId lone = row_engine.request_layout(Style{}, kRem, 2, {});
  const LayoutId row = row_engine.request_layout(flex_row(), kRem, 2, std::vector<LayoutId>{lone});
  row_engine.compute_layout(row, definite(100, 100), 2, window, app);
  EXPECT_EQ(row_engine.layout_bounds(lone, 2).size, (Size<Pixels>{px(0), px(0)}));
}

// Reading bounds after the first computation fills the cache, so the second one has old entries to
// replace. The nodes stay the same and only the offered width changes.
TEST(LayoutBridge, SecondComputationOfARootReplacesEveryCachedBounds) {
  Engine engine;
  FakeWindow window;
  FakeApp app;
  Style half;
  // At width 200 the leaf is 100 wide and centring leaves (200 - 100) / 2 = 50 before it. At 400
  // it is 200 wide and starts at 100. Both position and size change, so a stale entry shows in
  // either.
  half.size = {Length(davi::geometry::relative(0.5f)), Length(px(10))};
  const LayoutId leaf = engine.request_layout(half, kRem, 1, {});
  Style centre = flex_row();
  centre.justify_content = davi::style::AlignContent::Center;
  centre.size.width = Length(davi::geometry::relative(1.0f));
  const LayoutId middle = engine.request_layout(centre, kRem, 1, std::vector<LayoutId>{leaf});
  Style root_style;
  root_style.size.width = Length(davi::geometry::relative(1.0f));
  const LayoutId root = engine.request_layout(root_style, kRem, 1, std::vector<LayoutId>{middle});

  engine.compute_layout(root, definite(200, 100), 1, window, app);
  EXPECT_EQ(engine.layout_bounds(leaf, 1), (Bounds<Pixels>{{px(50), px(0)}, {px(100), px(10)}}));
  // The middle node is read as well as the leaf, so the cache holds entries at several depths
  // before the root is computed again.
  EXPECT_EQ(engine.layout_bounds(middle, 1).size.width, px(200));

  engine.compute_layout(root, definite(400, 100), 1, window, app);
  EXPECT_EQ(engine.layout_bounds(leaf, 1), (Bounds<Pixels>{{px(100), px(0)}, {px(200), px(10)}}));
  EXPECT_EQ(engine.layout_bounds(middle, 1).size.width, px(400));
  EXPECT_EQ(engine.layout_bounds(root, 1).size.width, px(400));
}

TEST(LayoutBridge, GridTemplatesRepeatOneTrack) {
  // Three children whose content is 50, 70 and 20 wide, in a 300-wide grid.
  struct Case {
    davi::style::GridMinSize min_size;
    float width;
    float expected[3];
  };
  // With Zero the tracks are equal shares: 300 / 3 = 100. With MinContent at 180 the share would
  // be 60, but the middle column needs 70, so the other two split the remaining 110 into 55 each.
  // With MaxContent the columns stay at their content width and the spare space is left over.
  const Case cases[] = {
      {davi::style::GridMinSize::Zero, 300, {100, 100, 100}},
      {davi::style::GridMinSize::Zero, 0, {0, 0, 0}},  // shrinks below the content
      {davi::style::GridMinSize::MaxContent, 300, {50, 70, 20}},
      {davi::style::GridMinSize::MinContent, 180, {55, 70, 55}},  // 70 exceeds its share
  };
  for (const Case& c : cases) {
    Engine engine;
    FakeWindow window;
    FakeApp app;
    std::vector<LayoutId> kids;
    // The width is captured by value, since the callback runs later in compute_layout, when the
    // loop variable is gone.
    for (float w : {50.0f, 70.0f, 20.0f})
      kids.push_back(engine.store_measure_fn(
          layout::Style{}, [w](auto, auto, FakeWindow&, FakeApp&) {
            return Size<Pixels>{px(w), px(10)};
          }));
    Style grid;
    grid.display = davi::style::Display::Grid;
    grid.grid_cols = davi::style::GridTemplate{3, c.min_size};
    grid.size.width = Length(px(c.width));
    const LayoutId root = engine.request_layout(grid, kRem, 1, kids);
    engine.compute_layout(root, definite(1000, 1000), 1, window, app);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(engine.layout_bounds(kids[i], 1).size.width, px(c.expected[i]))
          << "case width " << c.width << " column " << i;
  }
}

// An alignment left unset must stay unset after conversion, because the engine treats that
// differently from an explicit value: it is what lets children stretch in the measure test.
TEST(LayoutBridge, StyleConversionKeepsUnsetAlignmentAndPlacements) {
  Style s;
  layout::Style out = davi::xlayout::to_layout_style(s, kRem, 1);
  EXPECT_FALSE(out.align_items.has_value());
  EXPECT_FALSE(out.align_self.has_value());
  EXPECT_FALSE(out.justify_items.has_value());
  EXPECT_FALSE(out.justify_self.has_value());
  EXPECT_EQ(out.display, layout::Display::Block);
  EXPECT_TRUE(out.grid_template_columns.empty());

  s.align_items = davi::style::AlignItems::Center;
  s.justify_content = davi::style::AlignContent::SpaceEvenly;
  // 0.5 rem × 16 = 8 logical pixels, × scale 1.5 = 12 in the converted border. The relative
  // padding on the next line is a fraction and passes through unscaled as 0.25.
  s.border_widths.left = rems(0.5f);
  s.padding.top = davi::geometry::relative(0.25f);
  // The first pair is the row and the second the column, each as start and end. The third member
  // counts only for a span and the second only for a line, which may be negative.
  s.grid_location = davi::style::GridLocation{
      {{davi::style::GridPlacement::Kind::Line, -1, 0}, {davi::style::GridPlacement::Kind::Auto, 0, 0}},
      {{davi::style::GridPlacement::Kind::Span, 0, 2}, {davi::style::GridPlacement::Kind::Line, 4, 0}}};
  out = davi::xlayout::to_layout_style(s, kRem, 1.5f);
  EXPECT_EQ(out.align_items, layout::AlignItems::Center);
  EXPECT_EQ(out.justify_content, layout::AlignContent::SpaceEvenly);
  // Still unset although its neighbours now have values, so setting one alignment doesn't fill in
  // another.
  EXPECT_FALSE(out.justify_items.has_value());
  EXPECT_EQ(out.border.left, layout::Dimension::length(12));
  EXPECT_EQ(out.padding.top, layout::Dimension::percent(0.25f));
  EXPECT_EQ(out.grid_row.start, layout::GridPlacement::line(-1));
  EXPECT_EQ(out.grid_row.end, layout::GridPlacement::auto_());
  EXPECT_EQ(out.grid_column.start, layout::GridPlacement::span(2));
  EXPECT_EQ(out.grid_column.end, layout::GridPlacement::line(4));
}

// clear() ends the life of every id given out before it. EXPECT_DEATH runs its statement in a
// child process, so the engine here is still usable for the second check.
TEST(LayoutBridgeDeathTest, AnIdFromAnEarlierFrameStopsTheProgram) {
  Engine engine;
  const LayoutId old = engine.request_layout(Style{}, kRem, 1, {});
  engine.clear();
  EXPECT_DEATH(engine.layout_bounds(old, 1), "not a live node");
  // A dead id is refused as a child too, when the parent is requested, not only when its bounds
  // are read.
  EXPECT_DEATH(engine.request_layout(Style{}, kRem, 1, std::vector<LayoutId>{old}),
               "not a live node");
}

// The callback captures the engine by reference and asks it for a new node while that same engine
// is computing. The engine must stop the program instead of changing the tree under its own
// computation.
TEST(LayoutBridgeDeathTest, AMeasureCallbackReachingTheComputingEngineStopsTheProgram) {
  Engine engine;
  FakeWindow window;
  FakeApp app;
  const LayoutId leaf = engine.store_measure_fn(
      layout::Style{}, [&](auto, auto, FakeWindow&, FakeApp&) {
        engine.request_layout(Style{}, kRem, 1, {});
        return Size<Pixels>{};
      });
  EXPECT_DEATH(engine.compute_layout(leaf, definite(10, 10), 1, window, app),
               "measure callback of its own computation");
}

}  // namespace
