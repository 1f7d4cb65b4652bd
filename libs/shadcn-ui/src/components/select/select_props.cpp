/*
 * Translates between typed look props and the raw bytes in which the headless select rows and
 * content state store them. Writers store the values as they are; readers check the range and
 * replace an unknown byte with a default, so code that indexes tables by size or switches on an
 * enum gets a valid value.
 */
#include "shadcn-ui/components/select/select_props.h"

namespace shadcn_ui::components::select::props {
namespace {

// Works for enums numbered from 0 without gaps up to last: if last is 2, byte 2 is converted and
// byte 3 gives the fallback.
template <typename E>
E read(std::uint8_t byte, E fallback, E last) {
  return byte <= static_cast<std::uint8_t>(last) ? static_cast<E>(byte) : fallback;
}
// Sizes 0, 1 and 2 pass, and anything else, say 7, becomes the middle size 1.
std::uint8_t read_size(std::uint8_t byte) { return byte <= 2 ? byte : 1; }

}  // namespace

SelectRowProps row_props(const headless::components::select::SelectItemRow& row) {
  SelectRowProps p;
  p.high_contrast = row.looks[0] != 0;
  p.size = read_size(row.looks[1]);
  p.intent = read(row.looks[2], theme::ColorIntent::Muted, theme::ColorIntent::Danger);
  p.variant = read(row.looks[3], SelectVariant::Solid, SelectVariant::Ghost);
  // None serves both as the fallback and as the upper bound, so it has to stay the highest value
  // of the enum.
  p.color = read(row.color, theme::RadixColor::None, theme::RadixColor::None);
  p.radius = read(row.corner, theme::RadiusSize::Medium, theme::RadiusSize::FromTheme);
  p.custom_radius = row.corner_value;
  return p;
}

void set_row_props(headless::components::select::SelectItemRow& row, const SelectRowProps& p) {
  row.looks[0] = p.high_contrast ? 1 : 0;
  row.looks[1] = p.size;
  row.looks[2] = static_cast<std::uint8_t>(p.intent);
  row.looks[3] = static_cast<std::uint8_t>(p.variant);
  row.color = static_cast<std::uint8_t>(p.color);
  row.corner = static_cast<std::uint8_t>(p.radius);
  row.corner_value = p.custom_radius;
}

SelectListProps list_props(const headless::components::select::SelectContentState& s) {
  SelectListProps p;
  p.high_contrast = s.looks[0] != 0;
  p.size = read_size(s.looks[1]);
  // The list keeps variant in byte 2 and intent in byte 3, the reverse of a row, so the bytes must
  // not be copied between the two directly; go through the props.
  p.variant = read(s.looks[2], SelectVariant::Solid, SelectVariant::Ghost);
  p.intent = read(s.looks[3], theme::ColorIntent::Muted, theme::ColorIntent::Danger);
  p.color = read(s.look_extra, theme::RadixColor::None, theme::RadixColor::None);
  return p;
}

void set_list_props(headless::components::select::SelectContentState& s, const SelectListProps& p) {
  s.looks[0] = p.high_contrast ? 1 : 0;
  s.looks[1] = p.size;
  s.looks[2] = static_cast<std::uint8_t>(p.variant);
  s.looks[3] = static_cast<std::uint8_t>(p.intent);
  s.look_extra = static_cast<std::uint8_t>(p.color);
}

}  // namespace shadcn_ui::components::select::props
