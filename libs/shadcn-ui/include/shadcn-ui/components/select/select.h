#pragma once
// The Shadow UI select: its rows (select_item, styled by menu_item_style), the kit's list entity
// (SelectContent: writes the list look into the unstyled list each frame and renders it) and the
// trigger (select_trigger: the Button base and focus look around a truncated label).
//
//   list size  panel corners  viewport padding  separator margins (right / left)
//   1          8              4                 8 / 24
//   2, 3       12, 16         8                 12 / 36
//   panel: the polychromy's panel shadows, 1 px border in C of the list intent, background Ms2;
//   separator: 1 px high, background Ma6, 8 px above and below.
//
// Main thread only; the list's state is a single-threaded shared cell.

#include <functional>
#include <memory>
#include <optional>
#include <source_location>

#include "davi/app/app.h"
#include "headless/components/button/button.h"
#include "headless/components/select/select_content.h"
#include "shadcn-ui/components/select/select_props.h"
#include "theme/theme.h"

namespace shadcn_ui::components::select {

using headless::components::select::SelectContentState;
using headless::components::select::SelectContentStateCell;
using headless::components::select::SelectItem;

namespace select_item {

// A row keyed by the caller's source location showing `label`; the look comes from
// menu_item_style when the list renders.
SelectItem select_item(xstd::SharedString label, std::source_location where = std::source_location::current());
// Stores `label` as the row's content; a row that is not an item stops the program ("default
// option value must be present").
SelectItem select_item_label(SelectItem item, xstd::SharedString label);

}  // namespace select_item

namespace select_content::select_content {

// The panel, viewport and separator refinements of a list of size index `size` (0..2).
struct SelectListRefinements {
  davi::style::StyleRefinement panel;
  davi::style::StyleRefinement viewport;
  davi::style::StyleRefinement separator;
};
SelectListRefinements select_list_refinements(const props::SelectListProps& list, const theme::Theme& theme);

using ChoiceFn = headless::components::select::ChoiceFn;

class SelectContent {
 public:
  static davi::app::Entity<SelectContent> create(davi::app::App& app);

  // [Builders] each applied through an update of the entity.
  static void set_variant(const davi::app::Entity<SelectContent>& e, props::SelectVariant v, davi::app::App& app);
  static void set_intent(const davi::app::Entity<SelectContent>& e, theme::ColorIntent i, davi::app::App& app);
  static void on_choice(const davi::app::Entity<SelectContent>& e, ChoiceFn f, davi::app::App& app);
  // Appends a row; choosing it calls the choice callback with its position.
  static void append_row(const davi::app::Entity<SelectContent>& e, SelectItem row, davi::app::App& app);

  const SelectContentStateCell& state() const { return state_; }
  headless::components::popover::PopoverContentStateCell popover_content_state() const { return popover_; }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::Context<SelectContent>& cx);

 private:
  SelectContent(SelectContentStateCell state, headless::components::popover::PopoverContentStateCell popover,
                davi::app::Entity<headless::components::select::SelectContent> inner)
      : state_(std::move(state)), popover_(std::move(popover)), inner_(std::move(inner)) {}

  SelectContentStateCell state_;
  headless::components::popover::PopoverContentStateCell popover_;
  davi::app::Entity<headless::components::select::SelectContent> inner_;
  std::shared_ptr<ChoiceFn> on_choice_ = std::make_shared<ChoiceFn>();
};

}  // namespace select_content::select_content

namespace select_trigger {

// The trigger: `button` (its look properties and its children, the current value) becomes the
// unstyled Button with the Shadow UI base and focus looks, the children in a one-line label
// truncated with "…", then the SelectElements trigger icon when there is one. No hover, active
// or selected look.
headless::components::button::Button select_trigger(headless::components::button::Button button,
                                                     davi::window::Window& window, davi::app::App& app);

}  // namespace select_trigger

using select_content::select_content::SelectContent;

}  // namespace shadcn_ui::components::select
