/*
 * Decodes HTML character references in a single pass over the text. decode_html_entities copies
 * the plain stretches and, at each "&", hands over to the numeric or the named decoder, which
 * appends its result and reports how many bytes it used. Zero means no reference was found, and
 * the "&" then stays as text. The lookups are binary searches, so the tables must remain sorted.
 */
#include "app/xhelper/html_entities.h"

#include <algorithm>
#include <optional>

namespace vantry_hn::app::xhelper {
namespace {

using detail::kDroppedNumberCount;
using detail::kDroppedNumbers;
using detail::kNamedReferenceCount;
using detail::kNamedReferences;
using detail::kReplacedNumberCount;
using detail::kReplacedNumbers;

// The standard's longest name has 32 characters; a name is read no further.
constexpr std::size_t kMaxNameLength = 32;
constexpr char32_t kReplacementCharacter = 0xFFFD;

// Names are compared byte by byte and with case, and a ";" counts as part of the name, so the
// forms with and without it are separate entries.
std::optional<std::string_view> find_named(std::string_view name) {
  const detail::NamedReference* end = kNamedReferences + kNamedReferenceCount;
  const auto* it = std::lower_bound(
      kNamedReferences, end, name,
      [](const detail::NamedReference& entry, std::string_view key) { return entry.name < key; });
  if (it != end && it->name == name) return it->text;
  return std::nullopt;
}

// Expects a valid code point, which append_number sees to. For example 0xE9 takes the two-byte
// branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The order of the checks matters: the replacement table goes first and so wins over the later
// rules. Surrogates and numbers past 0x10FFFF then become U+FFFD, and a number in the dropped
// table adds nothing, though its reference is still consumed.
void append_number(std::string& out, char32_t number) {
  const detail::ReplacedNumber* end = kReplacedNumbers + kReplacedNumberCount;
  const auto* it = std::lower_bound(
      kReplacedNumbers, end, number,
      [](const detail::ReplacedNumber& entry, char32_t key) { return entry.number < key; });
  if (it != end && it->number == number) {
    out.append(it->text);
    return;
  }
  if ((number >= 0xD800 && number <= 0xDFFF) || number > 0x10FFFF) {
    append_utf8(out, kReplacementCharacter);
    return;
  }
  if (std::binary_search(kDroppedNumbers, kDroppedNumbers + kDroppedNumberCount, number)) return;
  append_utf8(out, number);
}

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A numeric reference at `at` (just past "&#"): the bytes it spans after "&#", or 0 when none.
std::size_t decode_number(std::string_view text, std::size_t at, std::string& out) {
  std::size_t i = at;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  if (hex) ++i;
  const std::size_t digits_start = i;
  char32_t number = 0;
  for (int d; i < text.size() && (d = digit_value(text[i], hex)) >= 0; ++i) {
    // Anything past the last code point decodes the same way; saturating keeps it there.
    number = number > 0x10FFFF ? number : number * (hex ? 16 : 10) + static_cast<char32_t>(d);
  }
  // Without digits, as in "&#x;", nothing is consumed, and the caller keeps the characters as they
  // stand.
  if (i == digits_start) return 0;
  if (i < text.size() && text[i] == ';') ++i;
  append_number(out, number);
  // For "&#x27;" the number is 39 and the result 4, for "x27;"; the caller adds one for the "#".
  return i - at;
}

// Other punctuation does not end a name: "&copy=1" is read as "copy=1", and the prefix search in
// decode_name then finds "copy".
bool ends_name(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' ||
         c == ';';
}

// A named reference at `at` (just past "&"): the bytes consumed, or 0 when no name follows.
std::size_t decode_name(std::string_view text, std::size_t at, std::string& out) {
  std::size_t i = at;
  std::size_t characters = 0;
  while (i < text.size() && characters < kMaxNameLength && !ends_name(text[i])) {
    // Names are counted in characters, not bytes: skip the continuation bytes.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++characters;
  }
  if (characters == 0) return 0;
  // The ";" is taken into the name, so the first lookup tries the terminated form.
  if (i < text.size() && text[i] == ';') ++i;
  const std::string_view name = text.substr(at, i - at);
  if (auto chars = find_named(name)) {
    out.append(*chars);
    return name.size();
  }
  // Legacy names stand without their ";": the longest one that starts the name wins.
  for (std::size_t length = name.size() - 1; length >= 2; --length) {
    // The full name has already failed, so the search starts one byte shorter. "&notit;" tries
    // "notit", "noti" and then "not", which leaves "it;" to be appended as text.
    if (auto chars = find_named(name.substr(0, length))) {
      out.append(*chars);
      out.append(name.substr(length));
      return name.size();
    }
  }
  // An unknown name is put back unchanged and counted as used. It cannot contain another "&", so
  // no later reference is skipped.
  out.push_back('&');
  out.append(name);
  return name.size();
}

}  // namespace

// Decoded output is not scanned again: "&amp;lt;" becomes "&lt;" and stays so.
std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    i = amp + 1;
    std::size_t used = 0;
    if (i < text.size() && text[i] == '#') {
      used = decode_number(text, i + 1, out);
      if (used != 0) ++used;  // the "#"
    } else {
      used = decode_name(text, i, out);
    }
    if (used == 0) out.push_back('&');
    i += used;
  }
  return out;
}

}  // namespace vantry_hn::app::xhelper
