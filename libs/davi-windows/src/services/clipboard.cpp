/*
 * Moves one entry at a time between the application and the Windows clipboard, and decodes shell
 * file drops. Writing empties the clipboard, then stores the first entry as text or as an image,
 * through helpers that copy the data into global memory handed to the system. Reading walks the
 * available formats, sorts them into text, image and files, and answers a single entry. The format
 * ids are registered once, on first use, and shared by both directions. The helpers that set or
 * get clipboard data need the clipboard to be open already, which the two public clipboard
 * functions see to.
 */
#include "services/clipboard.h"


#include <array>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "services/png_encode.h"
#include "services/portable/clipboard_data.h"
#include "services/win_util.h"
#include "logs.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace davi_windows::services {

namespace {


using davi::platform::ClipboardEntry;
using davi::platform::ClipboardItem;
using davi::platform::ClipboardString;
using davi::platform::ExternalPaths;
using davi::platform::Image;
using davi::platform::ImageFormat;

// Ids come from the system at run time, and the same name yields the same id in other programs,
// which is how "PNG" data can be exchanged with them. 0 is the failure answer and ends the
// process, so callers can use the id unchecked.
UINT register_format(const wchar_t* name) {
  const UINT format = RegisterClipboardFormatW(name);
  if (format == 0) xstd::fatal(fmt::format("Error when registering clipboard format: {}",
                                           win32_error("RegisterClipboardFormatW").message()));
  kClipboardLog.debug("Registered clipboard format {} as {}", narrow_lossy(name), format);
  return format;
}

struct Formats {
  UINT png, jfif, gif, svg, text_hash, metadata;
};

// The function-local static registers the six formats on the first call and keeps the ids for the
// life of the process. The initializers must stay in the order of the fields of Formats, since
// they are matched by position.
const Formats& formats() {
  static const Formats registered{register_format(L"PNG"),
                                  register_format(L"JFIF"),
                                  register_format(L"GIF"),
                                  register_format(L"image/svg+xml"),
                                  register_format(L"ZARE internal text hash"),
                                  register_format(L"ZARE internal metadata")};
  return registered;
}

enum class Kind { Text, Image, Files, None };

// Registered ids are known only at run time, so this is a chain of comparisons and not a switch. A
// format sorted under Kind::Image here must also have a case in image_format_of, because
// read_image dereferences that answer without a check.
Kind kind_of(UINT format) {
  const Formats& f = formats();
  if (format == CF_UNICODETEXT) return Kind::Text;
  if (format == f.png || format == f.gif || format == f.jfif || format == f.svg || format == CF_DIB)
    return Kind::Image;
  if (format == CF_HDROP) return Kind::Files;
  return Kind::None;
}

std::optional<ImageFormat> image_format_of(UINT format) {
  const Formats& f = formats();
  if (format == f.png) return ImageFormat::Png;
  if (format == f.jfif) return ImageFormat::Jpeg;
  if (format == f.gif) return ImageFormat::Gif;
  if (format == f.svg) return ImageFormat::Svg;
  if (format == CF_DIB) return ImageFormat::Bmp;
  return std::nullopt;
}

// The id is a hash of the bytes alone, so equal content gets an equal id within one run of the
// process. It has to be computed before the bytes are moved into the image.
std::shared_ptr<const Image> make_image(ImageFormat format, std::vector<std::uint8_t> bytes) {
  auto image = std::make_shared<Image>();
  image->format = format;
  image->id = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  image->bytes = std::move(bytes);
  return image;
}

// [Writing]

xstd::Result<void> set_bytes(UINT format, const void* data, std::size_t size) {
  // SetClipboardData wants movable global memory, hence the allocation, the lock for the copy and
  // the unlock before the handover. Until that handover succeeds the block belongs to this
  // function, which frees it on the failure paths.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return win32_error("GlobalAlloc");
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    auto error = win32_error("GlobalLock");
    GlobalFree(memory);
    return error;
  }
  std::memcpy(target, data, size);
  GlobalUnlock(memory);
  if (SetClipboardData(format, memory) == nullptr) {
    // The system owns the memory only once the call succeeded.
    auto error = win32_error("SetClipboardData");
    GlobalFree(memory);
    return error;
  }
  return {};
}

xstd::Result<void> set_string(UINT format, std::string_view text) {
  const std::wstring units = wide(text);
  // The terminating NUL is stored too, as CF_UNICODETEXT requires: "ab" becomes 3 units, 6 bytes.
  // get_string relies on the NUL to find the end of the text.
  return set_bytes(format, units.c_str(), (units.size() + 1) * sizeof(wchar_t));
}

xstd::Result<void> set_image(const Image& image) {
  const Formats& f = formats();
  // Expects encoded image bytes and stores them converted under the PNG format. The callers below
  // set the native format first, so if the conversion fails that one is already on the clipboard
  // and only the error is passed up.
  const auto as_png = [&]() -> xstd::Result<void> {
    auto png = TRY(convert_to_png(image.bytes));
    return set_bytes(f.png, png.data(), png.size());
  };
  switch (image.format) {
    case ImageFormat::Png:
      TRY(set_bytes(f.png, image.bytes.data(), image.bytes.size()));
      return as_png();
    case ImageFormat::Jpeg:
      TRY(set_bytes(f.jfif, image.bytes.data(), image.bytes.size()));
      return as_png();
    case ImageFormat::Gif:
      TRY(set_bytes(f.gif, image.bytes.data(), image.bytes.size()));
      return as_png();
    // SVG is stored only in its own format; no PNG is made from it.
    case ImageFormat::Svg:
      return set_bytes(f.svg, image.bytes.data(), image.bytes.size());
    case ImageFormat::Webp:
    case ImageFormat::Bmp:
    case ImageFormat::Tiff:
    case ImageFormat::Ico: {
      std::string name;
      davi::platform::debug_fmt(name, image.format);
      kClipboardLog.warn("Clipboard unsupported image format: {}, convert to PNG instead.", name);
      return as_png();
    }
  }
  return {};
}

xstd::Result<void> set_entry(const ClipboardEntry& entry) {
  if (const auto* text = std::get_if<ClipboardString>(&entry)) {
    TRY(set_string(CF_UNICODETEXT, text->text));
    // Text with metadata takes up three formats: the text, a hash of it, and the metadata. The
    // hash ties the metadata to exactly this text, and read_text drops the metadata when the two
    // no longer match.
    if (text->metadata) {
      const std::uint64_t hash = clipboard_text_hash(text->text);
      std::array<std::uint8_t, 8> bytes;
      // Lowest byte first: a hash of 0x0102 is stored as 02 01 followed by six zero bytes.
      // read_text puts the bytes together in the same order, so both loops must change together.
      for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(hash >> (8 * i));
      TRY(set_bytes(formats().text_hash, bytes.data(), bytes.size()));
      TRY(set_string(formats().metadata, *text->metadata));
    }
    return {};
  }
  // A null image pointer counts as success and stores nothing.
  if (const auto* image = std::get_if<std::shared_ptr<const Image>>(&entry)) {
    if (*image) return set_image(**image);
    return {};
  }
  return {};  // file lists are not written
}

// [Reading]

// The bytes of a clipboard format; none when it cannot be read.
std::optional<std::vector<std::uint8_t>> get_bytes(UINT format) {
  // The handle stays the clipboard's property, so it is unlocked but not freed, and the bytes are
  // copied because it may not be used after the clipboard closes.
  HANDLE handle = GetClipboardData(format);
  if (handle == nullptr) return std::nullopt;
  // The block can be larger than the size its writer asked for, so the result may carry extra
  // bytes at the end. Readers have to find the real end themselves, as get_string does with the
  // NUL.
  const SIZE_T size = GlobalSize(handle);
  const void* data = GlobalLock(handle);
  if (data == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(data),
                                  static_cast<const std::uint8_t*>(data) + size);
  GlobalUnlock(handle);
  return bytes;
}

// A UTF-16 string up to its NUL (or the block's end), with invalid units replaced.
std::optional<std::string> get_string(UINT format) {
  auto bytes = get_bytes(format);
  if (!bytes) return std::nullopt;
  // An odd last byte is dropped: 7 bytes give 3 units. The copy through memcpy avoids reading the
  // byte buffer as 16-bit units in place.
  std::u16string units(bytes->size() / 2, u'\0');
  std::memcpy(units.data(), bytes->data(), units.size() * 2);
  if (const auto nul = units.find(u'\0'); nul != std::u16string::npos) units.resize(nul);
  return from_utf16_lossy(units);
}

std::optional<ClipboardEntry> read_text() {
  auto text = get_string(CF_UNICODETEXT);
  if (!text) return std::nullopt;
  ClipboardString entry{std::move(*text), std::nullopt};
  const Formats& f = formats();
  if (IsClipboardFormatAvailable(f.text_hash)) {
    auto stored = get_bytes(f.text_hash);
    // At least 8 bytes, not exactly 8, because the block may be longer than what was written. A
    // shorter one leaves the text without metadata.
    if (stored && stored->size() >= 8) {
      std::uint64_t hash = 0;
      for (std::size_t i = 0; i < 8; ++i) hash |= static_cast<std::uint64_t>((*stored)[i]) << (8 * i);
      std::optional<std::string> metadata;
      if (IsClipboardFormatAvailable(f.metadata)) metadata = get_string(f.metadata);
      // Another program may have replaced the text and left our formats behind.
      if (hash == clipboard_text_hash(entry.text)) entry.metadata = std::move(metadata);
    }
  }
  return ClipboardEntry(std::move(entry));
}

// Call only with a format that image_format_of knows. None is answered when the data cannot be
// fetched or a DIB cannot be converted, which lets read_from_clipboard try the next image format.
std::optional<ClipboardEntry> read_image(UINT format) {
  auto bytes = get_bytes(format);
  if (!bytes) return std::nullopt;
  const ImageFormat image_format = *image_format_of(format);
  // A CF_DIB block begins at the bitmap info header and has no BMP file header, so it goes through
  // bmp_from_dib before it is labelled Bmp.
  if (format == CF_DIB) {
    auto bmp = bmp_from_dib(*bytes);
    if (!bmp) return std::nullopt;
    return ClipboardEntry(make_image(image_format, std::move(bmp).value()));
  }
  return ClipboardEntry(make_image(image_format, std::move(*bytes)));
}

std::optional<ClipboardEntry> read_files() {
  HANDLE handle = GetClipboardData(CF_HDROP);
  if (handle == nullptr) return std::nullopt;
  return ClipboardEntry(read_drop_paths(static_cast<HDROP>(handle)));
}

std::string format_name(UINT format) {
  std::array<wchar_t, 64> name{};
  // Predefined formats such as CF_DIB have no registered name; the call then answers 0 and the
  // name is empty. Names longer than 63 characters are cut to fit the buffer.
  const int length = GetClipboardFormatNameW(format, name.data(), static_cast<int>(name.size()));
  return narrow_lossy(std::wstring_view(name.data(), length > 0 ? static_cast<std::size_t>(length) : 0));
}

}  // namespace

ExternalPaths read_drop_paths(HDROP drop) {
  ExternalPaths paths;
  // Index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // With a null buffer the call answers the length without the NUL, so the buffer gets one unit
    // more: for C:\a.txt that is 8 and 9. The resize below removes the NUL again.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring name(length + 1, L'\0');
    const UINT copied = DragQueryFileW(drop, i, name.data(), length + 1);
    if (copied == 0) {
      kClipboardLog.error("unable to read file name of dragged file");
      continue;
    }
    name.resize(copied);
    // The decoding only checks that the name is valid UTF-16; the path itself is built from the
    // original wide name.
    auto decoded = from_utf16(units_of(name));
    if (!decoded) {
      kClipboardLog.error("dragged file name is not UTF-16: {}", decoded.error().message());
      continue;
    }
    paths.push(std::filesystem::path(name));
  }
  return paths;
}

void write_to_clipboard(ClipboardItem item) {
  if (!OpenClipboard(nullptr)) {
    kClipboardLog.error("Failed to open clipboard: {}", win32_error("OpenClipboard").message());
    return;
  }
  if (EmptyClipboard() && !item.entries.empty()) {
    // What was set before a failing step stays; the failure itself is not reported.
    (void)set_entry(item.entries.front());
  }
  if (!CloseClipboard())
    kClipboardLog.error("Failed to close clipboard: {}", win32_error("CloseClipboard").message());
}

std::optional<ClipboardItem> read_from_clipboard() {
  if (!OpenClipboard(nullptr)) {
    kClipboardLog.error("Failed to open clipboard: {}", win32_error("OpenClipboard").message());
    return std::nullopt;
  }
  const int count = CountClipboardFormats();
  // One slot per kind, filled by the first format of that kind that can be read. A failed read
  // leaves the slot empty, so with PNG and CF_DIB both present the DIB is tried only if the PNG
  // fails.
  std::optional<ClipboardEntry> text, image, files;
  UINT format = 0;
  for (int i = 0; i < count; ++i) {
    // Each call takes the previous format and answers the next; 0 starts the walk and also marks
    // its end. The clipboard must stay open throughout.
    format = EnumClipboardFormats(format);
    if (format == 0) break;
    switch (kind_of(format)) {
      case Kind::Text:
        if (!text) text = read_text();
        break;
      case Kind::Image:
        if (!image) image = read_image(format);
        break;
      case Kind::Files:
        if (!files) files = read_files();
        break;
      case Kind::None:
        break;
    }
  }
  std::optional<ClipboardItem> answer;
  if (image || files || text) {
    answer.emplace();
    // Image wins over files and files over text, whatever order the formats were listed in.
    answer->entries.push_back(std::move(image ? *image : files ? *files : *text));
  } else {
    // Nothing could be read, so the walk starts again from 0 to log what the clipboard offers. The
    // list also includes known formats whose read failed.
    format = 0;
    for (int i = 0; i < count; ++i) {
      format = EnumClipboardFormats(format);
      if (format == 0) break;
      kClipboardLog.warn("Try to paste with unsupported clipboard format: {}, {}.", format, format_name(format));
    }
  }
  if (!CloseClipboard())
    kClipboardLog.error("Failed to close clipboard: {}", win32_error("CloseClipboard").message());
  return answer;
}

}  // namespace davi_windows::services
