#include "provider/unicode_space.h"

#include <cstdint>

namespace ai::provider::detail {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The code point starting at `at` and its length; a malformed byte counts as itself, which is
// never white space above ASCII.
std::uint32_t decode(std::string_view s, std::size_t at, std::size_t& length) {
  const auto b = static_cast<unsigned char>(s[at]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || at + n > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  std::uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  length = n;
  return c;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = 0;
    if (!is_white_space(decode(text, begin, n))) break;
    begin += n;
  }
  // From the back: find the last code point that is not white space by walking forwards.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    std::size_t n = 0;
    const bool space = is_white_space(decode(text, at, n));
    at += n;
    if (!space) end = at;
  }
  return text.substr(begin, end - begin);
}

}  // namespace ai::provider::detail
