#pragma once
// Comment and story text of the Hacker News services as display text, relative ages and links
// to the Hacker News web site.

#include <cstdint>
#include <string>
#include <string_view>

#include "xstd/shared_string.h"

namespace vantry_hn::app::xhelper {

namespace xtext {

// The display form of an HTML fragment as the services send it, in this order: character
// references decoded; "<p>" becomes two line feeds; "<i>" and "</i>" are removed; every
// anchor matching  <a href="([^"]+)"( rel="nofollow"|)>(.+?)<\/a>  becomes its address (the
// link text may not hold a line feed). Only those exact lowercase tags are touched; all other
// markup stays. Pure; any thread; linear in the text, no recursion.
xstd::SharedString xtext(std::string_view html);

// xtext's last rewrite alone: each anchor of the pattern above replaced by its "href".
std::string replace_anchors(std::string_view text);

}  // namespace xtext

// The age of `created_at_i` (seconds since the Unix epoch) against `now` (the same unit):
// days from 86400 s, hours from 3600 s, seconds below 60 (negative ages included), else
// minutes, truncated and always plural ("1 minutes ago"). An age beyond ±9223372036854775 s
// is taken as that bound.
std::string time_ago_text(std::int64_t created_at_i, std::int64_t now);
// The same against the system clock's current UTC time.
std::string time_ago_text(std::int64_t created_at_i);

// The Hacker News web site, over HTTPS, without a trailing "/".
inline constexpr std::string_view kHackerNewsBase = "https://news.ycombinator.com";

// kHackerNewsBase + "/item?id=" + the id in decimal.
std::string item_link(std::int64_t id);
// kHackerNewsBase + "/user?id=" + the name, percent-encoded (all but A-Z a-z 0-9 - . _ ~), so
// that a name can never add query parameters or change the page.
std::string user_link(std::string_view author);

// Whether `url` may be handed to the system's opener: an absolute http or https address with
// an authority ("//"), or a mailto address; schemes compare case-insensitively. Control
// characters and spaces anywhere refuse the link (a browser would strip or reinterpret them).
bool is_openable_link(std::string_view url);

}  // namespace vantry_hn::app::xhelper
