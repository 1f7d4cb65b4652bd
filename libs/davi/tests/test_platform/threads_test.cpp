// The text system and the atlas are shared by every window and reached from any thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

#include "davi/test/test_atlas.h"
#include "davi/test/test_text_system.h"

namespace davi::test {
namespace {

// Runs four threads against one shared text system and one shared atlas, then checks that they all
// got the same ids and tiles. Each thread resolves sixteen fonts, lays out a line with each id,
// and uses that id in the atlas key, so lookups race on both objects. The atlas builder itself
// calls back into the text system for bounds and pixels. Results are compared only after every
// thread has joined.
TEST(TestPlatformThreads, TextSystemAndAtlasGiveEveryThreadTheSameAnswers) {
  constexpr int kThreads = 4;
  constexpr int kFonts = 16;
  TestTextSystem text;
  TestAtlas atlas;
  // Each thread writes only its own row, so these arrays need no lock.
  std::array<std::array<platform::FontId, kFonts>, kThreads> ids{};
  std::array<std::array<platform::AtlasTile, kFonts>, kThreads> tiles{};

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kFonts; ++i) {
        // Since 7 and 16 share no factor, every f comes up once per thread; thread 1 starts 5, 12,
        // 3.
        const int f = (i * 7 + t * 5) % kFonts;  // each thread in its own order
        text_system::Font font = text_system::Font::from_static_family(xstd::SharedString::from_static("Family"));
        font.weight.value = float(100 + f);
        ids[t][f] = text.font_id(font).value();
        const platform::LineLayoutRun run{4, ids[t][f], 10, 12};
        EXPECT_EQ(text.layout_line("abcd", {&run, 1}).size.width, 20.0f);

        scene::RenderGlyphParams glyph{};
        glyph.font_id = ids[t][f];
        glyph.glyph_id = {'a'};
        glyph.font_size = 10;
        glyph.scale_factor = 1;
        tiles[t][f] = *atlas.get_or_insert_with(glyph, [&]() -> xstd::Result<std::optional<platform::AtlasUpload>> {
          const auto bounds = TRY(text.glyph_raster_bounds(glyph));
          auto raster = TRY(text.rasterize_glyph(glyph, bounds));
          return std::optional(platform::AtlasUpload{raster.size, std::move(raster.bytes)});
        }).value();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::uint64_t> seen;
  for (int f = 0; f < kFonts; ++f) {
    for (int t = 1; t < kThreads; ++t) {
      EXPECT_EQ(ids[t][f], ids[0][f]);
      EXPECT_EQ(tiles[t][f], tiles[0][f]);
    }
    seen.push_back(ids[0][f].value);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  // Sixteen distinct ids with a largest of 15 must be exactly 0 to 15, so no racing lookup used up
  // an extra id.
  EXPECT_EQ(seen.back(), std::uint64_t{kFonts - 1});
  EXPECT_EQ(atlas.tile_count(), std::size_t{kFonts});
}

}  // namespace
}  // namespace davi::test
