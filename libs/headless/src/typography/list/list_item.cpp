// List entries: the marker text, the row and the column.
#include "headless/typography/list/list_item.h"

#include <algorithm>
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
  using davi::geometry::rems;
  const xstd::SharedString text = xstd::SharedString::copy_of(list_marker(marker_kind, depth, number));
  Div marker = div().min_w(rems(1)).whitespace_nowrap();
  if (marker_kind == kBulletMarker) {
    marker.push_child(davi::element::into_any_element(text));
  } else {
    // A hidden copy of the list's widest number sizes the column, so that "23." keeps clear of
    // its text and every entry's text starts at one x; the number sits at the column's right.
    const std::uint64_t widest = std::max(number, widest_number.value_or(number));
    marker.style().flex_grow = 0.0f;
    marker.style().flex_shrink = 0.0f;
    marker.style().position = davi::style::Position::Relative;
    marker.push_child(davi::element::into_any_element(div().invisible().pr(rems(kNumberGap)).child(
        xstd::SharedString::copy_of(list_marker(marker_kind, depth, widest)))));
    marker.push_child(davi::element::into_any_element(
        div().absolute().top(davi::geometry::px(0)).right(rems(kNumberGap)).child(text)));
  }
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
    if (!children.empty()) item.widest_number = children.size() - 1 + start.value_or(0);
    column.push_child(davi::element::into_any_element(std::move(item)));
  }
  children.clear();
  return column;
}

}  // namespace headless::typography::list
