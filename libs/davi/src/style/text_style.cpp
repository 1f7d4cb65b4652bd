/*
 * Merges partial text styles, resolves a stack of them into a full style, and prints the text
 * types. A single template applies a refinement to either a full style or another refinement.
 * Resolution starts from a default TextStyle and applies the stack from front to back, so later
 * entries win. Full styles print all their fields, while refinements print only what is set.
 */
#include "davi/style/text_style.h"

#include <array>

#include "style/names.h"
#include "xstd/float.h"

namespace davi::style {

namespace {

// One rule for both targets: a set source field overwrites the target's field.
template <typename Target>
void refine_text(Target& t, const TextStyleRefinement& s) {
  // The same assignment serves both targets. On a refinement, whose fields are optional, it also
  // marks the field as set.
  if (s.color) t.color = *s.color;
  if (s.font_family) t.font_family = *s.font_family;
  if (s.font_features) t.font_features = *s.font_features;
  if (s.font_fallbacks) t.font_fallbacks = *s.font_fallbacks;
  if (s.font_size) t.font_size = *s.font_size;
  if (s.line_height) t.line_height = *s.line_height;
  if (s.font_weight) t.font_weight = *s.font_weight;
  if (s.font_style) t.font_style = *s.font_style;
  if (s.background_color) t.background_color = *s.background_color;
  if (s.underline) t.underline = *s.underline;
  if (s.strikethrough) t.strikethrough = *s.strikethrough;
  if (s.white_space) t.white_space = *s.white_space;
  if (s.text_align) t.text_align = *s.text_align;
  if (s.text_overflow) t.text_overflow = *s.text_overflow;
  if (s.line_clamp) t.line_clamp = *s.line_clamp;
  if (s.overflow_wrap) t.overflow_wrap = *s.overflow_wrap;
}

using detail::append_name;

}  // namespace

// Overwrites only what the refinement sets, so the rest of this style carries through.
void TextStyle::refine(const TextStyleRefinement& refinement) {
  refine_text(*this, refinement);
}

void TextStyleRefinement::refine(const TextStyleRefinement& other) {
  refine_text(*this, other);
}

// True as soon as one field is present, whatever its value. The list must cover the same fields as
// refine_text: paint_div_content pushes a text style only when this is true, so a field left out
// here would have no effect when set alone.
bool TextStyleRefinement::is_some() const noexcept {
  return color || font_family || font_features || font_fallbacks || font_size || line_height ||
         font_weight || font_style || background_color || underline || strikethrough ||
         white_space || text_align || text_overflow || line_clamp || overflow_wrap;
}

Pixels TextStyle::line_height_in_pixels(Pixels rem_size) const noexcept {
  float height = 0;
  // A fractional line height multiplies the font size in pixels: 1.5 with a 15 pixel font gives
  // 22.5. An absolute one is converted directly and ignores the font size.
  if (line_height.is_fraction()) {
    height = line_height.fraction * font_size.to_pixels(rem_size).value;
  } else {
    height = line_height.absolute.to_pixels(rem_size).value;
  }
  // Rounds to whole pixels with halves going away from zero, so 22.5 becomes 23.
  return Pixels(xstd::round_half_away(height));
}

// Expects the outermost entry first. If the first sets size 12 and a colour and the second sets
// size 14, the result has size 14 and that colour. An empty stack gives the default style.
TextStyle resolve_text_style(std::span<const TextStyleRefinement> stack) {
  TextStyle style;
  for (const TextStyleRefinement& entry : stack) style.refine(entry);
  return style;
}

void debug_fmt(std::string& out, const UnderlineStyle& v) {
  DebugStruct(out, "UnderlineStyle")
      .field("thickness", v.thickness)
      .field("color", v.color)
      .field("wavy", v.wavy)
      .finish();
}

void debug_fmt(std::string& out, const StrikethroughStyle& v) {
  DebugStruct(out, "StrikethroughStyle")
      .field("thickness", v.thickness)
      .field("color", v.color)
      .finish();
}

void debug_fmt(std::string& out, WhiteSpace v) {
  // Indexed by the enumerator's numeric value, so the order must match the enum. The same holds
  // for the two tables below.
  static constexpr std::array<std::string_view, 2> kNames = {"Normal", "Nowrap"};
  append_name(out, kNames, static_cast<std::size_t>(v));
}

void debug_fmt(std::string& out, TextAlign v) {
  static constexpr std::array<std::string_view, 3> kNames = {"Left", "Center", "Right"};
  append_name(out, kNames, static_cast<std::size_t>(v));
}

void debug_fmt(std::string& out, OverflowWrap v) {
  static constexpr std::array<std::string_view, 3> kNames = {"WrapNormal", "WrapAnywhere",
                                                             "WrapBreakWord"};
  append_name(out, kNames, static_cast<std::size_t>(v));
}

void debug_fmt(std::string& out, const TextOverflow& v) {
  // A two-way choice: any kind other than Truncate prints as TruncateStart, so a third kind would
  // need its own case here.
  out += v.kind == TextOverflow::Kind::Truncate ? "Truncate(" : "TruncateStart(";
  davi::debug_fmt(out, v.text);
  out += ')';
}

// Fields are printed without a presence test, unlike in the refinement version below.
void debug_fmt(std::string& out, const TextStyle& v) {
  DebugStruct(out, "TextStyle")
      .field("color", v.color)
      .field("font_family", v.font_family)
      .field("font_features", v.font_features)
      .field("font_fallbacks", v.font_fallbacks)
      .field("font_size", v.font_size)
      .field("line_height", v.line_height)
      .field("font_weight", v.font_weight)
      .field("font_style", v.font_style)
      .field("background_color", v.background_color)
      .field("underline", v.underline)
      .field("strikethrough", v.strikethrough)
      .field("white_space", v.white_space)
      .field("text_align", v.text_align)
      .field("text_overflow", v.text_overflow)
      .field("line_clamp", v.line_clamp)
      .field("overflow_wrap", v.overflow_wrap)
      .finish();
}

// Skips unset fields and remembers that it did, which decides how the record is closed at the end.
void debug_fmt(std::string& out, const TextStyleRefinement& v) {
  DebugStruct record(out, "TextStyleRefinement");
  bool all_set = true;
  auto field = [&](std::string_view name, const auto& value) {
    // The presence of the optional is tested, so a field set to a zero or false value is still
    // shown.
    if (value) {
      record.field(name, value);
    } else {
      all_set = false;
    }
  };
  field("color", v.color);
  field("font_family", v.font_family);
  field("font_features", v.font_features);
  field("font_fallbacks", v.font_fallbacks);
  field("font_size", v.font_size);
  field("line_height", v.line_height);
  field("font_weight", v.font_weight);
  field("font_style", v.font_style);
  field("background_color", v.background_color);
  field("underline", v.underline);
  field("strikethrough", v.strikethrough);
  field("white_space", v.white_space);
  field("text_align", v.text_align);
  field("text_overflow", v.text_overflow);
  field("line_clamp", v.line_clamp);
  field("overflow_wrap", v.overflow_wrap);
  if (all_set) {
    record.finish();
  } else {
    record.finish_non_exhaustive();
  }
}

}  // namespace davi::style
