// The kits' style functions: which table entries each size selector picks, and that fields
// they do not name pass through.
#include <gtest/gtest.h>

#include <array>

#include "headless/components/kit_style/kit_style.h"

namespace headless::components::kit_style {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::px;
using davi::geometry::rems;

// Entry i of each table is 10 * (i + 1) for font sizes and 100 * (i + 1) for line heights, so
// a picked entry shows its index.
constexpr std::array<float, 5> kFonts{10, 20, 30, 40, 50};
// Not one of these values appears among the font sizes, so a mix-up of the two tables would show.
constexpr std::array<float, 5> kLines{100, 200, 300, 400, 500};

// A style with fields the functions should replace (the column direction and a font size of 99,
// found in neither table) and a colour they should keep.
StyleRefinement coloured() {
  StyleRefinement s;
  s.text.color = davi::color::Hsla{0.5f, 1, 0.5f, 1};
  s.flex_direction = davi::style::FlexDirection::Column;
  s.text.font_size = AbsoluteLength(px(99));
  return s;
}

TEST(KitStyle, SizeSelectorsPickTheirEntries) {
  struct Case {
    // One byte wide, so 255 in the cases is the largest selector there is.
    std::uint8_t size;
    float font;       // font_size_by_size
    float font2;      // font_size_and_line_height_by_size
    float line;
  };
  // Size 3 takes the last font (50) in the first function, but font 40 with line height 500 in the
  // second, where the line entry is one past the font entry. Sizes 4 and 255 fall back to entry 1
  // (20) in the first and to the result of size 0 in the second.
  const Case cases[] = {{0, 10, 10, 200}, {1, 20, 20, 300}, {2, 30, 30, 400},
                        {3, 50, 40, 500}, {4, 20, 10, 200}, {255, 20, 10, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.size));
    const StyleRefinement a = font_size_by_size(coloured(), c.size, kFonts);
    EXPECT_EQ(a.text.font_size, AbsoluteLength(px(c.font)));
    EXPECT_EQ(a.text.white_space, davi::style::WhiteSpace::Nowrap);
    EXPECT_EQ(a.text.color, coloured().text.color);
    const StyleRefinement b = font_size_and_line_height_by_size(coloured(), c.size, kFonts, kLines);
    EXPECT_EQ(b.text.font_size, AbsoluteLength(px(c.font2)));
    EXPECT_EQ(b.text.line_height, DefiniteLength(AbsoluteLength(px(c.line))));
    // Only the first function turns wrapping off; this one leaves the field unset.
    EXPECT_FALSE(b.text.white_space.has_value());
  }
}

// The starting style is a column, so finding a row proves that the direction was replaced; the
// text part must come through unchanged.
TEST(KitStyle, CenterRowReplacesLayoutFieldsAndKeepsTheRest) {
  const StyleRefinement s = center_row(coloured());
  EXPECT_EQ(s.display, davi::style::Display::Flex);
  EXPECT_EQ(s.flex_direction, davi::style::FlexDirection::Row);
  EXPECT_EQ(s.align_items, davi::style::AlignItems::Center);
  EXPECT_EQ(s.justify_content, davi::style::AlignContent::Center);
  EXPECT_EQ(s.text, coloured().text);
}

TEST(KitStyle, QuarterRemCorners) {
  davi::components::Div d = quarter_rem_corners(davi::components::div());
  const AbsoluteLength r(rems(0.25f));
  EXPECT_EQ(d.style().corner_radii.top_left, r);
  EXPECT_EQ(d.style().corner_radii.top_right, r);
  EXPECT_EQ(d.style().corner_radii.bottom_right, r);
  EXPECT_EQ(d.style().corner_radii.bottom_left, r);
}

}  // namespace
}  // namespace headless::components::kit_style
