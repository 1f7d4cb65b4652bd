/*
 * Sends a PNG through the system clipboard and expects it back encoded afresh. The picture starts
 * as a hand-built DIB, becomes a BMP and then the PNG that is written.
 */
#include <gtest/gtest.h>

#include <functional>

#include "services/clipboard.h"
#include "services/png_encode.h"
#include "services/portable/clipboard_data.h"

namespace davi_windows::services {
namespace {

using davi::platform::ClipboardItem;
using davi::platform::Image;
using davi::platform::ImageFormat;

TEST(Clipboard, APngComesBackAsThePngItWasReencodedTo) {
  std::vector<std::uint8_t> dib(40 + 8, 0);  // 2×1, 24-bit: a red and a blue pixel
  dib[0] = 40, dib[4] = 2, dib[8] = 1, dib[12] = 1, dib[14] = 24;
  // Pixels lie blue, green, red after the 40-byte header: byte 42 is the red of the first and byte
  // 43 the blue of the second.
  dib[42] = 0xFF, dib[43] = 0xFF;
  auto original = convert_to_png(bmp_from_dib(dib).value());
  ASSERT_TRUE(original.is_ok()) << original.error().message();

  auto image = std::make_shared<Image>();
  image->format = ImageFormat::Png;
  image->bytes = original.value();
  ClipboardItem item;
  item.entries.emplace_back(std::shared_ptr<const Image>(image));
  write_to_clipboard(std::move(item));

  auto read = read_from_clipboard();
  ASSERT_TRUE(read);
  const auto& back = std::get<std::shared_ptr<const Image>>(read->entries[0]);
  EXPECT_EQ(back->format, ImageFormat::Png);
  EXPECT_EQ(back->bytes, convert_to_png(original.value()).value());
  // The id hashes the bytes read back, not those written.
  EXPECT_EQ(back->id, std::hash<std::string_view>{}(std::string_view(
                          reinterpret_cast<const char*>(back->bytes.data()), back->bytes.size())));
}

}  // namespace
}  // namespace davi_windows::services
