/*
 * Exercises the clipboard service against the real system clipboard, so each test replaces
 * whatever was on it. Round trips go through write_to_clipboard and read_from_clipboard; for
 * content of other programs, fill_clipboard opens and empties the clipboard, put adds raw formats,
 * and the service then reads them. The warning test also shares the process-wide capture logger
 * and empties it before looking.
 */
#include "services/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fmt/core.h>

#include "services/portable/clipboard_data.h"
#include "services/win_util.h"
#include "xlog/capture_logger.h"
// After windows.h, which it relies on.
#include <shlobj.h>

namespace davi_windows::services {
namespace {

using davi::platform::ClipboardItem;
using davi::platform::ClipboardString;
using davi::platform::Image;
using davi::platform::ImageFormat;

// Needs the clipboard open. Once SetClipboardData succeeds the system owns the block, so it is not
// freed here.
void put(UINT format, const void* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(memory), data, size);
  GlobalUnlock(memory);
  ASSERT_NE(SetClipboardData(format, memory), nullptr);
}

// Fills the clipboard as another program would.
template <typename Fill>
void fill_clipboard(Fill fill) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  fill();
  ASSERT_TRUE(CloseClipboard());
}

TEST(Clipboard, TextAndItsMetadataRoundTrip) {
  // The text holds a two-byte character and a four-byte one, which takes a surrogate pair in
  // UTF-16.
  write_to_clipboard(ClipboardItem::text("caf\xC3\xA9 \xF0\x9F\x98\x80", "{\"cursor\":3}"));
  auto item = read_from_clipboard();
  ASSERT_TRUE(item);
  ASSERT_EQ(item->entries.size(), 1u);
  EXPECT_EQ(std::get<ClipboardString>(item->entries[0]),
            (ClipboardString{"caf\xC3\xA9 \xF0\x9F\x98\x80", "{\"cursor\":3}"}));

  // A second write without metadata must not read back with the metadata of the first.
  write_to_clipboard(ClipboardItem::text("plain"));
  EXPECT_EQ(std::get<ClipboardString>(read_from_clipboard()->entries[0]),
            (ClipboardString{"plain", std::nullopt}));
}

TEST(Clipboard, MetadataOfTextAnotherProgramReplacedIsDropped) {
  const UINT hash_format = RegisterClipboardFormatW(L"ZARE internal text hash");
  const UINT metadata_format = RegisterClipboardFormatW(L"ZARE internal metadata");
  fill_clipboard([&] {
    put(CF_UNICODETEXT, L"new", sizeof L"new");
    // The stored hash belongs to "old" while the text is "new", so the metadata describes other
    // text and only the text is kept.
    const std::uint64_t stale = clipboard_text_hash("old");
    put(hash_format, &stale, sizeof stale);
    put(metadata_format, L"meta", sizeof L"meta");
  });
  EXPECT_EQ(std::get<ClipboardString>(read_from_clipboard()->entries[0]),
            (ClipboardString{"new", std::nullopt}));
}

TEST(Clipboard, AnImageBesideTextWinsAndADibBecomesABmp) {
  std::vector<std::uint8_t> dib(40 + 4, 0);  // a 1×1 24-bit bitmap, its row padded to 4 bytes
  dib[0] = 40;
  dib[4] = 1;
  dib[8] = 1;
  dib[12] = 1;
  dib[14] = 24;
  fill_clipboard([&] {
    put(CF_UNICODETEXT, L"cells", sizeof L"cells");
    put(CF_DIB, dib.data(), dib.size());
  });
  auto item = read_from_clipboard();
  ASSERT_TRUE(item);
  const auto& image = std::get<std::shared_ptr<const Image>>(item->entries[0]);
  EXPECT_EQ(image->format, ImageFormat::Bmp);
  EXPECT_EQ(image->bytes, bmp_from_dib(dib).value());
  // Byte 10 starts the offset of the pixels: 14 bytes of file header and 40 of bitmap header make
  // 54.
  EXPECT_EQ(image->bytes[10], 54);
}

TEST(Clipboard, WritingAFileListEmptiesTheClipboard) {
  // Text goes first, so that finding nothing afterwards shows the file list cleared it.
  write_to_clipboard(ClipboardItem::text("before"));
  ClipboardItem files;
  files.entries.emplace_back(davi::platform::ExternalPaths({std::filesystem::path(L"C:\\a.txt")}));
  write_to_clipboard(std::move(files));
  EXPECT_FALSE(read_from_clipboard());
}

TEST(Clipboard, FormatsOfNoKnownKindAreNamedInOneWarningEach) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  xlog::set_max_level(xlog::LevelFilter::warn);
  fill_clipboard([] {});
  // Records left by earlier tests are thrown away, or they would be counted here.
  log->take();
  EXPECT_FALSE(read_from_clipboard());
  EXPECT_TRUE(log->take().empty());  // an empty clipboard is no reason to warn

  const UINT custom = RegisterClipboardFormatW(L"Vantry test format");
  fill_clipboard([&] { put(custom, "x", 1); });
  EXPECT_FALSE(read_from_clipboard());
  std::vector<std::string> warnings;
  for (const auto& record : log->take())
    if (record.severity == xlog::Severity::warn) warnings.push_back(record.message);
  EXPECT_EQ(warnings, std::vector<std::string>{fmt::format(
                          "Try to paste with unsupported clipboard format: {}, Vantry test format.",
                          custom)});
}

TEST(Clipboard, FileListsAreReadFromTheShellsDropFormat) {
  // Each name ends in a NUL and one more closes the list.
  const std::wstring names = std::wstring(L"C:\\one.txt") + L'\0' + L"D:\\two words.png" + L'\0' + L'\0';
  std::vector<std::uint8_t> block(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* header = reinterpret_cast<DROPFILES*>(block.data());
  // The names start at this offset from the beginning of the block.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(block.data() + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  fill_clipboard([&] { put(CF_HDROP, block.data(), block.size()); });
  auto item = read_from_clipboard();
  ASSERT_TRUE(item);
  EXPECT_EQ(std::get<davi::platform::ExternalPaths>(item->entries[0]).paths(),
            (std::vector<std::filesystem::path>{L"C:\\one.txt", L"D:\\two words.png"}));
}

}  // namespace
}  // namespace davi_windows::services
