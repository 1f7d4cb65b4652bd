#pragma once
// Small text operations shared by the text components, rich text and AI code: grapheme-cluster
// stepping over a rope, UTF-8 <-> UTF-16 offset conversion, safe substrings, truncation for log
// lines and the word-character test. All pure and stateless; callable from any thread.
//
// Sections: [ropes] [grapheme clusters] [UTF-8 / UTF-16 offsets] [substrings and truncation]
//           [word characters]
//
// Offsets are byte offsets into UTF-8 unless named utf16; UTF-16 offsets count code units (2 for
// a character above U+FFFF). "Character" means Unicode scalar value. Grapheme clusters are the
// extended grapheme clusters of UAX #29 (Unicode 15).
//
// Invalid UTF-8: a rope never holds any, but these functions take any bytes. Each byte that does
// not begin a well-formed sequence counts as one character of its own (as U+FFFD: 1 byte of the
// input, 1 UTF-16 unit) and forms a grapheme cluster of its own. Nothing reads out of bounds.

#include <concepts>
#include <cstddef>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>

#include "xstd/shared_string.h"

namespace xstd {

// ---------------------------------------------------------------------------------------------
// [decoding]

// One character read from UTF-8.
struct Utf8Char {
  char32_t code_point;  // U+FFFD for an invalid byte
  std::size_t length;   // bytes read; 1 for an invalid byte
  bool valid;
};

// The character starting at text[at] (at < text.size()), accepting exactly the well-formed
// sequences (no overlongs, no surrogates, nothing above U+10FFFF, no truncated sequence).
Utf8Char decode_utf8(std::string_view text, std::size_t at) noexcept;

// True when every byte of `text` belongs to a well-formed sequence (as decode_utf8 reads them).
bool is_valid_utf8(std::string_view text) noexcept;

// Appends the UTF-8 form of `c` (a scalar value; callers replace surrogates first).
void append_utf8(std::string& out, char32_t c);

// ---------------------------------------------------------------------------------------------
// [ropes]
//
// A rope, as seen here: any type whose `chunks()` yields the text in order as chunks convertible
// to std::string_view. Contract: chunks are split only between characters, never inside a UTF-8
// sequence (a split sequence reads as invalid bytes). Anything convertible to std::string_view
// (std::string, SharedString, literals) is a rope of one chunk.

template <typename R>
concept ChunkedRope = requires(const R& rope) {
  { rope.chunks() } -> std::ranges::input_range;
} && std::convertible_to<std::ranges::range_reference_t<decltype(std::declval<const R&>().chunks())>,
                         std::string_view>;

template <typename R>
concept Rope = std::convertible_to<const R&, std::string_view> || ChunkedRope<R>;

struct OffsetRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const OffsetRange&, const OffsetRange&) = default;
};

namespace detail {

template <typename R>
inline constexpr bool kContiguous = std::convertible_to<const R&, std::string_view>;

// Calls visit(chunk) for each chunk in order while it returns true.
template <Rope R, typename Visit>
void for_each_chunk(const R& rope, Visit&& visit) {
  if constexpr (kContiguous<R>) {
    visit(std::string_view(rope));
  } else {
    for (auto&& chunk : rope.chunks())
      if (!visit(std::string_view(chunk))) return;
  }
}

template <ChunkedRope R>
std::string concat_chunks(const R& rope) {
  std::string text;
  for (auto&& chunk : rope.chunks()) text.append(std::string_view(chunk));
  return text;
}

std::size_t next_grapheme_boundary_in(std::string_view text, std::size_t offset) noexcept;
std::size_t previous_grapheme_boundary_in(std::string_view text, std::size_t offset) noexcept;

// State of an offset conversion carried from chunk to chunk.
struct OffsetWalk {
  std::size_t position = 0;   // where the next character starts, in the unit searched
  std::size_t converted = 0;  // length of the characters passed, in the other unit
};
// Advance over one chunk; true once a character starting at or after the offset is reached.
bool walk_utf8_to_utf16(OffsetWalk& walk, std::string_view chunk, std::size_t utf8_offset) noexcept;
bool walk_utf16_to_utf8(OffsetWalk& walk, std::string_view chunk, std::size_t utf16_offset) noexcept;

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// [grapheme clusters]
//
// A chunked rope is first copied into one contiguous string (clusters may span chunks).

// The first cluster boundary strictly after `offset`; the text's byte length when there is none
// (offset at or past the end; 0 for empty text).
template <Rope R>
std::size_t next_grapheme_boundary(const R& rope, std::size_t offset) {
  if constexpr (detail::kContiguous<R>)
    return detail::next_grapheme_boundary_in(std::string_view(rope), offset);
  else
    return detail::next_grapheme_boundary_in(detail::concat_chunks(rope), offset);
}

// The cluster boundary strictly before `offset`, walking back from the end of the text; the end
// itself is never returned, so an offset past the end yields the start of the last cluster.
// 0 when there is none.
template <Rope R>
std::size_t previous_grapheme_boundary(const R& rope, std::size_t offset) {
  if constexpr (detail::kContiguous<R>)
    return detail::previous_grapheme_boundary_in(std::string_view(rope), offset);
  else
    return detail::previous_grapheme_boundary_in(detail::concat_chunks(rope), offset);
}

// ---------------------------------------------------------------------------------------------
// [UTF-8 / UTF-16 offsets]
//
// These walk the chunks in place, without copying, and stop as soon as the offset is reached.
// An offset inside a character (between the bytes of a sequence, or between the halves of a
// surrogate pair) counts that whole character. Offsets past the end give the whole length.

// UTF-16 length of the characters that start before `utf8_offset`.
template <Rope R>
std::size_t rope_utf8_to_utf16_offset(const R& rope, std::size_t utf8_offset) {
  detail::OffsetWalk walk;
  detail::for_each_chunk(rope, [&](std::string_view chunk) {
    return !detail::walk_utf8_to_utf16(walk, chunk, utf8_offset);
  });
  return walk.converted;
}

// UTF-8 length of the characters that start before `utf16_offset`.
template <Rope R>
std::size_t rope_utf16_to_utf8_offset(const R& rope, std::size_t utf16_offset) {
  detail::OffsetWalk walk;
  detail::for_each_chunk(rope, [&](std::string_view chunk) {
    return !detail::walk_utf16_to_utf8(walk, chunk, utf16_offset);
  });
  return walk.converted;
}

template <Rope R>
OffsetRange rope_utf8_range_to_utf16(const R& rope, std::size_t start, std::size_t end) {
  return {rope_utf8_to_utf16_offset(rope, start), rope_utf8_to_utf16_offset(rope, end)};
}

template <Rope R>
OffsetRange rope_utf16_range_to_utf8(const R& rope, std::size_t start, std::size_t end) {
  return {rope_utf16_to_utf8_offset(rope, start), rope_utf16_to_utf8_offset(rope, end)};
}

// ---------------------------------------------------------------------------------------------
// [substrings and truncation]

// Bytes [start, end) of `text`, never failing: both ends are clamped to the length and moved down
// to the first byte of the character they fall in; "" when end < min(start, length).
std::string_view slice_at_char_boundaries(std::string_view text, std::size_t start,
                                          std::size_t end) noexcept;

// `text` when it has at most `max_chars` characters (scalar values, not clusters), else its first
// `max_chars` characters followed by "...". One allocation.
std::string truncate_chars_with_ellipsis(std::string_view text, std::size_t max_chars);

// How many characters of a value a log line keeps.
inline constexpr std::size_t kLogValueMaxChars = 96;

// truncate_chars_with_ellipsis with kLogValueMaxChars; text that fits is returned as is (shared).
SharedString truncate_shared_string(SharedString text);
// Absent stays absent.
std::optional<SharedString> truncate_optional_shared_string(std::optional<SharedString> text);

// ---------------------------------------------------------------------------------------------
// [word characters]

// Characters that belong to a word for double-click selection and word motion: ASCII letters and
// digits, the ASCII punctuation that joins identifiers, paths and numbers (# $ % ' , - . : = @ ^ _
// ~), Latin-1 letters through Latin Extended-B (U+00C0..U+024F, including × and ÷), combining
// diacritics, Cyrillic, Bengali, Latin Extended Additional, the single curly quotes (apostrophes
// inside words) and the midline ellipsis U+22EF. Everything else (spaces, brackets, slashes,
// other scripts such as CJK) separates words.
constexpr bool is_word_char(char32_t c) noexcept {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
         c == U'#' || c == U'$' || c == U'%' || c == U'\'' || c == U',' || c == U'-' ||
         c == U'.' || c == U':' || c == U'=' || c == U'@' || c == U'^' || c == U'_' ||
         c == U'~' || (c >= 0x00C0 && c <= 0x024F) || (c >= 0x0300 && c <= 0x036F) ||
         (c >= 0x0400 && c <= 0x04FF) || (c >= 0x0980 && c <= 0x09FF) ||
         (c >= 0x1E00 && c <= 0x1EFF) || c == 0x2018 || c == 0x2019 || c == 0x22EF;
}

}  // namespace xstd
