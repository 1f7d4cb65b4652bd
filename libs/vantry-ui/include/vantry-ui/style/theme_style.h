#pragma once
// Layout, row and panel styles of the settings sections, from the Theme's space scale and
// colours. Each sets the fields it names on the element's base style and returns the element.
// Every length is times the Theme's UI scale.
//
//   theme_flex_column     flex column, items at the start, width 100 %, max 64 rem,
//                         padding 16 / 32 (top-bottom / sides), gaps 8
//   theme_bordered_box    flex column, width 100 %, gaps 12, padding 16 top-bottom,
//                         bottom border 1 px in the border colour at half its alpha
//   theme_section_panel   flex column, height 100 %, grow 1, min width 450 px, two soft
//                         drop shadows, the app background

#include <optional>

#include "davi/components/div.h"
#include "headless/components/sectioned_scroll_area/sectioned_scroll_area.h"
#include "theme/theme.h"

namespace vantry_ui::style {

using davi::components::Div;
using headless::components::sectioned_scroll_area::SectionedScrollArea;

Div theme_flex_column(Div div, const theme::Theme& theme);
Div theme_bordered_box(Div div, const theme::Theme& theme);
SectionedScrollArea theme_section_panel(SectionedScrollArea area, const theme::Theme& theme);
SectionedScrollArea sectioned_scroll_area_set_header(SectionedScrollArea area, std::optional<Div> header);

// Gray step 1 (dark) or white under "Ruravav"; the polychromy's background under "Shadow UI".
davi::color::Hsla app_background(const theme::Theme& theme);

}  // namespace vantry_ui::style
