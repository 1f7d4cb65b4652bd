// List entries: the marker text, the row and the column.
#include "headless/typography/list/list_item.h"

#include <array>

namespace headless::typography::list {

using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;

std::string list_marker(std::uint8_t marker_kind, std::uint64_t depth, std::uint64_t number) {
  if (marker_kind != kBulletMarker) return std::to_string(number) + ".";
  static constexpr std::array<const char*, 5> kBullets{"\u25AA", "\u2022", "\u25E6", "\u2023", "\u2043"};
  return depth < kBullets.size() ? kBullets[depth] : kBullets[0];
}

AnyElement list_item::list_item::ListItem::render(davi::window::Window&, davi::app::App&) && {
  Div row = div().flex().flex_row().flex_grow(1);
  row.style().refine(style);
  Div marker = div().min_w(davi::geometry::rems(1)).whitespace_nowrap().child(
      xstd::SharedString::copy_of(list_marker(marker_kind, depth, number)));
  Div content = div();
  for (AnyElement& child : children) content.push_child(std::move(child));
  children.clear();
  row.push_child(davi::element::into_any_element(std::move(marker)));
  row.push_child(davi::element::into_any_element(std::move(content)));
  return davi::element::into_any_element(std::move(row));
}

Div list_container::ListContainer::render() && {
  Div column = div().flex().flex_col();
  column.style().align_items = davi::style::AlignItems::FlexStart;
  column.style().refine(style);
  for (std::size_t i = 0; i < children.size(); ++i) {
    ListItem item;
    item.children.push_back(std::move(children[i]));
    item.number = i + start.value_or(0);
    item.depth = depth;
    item.marker_kind = marker_kind;
    column.push_child(davi::element::into_any_element(std::move(item)));
  }
  children.clear();
  return column;
}

}  // namespace headless::typography::list
