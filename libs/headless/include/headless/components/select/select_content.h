#pragma once
// SelectContent: the open list of a drop-down, a popover content (popover_root.h) showing its
// rows in a scroll area no taller than three quarters of the window. The pointer and the keys
// (key context "SelectContent": select::SelectNext, SelectPrevious, SelectFirst, SelectLast,
// Cancel) move a focused row over the eligible ones, without wrapping; clicking an enabled row
// runs its on_click and then asks the popover to close, as Escape (Cancel) and a click outside do.
//
// [Focus moves] with f the focused row:
//   SelectNext      the first eligible row after f; none: unchanged; f unset: as SelectFirst
//   SelectPrevious  the first eligible row before f; none: unchanged; f unset: as SelectLast
//   SelectFirst     the first eligible row, or unset when there is none (notifies either way)
//   SelectLast      the last eligible row; none: nothing changes, nothing is notified
// Pointing at a row, disabled or not, makes it the focused row.
//
// The state (rows, focused and selected rows, styles, scroll position) is a shared cell that
// outlives the openings; the owner sets selected_ix, the select never changes it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "davi/components/scroll/scroll_handle.h"
#include "headless/components/popover/popover_content.h"
#include "headless/components/select/select_item.h"

namespace headless::components::select {

namespace select_content::xstate {

using WrapContentFn = std::shared_ptr<const std::function<davi::element::AnyElement(
    davi::element::AnyElement, const davi::components::SharedCell<SelectContentState>&, davi::window::Window&,
    davi::app::App&)>>;

struct SelectContentState {
  std::optional<std::size_t> focused_ix;
  std::optional<std::size_t> selected_ix;
  std::vector<SelectItem> items;
  select_item::Refiners content_style;    // the scroll area
  select_item::Refiners list_style;       // the column of rows
  select_item::Refiners separator_style;  // separator rows
  davi::components::scroll::ScrollHandle scroll_handle;
  WrapContentFn wrap_content;             // may replace the scroll area
  // The kits' look, kept for them: four selectors and an optional one (26: unset).
  std::array<std::uint8_t, 4> looks{0, 1, 1, 2};
  std::uint8_t look_extra = 26;

  static davi::components::SharedCell<SelectContentState> create() {
    return davi::components::new_cell(SelectContentState{});
  }
};

using SelectContentStateCell = davi::components::SharedCell<SelectContentState>;

}  // namespace select_content::xstate

namespace select_content::select_content {

using xstate::SelectContentState;
using xstate::SelectContentStateCell;

class SelectContent {
 public:
  // The kits make one state and one popover content per select, shared by their looks.
  static davi::app::Entity<SelectContent> create(SelectContentStateCell state,
                                                 popover::PopoverContentStateCell popover, davi::app::App& app);

  const SelectContentStateCell& state() const { return state_; }
  popover::PopoverContentStateCell popover_content_state() const { return popover_; }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::Context<SelectContent>& cx);

  // [Focus moves]; each notifies as the table says.
  void select_next(davi::app::Context<SelectContent>& cx);
  void select_previous(davi::app::Context<SelectContent>& cx);
  void select_first(davi::app::Context<SelectContent>& cx);
  void select_last(davi::app::Context<SelectContent>& cx);
  // Asks the popover to close.
  void cancel(davi::app::App& app);

 private:
  SelectContent(SelectContentStateCell state, popover::PopoverContentStateCell popover,
                davi::app::Subscription subscription)
      : state_(std::move(state)), popover_(std::move(popover)), subscription_(std::move(subscription)) {}

  davi::element::AnyElement render_row(std::size_t i, SelectItem& item, std::optional<std::size_t> focused,
                                       std::optional<std::size_t> selected,
                                       const davi::app::Entity<popover::PopoverContentRenderer>& renderer,
                                       davi::window::Window& window, davi::app::Context<SelectContent>& cx);

  SelectContentStateCell state_;
  popover::PopoverContentStateCell popover_;
  davi::app::Subscription subscription_;
};

// What a kit's list calls with the position of the chosen row.
using ChoiceFn = std::function<void(std::size_t, davi::window::Window&, davi::app::App&)>;

// Appends `row`; clicking it calls `*choice`, as set at the click (nothing when empty), with the
// row's position.
void append_choice_row(SelectContentState& state, SelectItem row, std::shared_ptr<const ChoiceFn> choice);

}  // namespace select_content::select_content

namespace select_elements {

// SelectElements (global): two optional templates, made afresh wherever they are used: what the
// kits append to their triggers, and the child of the selected row's indicator. The library's
// initialisation installs both unset. A select rendered without it stops the program.
struct SelectElements {
  using Template = std::shared_ptr<const std::function<davi::element::AnyElement(davi::window::Window&,
                                                                                 davi::app::App&)>>;
  Template trigger_element;
  Template selected_indicator;
};

}  // namespace select_elements

using select_content::select_content::append_choice_row;
using select_content::select_content::ChoiceFn;
using select_content::select_content::SelectContent;
using select_content::xstate::SelectContentState;
using select_content::xstate::SelectContentStateCell;
using select_elements::SelectElements;

}  // namespace headless::components::select
