#pragma once
// Small style functions the styled kits build their looks with: three refiners fit for the
// components' refiner lists, one function on a Div and (in button/xstate.h) one query on a
// Button. Each changes only the fields it names. The size tables come from the caller; the
// functions only pick entries:
//
//   s      font_size_by_size   font_size_and_line_height_by_size
//   0      font 0              font 0, line 1
//   1      font 1              font 1, line 2
//   2      font 2              font 2, line 3
//   3      font 4              font 3, line 4
//   other  font 1              font 0, line 1
//
// Tables shorter than the entry picked stop the program (a caller bug).

#include <cstdint>
#include <span>

#include "davi/components/div.h"
#include "davi/style/refinement.h"

namespace headless::components::kit_style {

using davi::style::StyleRefinement;

// Display flex, direction row, items and content centred.
StyleRefinement center_row(StyleRefinement style);
// Font size from the table entry picked by `size` (pixels); white space nowrap.
StyleRefinement font_size_by_size(StyleRefinement style, std::uint8_t size, std::span<const float> font_sizes);
// Font size and line height from their tables (pixels).
StyleRefinement font_size_and_line_height_by_size(StyleRefinement style, std::uint8_t size,
                                                  std::span<const float> font_sizes,
                                                  std::span<const float> line_heights);
// All four corner radii 0.25 rem.
davi::components::Div quarter_rem_corners(davi::components::Div div);

}  // namespace headless::components::kit_style
