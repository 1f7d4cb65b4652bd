// Capture-name styles and their lookup.
#include "syntax/syntax_theme.h"

#include "davi/text_form.h"
#include "xstd/fatal.h"

namespace syntax::syntax_theme {

// Overlays optional style fields and resolves capture names to styles. Both overlays work field by
// field: a set field replaces the target's, an unset one leaves it alone, so refining bold with
// red gives bold red. The theme stores a style per slot of the capture name table, written by set
// and read by style_for.
void HighlightStyle::refine(const HighlightStyle& other) {
  if (other.color) color = other.color;
  if (other.background_color) background_color = other.background_color;
  if (other.font_weight) font_weight = other.font_weight;
  if (other.font_style) font_style = other.font_style;
  if (other.underline) underline = other.underline;
  if (other.strikethrough) strikethrough = other.strikethrough;
  if (other.fade_out) fade_out = other.fade_out;
}

davi::text_system::SpanStyle HighlightStyle::refined(davi::text_system::SpanStyle style) const {
  if (color) style.color = color;
  if (background_color) style.background_color = background_color;
  if (font_weight) style.font_weight = font_weight;
  if (font_style) style.font_style = font_style;
  if (underline) style.underline = underline;
  if (strikethrough) style.strikethrough = strikethrough;
  if (fade_out) style.fade_out = fade_out;
  return style;
}

void debug_fmt(std::string& out, const HighlightStyle& style) {
  davi::DebugStruct(out, "HighlightStyle")
      .field("color", style.color)
      .field("background_color", style.background_color)
      .field("font_weight", style.font_weight)
      .field("font_style", style.font_style)
      .field("underline", style.underline)
      .field("strikethrough", style.strikethrough)
      .field("fade_out", style.fade_out)
      .finish();
}

// Exact match only. The index also addresses SyntaxTheme::styles, so both must keep the same
// order.
std::optional<std::size_t> capture_name_index(std::string_view name) {
  for (std::size_t i = 0; i < kCaptureNameCount; ++i)
    if (kCaptureNames[i] == name) return i;
  return std::nullopt;
}

// Only names in the table can be set. The line after the check dereferences index, so it relies on
// fatal not returning.
SyntaxTheme& SyntaxTheme::set(std::string_view capture_name, HighlightStyle style) {
  const auto index = capture_name_index(capture_name);
  if (!index) xstd::fatal("syntax theme: no capture name " + std::string(capture_name));
  styles[*index] = std::move(style);
  return *this;
}

// The pointer refers into this theme's styles and must not outlive it.
const HighlightStyle* SyntaxTheme::style_for(std::string_view capture_name) const {
  if (const auto index = capture_name_index(capture_name); index && styles[*index]) return &*styles[*index];
  // Cuts at the first dot, so an unstyled "string.special.symbol" goes straight to "string". The
  // prefix has no dot left, so the recursion is one step deep.
  const std::size_t dot = capture_name.find('.');
  if (dot == std::string_view::npos) return nullptr;
  return style_for(capture_name.substr(0, dot));
}

}  // namespace syntax::syntax_theme
