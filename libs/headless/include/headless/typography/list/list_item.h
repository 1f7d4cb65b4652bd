#pragma once
// ListItem: one entry of a bulleted or numbered list: a row holding a marker (at least 1 rem
// wide, never wrapped) and the entry's content. The marker is the bullet for the list's depth
// when marker_kind is 2 ("▪", "•", "◦", "‣", "⁃", then "▪" again from depth 5), otherwise the
// entry's number and a period ("3."). A number is right-aligned in a column as wide as the
// marker of `widest_number` (its own when unset) and a gap, so the entries of a list share one
// column however many digits they reach. Beside its content (a row) the marker stands on the
// baseline of the content's first line, also when an inline formula makes that line taller. The
// entry's style is laid over the row's flex, row and grow.
//
// ListContainer: a column of ListItems, one per child, numbered from `start` (0 when unset),
// each given the list's last number as its widest.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "davi/components/div.h"

namespace headless::typography::list {

inline constexpr std::uint8_t kBulletMarker = 2;
// Between a number's period and its entry's text, in rems.
inline constexpr float kNumberGap = 0.25f;

// The marker text of an entry.
std::string list_marker(std::uint8_t marker_kind, std::uint64_t depth, std::uint64_t number);

namespace list_item::list_item {

struct ListItem {
  davi::style::StyleRefinement style;
  std::vector<davi::element::AnyElement> children;
  std::uint64_t number = 0;
  std::uint64_t depth = 0;
  std::uint8_t marker_kind = kBulletMarker;
  std::optional<std::uint64_t> widest_number;

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

}  // namespace list_item::list_item

namespace list_container {

struct ListContainer {
  std::optional<std::uint64_t> start;
  davi::style::StyleRefinement style;
  std::uint64_t depth = 0;
  std::vector<davi::element::AnyElement> children;
  std::uint8_t marker_kind = kBulletMarker;

  template <typename C>
  ListContainer&& child(C&& c) && {
    children.push_back(davi::element::into_any_element(std::forward<C>(c)));
    return std::move(*this);
  }

  davi::components::Div render() &&;
};

}  // namespace list_container

using list_container::ListContainer;
using list_item::list_item::ListItem;

}  // namespace headless::typography::list
