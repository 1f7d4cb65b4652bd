// Trees nested far deeper than any thread stack allows for a recursion without stack growth:
// every phase, the layout computation and the arena clear must survive them.
#include <gtest/gtest.h>

#include <string>

#include "davi/components/div.h"
#include "davi/test/blocks.h"

namespace davi::element {
namespace {

using components::div;
using geometry::px;
using testing::ViewWindow;

TEST(DeepTree, ATwentyThousandDeepDivChainLaysOutPaintsAndDrops) {
  constexpr int kDepth = 20'000;
  int builds = 0;
  ViewWindow w([&](Window&, App&) {
    ++builds;
    AnyElement inner = into_any_element(div().size(px(3)).bg(color::hsla(0, 1, 0.5f, 1)));
    // Every thousandth level shifts its content one pixel.
    for (int level = 0; level < kDepth; ++level) {
      inner = into_any_element(
          div().flex().pl(px(level % 1000 == 0 ? 1.0f : 0.0f)).child(std::move(inner)));
    }
    return inner;
  });
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(w.dump(), "quad order=1 bounds=(20, 0, 3, 3) color=hsla(0, 100%, 50%, 1)\n");
  w.with_window([&](Window&, App& app) { EXPECT_EQ(app.element_arena().value_count(), 0u); });
}

}  // namespace
}  // namespace davi::element
