#pragma once
// What the story header shows of a story's link.

#include <string>
#include <string_view>

namespace vantry_hn::windows::hn_window::story_title {

// The site a story links to: the URL's domain name in lower case; "-" when the text is no
// absolute URL, has no host, or its host is an IP address.
std::string site_text(std::string_view url);

}  // namespace vantry_hn::windows::hn_window::story_title
