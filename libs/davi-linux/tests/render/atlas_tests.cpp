/*
 * Checks how the CPU atlas stores tiles: one build per key, a texture kind chosen from the key,
 * placement, growth, reuse of freed slots and refusal of bad uploads. The tests feed
 * get_or_insert_with small synthetic builders, mostly through the insert helper, and then look at
 * the returned tile, the texture's pixels or the slot count. Each test starts from an empty atlas,
 * so texture indices and counts depend only on its own inserts and their order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "davi-linux/render/cpu_atlas.h"

namespace {

using davi::platform::AtlasBuilder;
using davi::platform::AtlasUpload;
using davi::scene::AtlasKey;
using davi::scene::AtlasTextureId;
using davi::scene::AtlasTextureKind;
using davi::scene::AtlasTile;
using davi::scene::RenderGlyphParams;
using davi::scene::RenderImageParams;
using davi_linux::render::CpuAtlas;

// Only the id varies between these keys, so two calls with the same id give equal keys and
// different ids give different tiles.
AtlasKey glyph(std::uint32_t id) {
  RenderGlyphParams params;
  params.glyph_id.value = id;
  params.font_size = 16;
  params.scale_factor = 1;
  return params;
}
AtlasKey image(std::uint64_t id) { return RenderImageParams{id, 0}; }

// A builder answering a width × height tile of `bpp` bytes per pixel filled with `value`,
// counting its calls.
AtlasBuilder tile_of(std::int32_t width, std::int32_t height, std::size_t bpp,
                     std::uint8_t value = 7, int* calls = nullptr) {
  // Everything is captured by value, including the `calls` pointer, so the counter must outlive
  // the builder.
  return [=]() -> xstd::Result<std::optional<AtlasUpload>> {
    if (calls != nullptr) ++*calls;
    // A size of zero or less yields no bytes; casting a negative product to size_t would ask for a
    // huge vector.
    std::vector<std::uint8_t> bytes(
        width > 0 && height > 0 ? static_cast<std::size_t>(width * height) * bpp : 0, value);
    return std::optional<AtlasUpload>(AtlasUpload{{{width}, {height}}, std::move(bytes)});
  };
}

AtlasTile insert(CpuAtlas& atlas, const AtlasKey& key, std::int32_t w, std::int32_t h,
                 std::size_t bpp = 1, std::uint8_t value = 7) {
  auto tile = atlas.get_or_insert_with(key, tile_of(w, h, bpp, value));
  EXPECT_TRUE(tile.is_ok() && tile->has_value());
  // After a failure the test goes on with a default tile instead of dereferencing an empty result.
  return tile.is_ok() && tile->has_value() ? **tile : AtlasTile{};
}

TEST(CpuAtlas, InsertingAKeyTwiceCallsTheBuilderOnceAndAnswersTheSameTile) {
  CpuAtlas atlas;
  int calls = 0;
  // The counter is shared by both builders, so a second build would show as 2 whichever of them
  // ran.
  const auto first = atlas.get_or_insert_with(glyph(1), tile_of(10, 12, 1, 7, &calls));
  const auto second = atlas.get_or_insert_with(glyph(1), tile_of(10, 12, 1, 7, &calls));
  ASSERT_TRUE(first.is_ok() && second.is_ok());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(**first, **second);
  EXPECT_EQ((*first)->bounds.size.width.value, 10);
  EXPECT_EQ((*first)->bounds.size.height.value, 12);
}

TEST(CpuAtlas, BuilderErrorsAndEmptyAnswersStoreNothing) {
  CpuAtlas atlas;
  const auto failed = atlas.get_or_insert_with(
      glyph(1), [] { return xstd::Result<std::optional<AtlasUpload>>(xstd::make_error("boom")); });
  ASSERT_TRUE(failed.is_err());
  EXPECT_EQ(failed.error().message(), "boom");
  const auto nothing = atlas.get_or_insert_with(
      glyph(1), [] { return xstd::Result<std::optional<AtlasUpload>>(std::nullopt); });
  ASSERT_TRUE(nothing.is_ok());
  EXPECT_FALSE(nothing->has_value());
  // The same key is asked a third time with a counting builder: it runs only if neither the error
  // nor the empty answer was remembered.
  int calls = 0;
  (void)atlas.get_or_insert_with(glyph(1), tile_of(4, 4, 1, 7, &calls));
  EXPECT_EQ(calls, 1);  // neither answer was stored
}

TEST(CpuAtlas, KeysGoToTheTextureKindTheirParamsAsk) {
  CpuAtlas atlas;
  // AtlasKey is a variant, so the glyph parameters are taken out, changed and passed back as a new
  // key.
  RenderGlyphParams subpixel = std::get<RenderGlyphParams>(glyph(2));
  subpixel.subpixel = true;
  RenderGlyphParams emoji = std::get<RenderGlyphParams>(glyph(3));
  emoji.is_emoji = true;
  EXPECT_EQ(insert(atlas, glyph(1), 4, 4, 1).texture_id.kind, AtlasTextureKind::Monochrome);
  EXPECT_EQ(insert(atlas, subpixel, 4, 4, 4).texture_id.kind, AtlasTextureKind::Subpixel);
  EXPECT_EQ(insert(atlas, emoji, 4, 4, 4).texture_id.kind, AtlasTextureKind::Polychrome);
  EXPECT_EQ(insert(atlas, image(1), 4, 4, 4).texture_id.kind, AtlasTextureKind::Polychrome);
}

TEST(CpuAtlas, TilePixelsLandAtTheTileBounds) {
  CpuAtlas atlas;
  // The first tile has another size and value, so a second tile written over it or at the wrong
  // place would not read 22 throughout.
  insert(atlas, glyph(1), 5, 3, 1, 11);
  const AtlasTile tile = insert(atlas, glyph(2), 6, 2, 1, 22);
  const auto* texture = atlas.texture(tile.texture_id);
  ASSERT_NE(texture, nullptr);
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 6; ++x) {
      // Monochrome textures hold one byte per pixel, so the index is row times texture width plus
      // column, with no factor for channels.
      const auto index = static_cast<std::size_t>((tile.bounds.origin.y.value + y) * texture->width +
                                                  tile.bounds.origin.x.value + x);
      EXPECT_EQ(texture->pixels[index], 22);
    }
  }
}

TEST(CpuAtlas, ALargeTileGrowsItsTextureToFit) {
  CpuAtlas atlas;
  // Only the width exceeds the usual 1024, so only the width grows.
  const AtlasTile tile = insert(atlas, image(1), 2000, 100, 4);
  const auto* texture = atlas.texture(tile.texture_id);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 2000);
  EXPECT_EQ(texture->height, 1024);
}

// Two tiles of 600 rows need 1200, more than the 1024 a texture has, so the second opens texture
// 1. Both textures then have 424 rows left and either could take the 100 by 100 tile, which is why
// its index shows the order of the search.
TEST(CpuAtlas, ATileThatDoesNotFitGoesToANewTexture) {
  CpuAtlas atlas;
  const AtlasTile first = insert(atlas, glyph(1), 1024, 600);
  const AtlasTile second = insert(atlas, glyph(2), 1024, 600);
  EXPECT_EQ(first.texture_id.index, 0u);
  EXPECT_EQ(second.texture_id.index, 1u);
  // A small tile still fits in a texture with room left; the newest is tried first.
  const AtlasTile third = insert(atlas, glyph(3), 100, 100);
  EXPECT_EQ(third.texture_id.index, 1u);
}

TEST(CpuAtlas, RemovingEveryTileOfATextureFreesItsSlotForTheNextTexture) {
  CpuAtlas atlas;
  // 600 and 300 rows share texture 0 and leave 124, too few for the third tile.
  insert(atlas, glyph(1), 1024, 600);
  insert(atlas, glyph(2), 1024, 300);
  insert(atlas, glyph(3), 1024, 600);  // texture 1
  atlas.remove(glyph(1));
  // One tile is still held, so the texture must outlive the first removal.
  EXPECT_NE(atlas.texture({0, AtlasTextureKind::Monochrome}), nullptr);
  atlas.remove(glyph(2));
  EXPECT_EQ(atlas.texture({0, AtlasTextureKind::Monochrome}), nullptr);
  // Texture 1 has 424 rows left, too few for 700, so a new texture is needed. It takes the empty
  // slot 0, and the slot count stays at 2 instead of reaching 3.
  const AtlasTile reused = insert(atlas, glyph(4), 1024, 700);
  EXPECT_EQ(reused.texture_id.index, 0u);
  EXPECT_EQ(atlas.slot_count(AtlasTextureKind::Monochrome), 2u);
}

TEST(CpuAtlas, RemovingAKeyKeepsTheOtherTilesOfItsTextureAndRebuildsItLater) {
  CpuAtlas atlas;
  insert(atlas, glyph(1), 8, 8, 1, 1);
  const AtlasTile kept = insert(atlas, glyph(2), 8, 8, 1, 2);
  atlas.remove(glyph(1));
  atlas.remove(glyph(99));  // not held: no effect
  // The pointer is fetched after the removals, so it shows the texture as they left it.
  const auto* texture = atlas.texture(kept.texture_id);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->pixels[static_cast<std::size_t>(kept.bounds.origin.y.value * texture->width +
                                                     kept.bounds.origin.x.value)],
            2);
  int calls = 0;
  (void)atlas.get_or_insert_with(glyph(1), tile_of(8, 8, 1, 1, &calls));
  EXPECT_EQ(calls, 1);
}

TEST(CpuAtlas, SizesNoTextureCanHoldFailToAllocate) {
  struct Case {
    std::int32_t width, height;
  };
  // One case is too wide, one has no width and one a negative height; the last two come with no
  // pixel bytes at all.
  for (const Case c : {Case{16385, 4}, Case{0, 4}, Case{4, -1}}) {
    CpuAtlas atlas;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto tile = atlas.get_or_insert_with(glyph(1), tile_of(c.width, c.height, 1));
      ASSERT_TRUE(tile.is_err()) << c.width << "x" << c.height;
      EXPECT_EQ(tile.error().message(), "failed to allocate");
    }
    // Retrying (as a frame does for a glyph that is not stored) leaves no textures behind.
    EXPECT_EQ(atlas.slot_count(AtlasTextureKind::Monochrome), 0u) << c.width << "x" << c.height;
  }
}

// A 4 by 4 monochrome tile needs 16 bytes and the builder gives 15.
TEST(CpuAtlas, PixelBytesThatDoNotMatchTheSizeAreRefused) {
  CpuAtlas atlas;
  const auto tile = atlas.get_or_insert_with(glyph(1), [] {
    return xstd::Result<std::optional<AtlasUpload>>(
        AtlasUpload{{{4}, {4}}, std::vector<std::uint8_t>(15, 0)});
  });
  EXPECT_TRUE(tile.is_err());
}

}  // namespace
