#pragma once
// SyntaxTheme: one optional HighlightStyle per capture name of a fixed table of 40, and the
// lookup that gives a query's capture name its style.
//
// [Lookup] A name in the table with a style takes it; otherwise a dotted name falls back to
//   the part before its FIRST dot ("string.special.symbol" -> "string", never
//   "string.special"); a name without a dot that finds nothing has no style.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "davi/color.h"
#include "davi/style/text_style.h"
#include "davi/text_system/text_system.h"
#include "xstd/shared_string.h"

namespace syntax::syntax_theme {

using davi::color::Hsla;

// Text attributes that a highlight sets; refining applies only the ones it has.
struct HighlightStyle {
  std::optional<Hsla> color;
  std::optional<Hsla> background_color;
  std::optional<davi::text_system::FontWeight> font_weight;
  std::optional<davi::text_system::FontStyle> font_style;
  std::optional<davi::style::UnderlineStyle> underline;
  std::optional<davi::style::StrikethroughStyle> strikethrough;
  std::optional<float> fade_out;

  // The attributes `other` sets overwrite these.
  void refine(const HighlightStyle& other);
  // `style` with the attributes this sets.
  davi::text_system::SpanStyle refined(davi::text_system::SpanStyle style) const;

  friend bool operator==(const HighlightStyle&, const HighlightStyle&) = default;
};
void debug_fmt(std::string& out, const HighlightStyle& style);

inline constexpr std::size_t kCaptureNameCount = 40;
// The capture names a theme can style, in table order.
inline constexpr std::array<std::string_view, kCaptureNameCount> kCaptureNames = {
    "attribute", "boolean", "comment", "comment.doc", "constant", "constructor", "embedded",
    "emphasis", "emphasis.strong", "enum", "function", "hint", "keyword", "label", "link_text",
    "link_uri", "number", "operator", "predictive", "preproc", "primary", "property",
    "punctuation", "punctuation.bracket", "punctuation.delimiter", "punctuation.list_marker",
    "punctuation.special", "string", "string.escape", "string.regex", "string.special",
    "string.special.symbol", "tag", "tag.doctype", "text.literal", "title", "type", "variable",
    "variable.special", "variant"};

// Position of `name` in kCaptureNames; none for a name the table lacks.
std::optional<std::size_t> capture_name_index(std::string_view name);

struct SyntaxTheme {
  xstd::SharedString name;
  std::array<std::optional<HighlightStyle>, kCaptureNameCount> styles;

  // Sets the style of a table name; a name the table lacks is a programming error.
  SyntaxTheme& set(std::string_view capture_name, HighlightStyle style);
  // The style of a query capture name under the lookup rule above.
  const HighlightStyle* style_for(std::string_view capture_name) const;

  friend bool operator==(const SyntaxTheme&, const SyntaxTheme&) = default;
};

}  // namespace syntax::syntax_theme

namespace syntax {
using syntax_theme::HighlightStyle;
using syntax_theme::SyntaxTheme;
}  // namespace syntax
