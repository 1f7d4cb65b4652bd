// The kits' style functions and the icon-button query.
#include "headless/components/kit_style/kit_style.h"

#include <string>

#include "davi/components/svg.h"
#include "headless/components/button/xstate.h"
#include "xstd/fatal.h"

namespace headless::components::kit_style {

namespace {
// std::span does not check its index, so a table too short for the requested size stops here with
// both numbers in the message.
float entry(std::span<const float> table, std::size_t i) {
  if (i >= table.size())
    xstd::fatal("index out of bounds: the len is " + std::to_string(table.size()) + " but the index is " +
                std::to_string(i));
  return table[i];
}
davi::geometry::AbsoluteLength pixels(float v) { return davi::geometry::AbsoluteLength(davi::geometry::px(v)); }
}  // namespace

// Overwrites these four layout fields and returns the rest of the style unchanged.
StyleRefinement center_row(StyleRefinement style) {
  style.display = davi::style::Display::Flex;
  style.flex_direction = davi::style::FlexDirection::Row;
  style.align_items = davi::style::AlignItems::Center;
  style.justify_content = davi::style::AlignContent::Center;
  return style;
}

// The table needs five entries for size 3, which reads entry 4. Sizes above 3 are treated as size
// 1.
StyleRefinement font_size_by_size(StyleRefinement style, std::uint8_t size, std::span<const float> font_sizes) {
  // Size 3 skips entry 3: the kits' largest control text is a step larger than their "3".
  std::size_t i = 1;
  switch (size) {
    case 0: i = 0; break;
    case 1: i = 1; break;
    case 2: i = 2; break;
    case 3: i = 4; break;
    default: i = 1; break;
  }
  style.text.font_size = pixels(entry(font_sizes, i));
  style.text.white_space = davi::style::WhiteSpace::Nowrap;
  return style;
}

// Sizes above 3 fall back to entry 0 here, not to entry 1 as in font_size_by_size, and wrapping is
// left alone. Size 3 reads font_sizes[3] and line_heights[4], so the second table must be one
// entry longer.
StyleRefinement font_size_and_line_height_by_size(StyleRefinement style, std::uint8_t size,
                                                  std::span<const float> font_sizes,
                                                  std::span<const float> line_heights) {
  // The line height is always the entry after the font size's.
  const std::size_t i = size <= 3 ? size : 0;
  style.text.font_size = pixels(entry(font_sizes, i));
  style.text.line_height = davi::geometry::DefiniteLength(pixels(entry(line_heights, i + 1)));
  return style;
}

// All four corners get the same radius, 4 px when a rem is 16 px.
davi::components::Div quarter_rem_corners(davi::components::Div div) {
  const davi::geometry::AbsoluteLength r(davi::geometry::rems(0.25f));
  div.style().corner_radii = {r, r, r, r};
  return div;
}

}  // namespace headless::components::kit_style

namespace headless::components::button::xstate {

// The flag decides alone when set, before the children are looked at. Otherwise the button must
// hold exactly one child and that child must be an Svg; an icon beside a label does not count.
// Without the flag, calling this after the button has rendered is fatal, since render empties the
// children.
bool is_icon_button(const Button& button) {
  if (button.look.flags[1]) return true;
  const auto& children = button.children_ref();
  return children.size() == 1 && children.front().downcast<davi::components::svg::Svg>() != nullptr;
}

}  // namespace headless::components::button::xstate
