#pragma once
// The application kit's select pieces: the row look (select_item), the list look and the
// trigger, each taken from the Theme's variant at the time it is applied: "Shadow UI" hands
// over to shadcn_ui's pieces, "Ruravav" uses the looks below.
//
// Ruravav row look (from the row's own properties, select_props.h encoding):
//   size  height  right padding  font / line  indicator square
//   1     24      16             12 / 16      16
//   2     32      24             14 / 20      24
//   3     40      32             16 / 24      24
//   corners: None 0, Small 0.75, Medium 1, Large 1.5 times the 4 px base; Custom its own px,
//   Full fully round, Theme the Theme's own kind.
//   text: gray a8 when disabled; else a11 of the row's colour when it has one; else inherited.
//   highlighted: Solid: step 9 of the row's palette (colour, else intent) with the contrast
//   (white) text; with high contrast and no colour step 12 with step 1 text. Other variants:
//   alpha step 4, text unchanged.
// Ruravav list look: panel shadows and background of the Radix theme, corners 6 px (size 1) or
// 8 px; viewport padding 4 or 8 px; separator 1 px of gray a6, margins 8 px above and below,
// 8 or 12 px right, 16 or 24 px left.
//
// Main thread only.

#include "davi/app/app.h"
#include "headless/components/button/button.h"
#include "headless/components/select/select_content.h"
#include "shadcn-ui/components/select/select_props.h"
#include "theme/theme.h"

namespace vantry_ui::components::select {

using headless::components::select::SelectItem;
using shadcn_ui::components::select::props::SelectListProps;
using shadcn_ui::components::select::props::SelectRowProps;
using shadcn_ui::components::select::props::SelectVariant;

namespace select_item {

// The three refinements of a Ruravav row: the row, the highlighted row, the indicator box.
struct RowRefinements {
  davi::style::StyleRefinement row;
  davi::style::StyleRefinement highlighted;
  davi::style::StyleRefinement indicator;
};
RowRefinements ruravav_row_refinements(const SelectRowProps& props, bool disabled, const theme::Theme& theme);

// The row with the active variant's look appended to its three lists.
SelectItem select_item(SelectItem row, const davi::app::App& app);

}  // namespace select_item

namespace select_content {

struct ListRefinements {
  davi::style::StyleRefinement panel;
  davi::style::StyleRefinement viewport;
  davi::style::StyleRefinement separator;
};
ListRefinements ruravav_list_refinements(const SelectListProps& list, const theme::Theme& theme);

// Writes the Ruravav list look into the state's panel, viewport and separator lists and
// restyles every row for the list's size, variant and colour (a row keeps its own colour).
void apply_ruravav_list_look(headless::components::select::SelectContentState& state, const davi::app::App& app);

}  // namespace select_content

namespace select_trigger {

// The trigger Button for the active variant: its children (the current value) moved into a
// one-line label truncated with "…", then the SelectElements trigger icon when there is one.
headless::components::button::Button select_trigger(headless::components::button::Button trigger,
                                                     davi::window::Window& window, davi::app::App& app);

}  // namespace select_trigger

// The two style closures of the select: one truncated line; 0.875 rem text.
davi::style::StyleRefinement truncate(davi::style::StyleRefinement style);
davi::style::StyleRefinement small_text(davi::style::StyleRefinement style);

}  // namespace vantry_ui::components::select
