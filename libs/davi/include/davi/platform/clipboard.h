#pragma once
// What the clipboard holds: a list of entries, each text (with optional metadata), an image or a
// list of files.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "davi/platform/input.h"

namespace davi::platform {

enum class ImageFormat : std::uint8_t {
  Png = 0, Jpeg = 1, Webp = 2, Gif = 3, Svg = 4, Bmp = 5, Tiff = 6, Ico = 7
};

struct Image {
  ImageFormat format = ImageFormat::Png;
  std::vector<std::uint8_t> bytes;
  std::uint64_t id = 0;  // a hash of the bytes, given by whoever made the image
  friend bool operator==(const Image&, const Image&) = default;
};

struct ClipboardString {
  std::string text;
  std::optional<std::string> metadata;
  friend bool operator==(const ClipboardString&, const ClipboardString&) = default;
};

using ClipboardEntry = std::variant<ClipboardString, std::shared_ptr<const Image>, ExternalPaths>;

struct ClipboardItem {
  std::vector<ClipboardEntry> entries;

  static ClipboardItem text(std::string text, std::optional<std::string> metadata = std::nullopt) {
    ClipboardItem item;
    item.entries.emplace_back(ClipboardString{std::move(text), std::move(metadata)});
    return item;
  }
  // The text of the first entry, when it is text.
  std::optional<std::string> first_text() const;
  // Entry by entry; images by their contents, not by their handles.
  friend bool operator==(const ClipboardItem& a, const ClipboardItem& b);
};

void debug_fmt(std::string& out, ImageFormat format);  // "Png"

}  // namespace davi::platform
