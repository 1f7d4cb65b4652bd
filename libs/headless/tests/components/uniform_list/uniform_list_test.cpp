// The uniform list on the test platform: the exact range of rows a frame builds, where each
// scroll-to-item strategy lands, sizing from its rows, padding and decorations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The framework's own test window and blocks.
#include "davi/test/blocks.h"
#include "headless/components/uniform_list/uniform_list.h"

namespace headless::components::uniform_list {
namespace {

using namespace xstd::literals;
using davi::components::div;
using element::testing::ViewWindow;
using geometry::px;
using Range = std::pair<std::size_t, std::size_t>;

const davi::color::Hsla kRowFill = davi::color::hsla(0, 1, 0.5f, 1);
const davi::color::Hsla kDecorationFill = davi::color::hsla(2.0f / 3, 1, 0.5f, 1);

// Rows of 20 px, red; records each range asked for.
RenderItems rows_of_20(std::shared_ptr<std::vector<Range>> requested) {
  return [requested](std::size_t first, std::size_t end, window::Window&, app::App&) {
    requested->emplace_back(first, end);
    std::vector<element::AnyElement> rows;
    for (std::size_t i = first; i < end; ++i)
      rows.push_back(element::into_any_element(div().w_full().h(px(20)).bg(kRowFill)));
    return rows;
  };
}

bool shows(ViewWindow& w, const std::string& text) { return w.dump().find(text) != std::string::npos; }

TEST(UniformList, BuildsExactlyTheVisibleRowsAndScrollsToItems) {
  UniformListScrollHandle handle;
  auto requested = std::make_shared<std::vector<Range>>();
  // 1,000 rows of 20 px in a 100 px high list.
  ViewWindow w([handle, requested](window::Window&, app::App&) {
    return uniform_list(window::ElementId::name("rows"_ss), 1000,
                        [requested](std::size_t first, std::size_t end, window::Window&, app::App&) {
                          requested->emplace_back(first, end);
                          std::vector<element::AnyElement> rows;
                          for (std::size_t i = first; i < end; ++i)
                            rows.push_back(element::into_any_element(div().w_full().h(px(20))));
                          return rows;
                        })
        .w(px(200))
        .h(px(100))
        .track_scroll(handle)
        .into_any_element();
  });
  // The row measured for the size, then the rows in view.
  ASSERT_GE(requested->size(), 2u);
  EXPECT_EQ(requested->back(), (Range{0, 5}));
  EXPECT_EQ(handle.last_item_size()->contents.height, px(20000));

  struct Case {
    const char* name;
    std::size_t ix;
    ScrollStrategy strategy;
    std::uint8_t kind;
    float y;
    Range rows;
  };
  const std::vector<Case> cases = {
      {"top", 50, ScrollStrategy::Top, 1, -1000, {50, 55}},
      {"center", 50, ScrollStrategy::Center, 1, -960, {48, 53}},
      {"bottom", 50, ScrollStrategy::Bottom, 1, -920, {46, 51}},
      {"nearest, above the view", 10, ScrollStrategy::Nearest, 0, -200, {10, 15}},
      {"nearest, fully visible", 12, ScrollStrategy::Nearest, 0, -200, {10, 15}},
      {"only if hidden, fully visible", 13, ScrollStrategy::Top, 0, -200, {10, 15}},
      {"only if hidden, below the view", 40, ScrollStrategy::Top, 0, -800, {40, 45}},
      {"past the end clamps", 999, ScrollStrategy::Top, 1, -19900, {995, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handle.scroll_to_item(c.ix, c.strategy, 0, c.kind);
    w.redraw();
    EXPECT_EQ(handle.base_handle().offset().y, px(c.y));
    EXPECT_EQ(requested->back(), c.rows);
    EXPECT_FALSE(handle.state()->borrow()->deferred_scroll);
  }
  // Flipped: item 0 is the bottom row.
  handle.set_y_flipped(true);
  handle.scroll_to_item(0, ScrollStrategy::Top, 0, 1);
  w.redraw();
  EXPECT_EQ(handle.base_handle().offset().y, px(-19900));
  EXPECT_EQ(requested->back(), (Range{0, 5}));
}

TEST(UniformList, FromItemsTakesItsRowsHeightUpToTheRoomItHas) {
  struct Case {
    std::size_t count;
    float height;
  };
  // In a 200 x 100 column: the row count times 20 px, at most the 100 px available.
  for (const Case& c : {Case{0, 0}, Case{3, 60}, Case{10, 100}}) {
    SCOPED_TRACE(c.count);
    UniformListScrollHandle handle;
    auto requested = std::make_shared<std::vector<Range>>();
    ViewWindow w([&](window::Window&, app::App&) {
      return element::into_any_element(div().flex().flex_col().w(px(200)).h(px(100)).child(
          uniform_list(window::ElementId::name("rows"_ss), c.count, rows_of_20(requested))
              .with_sizing(ListSizing::FromItems)
              .track_scroll(handle)
              .into_any_element()));
    });
    ASSERT_TRUE(handle.last_item_size());
    EXPECT_EQ(handle.last_item_size()->viewport.height, px(c.height));
    EXPECT_EQ(handle.last_item_size()->viewport.width, px(200));
    EXPECT_EQ(handle.last_item_size()->contents.height, px(20.0f * static_cast<float>(c.count)));
    if (c.count == 0) {
      EXPECT_TRUE(requested->empty());
    }
  }
}

// A row that records the tag it was built with and where it was painted.
struct TaggedRow {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  std::size_t tag;
  std::shared_ptr<std::vector<std::pair<std::size_t, float>>> painted;

  std::optional<window::ElementId> id() const { return std::nullopt; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<window::UniqueElementId>&, window::Window& window, app::App& app) {
    style::Style s;
    s.size.width = geometry::relative(1.0f);
    s.size.height = px(20);
    return {window.request_layout(s, {}, app), {}};
  }
  std::monostate prepaint(const std::optional<window::UniqueElementId>&, Bounds<Pixels>,
                          std::monostate&, window::Window&, app::App&) {
    return {};
  }
  void paint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
             std::monostate&, window::Window&, app::App&) {
    painted->emplace_back(tag, bounds.origin.y.value);
  }
};

// The builder answers `extra` more rows than asked for (fewer when negative), except for the
// one row measured for the row size, which it may withhold.
TEST(UniformList, RowsPastTheRangeAreDroppedAndMissingOnesLeaveTheirPlacesEmpty) {
  using Painted = std::vector<std::pair<std::size_t, float>>;
  struct Case {
    const char* name;
    int extra;
    bool measured_row;
    Painted expected;
  };
  // 20 px rows in 100 px: rows 0..4 are in view.
  const Case cases[] = {
      {"as asked", 0, true, {{0, 0}, {1, 20}, {2, 40}, {3, 60}, {4, 80}}},
      {"three too many", 3, true, {{0, 0}, {1, 20}, {2, 40}, {3, 60}, {4, 80}}},
      {"two too few", -2, true, {{0, 0}, {1, 20}, {2, 40}}},
      {"none at all", -5, true, {}},
      {"no row to measure", 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto painted = std::make_shared<Painted>();
    auto built = std::make_shared<std::size_t>(0);
    ViewWindow w([&c, painted, built](window::Window&, app::App&) {
      return uniform_list(window::ElementId::name("rows"_ss), 1000,
                          [&c, painted, built](std::size_t first, std::size_t end, window::Window&,
                                               app::App&) {
                            std::vector<element::AnyElement> rows;
                            const bool measuring = end == first + 1;
                            if (measuring && !c.measured_row) return rows;
                            const auto count = static_cast<std::ptrdiff_t>(end - first) +
                                               (measuring ? 0 : c.extra);
                            for (std::ptrdiff_t k = 0; k < count; ++k)
                              rows.push_back(element::AnyElement::make(
                                  TaggedRow{first + static_cast<std::size_t>(k), painted}));
                            *built += rows.size();
                            return rows;
                          })
          .w(px(200))
          .h(px(100))
          .into_any_element();
    });
    EXPECT_EQ(*painted, c.expected);
    // Without a row height there is nothing to place: no row is built for the whole list.
    EXPECT_LE(*built, 2u + 5u + 3u);
  }
}

// Records what the list hands its decoration and draws a blue box over the rows it was given.
struct Recorder final : UniformListDecoration {
  struct Call {
    std::size_t first, end;
    Bounds<Pixels> bounds;
    Point<Pixels> offset;
    Pixels item_height;
    std::size_t count;
  };
  std::vector<Call> calls;
  element::AnyElement compute(std::size_t first, std::size_t end, Bounds<Pixels> bounds, Point<Pixels> offset,
                              Pixels item_height, std::size_t count, window::Window&, app::App&) override {
    calls.push_back({first, end, bounds, offset, item_height, count});
    return element::into_any_element(div().size_full().bg(kDecorationFill));
  }
};

TEST(UniformList, PaddingPlacesRowsAndDecorationsAndTopPaddingKeepsRowsBuiltAbove) {
  UniformListScrollHandle handle;
  auto requested = std::make_shared<std::vector<Range>>();
  auto recorder = std::make_shared<Recorder>();
  // 200 x 100 with padding 10 above and below, 5 left and right: the rows get 190 x 80.
  ViewWindow w([&](window::Window&, app::App&) {
    return uniform_list(window::ElementId::name("rows"_ss), 1000, rows_of_20(requested))
        .w(px(200))
        .h(px(100))
        .pt(px(10))
        .pb(px(10))
        .pl(px(5))
        .pr(px(5))
        .with_decoration(recorder)
        .track_scroll(handle)
        .into_any_element();
  });
  EXPECT_EQ(handle.last_item_size()->viewport, (Size<Pixels>{px(190), px(80)}));
  EXPECT_EQ(requested->back(), (Range{0, 4}));
  EXPECT_TRUE(shows(w, "bounds=(5, 10, 190, 20) color=hsla(0, 100%, 50%, 1)")) << w.dump();

  // 45 px down: row 1 sits at -15..5, in the top padding, and is still built; row 6 ends at
  // 105, past the bottom.
  handle.base_handle().set_offset(px(0), px(-45));
  w.redraw();
  EXPECT_EQ(requested->back(), (Range{1, 7}));
  EXPECT_TRUE(shows(w, "bounds=(5, -15, 190, 20) color=hsla(0, 100%, 50%, 1)")) << w.dump();
  ASSERT_FALSE(recorder->calls.empty());
  const Recorder::Call& call = recorder->calls.back();
  EXPECT_EQ(call.first, 1u);
  EXPECT_EQ(call.end, 7u);
  EXPECT_EQ(call.bounds, (Bounds<Pixels>{{px(5), px(-35)}, {px(190), px(80)}}));
  EXPECT_EQ(call.offset, (Point<Pixels>{px(0), px(-45)}));
  EXPECT_EQ(call.item_height, px(20));
  EXPECT_EQ(call.count, 1000u);
  // Drawn over the rows, at the padded origin moved by the offset.
  const std::string dump = w.dump();
  const auto decoration = dump.find("bounds=(5, -35, 190, 80) color=hsla(240, 100%, 50%, 1)");
  ASSERT_NE(decoration, std::string::npos) << dump;
  EXPECT_GT(decoration, dump.rfind("color=hsla(0, 100%, 50%, 1)")) << dump;
}

}  // namespace
}  // namespace headless::components::uniform_list
