/*
 * Turns text, heading, code and link props into text refinements using the Theme's size, weight
 * and colour scales. The text and heading styles pass one refinement through the size, weight and
 * colour helpers in turn, and a prop that is unset leaves its fields alone. Code and link styles
 * start from an empty refinement and take their colours from a palette.
 */
#include "radix-themes/typography/typography.h"

#include <algorithm>

#include "color/color.h"

namespace radix_themes::typography {
namespace {
davi::geometry::Pixels px(float v) { return davi::geometry::Pixels(v); }
}  // namespace

HeadingProps heading_props(std::uint8_t level) {
  static constexpr std::uint8_t kSize[] = {4, 4, 3, 3, 2, 2};
  HeadingProps h;
  // Must come before the lookup, which uses level - 1 as its index. Level 0 becomes 1 and gets
  // size 4; level 9 becomes 6 and gets size 2. The clamped level is also what the caller sees.
  h.level = std::clamp<std::uint8_t>(level, 1, 6);
  h.size = kSize[h.level - 1];
  return h;
}

TextStyleRefinement radix_text_size(TextStyleRefinement text, TextSize size, const Theme& t) {
  // Only 0..8 is accepted as an index into the two Theme scales; an unset or larger size changes
  // nothing. Font size and line height are always set as a pair.
  if (!size || *size > 8) return text;
  text.font_size = davi::geometry::AbsoluteLength(px(t.font_sizes[*size]));
  text.line_height = davi::geometry::DefiniteLength(px(t.line_heights[*size]));
  return text;
}

TextStyleRefinement radix_text_weight(TextStyleRefinement text, std::optional<TextWeight> weight, const Theme& t) {
  if (!weight) return text;
  // Light, Regular, Medium and Bold: the Theme's 600 is skipped.
  static constexpr std::size_t kIndex[] = {0, 1, 2, 4};
  // Bold has enum value 3 and reads entry 4. A new weight needs its own entry in the table, or the
  // lookup runs past its end.
  text.font_weight = davi::text_system::FontWeight{t.font_weights[kIndex[static_cast<std::size_t>(*weight)]]};
  return text;
}

TextStyleRefinement radix_text_color(TextStyleRefinement text, RadixColor color, const Theme& t) {
  text.color = t.radix.palette(color, ColorIntent::Primary).alpha.step(11);
  return text;
}

TextStyleRefinement radix_text_style(TextStyleRefinement text, const TextProps& p, const Theme& t) {
  text = radix_text_size(std::move(text), p.size, t);
  text = radix_text_weight(std::move(text), p.weight, t);
  // None means that the surrounding colour is kept, not that a default is applied.
  if (p.color != RadixColor::None) text = radix_text_color(std::move(text), p.color, t);
  return text;
}

TextStyleRefinement radix_heading_style(TextStyleRefinement text, const HeadingProps& p, const Theme& t) {
  text = radix_text_size(std::move(text), p.size, t);
  text = radix_text_weight(std::move(text), p.weight, t);
  if (p.color != RadixColor::None) text = radix_text_color(std::move(text), p.color, t);
  return text;
}

TextStyleRefinement radix_code_style(const CodeProps& p, const Theme& t) {
  const theme::RadixPalette& P = t.radix.palette(p.color, p.intent);
  TextStyleRefinement text;
  switch (p.variant) {
    case CodeVariant::Solid:
      text.color = P.contrast;
      text.background_color = P.alpha.step(9);
      break;
    case CodeVariant::Soft:
      text.color = P.alpha.step(11);
      text.background_color = P.alpha.step(3);
      break;
    case CodeVariant::Outline: text.color = P.alpha.step(11); break;
    // Adds nothing, so such code keeps the colours of the text around it.
    case CodeVariant::Ghost: break;
  }
  return text;
}

davi::color::Hsla radix_foreground_color(const ColorProps& p, const Theme& t) {
  // The gray flag wins over color and intent.
  const theme::RadixPalette& P = p.gray ? t.radix.gray_palette() : t.radix.palette(p.color, p.intent);
  return P.solid.step(12);
}

}  // namespace radix_themes::typography

namespace radix_themes::typography::link {

TextStyleRefinement link(const LinkProps& p, const Theme& t) {
  const theme::RadixPalette& P = t.radix.palette(p.color, p.intent);
  TextStyleRefinement text;
  text.color = P.alpha.step(11);
  // The line mixes a light accent step with a gray one, which keeps it fainter than the step 11
  // text above it.
  text.underline = davi::style::UnderlineStyle{
      px(1), color::blend_colors(P.alpha.step(5), t.radix.gray_palette().alpha.step(6)), false};
  return text;
}

}  // namespace radix_themes::typography::link
