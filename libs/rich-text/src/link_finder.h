#pragma once
// Finds bare URLs and e-mail addresses in plain text, the way a chat client linkifies.
//
//   URL     a scheme (an ASCII letter, then letters, digits, "+", "-", "."), "://", then
//           characters up to white space, a control character or one of < > " `. Brackets
//           ( [ { must balance inside it; an unmatched closer ends it. Trailing . , : ; ! ? ' "
//           are left out (a closing quote only when unmatched). Nothing after "://": no URL.
//   e-mail  a local part of letters, digits, non-ASCII and ! # $ % & ' * + - / = ? ^ _ ` { | } ~
//           and dots (not at either end), "@", and a domain of at least two labels split by
//           single dots; labels hold letters, digits, hyphens and non-ASCII characters and
//           neither start nor end with a hyphen. A trailing dot is not part of it.
// Matches are found left to right and never overlap.

#include <cstddef>
#include <string_view>
#include <vector>

namespace rich_text::detail {

struct LinkMatch {
  std::size_t start = 0;  // byte offsets into the scanned text
  std::size_t end = 0;
};

std::vector<LinkMatch> find_links(std::string_view text);

}  // namespace rich_text::detail
