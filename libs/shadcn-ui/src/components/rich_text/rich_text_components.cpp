/*
 * Supplies the default look for the parts of a rich text document, such as headings, quotes, code,
 * tables, formulas and images. Block parts come back as ready containers, while inline text, code
 * blocks and table parts come back as bare refinements for the caller to apply. Colours are taken
 * from the muted scale of the active palette, step 6 for lines and step 3 for fills. The functions
 * share no state, so they can be called in any order; a table's grid comes from table, table_head,
 * table_row and table_cell each drawing some of its lines.
 */
#include "shadcn-ui/components/rich_text/rich_text_components.h"

#include "davi/components/img.h"
#include "shadcn-ui/tokens.h"

namespace shadcn_ui::components::rich_text::defaults {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using davi::style::Background;

// Returns a reference instead of a colour, so the callers here put it into a style within the same
// statement and do not hold on to it.
const theme::Hsla& ms(const theme::Theme& theme, std::size_t step) {
  return tokens::active(theme).muted_solid_scale.step(step);
}

// Assigns the whole style, which replaces whatever the fresh container had. html_div merges
// instead.
Div with_style(StyleRefinement style) {
  Div d = davi::components::div();
  d.style() = std::move(style);
  return d;
}

void all_corners(StyleRefinement& s, AbsoluteLength r) { s.corner_radii = {r, r, r, r}; }

}  // namespace

Div root() {
  StyleRefinement s;
  s.display = davi::style::Display::Flex;
  s.flex_direction = davi::style::FlexDirection::Column;
  // Both axes get the gap, but in a single column it is the vertical one that separates the
  // blocks.
  s.gap = {DefiniteLength(rems(1)), DefiniteLength(rems(1))};
  return with_style(std::move(s));
}

Div html_div(const StyleRefinement& style) {
  Div d = davi::components::div();
  // Refining lays the given fields over the container's own style, so fields the caller left unset
  // keep their existing values.
  d.style().refine(style);
  return d;
}

Div quote(const theme::Theme& theme) {
  StyleRefinement s;
  s.border_widths.left = AbsoluteLength(px(2));
  s.border_color = ms(theme, 6);
  s.padding.left = DefiniteLength(rems(1));
  return with_style(std::move(s));
}

Div text_container() {
  StyleRefinement s;
  // Allows a break inside a word, so a long unbroken string does not push the text past its
  // container.
  s.text.overflow_wrap = davi::style::OverflowWrap::WrapBreakWord;
  return with_style(std::move(s));
}

Div heading(std::uint8_t level, const theme::Theme& theme) {
  static constexpr float kSizes[] = {2.0f, 1.75f, 1.5f, 1.25f, 1.0f, 0.875f};
  // Levels count from 1 and the table from 0: level 1 gives index 0 and 2 rem, level 4 gives index
  // 3 and 1.25 rem. Level 0 or anything above 6 falls back to index 5, 0.875 rem, so the array is
  // not read out of bounds.
  const std::size_t i = level >= 1 && level <= 6 ? level - 1 : 5;
  StyleRefinement s;
  s.text.font_weight = davi::text_system::FontWeight{theme.font_weights[4]};
  s.text.font_size = AbsoluteLength(rems(kSizes[i]));
  s.margin.bottom = Length(rems(0.5f));
  return with_style(std::move(s));
}

StyleRefinement code_block_style(const theme::Theme& theme) {
  StyleRefinement s;
  // Lines of code keep their length instead of wrapping, and the hidden overflow then clips what
  // sticks out, which also keeps the content inside the rounded corners.
  s.text.white_space = davi::style::WhiteSpace::Nowrap;
  s.overflow = {davi::style::Overflow::Hidden, davi::style::Overflow::Hidden};
  all_corners(s, AbsoluteLength(px(theme.block_radius(theme::RadiusSize::FromTheme, 0))));
  s.background = Background(ms(theme, 3));
  s.margin.bottom = Length(rems(1));
  return s;
}

// An empty refinement changes nothing, so inline code looks like the text around it until a caller
// supplies a style.
TextStyleRefinement inline_code() { return {}; }

TextStyleRefinement strong() {
  TextStyleRefinement s;
  // Uses the fixed bold weight, unlike headings and table heads, which take theirs from the
  // theme's weight table.
  s.font_weight = davi::text_system::FontWeight{davi::text_system::FontWeight::kBold};
  return s;
}

TextStyleRefinement emphasis() {
  TextStyleRefinement s;
  s.font_style = davi::text_system::FontStyle::Italic;
  return s;
}

TextStyleRefinement strikethrough() {
  TextStyleRefinement s;
  s.strikethrough = davi::style::StrikethroughStyle{px(1), std::nullopt};
  return s;
}

StyleRefinement table(const theme::Theme& theme) {
  StyleRefinement s;
  s.text.font_size = AbsoluteLength(rems(0.875f));
  const AbsoluteLength one(px(1));
  // Draws the outer frame; the lines between rows and columns come from table_row and table_cell.
  s.border_widths = {one, one, one, one};
  s.border_color = ms(theme, 6);
  all_corners(s, AbsoluteLength(rems(0.25f)));
  return s;
}

StyleRefinement table_head(const theme::Theme& theme) {
  StyleRefinement s;
  s.text.font_weight = davi::text_system::FontWeight{theme.font_weights[3]};
  s.background = Background(ms(theme, 3));
  s.border_widths.bottom = AbsoluteLength(px(1));
  s.border_color = ms(theme, 6);
  return s;
}

StyleRefinement table_row(std::uint64_t row_index, std::uint64_t row_count, const theme::Theme& theme) {
  StyleRefinement s;
  // The last row gets no line because the table's own frame closes it: of 3 rows, rows 0 and 1 get
  // one and row 2 does not. Adding to the index instead of subtracting from the count keeps a
  // count of 0 from wrapping around.
  if (row_index + 1 < row_count) {
    s.border_widths.bottom = AbsoluteLength(px(1));
    s.border_color = ms(theme, 6);
  }
  return s;
}

StyleRefinement table_cell(std::uint64_t column_index, std::span<const ::rich_text::Alignment> alignments,
                           const theme::Theme& theme) {
  StyleRefinement s;
  const DefiniteLength pad(px(theme.space[1]));
  s.padding = {pad, pad, pad, pad};
  // The number of alignments stands for the number of columns. With 3 entries, columns 0 and 1 get
  // a dividing line and column 2 ends at the frame.
  if (column_index + 1 < alignments.size()) {
    s.border_widths.right = AbsoluteLength(px(1));
    s.border_color = ms(theme, 6);
  }
  // Guards the index below: a cell beyond the listed columns gets its padding but no alignment and
  // no divider.
  if (column_index < alignments.size()) {
    switch (alignments[column_index]) {
      case ::rich_text::Alignment::Left: s.text.text_align = davi::style::TextAlign::Left; break;
      case ::rich_text::Alignment::Center: s.text.text_align = davi::style::TextAlign::Center; break;
      case ::rich_text::Alignment::Right: s.text.text_align = davi::style::TextAlign::Right; break;
      // Leaves the alignment unset, so the cell adds no rule of its own.
      case ::rich_text::Alignment::None: break;
    }
  }
  return s;
}

Div plain_container() { return davi::components::div(); }

Div inline_math(davi::element::AnyElement formula) {
  Div d = davi::components::div();
  d.push_child(std::move(formula));
  return d;
}

Div display_math(davi::element::AnyElement formula) {
  StyleRefinement s;
  // Flex with centred content places the formula in the middle of the line, and the padding sets
  // it apart from the text above and below; inline_math does neither.
  s.display = davi::style::Display::Flex;
  s.justify_content = davi::style::AlignContent::Center;
  s.padding.top = DefiniteLength(rems(1));
  s.padding.bottom = DefiniteLength(rems(1));
  Div d = with_style(std::move(s));
  d.push_child(std::move(formula));
  return d;
}

Div image(davi::asset::ImageSource source, const theme::Theme& theme) {
  davi::components::img::Img picture = davi::components::img::img(std::move(source));
  const AbsoluteLength r(px(theme.block_radius(theme::RadiusSize::FromTheme, 0)));
  // The corners are set on the picture, not on the outer container, so the image itself is
  // rounded. The container is there to hold the width between 200 and 400 px.
  picture.style().corner_radii = {r, r, r, r};
  StyleRefinement s;
  s.min_size.width = Length(px(200));
  s.max_size.width = Length(px(400));
  Div outer = with_style(std::move(s));
  outer.push_child(davi::element::into_any_element(std::move(picture)));
  return outer;
}

}  // namespace shadcn_ui::components::rich_text::defaults
