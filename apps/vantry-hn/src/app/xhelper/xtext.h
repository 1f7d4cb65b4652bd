#pragma once
// Comment and story text of the Hacker News services as display text, relative ages and links
// to the Hacker News web site.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xstd/shared_string.h"

namespace vantry_hn::app::xhelper {

namespace xtext {

// The display form of an HTML fragment as the services send it, in this order: character
// references decoded; "<p>" becomes two line feeds; "<i>" and "</i>" are removed; every
// anchor matching  <a href="([^"]+)"( rel="nofollow"|)>(.+?)<\/a>  becomes its address (the
// link text may not hold a line feed). Only those exact lowercase tags are touched; all other
// markup stays. Pure; any thread; linear in the text, no recursion.
xstd::SharedString xtext(std::string_view html);

// Byte range [start, end) of a display text.
struct TextRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct DisplayText {
  xstd::SharedString text;
  std::vector<TextRange> code;  // the code blocks, in order, never empty nor overlapping
};

// xtext, except that each raw "<pre><code>" with the nearest raw "</code></pre>" after it
// (exact lowercase) encloses a code block: both tags are removed and the block keeps its bytes
// with only character references decoded, so its line breaks, indentation and any "<p>" or
// "<i>" it quotes survive. An opening pair without a closing one stays as text. The text
// around the blocks follows xtext piece by piece.
DisplayText display_text(std::string_view html);

// xtext's last rewrite alone: each anchor of the pattern above replaced by its "href".
std::string replace_anchors(std::string_view text);

}  // namespace xtext

// `text` without the explicit direction controls (U+202A..U+202E embeddings and overrides,
// U+2066..U+2069 isolates), so text from the network cannot reorder what is drawn after it.
// Everything else, malformed bytes included, is kept as it is.
std::string shown_text(std::string_view text);
xstd::SharedString shown_text(const xstd::SharedString& text);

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
