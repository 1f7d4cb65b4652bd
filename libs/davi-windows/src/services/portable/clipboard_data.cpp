/*
 * Computes a 64-bit hash over text and builds a BMP file from a bare bitmap block, both on plain
 * bytes in memory. The hash pads its input into words, spreads them over four lanes and folds the
 * lanes together at the end. The BMP side reads a few header fields only to work out where the
 * pixels start, then copies the block unchanged behind a new file header.
 */
#include "services/portable/clipboard_data.h"

#include <array>
#include <string>

namespace davi_windows::services {

namespace {

// The top four bits choose an extra shift of 0 to 15, so the xor takes x shifted right by 32 to 47
// bits. The products wrap modulo 2^64, which the hash relies on.
std::uint64_t diffuse(std::uint64_t x) {
  x *= 0x6eed0e9da4d94a4full;
  x ^= (x >> 32) >> (x >> 60);
  x *= 0x6eed0e9da4d94a4full;
  return x;
}

// Does no bounds check: at + 3 must lie inside `bytes`. The 40-byte minimum in bmp_from_dib covers
// its highest offset, 32.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::uint64_t seahash(std::span<const std::uint8_t> bytes) {
  std::array<std::uint64_t, 4> state = {0x16f11fe89b0d677cull, 0xb480a793d8e6c86cull,
                                        0x6fe2e5aaf078ebc9ull, 0x14f994a4c5259381ull};
  // Little-endian 8-byte words (the last one zero-padded), dealt to the four lanes in turn.
  for (std::size_t at = 0, lane = 0; at < bytes.size(); at += 8, lane = (lane + 1) % 4) {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < 8 && at + k < bytes.size(); ++k)
      word |= static_cast<std::uint64_t>(bytes[at + k]) << (8 * k);
    // Bytes 0 to 7 go to lane 0, 8 to 15 to lane 1, and bytes 32 to 39 reach lane 0 again, mixed
    // with what it already holds.
    state[lane] = diffuse(state[lane] ^ word);
  }
  // The length tells apart inputs that padding makes equal: the bytes {1} and {1, 0} yield the
  // same word.
  return diffuse(state[0] ^ state[1] ^ state[2] ^ state[3] ^ static_cast<std::uint64_t>(bytes.size()));
}

std::uint64_t clipboard_text_hash(std::string_view text) {
  std::vector<std::uint8_t> stream(text.begin(), text.end());
  // 0xFF occurs nowhere in well-formed UTF-8, so the end mark cannot be confused with text.
  stream.push_back(0xFF);
  return seahash(stream);
}

xstd::Result<std::vector<std::uint8_t>> bmp_from_dib(std::span<const std::uint8_t> dib) {
  if (dib.size() < 40) return xstd::make_error("CF_DIB block shorter than a BITMAPINFOHEADER");
  const std::uint32_t header_size = read_u32(dib, 0);
  const std::uint16_t bit_count = static_cast<std::uint16_t>(dib[14] | dib[15] << 8);
  const std::uint32_t compression = read_u32(dib, 16);
  const std::uint32_t colours_used = read_u32(dib, 32);
  // Palette entries take 4 bytes, and a count of 0 means the full palette: 8 bits per pixel gives
  // 256 entries or 1024 bytes, so with a 40-byte header the pixels start at 14 + 40 + 1024 = 1078.
  std::uint64_t colour_table = 0;
  if (bit_count <= 8)
    colour_table = 4ull * (colours_used != 0 ? colours_used : (1ull << bit_count));
  else if (compression == 3)  // BI_BITFIELDS: three masks follow the header
    colour_table = 12;
  const std::uint64_t offset = 14ull + header_size + colour_table;
  const std::uint64_t file_size = 14ull + dib.size();
  // The sums are 64-bit, so they cannot wrap before this check; the file header has only 32 bits
  // for each.
  if (offset > UINT32_MAX || file_size > UINT32_MAX) return xstd::make_error("CF_DIB block too large");
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(file_size));
  out.push_back('B');
  out.push_back('M');
  put_u32(out, static_cast<std::uint32_t>(file_size));
  // The two reserved 16-bit fields, written as one zero.
  put_u32(out, 0);
  put_u32(out, static_cast<std::uint32_t>(offset));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace davi_windows::services
