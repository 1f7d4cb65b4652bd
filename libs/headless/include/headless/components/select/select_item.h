#pragma once
// SelectItem: one row of a select's list: an Item (the only kind that can be focused and chosen),
// a Custom row the caller builds, or a Separator. An Item is eligible for keyboard focus unless
// disabled. The look selectors are the kits' to read; the select itself does not.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "davi/components/div.h"

namespace headless::components::select {

namespace select_content::xstate {
struct SelectContentState;
}

namespace select_item {

using Refiners = std::optional<std::vector<davi::style::StyleRefiner>>;
using ChildrenFn =
    std::shared_ptr<const std::function<std::vector<davi::element::AnyElement>(davi::window::Window&, davi::app::App&)>>;
using DismissFn = std::shared_ptr<const std::function<void(davi::app::App&)>>;
using ClickFn = std::shared_ptr<const std::function<void(const davi::components::ClickEvent&, davi::window::Window&,
                                                         davi::app::App&)>>;

struct SelectItemRow {
  davi::window::ElementId id = davi::window::ElementId::integer(0);  // the row element's id; a fresh row is built from it every frame
  Refiners style;
  Refiners selected_style;
  Refiners focused_style;
  Refiners indicator_style;
  ChildrenFn children;  // the row's label
  DismissFn dismiss;    // filled at each render: asks the popover to close
  ClickFn on_click;
  bool disabled = false;
  // The kits' look: five selectors, a colour (26: unset) and a corner choice.
  std::array<std::uint8_t, 5> looks{0, 1, 2, 1, 2};
  std::uint8_t color = 26;
  std::uint8_t corner = 2;
  float corner_value = 0;
};

using CustomFn = std::shared_ptr<const std::function<davi::element::AnyElement(
    const select_content::xstate::SelectContentState&, davi::window::Window&, davi::app::App&)>>;

struct SelectItemCustom {
  CustomFn build;
};
struct SelectItemSeparator {};

class SelectItem {
 public:
  // An Item row keyed by `id` (the kits pass their call site's location).
  static SelectItem new_item(davi::window::ElementId id) {
    SelectItemRow row;
    row.id = std::move(id);
    return SelectItem(std::move(row));
  }
  static SelectItem custom(CustomFn build) { return SelectItem(SelectItemCustom{std::move(build)}); }
  static SelectItem separator() { return SelectItem(SelectItemSeparator{}); }

  SelectItemRow* row() { return std::get_if<SelectItemRow>(&value_); }
  const SelectItemRow* row() const { return std::get_if<SelectItemRow>(&value_); }
  const SelectItemCustom* as_custom() const { return std::get_if<SelectItemCustom>(&value_); }
  bool eligible() const {
    const SelectItemRow* r = row();
    return r != nullptr && !r->disabled;
  }

  // Builders for an Item row; no effect on the other kinds.
  SelectItem&& label(ChildrenFn children) && {
    if (SelectItemRow* r = row()) r->children = std::move(children);
    return std::move(*this);
  }
  SelectItem&& on_click(ClickFn f) && {
    if (SelectItemRow* r = row()) r->on_click = std::move(f);
    return std::move(*this);
  }
  SelectItem&& disabled(bool disabled) && {
    if (SelectItemRow* r = row()) r->disabled = disabled;
    return std::move(*this);
  }

 private:
  template <typename V>
  explicit SelectItem(V value) : value_(std::move(value)) {}
  std::variant<SelectItemRow, SelectItemCustom, SelectItemSeparator> value_;
};

}  // namespace select_item

using select_item::SelectItem;
using select_item::SelectItemRow;

}  // namespace headless::components::select
