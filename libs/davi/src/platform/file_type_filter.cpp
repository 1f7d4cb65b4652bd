/*
 * Reads a comma-separated list of file types lazily, one accepted entry per call of next(). Each
 * segment is trimmed of Unicode white space and then read as a MIME type or, failing that, as an
 * extension. Segments that fit neither are skipped without an error. Results are lower-cased in
 * ASCII and carry a flag that is true for a MIME type.
 */
#include "davi/platform/file_type_filter.h"

#include <cstdint>
#include <string>

namespace davi::platform {

namespace {

bool is_unicode_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Length of the UTF-8 white-space character at the start of `s`, or 0.
std::size_t white_space_prefix(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return is_unicode_white_space(b0) ? 1 : 0;
  std::size_t len = 0;
  std::uint32_t c = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0F;
  } else {
    return 0;  // no white space needs four bytes; invalid bytes are not white space
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // A lead byte without its continuation bytes is not white space, so trimming stops in front of
    // malformed text.
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 83 goes 0x02, 0x80, 0x2003, which is white space
    // of length 3.
    c = (c << 6) | (b & 0x3F);
  }
  return is_unicode_white_space(c) ? len : 0;
}

// Length of the UTF-8 white-space character at the end of `s`, or 0.
std::size_t white_space_suffix(std::string_view s) {
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    // The match must cover the whole tail. For " a" the two-byte tail has a white-space prefix of
    // 1, not 2, so the letter stays.
    if (white_space_prefix(tail) == len) return len;
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  while (const std::size_t n = white_space_prefix(s)) s.remove_prefix(n);
  while (const std::size_t n = white_space_suffix(s)) s.remove_suffix(n);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::optional<FileTypeFilter> parse_segment(std::string_view segment) {
  const std::string_view trimmed = trim(segment);
  if (trimmed.empty()) return std::nullopt;

  // MIME type: exactly two parts around "/", both non-empty after trimming.
  const std::size_t slash = trimmed.find('/');
  // Text such as "image/" or "a/b/c" fails here and is then turned down as an extension, because
  // '/' is not alphanumeric.
  if (slash != std::string_view::npos && trimmed.find('/', slash + 1) == std::string_view::npos &&
      !trim(trimmed.substr(0, slash)).empty() && !trim(trimmed.substr(slash + 1)).empty()) {
    return FileTypeFilter{xstd::shared_string_from_string(ascii_lower(trimmed)), true};
  }

  // Extension.
  std::string_view extension = trimmed;
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  // Trimmed again because white space may follow the dots, as in ". png".
  extension = trim(extension);
  if (extension.empty()) return std::nullopt;
  // An inner dot is refused too, so "tar.gz" yields no entry.
  for (const char c : extension)
    if (!is_ascii_alnum(c)) return std::nullopt;
  return FileTypeFilter{xstd::shared_string_from_string(ascii_lower(extension)), false};
}

}  // namespace

std::optional<FileTypeFilter> FileTypeFilterReader::next() {
  while (!done_) {
    const std::size_t comma = rest_.find(',');
    std::string_view segment;
    if (comma == std::string_view::npos) {
      segment = rest_;
      rest_ = {};
      // The text after the last comma still gets parsed. The flag ends the loop on the following
      // call, since an empty rest_ alone cannot tell a finished list from a trailing comma.
      done_ = true;
    } else {
      segment = rest_.substr(0, comma);
      rest_.remove_prefix(comma + 1);
    }
    // A rejected segment keeps the loop going, so "png,,jpg" yields two entries.
    if (auto entry = parse_segment(segment)) return entry;
  }
  return std::nullopt;
}

}  // namespace davi::platform
