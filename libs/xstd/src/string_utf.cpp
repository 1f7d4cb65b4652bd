// Sections: [decoding] [grapheme clusters] [offsets] [substrings and truncation]

#include "xstd/string_utf.h"

#include <algorithm>
#include <cstdint>

#include <utf8proc.h>

namespace xstd {
namespace {

// ---------------------------------------------------------------------------------------------
// [decoding]

constexpr char32_t kReplacement = 0xFFFD;

// Both bounds are inclusive, so the ranges below can be written as they stand in the table.
bool in(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

// Accepts exactly the well-formed sequences of Unicode table 3-7.
Utf8Char decode_utf8(std::string_view text, std::size_t at) noexcept {
  // There is no bounds check here, so `at` must be below text.size(). The later bytes are read
  // only once `left` has shown that they exist.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char lead = byte(0);
  // An ill-formed sequence uses up one byte, which keeps loops over the text moving and gives the
  // following byte its own chance as a lead. E2 82 41 decodes as invalid, invalid, 'A'.
  const Utf8Char invalid{kReplacement, 1, false};
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  // The lead narrows the range of the second byte only; the third and fourth may be anything from
  // 0x80 to 0xBF.
  unsigned char second_low = 0x80, second_high = 0xBF;
  // C0 and C1 are left out because they could only encode values below 0x80, which a single byte
  // already holds.
  if (in(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (in(lead, 0xE0, 0xEF)) {
    length = 3;
    // E0 followed by less than A0 would encode a value below 0x800, which fits in two bytes.
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;  // surrogates
  } else if (in(lead, 0xF0, 0xF4)) {
    length = 4;
    // F0 followed by less than 90 would encode a value below 0x10000, which fits in three bytes.
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;  // above U+10FFFF
  } else {
    return invalid;
  }
  // The length test has to come first: it keeps byte(1) and the loop below from reading past the
  // end when the text stops in mid-sequence.
  if (left < length || !in(byte(1), second_low, second_high)) return invalid;
  // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or four bytes.
  // E2 82 AC gives 0x2, then 0x82, then 0x20AC.
  char32_t code_point = lead & (0x7F >> length);
  code_point = (code_point << 6) | (byte(1) & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    if (!in(byte(i), 0x80, 0xBF)) return invalid;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  return {code_point, length, true};
}

// Empty text is valid. ASCII bytes skip the decoder, and the first ill-formed sequence ends the
// scan.
bool is_valid_utf8(std::string_view text) noexcept {
  for (std::size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Char c = decode_utf8(text, at);
    if (!c.valid) return false;
    at += c.length;
  }
  return true;
}

namespace {

// Code points above 0xFFFF take a surrogate pair in UTF-16. An invalid byte arrives as U+FFFD and
// so counts as one unit.
std::size_t utf16_length(char32_t code_point) { return code_point > 0xFFFF ? 2 : 1; }

// ---------------------------------------------------------------------------------------------
// [grapheme clusters]

// Yields the cluster boundaries after 0 in increasing order; the last one is the text's length.
class GraphemeCursor {
 public:
  // Keeps one character decoded ahead: previous_ is the last character taken and position_ is
  // where the following one starts.
  explicit GraphemeCursor(std::string_view text) : text_(text) {
    if (!text_.empty()) {
      previous_ = decode_utf8(text_, 0);
      position_ = previous_.length;
    }
  }

  // Takes characters until a break lies before one of them. For "e", U+0301, "x" (1, 2 and 1
  // bytes) it returns 3, then 4, then nullopt.
  std::optional<std::size_t> next() {
    while (position_ < text_.size()) {
      const Utf8Char current = decode_utf8(text_, position_);
      const std::size_t at = position_;
      position_ += current.length;
      // This must run before previous_ is overwritten, since it compares the two neighbours.
      const bool boundary = is_break(current);
      previous_ = current;
      if (boundary) return at;
    }
    // The end of the text is handed out once, and empty text has no boundary at all.
    if (done_ || text_.empty()) return std::nullopt;
    done_ = true;
    return text_.size();
  }

 private:
  bool is_break(const Utf8Char& current) {
    if (!previous_.valid || !current.valid) {
      state_ = 0;  // an invalid byte is a cluster of its own; the next one starts afresh
      return true;
    }
    // Some breaks depend on more than two neighbours, such as flags made of regional indicator
    // pairs, so state_ has to survive from one call to the next.
    return utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous_.code_point),
                                            static_cast<utf8proc_int32_t>(current.code_point),
                                            &state_);
  }

  std::string_view text_;
  Utf8Char previous_{0, 0, true};
  std::size_t position_ = 0;
  utf8proc_int32_t state_ = 0;  // utf8proc's break state: 0 starts a new sequence
  bool done_ = false;
};

}  // namespace

namespace detail {

// The result lies strictly above `offset`, except at the end, where it stays at the text's length.
// The scan starts at 0 because the break state depends on what came before, so the cost grows with
// the offset.
std::size_t next_grapheme_boundary_in(std::string_view text, std::size_t offset) noexcept {
  if (offset >= text.size()) return text.size();
  GraphemeCursor cursor(text);
  while (const auto boundary = cursor.next())
    if (*boundary > offset) return *boundary;
  return text.size();
}

// Walking back from the end and stopping at the first boundary below `offset` finds the largest
// boundary below both `offset` and the end; computing boundaries forward finds the same one.
std::size_t previous_grapheme_boundary_in(std::string_view text, std::size_t offset) noexcept {
  const std::size_t limit = std::min(offset, text.size());
  // The cursor does not yield 0, so 0 is the answer when no boundary lies below the limit.
  std::size_t found = 0;
  GraphemeCursor cursor(text);
  while (const auto boundary = cursor.next()) {
    if (*boundary >= limit) break;
    found = *boundary;
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// [offsets]

bool walk_utf8_to_utf16(OffsetWalk& walk, std::string_view chunk, std::size_t utf8_offset) noexcept {
  for (std::size_t at = 0; at < chunk.size();) {
    // Tested before each character, so a target that is already reached consumes nothing. An
    // offset inside a character counts that character whole: offset 1 in a three-byte one leaves
    // position 3 and converted 1.
    if (walk.position >= utf8_offset) return true;
    const Utf8Char c = decode_utf8(chunk, at);
    walk.position += c.length;
    walk.converted += utf16_length(c.code_point);
    at += c.length;
  }
  // False means the target lies beyond this chunk; the totals in `walk` then let the next chunk
  // carry on. A chunk must not end inside a character, as each one is decoded from its own first
  // byte.
  return walk.position >= utf8_offset;
}

// The mirror of the walk above, with position in UTF-16 units and converted in bytes. Offset 1
// inside a surrogate pair ends at position 2 and converted 4.
bool walk_utf16_to_utf8(OffsetWalk& walk, std::string_view chunk, std::size_t utf16_offset) noexcept {
  for (std::size_t at = 0; at < chunk.size();) {
    if (walk.position >= utf16_offset) return true;
    const Utf8Char c = decode_utf8(chunk, at);
    walk.position += utf16_length(c.code_point);
    walk.converted += c.length;
    at += c.length;
  }
  return walk.position >= utf16_offset;
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// [substrings and truncation]

namespace {

// The first byte of the character that `at` falls in. Consistent with decode_utf8: a byte that no
// well-formed sequence covers is a character of its own.
std::size_t char_start_at_or_below(std::string_view text, std::size_t at) {
  if (at >= text.size()) return at;
  // A sequence has at most four bytes, so its start lies at most three bytes back.
  for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
    const Utf8Char c = decode_utf8(text, at - back);
    // The sequence must reach over `at`, not merely end before it. In "a€" with at = 2, the byte
    // at 1 starts a sequence of length 3, so the answer is 1.
    if (c.valid && c.length > back) return at - back;
  }
  return at;
}

// Byte length of the first `max_chars` characters, or nullopt when the text has no more.
std::optional<std::size_t> cut_after_chars(std::string_view text, std::size_t max_chars) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < max_chars && at < text.size(); ++n) at += decode_utf8(text, at).length;
  // Text of exactly max_chars characters also gives nullopt, so it is not cut: "abc" with 3 gives
  // nullopt, with 2 it gives 2.
  if (at >= text.size()) return std::nullopt;
  return at;
}

}  // namespace

std::string_view slice_at_char_boundaries(std::string_view text, std::size_t start,
                                          std::size_t end) noexcept {
  std::size_t a = std::min(start, text.size());
  // A reversed range gives an empty view, and the test also keeps `b - a` below from wrapping
  // around.
  if (end < a) return {};
  std::size_t b = std::min(end, text.size());
  a = char_start_at_or_below(text, a);
  // Both ends round down, so a cannot pass b. In "a€b", 2 to 5 gives "€b", while 1 to 3 gives
  // nothing because the euro sign is not complete.
  b = char_start_at_or_below(text, b);
  return text.substr(a, b - a);
}

namespace {
// `cut` must be a character boundary, or the output would end in a broken sequence before the
// dots.
std::string with_ellipsis_at(std::string_view text, std::size_t cut) {
  constexpr std::string_view kEllipsis = "...";
  std::string out;
  out.reserve(cut + kEllipsis.size());
  out.append(text.substr(0, cut)).append(kEllipsis);
  return out;
}
}  // namespace

// The limit counts code points of the text and the dots come on top: "abcd" with 2 becomes
// "ab...".
std::string truncate_chars_with_ellipsis(std::string_view text, std::size_t max_chars) {
  const auto cut = cut_after_chars(text, max_chars);
  return cut ? with_ellipsis_at(text, *cut) : std::string(text);
}

SharedString truncate_shared_string(SharedString text) {
  const auto cut = cut_after_chars(text.view(), kLogValueMaxChars);
  // Text within the limit is handed back as it came; a new string is built only when something is
  // cut off.
  if (!cut) return text;
  return shared_string_from_string(with_ellipsis_at(text.view(), *cut));
}

std::optional<SharedString> truncate_optional_shared_string(std::optional<SharedString> text) {
  if (!text) return std::nullopt;
  return truncate_shared_string(std::move(*text));
}

// Expects a Unicode scalar value; a surrogate would come out as three bytes that decode_utf8
// rejects. U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace xstd
