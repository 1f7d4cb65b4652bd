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

#include <functional>
#include <memory>
#include <optional>

#include "davi/app/app.h"
#include "headless/components/button/button.h"
#include "headless/components/popover/popover_anchor.h"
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
// The same with the Shadow UI list look and row look.
void apply_shadow_ui_list_look(headless::components::select::SelectContentState& state, const davi::app::App& app);

namespace select_content {

using ChoiceFn = headless::components::select::ChoiceFn;

// The kit's list view: one shared state (rows, selected row, list settings) and one unstyled
// list over it; every frame it lays the look of the Theme's variant on the state and draws the
// list, so an open list follows a variant switch at its next frame.
class SelectContent {
 public:
  static davi::app::Entity<SelectContent> create(davi::app::App& app);

  // [Builders] each a borrow of the shared state through an update of the entity.
  static void set_selected(const davi::app::Entity<SelectContent>& e, std::optional<std::size_t> ix, davi::app::App& app);
  static void set_variant(const davi::app::Entity<SelectContent>& e, SelectVariant v, davi::app::App& app);
  static void set_intent(const davi::app::Entity<SelectContent>& e, theme::ColorIntent i, davi::app::App& app);
  static void on_choice(const davi::app::Entity<SelectContent>& e, ChoiceFn f, davi::app::App& app);
  // Appends a row (see select_item); choosing it calls the choice callback with its position.
  static void append_row(const davi::app::Entity<SelectContent>& e, SelectItem row, davi::app::App& app);

  const headless::components::select::SelectContentStateCell& state() const { return state_; }
  headless::components::popover::PopoverContentStateCell popover_content_state() const { return popover_; }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::Context<SelectContent>& cx);

 private:
  SelectContent(headless::components::select::SelectContentStateCell state,
                headless::components::popover::PopoverContentStateCell popover,
                davi::app::Entity<headless::components::select::SelectContent> inner)
      : state_(std::move(state)), popover_(std::move(popover)), inner_(std::move(inner)) {}

  headless::components::select::SelectContentStateCell state_;
  headless::components::popover::PopoverContentStateCell popover_;
  davi::app::Entity<headless::components::select::SelectContent> inner_;
  std::shared_ptr<ChoiceFn> on_choice_ = std::make_shared<ChoiceFn>();
};

}  // namespace select_content

}  // namespace select_content

namespace select_trigger {

// The trigger Button for the active variant: its children (the current value) moved into a
// one-line label truncated with "…", then the SelectElements trigger icon when there is one.
headless::components::button::Button select_trigger(headless::components::button::Button trigger,
                                                     davi::window::Window& window, davi::app::App& app);

}  // namespace select_trigger

// Where every kit select's list opens: hung from its trigger's bottom-left corner, so it lies
// under the trigger, left edges aligned, 5 px below (kept 8 px inside the window). A popover
// root left with the default anchor would put the list at the window's top-left corner.
headless::components::popover::PopoverAnchor list_anchor();

// The two style closures of the select: one truncated line; 0.875 rem text.
davi::style::StyleRefinement truncate(davi::style::StyleRefinement style);
davi::style::StyleRefinement small_text(davi::style::StyleRefinement style);

}  // namespace vantry_ui::components::select
