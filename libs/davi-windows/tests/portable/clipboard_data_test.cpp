/*
 * Checks two clipboard helpers on in-memory data: the text hash against SeaHash, and the
 * conversion of a DIB block to a BMP file. The bitmap test builds headers with dib, converts them
 * and reads the resulting file header back with u32_at.
 */
#include "services/portable/clipboard_data.h"

#include <gtest/gtest.h>

#include <string_view>

namespace davi_windows::services {
namespace {

// The span borrows the text's storage, so the text must outlive it; the string literals used here
// do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ClipboardTextHash, IsSeaHashOfTheTextAndAClosingByte) {
  // The published reference value of SeaHash.
  EXPECT_EQ(seahash(bytes_of("to be or not to be")), 1988685042348123509ull);
  EXPECT_EQ(clipboard_text_hash("to be or not to be"), seahash(bytes_of("to be or not to be\xFF")));
  EXPECT_NE(clipboard_text_hash("a"), clipboard_text_hash("b"));
  EXPECT_EQ(clipboard_text_hash(""), seahash(bytes_of("\xFF")));
}

// Fields are little-endian and the rest stay zero. Size must be at least 34, or the writes below
// overrun the block.
std::vector<std::uint8_t> dib(std::uint16_t bit_count, std::uint32_t compression,
                              std::uint32_t colours_used, std::size_t size) {
  std::vector<std::uint8_t> block(size, 0);
  block[0] = 40;
  block[14] = static_cast<std::uint8_t>(bit_count);
  block[16] = static_cast<std::uint8_t>(compression);
  block[32] = static_cast<std::uint8_t>(colours_used);
  block[33] = static_cast<std::uint8_t>(colours_used >> 8);
  return block;
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& v, std::size_t at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<std::uint32_t>(v[at + 3]) << 24;
}

TEST(ClipboardDib, BecomesABmpFileWithThePixelOffsetOfItsColourTable) {
  // Offset is 14 + 40 plus the table: 8 bits gives 256 * 4 = 1024, 16 used colours give 64, and
  // compression 3 adds three 4-byte masks.
  struct Case {
    std::uint16_t bits;
    std::uint32_t compression, colours_used, offset;
  } cases[] = {
      {24, 0, 0, 54}, {8, 0, 0, 54 + 1024}, {8, 0, 16, 54 + 64}, {1, 0, 0, 54 + 8},
      {32, 3, 0, 54 + 12}, {32, 0, 0, 54},
  };
  for (const Case& c : cases) {
    const auto block = dib(c.bits, c.compression, c.colours_used, 100);
    auto bmp = bmp_from_dib(block);
    ASSERT_TRUE(bmp.is_ok());
    const std::vector<std::uint8_t>& file = bmp.value();
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // 14 header bytes + the 100-byte block.
    EXPECT_EQ(u32_at(file, 2), 114u);
    EXPECT_EQ(u32_at(file, 6), 0u);
    EXPECT_EQ(u32_at(file, 10), c.offset) << c.bits << " bits";
    EXPECT_TRUE(std::equal(block.begin(), block.end(), file.begin() + 14));
  }
  EXPECT_TRUE(bmp_from_dib(dib(24, 0, 0, 40)).is_ok());  // a bare header is enough
  EXPECT_FALSE(bmp_from_dib(std::vector<std::uint8_t>(39, 0)).is_ok());
}

}  // namespace
}  // namespace davi_windows::services
