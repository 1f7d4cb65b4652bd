#pragma once
// The select properties the looks read, kept in the unstyled rows' and list's look bytes. One
// encoding, so the Ruravav and Shadow UI select looks read and write them the same way.
//
//   row (SelectItemRow)            list (SelectContentState)        unset / default
//   looks[0]  high contrast        looks[0]  high contrast           0
//   looks[1]  size 0..2 (1 to 3)   looks[1]  size 0..2               1 (size 2)
//   looks[2]  ColorIntent          looks[3]  ColorIntent             Muted
//   looks[3]  SelectVariant        looks[2]  SelectVariant           Solid
//   color     RadixColor           look_extra RadixColor             None (26)
//   corner, corner_value  radius kind and custom px                  Medium
//
// Out-of-range bytes read as the defaults.

#include <cstdint>

#include "headless/components/select/select_content.h"
#include "headless/components/select/select_item.h"
#include "theme/theme.h"

namespace shadcn_ui::components::select::props {

// Solid and Soft highlight differently; Ghost is highlighted as Soft.
enum class SelectVariant : std::uint8_t { Soft, Solid, Ghost };

struct SelectRowProps {
  bool high_contrast = false;
  std::uint8_t size = 1;  // 0, 1, 2 for the sizes 1, 2, 3
  theme::ColorIntent intent = theme::ColorIntent::Muted;
  SelectVariant variant = SelectVariant::Solid;
  theme::RadixColor color = theme::RadixColor::None;
  theme::RadiusSize radius = theme::RadiusSize::Medium;
  float custom_radius = 0;
};

struct SelectListProps {
  bool high_contrast = false;
  std::uint8_t size = 1;
  SelectVariant variant = SelectVariant::Solid;
  theme::ColorIntent intent = theme::ColorIntent::Muted;
  theme::RadixColor color = theme::RadixColor::None;
};

SelectRowProps row_props(const headless::components::select::SelectItemRow& row);
void set_row_props(headless::components::select::SelectItemRow& row, const SelectRowProps& props);
SelectListProps list_props(const headless::components::select::SelectContentState& state);
void set_list_props(headless::components::select::SelectContentState& state, const SelectListProps& props);

}  // namespace shadcn_ui::components::select::props
