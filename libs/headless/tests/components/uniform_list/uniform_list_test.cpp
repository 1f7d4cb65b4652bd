// The uniform list on the test platform: the exact range of rows a frame builds, and where
// each scroll-to-item strategy lands.
#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
}  // namespace headless::components::uniform_list
