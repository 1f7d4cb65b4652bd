#pragma once
// The Ruravav text styles: each turns a few typographic properties into a text refinement from
// the Theme. They set only the fields they name, so they layer over an element's own style.
//
//   size index    0   1   2   3   4   5   6   7   8     (font / line height, px x UI scale)
//   font         12  14  16  18  20  24  28  35  60
//   line         16  20  24  26  28  30  36  40  60
//
//   heading level   1  2  3  4  5  6  ->  size index 4 4 3 3 2 2, Bold
//   code variant    Solid: contrast on a9 | Soft: a11 on a3 | Outline: a11 | Ghost: nothing
//   link            a11, 1 px underline of G a6 painted over P a5

#include <cstdint>
#include <optional>

#include "davi/style/text_style.h"
#include "theme/theme.h"

namespace radix_themes::typography {

using davi::style::TextStyleRefinement;
using theme::ColorIntent;
using theme::RadixColor;
using theme::Theme;

// An index into the Theme's type scale, 0 to 8; none leaves size and line height alone.
using TextSize = std::optional<std::uint8_t>;

enum class TextWeight : std::uint8_t { Light, Regular, Medium, Bold };

struct TextProps {
  TextSize size;
  std::optional<TextWeight> weight;
  RadixColor color = RadixColor::None;
};

struct HeadingProps {
  std::uint8_t level = 1;  // 1 to 6
  TextSize size;
  TextWeight weight = TextWeight::Bold;
  RadixColor color = RadixColor::None;
};
// The properties of a heading of `level` (clamped to 1..6).
HeadingProps heading_props(std::uint8_t level);

enum class CodeVariant : std::uint8_t { Solid, Soft, Outline, Ghost };

struct CodeProps {
  CodeVariant variant = CodeVariant::Soft;
  ColorIntent intent = ColorIntent::Primary;
  RadixColor color = RadixColor::None;
};

struct LinkProps {
  RadixColor color = RadixColor::None;
  ColorIntent intent = ColorIntent::Link;
};

// What a foreground colour comes from: the colour, else the intent, or the gray outright.
struct ColorProps {
  RadixColor color = RadixColor::None;
  ColorIntent intent = ColorIntent::Primary;
  bool gray = false;
};

// Indices past 8 set nothing either.
TextStyleRefinement radix_text_size(TextStyleRefinement text, TextSize size, const Theme& theme);
TextStyleRefinement radix_text_weight(TextStyleRefinement text, std::optional<TextWeight> weight, const Theme& theme);
// Alpha step 11 of the colour's palette (Primary's when the colour is None).
TextStyleRefinement radix_text_color(TextStyleRefinement text, RadixColor color, const Theme& theme);
// Size, weight and colour together, as the kit's Text element applies them.
TextStyleRefinement radix_text_style(TextStyleRefinement text, const TextProps& props, const Theme& theme);
TextStyleRefinement radix_heading_style(TextStyleRefinement text, const HeadingProps& props, const Theme& theme);
TextStyleRefinement radix_code_style(const CodeProps& props, const Theme& theme);
// Solid step 12 of the palette the properties name.
davi::color::Hsla radix_foreground_color(const ColorProps& props, const Theme& theme);

}  // namespace radix_themes::typography

namespace radix_themes::typography::link {
TextStyleRefinement link(const LinkProps& props, const Theme& theme);
}  // namespace radix_themes::typography::link
