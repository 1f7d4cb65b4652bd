/*
 * Converts between UTF-8 and UTF-16 one code point at a time. to_utf16 repeatedly calls
 * decode_utf8 and re-encodes what it gets. The two functions for the other direction share decode,
 * whose `strict` flag decides whether a lone surrogate stops the conversion or is replaced.
 */
#include "services/portable/utf16.h"

#include <utility>

#include "xstd/string_utf.h"

namespace davi_windows::services {

namespace {

// Decodes `text`; false at the first unpaired surrogate when `strict`, else U+FFFD for it.
bool decode(std::u16string_view text, bool strict, std::string& out) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    char32_t c = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries 10 bits above the 0x10000 base: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600. The extra step of `i` consumes the low half.
      c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // `out` keeps the text decoded so far; from_utf16 discards it and returns the error.
      if (strict) return false;
      c = 0xFFFD;
    }
    xstd::append_utf8(out, c);
  }
  return true;
}

// The character at text[at] and its length; U+FFFD and length 1 for a byte that does not begin a
// well-formed sequence (overlong forms, surrogates and values above U+10FFFF included).
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t at) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
  // upset the lead-byte tests.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length;
  char32_t c;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    // `min` is the smallest value that needs this length; it exposes overlong forms such as C0 80,
    // which decodes to 0.
    length = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // Only the lead byte is consumed on failure, so decoding resumes at the next byte: E2 80 at the
  // end of the text gives two U+FFFD.
  if (at + length > text.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
  return {c, length};
}

}  // namespace

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no UTF-8 sequence yields more units than it has bytes.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = decode_utf8(text, at);
    at += length;
    // The reverse of the pairing in decode: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
    // D83D and lower ten give DE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string from_utf16_lossy(std::u16string_view text) {
  std::string out;
  decode(text, false, out);
  return out;
}

xstd::Result<std::string> from_utf16(std::u16string_view text) {
  std::string out;
  if (!decode(text, true, out)) return xstd::make_error("FromUtf16Error");
  return out;
}

}  // namespace davi_windows::services
