#pragma once
// TextStyle, its all-optional twin TextStyleRefinement, and the text-style stack resolution.
//
// Text inherits its look: each element's refinement sits on the window's text-style stack
// while its children are processed; the effective style is the default refined by every entry,
// bottom to top, so the innermost element wins.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "davi/color.h"
#include "davi/geometry.h"
#include "davi/text_system/font.h"
#include "xstd/shared_string.h"

namespace davi::style {

using color::Hsla;
using geometry::AbsoluteLength;
using geometry::DefiniteLength;
using geometry::Pixels;
using text_system::FontFallbacks;
using text_system::FontFeatures;
using text_system::FontStyle;
using text_system::FontWeight;

struct UnderlineStyle {
  Pixels thickness;
  std::optional<Hsla> color;
  bool wavy = false;
  friend bool operator==(const UnderlineStyle&, const UnderlineStyle&) = default;
};

struct StrikethroughStyle {
  Pixels thickness;
  std::optional<Hsla> color;
  friend bool operator==(const StrikethroughStyle&, const StrikethroughStyle&) = default;
};

enum class WhiteSpace : std::uint8_t { Normal, Nowrap };
enum class TextAlign : std::uint8_t { Left, Center, Right };
enum class OverflowWrap : std::uint8_t { WrapNormal, WrapAnywhere, WrapBreakWord };

// How a line that does not fit is cut, with the marker text shown at the cut.
struct TextOverflow {
  enum class Kind : std::uint8_t { Truncate, TruncateStart };
  Kind kind = Kind::Truncate;
  xstd::SharedString text;
  friend bool operator==(const TextOverflow&, const TextOverflow&) = default;
};

struct TextStyleRefinement;

struct TextStyle {
  Hsla color = color::black();
  xstd::SharedString font_family = xstd::SharedString::from_static(".SystemUIFont");
  FontFeatures font_features;  // the shared empty list by default
  std::optional<FontFallbacks> font_fallbacks;
  AbsoluteLength font_size = geometry::rems(1.0f);
  DefiniteLength line_height = geometry::relative(1.618034f);
  FontWeight font_weight;
  FontStyle font_style = FontStyle::Normal;
  std::optional<Hsla> background_color;
  std::optional<UnderlineStyle> underline;
  std::optional<StrikethroughStyle> strikethrough;
  WhiteSpace white_space = WhiteSpace::Normal;
  TextAlign text_align = TextAlign::Left;
  std::optional<TextOverflow> text_overflow;
  std::optional<std::size_t> line_clamp;
  std::optional<OverflowWrap> overflow_wrap;

  // Every field the refinement sets overwrites this style's (shared values are shared, not
  // copied); unset fields leave it alone, so optional fields can be set but never cleared.
  void refine(const TextStyleRefinement& refinement);

  // The line height in whole pixels (halves away from zero); the scale factor plays no part.
  Pixels line_height_in_pixels(Pixels rem_size) const noexcept;

  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct TextStyleRefinement {
  std::optional<Hsla> color;
  std::optional<xstd::SharedString> font_family;
  std::optional<FontFeatures> font_features;
  std::optional<FontFallbacks> font_fallbacks;
  std::optional<AbsoluteLength> font_size;
  std::optional<DefiniteLength> line_height;
  std::optional<FontWeight> font_weight;
  std::optional<FontStyle> font_style;
  std::optional<Hsla> background_color;
  std::optional<UnderlineStyle> underline;
  std::optional<StrikethroughStyle> strikethrough;
  std::optional<WhiteSpace> white_space;
  std::optional<TextAlign> text_align;
  std::optional<TextOverflow> text_overflow;
  std::optional<std::size_t> line_clamp;
  std::optional<OverflowWrap> overflow_wrap;

  // The same rule as TextStyle::refine, onto another refinement.
  void refine(const TextStyleRefinement& other);
  // True when at least one of the 16 fields is set.
  bool is_some() const noexcept;

  friend bool operator==(const TextStyleRefinement&, const TextStyleRefinement&) = default;
};

// The effective text style of a text-style stack (first pushed at index 0): the default
// refined by each entry from the bottom up. The stack is not changed.
TextStyle resolve_text_style(std::span<const TextStyleRefinement> stack);

void debug_fmt(std::string& out, const UnderlineStyle& v);
void debug_fmt(std::string& out, const StrikethroughStyle& v);
void debug_fmt(std::string& out, WhiteSpace v);
void debug_fmt(std::string& out, TextAlign v);
void debug_fmt(std::string& out, OverflowWrap v);
void debug_fmt(std::string& out, const TextOverflow& v);  // Truncate("…")
void debug_fmt(std::string& out, const TextStyle& v);
// Only the set fields, each as an optional value, then ".." when any field is unset.
void debug_fmt(std::string& out, const TextStyleRefinement& v);

}  // namespace davi::style
