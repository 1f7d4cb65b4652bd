#pragma once
// The Shadow UI look of menu and select rows: one refinement appended to each of a row's three
// lists (the row, the highlighted row, the indicator box), from the row's own properties
// (select_props.h) and the active polychromy.
//
//   size  height  right padding  radius (Medium)  font / line  indicator
//   1     24      16             6                12 / 16      16
//   2     32      24             8                14 / 20      24
//   3     40      32             12               16 / 24      24
//
//   text: Ga8 when disabled, else R a12 of the intent
//   highlighted: Solid: background solid 9, text solid 2 of the intent; other variants:
//   background R a4, text R a11
//
// Enabled rows log their colour choice at DEBUG.

#include "headless/components/select/select_item.h"
#include "theme/theme.h"

namespace davi::app {
class App;
}

namespace shadcn_ui::components::menu::menu_item {

// The three refinements of a row, for a Theme.
struct MenuItemRefinements {
  davi::style::StyleRefinement row;
  davi::style::StyleRefinement highlighted;
  davi::style::StyleRefinement indicator;
};
MenuItemRefinements menu_item_refinements(const headless::components::select::SelectItemRow& row,
                                          const theme::Theme& theme);

// Appends the three refinements to the row's lists (with the App's Theme) and returns the row.
headless::components::select::SelectItem menu_item_style(headless::components::select::SelectItem item,
                                                         const davi::app::App& app);

}  // namespace shadcn_ui::components::menu::menu_item
