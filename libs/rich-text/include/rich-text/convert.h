#pragma once
// Converters into the rich text markup model (markup.h).
//
//   markdown(text)        the whole item list of a Markdown text: one pass over the Markdown
//                         parser's events (every extension on), text items pointing at source
//                         bytes, bare URLs and e-mail addresses made links, raw HTML handed to
//                         compute_html. Never fails; any prefix of a text converts as well.
//   compute_html(...)     the items of the HTML of one Markdown HTML event (source range s..e):
//                         div, img, video, audio and embed tags with styles from utility class
//                         names; other elements are transparent and HTML text is not shown.
//   xstyle_from_class     a StyleRefinement from utility class names (position, display,
//                         rounded-*, items-*, gap-N, p-N, border-N, w/h/min-*/max-*-[Nunit]);
//                         patterns are searched anywhere, so "gap-2" also sets the padding.
//   xobject_fit_from_class the object fit of the first object-* class, None without one.
//   parse_length_attribute a width/height attribute: "50%" a fraction, "96px" or "96" pixels.
//
// Every regular expression is compiled once per process on first use (thread-safe).

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "davi/geometry.h"
#include "rich-text/markup.h"

namespace rich_text {

std::vector<RichTextMarkupItem> markdown(std::string_view text);

// `rich_text_utf8_ix` is the caller's running rich text length: a lone newline text node of the
// HTML advances it by one.
std::vector<RichTextMarkupItem> compute_html(std::string_view html, std::size_t s, std::size_t e,
                                             std::size_t& rich_text_utf8_ix);

StyleRefinement xstyle_from_class(std::optional<std::string_view> class_text);
ObjectFit xobject_fit_from_class(std::string_view class_text);
std::optional<davi::geometry::Length> parse_length_attribute(std::optional<std::string_view> value);

}  // namespace rich_text
