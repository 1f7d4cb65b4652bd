/*
 * Checks the size rules for an atlas tile, then how a slot table picks a texture for each tile.
 * The table asks its existing textures first and calls a factory only when none of them takes the
 * tile. Here the factory is Maker, which logs the requested sizes, and FakeTexture counts free
 * places instead of packing rectangles. The tests read the outcome back through texture ids, live
 * tile counts and the size log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/platform/atlas_slots.h"

namespace davi::platform {
namespace {

TEST(CheckAtlasTile, RefusesBadSidesBeforeBadBytes) {
  struct Case {
    std::int32_t width, height;
    std::size_t bytes;
    std::uint8_t bpp;
    const char* refusal;  // null: accepted
  };
  // 1,073,741,824 bytes, the largest accepted tile. The last case passes one byte less, hence the
  // 1073741823 in its message.
  constexpr std::size_t kWhole = std::size_t{16384} * 16384 * 4;
  const Case cases[] = {
      {1, 1, 1, 1, nullptr},
      {4, 4, 64, 4, nullptr},
      {16384, 16384, kWhole, 4, nullptr},
      {0, 4, 0, 1, "failed to allocate"},
      {4, 0, 0, 1, "failed to allocate"},
      {-1, 4, 0, 1, "failed to allocate"},
      {4, -70000, 0, 1, "failed to allocate"},
      {16385, 4, 16385 * 4, 1, "failed to allocate"},
      {4, 16385, 16385 * 4, 1, "failed to allocate"},
      {16385, 4, 3, 1, "failed to allocate"},  // the side is named, not the bytes
      {4, 4, 15, 1, "atlas: 15 bytes for a 4x4 tile of 1 bytes per pixel"},
      {4, 4, 17, 1, "atlas: 17 bytes for a 4x4 tile of 1 bytes per pixel"},
      {4, 4, 16, 4, "atlas: 16 bytes for a 4x4 tile of 4 bytes per pixel"},
      {16384, 16384, kWhole - 1, 4, "atlas: 1073741823 bytes for a 16384x16384 tile of 4 bytes per pixel"},
  };
  for (const Case& c : cases) {
    // The braces turn the 8-bit value into an int, since a stream would print it as a character.
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bytes << "B bpp " << int{c.bpp});
    const xstd::Result<void> checked = check_atlas_tile(c.width, c.height, c.bytes, c.bpp);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(checked.is_ok());
    } else {
      ASSERT_FALSE(checked.is_ok());
      EXPECT_EQ(checked.error().message(), c.refusal);
    }
  }
}

// A texture whose allocator takes `room` tiles of up to its size.
struct FakeTexture {
  struct Allocator {
    std::int32_t width = 0, height = 0, room = 0;
    std::uint32_t next = 0;
    std::optional<std::uint32_t> allocate(std::int32_t w, std::int32_t h) {
      // Room counts tiles, not area: with room 2, a third 8x8 tile is refused even in a 1024x1024
      // texture.
      if (w > width || h > height || room == 0) return std::nullopt;
      --room;
      return next++;
    }
  };
  Allocator allocator;
  scene::AtlasTextureId id;
  std::uint32_t live_tiles = 0;
};

struct Maker {
  // A pointer, so the const call operator can still append, and the log outlives the temporary
  // Maker.
  std::vector<std::pair<std::int32_t, std::int32_t>>* made;
  std::int32_t room = 2;
  bool fail = false;
  xstd::Result<std::unique_ptr<FakeTexture>> operator()(std::int32_t w, std::int32_t h) const {
    made->emplace_back(w, h);
    if (fail) return xstd::make_error("device lost");
    // The id is left at its default. The tests later read real indices and kinds, so place() has
    // to assign them.
    return std::make_unique<FakeTexture>(FakeTexture{{w, h, room}, {}, 0});
  }
};

TEST(AtlasTextureSlots, PlacesInTheNewestTextureWithRoomElseInANewOneSizedForTheTile) {
  AtlasTextureSlots<FakeTexture> slots;
  std::vector<std::pair<std::int32_t, std::int32_t>> made;
  const auto kind = scene::AtlasTextureKind::Subpixel;
  auto place = [&](std::int32_t w, std::int32_t h) {
    auto placed = slots.place(w, h, kind, Maker{&made});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda returns
    // one.
    EXPECT_TRUE(placed.is_ok());
    return placed->texture->id.index;
  };
  EXPECT_EQ(place(8, 8), 0u);
  EXPECT_EQ(place(2000, 8), 1u);      // too wide for texture 0
  EXPECT_EQ(place(8, 8), 1u);         // the newest first
  EXPECT_EQ(place(8, 8), 0u);         // texture 1 is full
  EXPECT_EQ(place(100, 3000), 2u);    // one side grown, the other at the least
  // Each side is the larger of 1024 and the tile's side, so 2000x8 asks for 2000x1024.
  EXPECT_EQ(made, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1024, 1024}, {2000, 1024}, {1024, 3000}}));
  EXPECT_EQ(slots.at(0)->live_tiles, 2u);
  EXPECT_EQ(slots.at(1)->live_tiles, 2u);
  EXPECT_EQ(slots.at(2)->id.kind, kind);

  // A released slot goes to the next new texture.
  EXPECT_FALSE(slots.release_tile(1));
  // Texture 1 held two tiles, so only the second release empties it and returns true.
  EXPECT_TRUE(slots.release_tile(1));
  // Height 5000 fits neither texture 0 (1024) nor texture 2 (3000). The new texture takes index 1,
  // and the table stays at three entries.
  EXPECT_EQ(place(8, 5000), 1u);
  EXPECT_EQ(slots.slots.size(), 3u);
}

TEST(AtlasTextureSlots, ATextureThatFailsOrCannotHoldTheTileTakesNoSlot) {
  AtlasTextureSlots<FakeTexture> slots;
  std::vector<std::pair<std::int32_t, std::int32_t>> made;
  auto failed = slots.place(8, 8, scene::AtlasTextureKind::Monochrome, Maker{&made, 2, true});
  ASSERT_FALSE(failed.is_ok());
  EXPECT_EQ(failed.error().message(), "device lost");
  // With room 0 the texture is created but refuses its first tile.
  auto full = slots.place(8, 8, scene::AtlasTextureKind::Monochrome, Maker{&made, 0});
  ASSERT_FALSE(full.is_ok());
  EXPECT_EQ(full.error().message(), "failed to allocate");
  EXPECT_TRUE(slots.slots.empty());
  EXPECT_EQ(made.size(), 2u);
}

}  // namespace
}  // namespace davi::platform
