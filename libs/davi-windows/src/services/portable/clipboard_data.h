#pragma once
// The clipboard's data forms that need no Win32: the text hash stored beside copied text, and a
// BMP file made of a CF_DIB block.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "xstd/result.h"

namespace davi_windows::services {

// SeaHash with its default seeds over `bytes` as one stream.
std::uint64_t seahash(std::span<const std::uint8_t> bytes);
// SeaHash of the text's UTF-8 bytes followed by the byte 0xFF: what marks metadata as belonging
// to the text beside it.
std::uint64_t clipboard_text_hash(std::string_view text);

// A BMP file: the 14-byte file header, then the whole block (a BITMAPINFOHEADER and what
// follows it). Blocks shorter than the 40-byte header fail.
xstd::Result<std::vector<std::uint8_t>> bmp_from_dib(std::span<const std::uint8_t> dib);

}  // namespace davi_windows::services
