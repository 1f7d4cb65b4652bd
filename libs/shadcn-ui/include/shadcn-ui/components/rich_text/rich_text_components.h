#pragma once
// The Shadow UI defaults of the rich text's block and span kinds: finished Divs for the
// containers, text refinements for the spans, style refinements for the table parts and the
// code block. Colours: Ms3, Ms6 (muted solid steps), Ma6 (muted alpha step 6) of the active
// polychromy; lengths in rems follow the window's rem size.
//
//   kind             look
//   root             flex column, 1 rem gaps
//   quote            2 px left border in Ms6, 1 rem left padding
//   text container   words broken to fit
//   heading 1..6     weight 700; 2, 1.75, 1.5, 1.25, 1, 0.875 rem; 0.5 rem below
//   code block       no wrap, clipped, large radius of the Theme's own kind, Ms3, 1 rem below
//   inline code      nothing: it looks like the text around it
//   table            0.875 rem text, 1 px border in Ms6, 0.25 rem corners
//   table head       weight 600, background Ms3, 1 px bottom border in Ms6
//   table row        1 px bottom border in Ms6 except on the last row
//   table cell       8 px padding, 1 px right border in Ms6 except in the last column, the
//                    column's alignment
//   image            the image rounded by the large radius, in a box 200 to 400 px wide
//   math             a Div around the formula; display math centred with 1 rem above and below
//   strong, emphasis, strikethrough: weight 700, italic, a 1 px line (shared with Ruravav)

#include <cstddef>
#include <cstdint>
#include <span>

#include "davi/asset/image_source.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "rich-text/markup.h"
#include "theme/theme.h"

namespace shadcn_ui::components::rich_text::defaults {

using davi::components::Div;
using davi::style::StyleRefinement;
using davi::style::TextStyleRefinement;

Div root();
Div html_div(const StyleRefinement& style);
Div quote(const theme::Theme& theme);
Div text_container();
// Levels outside 1..6 are drawn as level 6.
Div heading(std::uint8_t level, const theme::Theme& theme);
StyleRefinement code_block_style(const theme::Theme& theme);
TextStyleRefinement inline_code();
TextStyleRefinement strong();
TextStyleRefinement emphasis();
TextStyleRefinement strikethrough();
StyleRefinement table(const theme::Theme& theme);
StyleRefinement table_head(const theme::Theme& theme);
StyleRefinement table_row(std::uint64_t row_index, std::uint64_t row_count, const theme::Theme& theme);
StyleRefinement table_cell(std::uint64_t column_index, std::span<const ::rich_text::Alignment> alignments,
                           const theme::Theme& theme);
Div plain_container();
Div inline_math(davi::element::AnyElement formula);
Div display_math(davi::element::AnyElement formula);
// `source` is the image's source, or the empty placeholder when it could not be read.
Div image(davi::asset::ImageSource source, const theme::Theme& theme);

}  // namespace shadcn_ui::components::rich_text::defaults
