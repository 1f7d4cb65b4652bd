#pragma once
// The links of a plain text: URLs carrying a scheme ("https://…") and e-mail addresses, by byte
// range, left to right, never overlapping. The same finder the Markdown conversion linkifies
// bare addresses with, for views that show plain text with clickable links.

#include <cstddef>
#include <string_view>
#include <vector>

namespace rich_text {

struct TextLink {
  std::size_t start = 0;  // byte offsets into the text, half open
  std::size_t end = 0;
  friend bool operator==(const TextLink&, const TextLink&) = default;
};

std::vector<TextLink> find_text_links(std::string_view text);

}  // namespace rich_text
