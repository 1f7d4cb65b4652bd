/*
 * Copies each match of the internal link finder into a public `TextLink`, keeping order and
 * offsets.
 */
#include "rich-text/text_links.h"

#include "link_finder.h"

namespace rich_text {

std::vector<TextLink> find_text_links(std::string_view text) {
  std::vector<TextLink> links;
  for (const detail::LinkMatch& m : detail::find_links(text)) links.push_back({m.start, m.end});
  return links;
}

}  // namespace rich_text
