#include "directx/portable/rect_packer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace davi_windows {
namespace {

struct Placed {
  RectPacker::Allocation at;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Every rectangle inside the bin, no texel covered twice, every id distinct; answers the texels
// covered.
std::int64_t check_layout(const RectPacker& packer, const std::vector<Placed>& placed) {
  std::vector<std::uint8_t> covered(static_cast<std::size_t>(packer.width()) * packer.height());
  std::set<std::uint32_t> ids;
  std::int64_t area = 0;
  for (const Placed& rect : placed) {
    EXPECT_GE(rect.at.x, 0);
    EXPECT_GE(rect.at.y, 0);
    EXPECT_LE(rect.at.x + rect.width, packer.width());
    EXPECT_LE(rect.at.y + rect.height, packer.height());
    EXPECT_TRUE(ids.insert(rect.at.id).second) << "id " << rect.at.id << " given twice";
    for (std::int32_t y = rect.at.y; y < rect.at.y + rect.height; ++y) {
      for (std::int32_t x = rect.at.x; x < rect.at.x + rect.width; ++x) {
        auto& texel = covered[static_cast<std::size_t>(y) * packer.width() + x];
        if (texel != 0) {
          ADD_FAILURE() << "texel " << x << "," << y << " given twice";
          return area;
        }
        texel = 1;
      }
    }
    area += static_cast<std::int64_t>(rect.width) * rect.height;
  }
  return area;
}

TEST(RectPacker, FirstRequestOnAnEmptyBinFitsOnlyWithinItsLimits) {
  struct Case {
    std::int32_t bin_width, bin_height, width, height;
    bool fits;
  };
  const Case cases[] = {
      {1024, 1024, 1, 1, true},
      {1024, 1024, 1024, 1024, true},  // exactly the bin
      {2000, 1024, 2000, 100, true},
      {1024, 1024, 1025, 1, false},     // wider than the bin
      {1024, 1024, 1, 1025, false},     // taller than the bin
      {1024, 1024, 0, 5, false},
      {1024, 1024, 5, 0, false},
      {1024, 1024, -1, 5, false},
      {1024, 1024, 5, -3, false},
      {65535, 16, 65535, 16, true},     // the largest side accepted
      {70000, 16, 65536, 1, false},     // above 65535 even in a wider bin
      {16, 70000, 1, 65536, false},
      {0, 0, 1, 1, false},              // a bin of no size holds nothing
      {-5, 10, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bin_width << "x" << c.bin_height << " bin, " << c.width
                                    << "x" << c.height);
    RectPacker packer(c.bin_width, c.bin_height);
    const auto allocation = packer.allocate(c.width, c.height);
    ASSERT_EQ(allocation.has_value(), c.fits);
    if (c.fits) {
      EXPECT_EQ(allocation->x, 0);
      EXPECT_EQ(allocation->y, 0);
    }
  }
}

TEST(RectPacker, EqualTilesFillTheBinExactlyThenAreRefused) {
  struct Case {
    std::int32_t bin, tile;
  };
  for (const Case c : {Case{1024, 32}, Case{1024, 8}, Case{96, 24}, Case{100, 100}}) {
    SCOPED_TRACE(::testing::Message() << c.tile << " tiles in " << c.bin);
    RectPacker packer(c.bin, c.bin);
    std::vector<Placed> placed;
    while (const auto at = packer.allocate(c.tile, c.tile)) placed.push_back({*at, c.tile, c.tile});
    const std::size_t per_side = static_cast<std::size_t>(c.bin / c.tile);
    EXPECT_EQ(placed.size(), per_side * per_side);
    check_layout(packer, placed);
    EXPECT_FALSE(packer.allocate(1, 1).has_value()) << "a full bin refuses even the smallest tile";
  }
}

TEST(RectPacker, MixedGlyphSizesAreDisjointDistinctAndDense) {
  std::mt19937 random(38);
  std::uniform_int_distribution<std::int32_t> side(3, 40);
  RectPacker packer(1024, 1024);
  std::vector<Placed> placed;
  int refused = 0;
  // Glyph-like tiles until many in a row find no room.
  while (refused < 50) {
    const std::int32_t width = side(random);
    const std::int32_t height = side(random);
    if (const auto at = packer.allocate(width, height)) {
      placed.push_back({*at, width, height});
      refused = 0;
    } else {
      ++refused;
    }
  }
  const std::int64_t area = check_layout(packer, placed);
  // Shelves lose at most a bucket's rows per shelf and a tile's width at each shelf's end; a
  // packer that opened a shelf per tile or ignored partly used shelves would stay far below.
  EXPECT_GT(area, 1024 * 1024 * 8 / 10) << placed.size() << " tiles";
}

TEST(RectPacker, SmallTilesGoBesideATallOneOnceNoShelfCanBeOpened) {
  RectPacker packer(100, 100);
  const auto tall = packer.allocate(10, 90);  // a shelf of 96 rows: 4 left below it
  ASSERT_TRUE(tall.has_value());
  std::vector<Placed> placed{{*tall, 10, 90}};
  for (int i = 0; i < 9; ++i) {
    const auto small = packer.allocate(10, 6);
    ASSERT_TRUE(small.has_value()) << "small tile " << i;
    EXPECT_EQ(small->y, 0);
    placed.push_back({*small, 10, 6});
  }
  EXPECT_FALSE(packer.allocate(10, 6).has_value());
  const auto thin = packer.allocate(100, 4);  // the rows left at the bottom
  ASSERT_TRUE(thin.has_value());
  EXPECT_EQ(thin->y, 96);
  placed.push_back({*thin, 100, 4});
  check_layout(packer, placed);
}

}  // namespace
}  // namespace davi_windows
