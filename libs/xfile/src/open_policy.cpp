/*
 * Scans the bytes first, then accepts by scheme from a fixed list, so an unlisted scheme or a text
 * without a colon is refused.
 */
#include "xfile/open_policy.h"

#include <string>

namespace xfile {

bool is_openable_link(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (const char c : text.substr(0, colon)) {
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  const std::string_view rest = text.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.size() > 2 && rest.substr(0, 2) == "//";
  if (scheme == "mailto") return !rest.empty();
  return false;
}

}  // namespace xfile
