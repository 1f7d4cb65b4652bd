// The fixed-metric text system and the in-memory atlas.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/test/test_atlas.h"
#include "davi/test/test_text_system.h"

namespace davi::test {
namespace {

using platform::AtlasKey;
using platform::AtlasTextureKind;
using platform::AtlasUpload;
using text_system::Font;
using text_system::GlyphRun;
using namespace xstd::literals;

// Checks the fixed-metric text system and the in-memory atlas by comparing their answers with
// hand-computed numbers. The text tests resolve fonts to ids, feed those ids into runs for line
// layout, and ask for glyph bounds before rasterizing with them. The atlas tests pair a key with a
// builder and read back tiles, pixels and the count of builder calls, which shows whether a lookup
// built anything. Each test creates its own objects, so ids, tiles and counts start fresh.
platform::LineLayoutRun run(std::uint64_t len, platform::FontId font, float size, float line_height) {
  return {len, font, size, line_height};
}

TEST(TestTextSystem, ResolvesEachDistinctFontToItsOwnIdUnlessItsFamilyIsMissing) {
  TestTextSystem text;
  const Font plex = Font::from_static_family("IBM Plex Sans"_ss);
  Font bold = plex;
  bold.weight.value = 700;
  // The family has to be marked before the lookup below, which expects an error instead of an id.
  text.mark_family_missing("Comic Sans");

  const auto first = text.font_id(plex).value();
  // Changing the weight alone makes a distinct font, and ids are handed out consecutively, so bold
  // gets the number right after plex.
  EXPECT_EQ(text.font_id(bold).value().value, first.value + 1);
  EXPECT_EQ(text.font_id(plex).value(), first);
  const auto missing = text.font_id(Font::from_static_family("Comic Sans"_ss));
  ASSERT_TRUE(missing.is_err());
  EXPECT_EQ(missing.error().message(), "Failed to select font: Comic Sans");
  // Two fonts were resolved, but they share one family, so the name is listed once; the failed
  // family is not listed.
  EXPECT_EQ(text.font_family_names(), std::vector<std::string>{"IBM Plex Sans"});
  EXPECT_EQ(text.font_metrics(first).units_per_em, 1000u);
  // Font metrics give the descent as a negative number, -250 of 1000 units, whereas a laid-out run
  // reports the same quarter em as a positive distance.
  EXPECT_EQ(text.font_metrics(first).descent, -250.0f);
}

TEST(TestTextSystem, LaysOutEveryCharacterAtHalfAnEmPerRun) {
  TestTextSystem text;
  const auto a = text.font_id(Font::from_static_family("A"_ss)).value();
  const auto b = text.font_id(Font::from_static_family("B"_ss)).value();
  struct Case {
    const char* name;
    std::string text;
    std::vector<platform::LineLayoutRun> runs;
    // per run: font, first byte, byte length, x, width; then every glyph's x and byte offset
    std::vector<std::tuple<platform::FontId, std::uint64_t, std::uint64_t, float, float>> expected_runs;
    std::vector<std::pair<float, std::uint64_t>> expected_glyphs;
    float width;
  };
  // Widths are half the run's size per character. In the two-run case one glyph at size 10 takes 5
  // and two at size 20 take 10 each, so the line is 25 wide. With text beyond the runs, "cd" is
  // covered by an extra item in font b at size 10, adding 5 + 5 after x = 15.
  const Case cases[] = {
      {"one run", "ab", {run(2, a, 16, 20)}, {{a, 0, 2, 0, 16}}, {{0, 0}, {8, 1}}, 16},
      {"two runs, two sizes", "abc", {run(1, a, 10, 12), run(2, b, 20, 24)}, {{a, 0, 1, 0, 5}, {b, 1, 2, 5, 20}},
       {{0, 0}, {5, 1}, {15, 2}}, 25},
      {"text beyond the runs keeps the first run's font", "abcd", {run(1, b, 10, 12), run(1, a, 20, 24)},
       {{b, 0, 1, 0, 5}, {a, 1, 1, 5, 10}, {b, 2, 2, 15, 10}}, {{0, 0}, {5, 1}, {15, 2}, {20, 3}}, 25},
      {"multi-byte characters are one glyph each", "\xC3\xA9x", {run(3, a, 10, 12)}, {{a, 0, 3, 0, 10}},
       {{0, 0}, {5, 2}}, 10},
      {"an empty run draws nothing but still sets the line's metrics", "ab", {run(0, a, 10, 12), run(2, b, 20, 24)},
       {{b, 0, 2, 0, 20}}, {{0, 0}, {10, 1}}, 20},
      {"a run longer than the text stops at its end", "a", {run(9, a, 10, 12)}, {{a, 0, 1, 0, 5}}, {{0, 0}}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto line = text.layout_line(c.text, c.runs);
    // The length is the text's byte count even when the runs cover less or more: a 9-byte run over
    // "a" still gives 1.
    EXPECT_EQ(line.len, c.text.size());
    EXPECT_EQ(line.size.width, c.width);
    // This has to stop the case on a mismatch, because the loop below indexes expected_runs with
    // positions from line.items.
    ASSERT_EQ(line.items.size(), c.expected_runs.size());
    std::vector<std::pair<float, std::uint64_t>> glyphs;
    for (std::size_t i = 0; i < line.items.size(); ++i) {
      const auto& run = std::get<GlyphRun>(line.items[i]);
      const auto& [font, start, len, x, width] = c.expected_runs[i];
      // The index counts the items produced, not the runs passed in: when the first run is empty,
      // the second run's glyphs are item 0.
      EXPECT_EQ(run.index, i);
      EXPECT_EQ(run.font_id, font);
      EXPECT_EQ(run.utf8_start, start);
      EXPECT_EQ(run.utf8_len, len);
      EXPECT_EQ(run.x, x);
      EXPECT_EQ(run.width, width);
      // Line metrics come from the first run, as the platform measures the line before the
      // later runs change their ranges; advances follow each run's own size.
      EXPECT_EQ(run.font_size, c.runs.front().font_size);
      // In the two-run case the second item advances by 10 per glyph, yet reports font size 10,
      // line height 12, ascent 7.5 and descent 2.5, all taken from the first run.
      EXPECT_EQ(run.line_height, c.runs.front().line_height);
      EXPECT_EQ(run.ascent, c.runs.front().font_size * 0.75f);
      EXPECT_EQ(run.descent, c.runs.front().font_size * 0.25f);
      // Glyphs from all items go into one list, which works because positions and byte offsets
      // count from the start of the line: the second run's first glyph is at x = 5, byte 1.
      for (const auto& glyph : run.glyphs) glyphs.emplace_back(glyph.position.x, glyph.utf8_ix);
    }
    EXPECT_EQ(glyphs, c.expected_glyphs);
    EXPECT_EQ(line.size.height, c.runs.front().line_height);
    EXPECT_EQ(line.line_height, c.runs.front().line_height);
  }
  // No runs: an empty line, whatever the text.
  EXPECT_EQ(text.layout_line("abc", {}), text_system::Line{});
}

TEST(TestTextSystem, RasterBoundsFollowSizeAndScaleAndRefuseHugeGlyphs) {
  TestTextSystem text;
  platform::RenderGlyphParams params{};
  params.glyph_id = {'g'};
  params.font_size = 15;
  params.scale_factor = 2;
  // Size 15 at scale 2 is an em of 30 device pixels, so the glyph is 15 wide and 30 high. The
  // origin's y is negative because the box starts above the baseline.
  const auto bounds = text.glyph_raster_bounds(params).value();
  EXPECT_EQ(bounds.origin.y.value, -23);  // ceil(0.75 × 30)
  EXPECT_EQ(bounds.size.width.value, 15);
  EXPECT_EQ(bounds.size.height.value, 30);
  // The raster holds one byte per pixel, 450 here.
  EXPECT_EQ(text.rasterize_glyph(params, bounds).value().bytes.size(), 15u * 30u);

  // A space is a success with empty bounds, not an error, so callers can tell nothing to draw from
  // a failure.
  params.glyph_id = {' '};
  EXPECT_TRUE(text.glyph_raster_bounds(params).value().size.is_empty());
  params.glyph_id = {'g'};
  params.font_size = 1e9f;
  EXPECT_TRUE(text.glyph_raster_bounds(params).is_err());
  // The params still hold the 1e9 size here, and the bounds passed in are 5000 pixels wide.
  EXPECT_TRUE(text.rasterize_glyph(params, {{}, {geometry::DevicePixels{5000}, geometry::DevicePixels{1}}}).is_err());
}

// Keys from here differ only in the glyph number and the subpixel flag; font, size and scale are
// the same for all of them.
AtlasKey glyph_key(std::uint32_t glyph, bool subpixel = false) {
  scene::RenderGlyphParams params{};
  params.glyph_id = {glyph};
  params.font_size = 12;
  params.scale_factor = 1;
  params.subpixel = subpixel;
  return params;
}

// The builder captures its arguments by value, so it can outlive this call. It supplies one byte
// per pixel whatever the key's kind, and the product is formed as an int, so it must fit in one.
platform::AtlasBuilder upload(int width, int height, std::uint8_t fill = 0xAB) {
  return [=]() -> xstd::Result<std::optional<AtlasUpload>> {
    return std::optional(AtlasUpload{{geometry::DevicePixels{width}, geometry::DevicePixels{height}},
                                     std::vector<std::uint8_t>(std::size_t(width * height), fill)});
  };
}

TEST(TestAtlas, BuildsATileOnlyForANewKey) {
  TestAtlas atlas;
  const auto first = atlas.get_or_insert_with(glyph_key('a'), upload(4, 5)).value();
  // The 9 × 9 upload is a decoy: had this builder run, the tile would differ and the stored pixels
  // would be 81 bytes instead of 4 × 5 = 20.
  const auto again = atlas.get_or_insert_with(glyph_key('a'), upload(9, 9)).value();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(again, first);
  EXPECT_EQ(atlas.builder_calls(), 1u);
  EXPECT_EQ(atlas.pixels(glyph_key('a')), std::vector<std::uint8_t>(20, 0xAB));

  const auto next = atlas.get_or_insert_with(glyph_key('b'), upload(3, 3)).value();
  EXPECT_NE(next->tile_id, first->tile_id);
  EXPECT_EQ(next->bounds.origin.x.value, 4);  // packed beside the first
  // The same glyph with the subpixel flag is a separate key, so it builds its own tile in a
  // texture of another kind.
  const auto subpixel = atlas.get_or_insert_with(glyph_key('a', true), upload(3, 3)).value();
  EXPECT_EQ(subpixel->texture_id.kind, AtlasTextureKind::Subpixel);
  const AtlasKey image = scene::RenderImageParams{7, 0};
  EXPECT_EQ(atlas.get_or_insert_with(image, upload(2, 2)).value()->texture_id.kind, AtlasTextureKind::Polychrome);

  atlas.remove(glyph_key('a'));
  EXPECT_EQ(atlas.pixels(glyph_key('a')), std::nullopt);
  (void)atlas.get_or_insert_with(glyph_key('a'), upload(4, 5));
  // The five calls are 'a', 'b', subpixel 'a', the image, and 'a' again after its removal; the
  // repeated lookup of 'a' added none.
  EXPECT_EQ(atlas.builder_calls(), 5u);
}

// All three attempts use the same key, so a final count of three builder calls proves that neither
// an error nor an empty result is remembered.
TEST(TestAtlas, StoresNothingWhenTheBuilderFailsOrHasNothingToDraw) {
  TestAtlas atlas;
  const auto failed = atlas.get_or_insert_with(glyph_key('x'), [] () -> xstd::Result<std::optional<AtlasUpload>> {
    return xstd::make_error("rasterizer broke");
  });
  ASSERT_TRUE(failed.is_err());
  EXPECT_EQ(failed.error().message(), "rasterizer broke");

  const auto empty = atlas.get_or_insert_with(glyph_key('x'), [] () -> xstd::Result<std::optional<AtlasUpload>> {
    return std::optional<AtlasUpload>();
  });
  ASSERT_TRUE(empty.is_ok());
  EXPECT_EQ(empty.value(), std::nullopt);

  // One pixel wider than a texture can never fit. The builder still runs and is counted, since the
  // size is known only from its upload.
  const auto too_big = atlas.get_or_insert_with(glyph_key('x'), upload(TestAtlas::kTextureSize + 1, 1));
  EXPECT_TRUE(too_big.is_err());
  EXPECT_EQ(atlas.tile_count(), 0u);
  EXPECT_EQ(atlas.builder_calls(), 3u);
}

TEST(TestAtlas, StartsANewTextureWhenOneIsFull) {
  TestAtlas atlas;
  const int half = TestAtlas::kTextureSize / 2;
  std::vector<platform::AtlasTile> tiles;
  for (std::uint32_t glyph = 0; glyph < 5; ++glyph) {
    // The dereference relies on upload() always returning a value; an empty optional is possible
    // only from a builder with nothing to draw.
    tiles.push_back(*atlas.get_or_insert_with(glyph_key(glyph), upload(half, half)).value());
  }
  // Four quarters fill the first texture; the fifth opens the second.
  EXPECT_EQ(tiles[3].bounds.origin, (geometry::Point<geometry::DevicePixels>{{half}, {half}}));
  EXPECT_EQ(tiles[3].texture_id.index, 0u);
  EXPECT_EQ(tiles[4].texture_id.index, 1u);
  EXPECT_EQ(tiles[4].bounds.origin, (geometry::Point<geometry::DevicePixels>{{0}, {0}}));
}

}  // namespace
}  // namespace davi::test
