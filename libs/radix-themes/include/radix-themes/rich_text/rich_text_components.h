#pragma once
// The Ruravav defaults of the rich-text blocks: for each block and span kind the unstyled rich
// text asks the kit for, the style (or element) of this look. The kit's rich-text wrapper puts
// them into its component records; nothing here keeps state.
//
//   root               flex column, gaps 1 rem
//   quote              text properties all unset (the wrapper draws the left rule)
//   heading            heading_props(level): sizes 20, 20, 18, 18, 16, 16 px, bold
//   code block         no wrapping, overflow hidden, margin bottom 1 rem
//   image              60 % wide (200..400 px), the image filling it with large-radius corners
//   inline code        Soft, Muted: gray a11 on gray a3
//   link               link(): Primary a11 with the blended underline
//   emphasis/strong/strikethrough   italic / weight 700 / 1 px line
//   inline math        a plain Div around the formula; display math centred, 1 rem above and below
//   table              0.875 rem text, 1 px gray s3 border all round, 0.25 rem corners;
//                      head weight 600 on gray s2 with a bottom rule; rows a bottom rule but the
//                      last; cells 8 px padding, a right rule but the last, their column's alignment
//   containers         plain: nothing; text: long words break

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "davi/asset/image_source.h"
#include "davi/components/div.h"
#include "davi/style/refinement.h"
#include "radix-themes/typography/typography.h"
#include "rich-text/markup.h"
#include "theme/theme.h"
#include "xstd/result.h"

namespace radix_themes::rich_text {

using davi::components::Div;
using davi::style::StyleRefinement;
using davi::style::TextStyleRefinement;
using theme::Theme;

StyleRefinement root_style();
// A Div whose base style is refined by the style the tag's classes and inline style give.
Div html_div(const StyleRefinement& tag_style);
typography::TextProps quote_props();
typography::HeadingProps heading(std::uint8_t level);
StyleRefinement code_block_style();
TextStyleRefinement inline_code_style(const Theme& theme);
TextStyleRefinement link_style(const Theme& theme);
TextStyleRefinement emphasis_style();
TextStyleRefinement strong_style();
TextStyleRefinement strikethrough_style();
StyleRefinement inline_math_style();
StyleRefinement display_math_style();
StyleRefinement table_style(const Theme& theme);
StyleRefinement table_head_style(const Theme& theme);
StyleRefinement table_row_style(std::size_t row_index, std::size_t row_count, const Theme& theme);
// `alignments` are the table's column alignments; a column past them has none.
StyleRefinement table_cell_style(std::size_t column_index, std::span<const ::rich_text::Alignment> alignments,
                                 const Theme& theme);
StyleRefinement plain_container_style();
StyleRefinement text_container_style();

// The image block: the source read from `url` (the placeholder when it cannot be read) in a
// Div 60 % wide, 200 to 400 px.
Div image_block(std::string_view url, const Theme& theme);

// A "file://" URL is read here, on the calling thread, into an in-memory image identified by a
// hash of its bytes (only a host-less or "localhost" URL; any other host is the error "failed
// to convert url to file path: " + url); any other text is handed on unread as an address when
// it parses as a URI, else as an embedded asset path.
xstd::Result<davi::asset::ImageSource> read_image_source(std::string_view url);

}  // namespace radix_themes::rich_text
