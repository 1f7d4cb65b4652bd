/*
 * Names the media type of an image from the first bytes of its Base64 text and builds a data URL
 * from it. Only as much text as the signatures need is decoded; the rest is copied through unread.
 */
#include "ai/provider/image_media_type.h"

#include <array>
#include <cstdint>

namespace ai::provider {
namespace {

// Accepts the standard and the URL-safe alphabet alike. Any other character, the padding '='
// included, gives -1 and ends the decoding.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// The first 12 bytes the text encodes (fewer when it is shorter or not Base64).
std::size_t leading_bytes(std::string_view base64, std::array<std::uint8_t, 12>& out) {
  std::size_t count = 0;
  std::uint32_t bits = 0;
  int held = 0;
  for (char c : base64) {
    const int v = sextet(c);
    if (v < 0) break;
    // Older bits may shift out at the top; only the lowest held bits are still needed. For example
    // "/9j/" gives 63, 61, 35, 63, which come out as ff d8 ff, the JPEG signature.
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[count++] = static_cast<std::uint8_t>(bits >> held);
      // Stops before a write past the array. Twelve bytes are enough for the longest test, "WEBP"
      // at offset 8.
      if (count == out.size()) break;
    }
  }
  return count;
}

bool starts(const std::array<std::uint8_t, 12>& bytes, std::size_t count, std::size_t at,
            std::string_view magic) {
  // Without this, the zero bytes that were not decoded would be compared as if they were data.
  if (count < at + magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i)
    if (bytes[at + i] != static_cast<std::uint8_t>(magic[i])) return false;
  return true;
}

}  // namespace

std::string_view image_media_type(std::string_view base64) {
  std::array<std::uint8_t, 12> bytes{};
  const std::size_t n = leading_bytes(base64, bytes);
  if (starts(bytes, n, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts(bytes, n, 0, "\xff\xd8\xff")) return "image/jpeg";
  if (starts(bytes, n, 0, "GIF87a") || starts(bytes, n, 0, "GIF89a")) return "image/gif";
  if (starts(bytes, n, 0, "RIFF") && starts(bytes, n, 8, "WEBP")) return "image/webp";
  // Unrecognised or too short data is labelled PNG.
  return "image/png";
}

std::string image_data_url(std::string_view base64) {
  std::string url = "data:";
  url += image_media_type(base64);
  url += ";base64,";
  url += base64;
  return url;
}

}  // namespace ai::provider
