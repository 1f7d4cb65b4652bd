// The kit's select looks: dispatch by variant, and the Ruravav row, list and trigger looks.
#include "vantry-ui/components/select/select.h"

#include <limits>

#include "davi/components/div.h"
#include "radix-themes/components/button/button_style.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/components/menu/menu_item.h"
#include "shadcn-ui/components/select/select.h"
#include "theme/theme_global.h"

namespace vantry_ui::components::select {

namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::style::StyleRefinement;
using theme::RadiusSize;
using theme::Theme;

// Computes the select's looks from the global theme and from props stored on the headless state
// and its rows. The ShadowUI variant is passed on to the shadcn functions, and any other variant
// gets refinements built here from Radix palettes and the theme's size tables. The setters on
// SelectContent only change stored state; the look is worked out in render, which styles the list,
// copies the list-wide props into the rows, restyles them and then draws the inner view.
// Refinements are stored as lists of refiners, so code that runs at each render has to replace
// those lists rather than add to them.
std::size_t clamp_size(std::uint8_t s) { return s > 2 ? 1 : s; }

// Gives the corner radius in pixels. The row's own setting wins unless it is FromTheme.
float row_radius(const SelectRowProps& p, const Theme& t) {
  RadiusSize kind = p.radius;
  float custom = p.custom_radius;
  // Kind and custom value are replaced together; otherwise a theme set to Custom would be paired
  // with the row's unrelated custom_radius.
  if (kind == RadiusSize::FromTheme) {
    kind = t.radius_size;
    custom = t.custom_radius;
  }
  // The scale is relative to radii[1]: if that were 4, Small would give 3 and Large 6.
  switch (kind) {
    case RadiusSize::None: return 0;
    case RadiusSize::Small: return 0.75f * t.radii[1];
    case RadiusSize::Large: return 1.5f * t.radii[1];
    // Larger than any row height, so the ends come out fully round at every size.
    case RadiusSize::Full: return std::numeric_limits<float>::max();
    case RadiusSize::Custom: return custom;
    // Also catches a theme whose own radius_size is FromTheme, which would otherwise have nothing
    // left to resolve to.
    default: return t.radii[1];
  }
}

void corners(StyleRefinement& s, float r) {
  const AbsoluteLength l(px(r));
  s.corner_radii = {l, l, l, l};
}

}  // namespace

namespace select_item {

// Computes three refinements without touching the row: its resting look, what is laid over it
// while highlighted, and the box of the selection indicator.
RowRefinements ruravav_row_refinements(const SelectRowProps& p, bool disabled, const Theme& t) {
  // A size above 2 becomes 1, not 2, so the result is always a valid index into the tables below.
  const std::size_t s = clamp_size(p.size);
  RowRefinements out;
  StyleRefinement& row = out.row;
  row.display = davi::style::Display::Flex;
  row.flex_direction = davi::style::FlexDirection::Row;
  row.align_items = davi::style::AlignItems::Center;
  row.justify_content = davi::style::AlignContent::Start;
  // The entries are indexes into t.space, not pixels. Size 0 picks space[4] for the height and
  // space[3] for the right padding, which is 24 and 16 px.
  static constexpr std::size_t kHeight[] = {4, 5, 6};   // space 24, 32, 40
  static constexpr std::size_t kPadding[] = {3, 4, 5};  // space 16, 24, 32
  row.size.height = Length(px(t.space[kHeight[s]]));
  row.padding.right = DefiniteLength(px(t.space[kPadding[s]]));
  row.padding.left = DefiniteLength(px(0));
  row.text.font_size = AbsoluteLength(px(t.font_sizes[s]));
  row.text.line_height = DefiniteLength(px(t.line_heights[s]));
  corners(row, row_radius(p, t));
  const theme::RadixPalette& palette = t.radix.palette(p.color, p.intent);
  // Disabled is tested first, so a coloured row still turns gray. An enabled row without a colour
  // sets no text colour here and keeps the one it inherits.
  if (disabled) {
    row.text.color = t.radix.gray_palette().alpha.step(8);
  } else if (p.color != theme::RadixColor::None) {
    row.text.color = palette.alpha.step(11);
  }

  if (p.variant == SelectVariant::Solid) {
    // High contrast only counts for rows without a colour; a coloured solid row takes step 9 and
    // the palette's contrast colour whatever the flag says.
    if (p.high_contrast && p.color == theme::RadixColor::None) {
      out.highlighted.background = davi::style::Background(palette.solid.step(12));
      out.highlighted.text.color = palette.solid.step(1);
    } else {
      out.highlighted.background = davi::style::Background(palette.solid.step(9));
      out.highlighted.text.color = palette.contrast;
    }
  } else {
    // Only the background changes in this case, so the text keeps its resting colour while
    // highlighted.
    out.highlighted.background = davi::style::Background(palette.alpha.step(4));
  }

  const float square = t.space[s == 0 ? 3 : 4];  // space 16, else 24
  out.indicator.display = davi::style::Display::Flex;
  out.indicator.align_items = davi::style::AlignItems::Center;
  out.indicator.justify_content = davi::style::AlignContent::Center;
  out.indicator.size.width = Length(px(square));
  out.indicator.size.height = Length(px(square));
  return out;
}

// Adds the look to whatever refiners the row already has. Calling it twice on the same row stacks
// the look twice, which is why restyle_rows clears the lists first.
SelectItem select_item(SelectItem item, const davi::app::App& app) {
  const Theme& t = theme::global_theme(app);
  if (t.variant == theme::ThemeVariant::ShadowUI) return shadcn_ui::components::menu::menu_item::menu_item_style(std::move(item), app);
  headless::components::select::SelectItemRow* row = item.row();
  // An item that is not a row has nothing to style and goes back unchanged.
  if (row == nullptr) return item;
  RowRefinements r = ruravav_row_refinements(shadcn_ui::components::select::props::row_props(*row), row->disabled, t);
  const auto append = [](headless::components::select::select_item::Refiners& list, StyleRefinement s) {
    // The list is optional and may not exist yet; it is created on first use, and an existing one
    // keeps its entries ahead of the new one.
    if (!list) list.emplace();
    list->push_back(shadcn_ui::components::button::refining(std::move(s)));
  };
  append(row->style, std::move(r.row));
  append(row->focused_style, std::move(r.highlighted));
  append(row->indicator_style, std::move(r.indicator));
  return item;
}

}  // namespace select_item

namespace select_content {

ListRefinements ruravav_list_refinements(const SelectListProps& list, const Theme& t) {
  // Only size 0 is small. Sizes 1 and 2 share the larger look, as does anything above 2, which
  // clamp_size turns into 1.
  const bool small = clamp_size(list.size) == 0;
  ListRefinements out;
  out.panel.box_shadow = t.radix.shadows()[4];
  out.panel.background = davi::style::Background(t.radix.panel_background());
  corners(out.panel, small ? t.radii[2] : t.radii[3]);  // 6 or 8 px
  const DefiniteLength pad(px(small ? t.space[0] : t.space[1]));
  out.viewport.padding = {pad, pad, pad, pad};
  out.separator.size.height = Length(px(1));
  out.separator.background = davi::style::Background(t.radix.gray_palette().alpha.step(6));
  out.separator.margin.top = Length(px(t.space[1]));
  out.separator.margin.bottom = Length(px(t.space[1]));
  out.separator.margin.right = Length(px(small ? t.space[1] : t.space[2]));
  // Uses the same two space steps as the width of the row's indicator square, 16 px for small
  // lists and 24 px otherwise, so the two should be changed together.
  out.separator.margin.left = Length(px(small ? t.space[3] : t.space[4]));
  return out;
}

namespace {

void restyle_rows(headless::components::select::SelectContentState& state, const SelectListProps& list,
                  const davi::app::App& app) {
  // Rows outlive frames: their lists are rebuilt, never piled up.
  for (SelectItem& item : state.items) {
    headless::components::select::SelectItemRow* row = item.row();
    // Items that are not rows keep their look.
    if (row == nullptr) continue;
    SelectRowProps p = shadcn_ui::components::select::props::row_props(*row);
    p.size = list.size;
    p.variant = list.variant;
    p.high_contrast = list.high_contrast;
    // A row's own colour survives; the list's colour only fills in where the row has none. Size,
    // variant and contrast above are overwritten unconditionally.
    if (p.color == theme::RadixColor::None) p.color = list.color;
    // Must happen before select_item, which reads the props from the row again and would otherwise
    // style it with the old values.
    shadcn_ui::components::select::props::set_row_props(*row, p);
    // Clearing the three lists also drops refiners put there by anyone else, so a row's lasting
    // look belongs in its props.
    row->style.reset();
    row->focused_style.reset();
    row->indicator_style.reset();
    // The item is moved out and back in, so the row pointer taken above must not be used after
    // this.
    item = select_item::select_item(std::move(item), app);
  }
}

}  // namespace

void apply_ruravav_list_look(headless::components::select::SelectContentState& state, const davi::app::App& app) {
  const Theme& t = theme::global_theme(app);
  const SelectListProps list = shadcn_ui::components::select::props::list_props(state);
  ListRefinements r = ruravav_list_refinements(list, t);
  using shadcn_ui::components::button::refining;
  // Assigning a fresh one-entry list, instead of appending, keeps repeated renders from piling up
  // refiners.
  state.content_style = {{refining(std::move(r.panel))}};
  state.list_style = {{refining(std::move(r.viewport))}};
  state.separator_style = {{refining(std::move(r.separator))}};
  restyle_rows(state, list, app);
}

// Only the panel, viewport and separator come from shadcn here. The rows go through select_item,
// which checks the theme variant itself, so calling this under another variant would mix the two
// looks.
void apply_shadow_ui_list_look(headless::components::select::SelectContentState& state, const davi::app::App& app) {
  const Theme& t = theme::global_theme(app);
  const SelectListProps list = shadcn_ui::components::select::props::list_props(state);
  auto r = shadcn_ui::components::select::select_content::select_content::select_list_refinements(list, t);
  using shadcn_ui::components::button::refining;
  state.content_style = {{refining(std::move(r.panel))}};
  state.list_style = {{refining(std::move(r.viewport))}};
  state.separator_style = {{refining(std::move(r.separator))}};
  restyle_rows(state, list, app);
}

namespace select_content {

davi::app::Entity<SelectContent> SelectContent::create(davi::app::App& app) {
  // The wrapper and the inner view work on the same state: render restyles it through state_ and
  // then draws inner_, which has to see the result.
  headless::components::select::SelectContentStateCell state = headless::components::select::SelectContentState::create();
  headless::components::popover::PopoverContentStateCell popover =
      headless::components::popover::PopoverContentState::create(app);
  auto inner = headless::components::select::SelectContent::create(state, popover, app);
  return app.new_entity_value(SelectContent(std::move(state), std::move(popover), std::move(inner)));
}

namespace {
// Reads the props, lets f change them and writes the whole set back, so fields f leaves alone keep
// their values. The state stays mutably borrowed while f runs, so f should touch nothing but the
// props it is given.
template <typename F>
void with_list_props(const davi::app::Entity<SelectContent>& e, davi::app::App& app, F&& f) {
  e.update(app, [&](SelectContent& s, davi::app::Context<SelectContent>&) {
    auto st = s.state()->borrow_mut();
    SelectListProps p = shadcn_ui::components::select::props::list_props(*st);
    f(p);
    shadcn_ui::components::select::props::set_list_props(*st, p);
  });
}
}  // namespace

void SelectContent::set_selected(const davi::app::Entity<SelectContent>& e, std::optional<std::size_t> ix,
                                 davi::app::App& app) {
  e.update(app, [&](SelectContent& s, davi::app::Context<SelectContent>&) { s.state_->borrow_mut()->selected_ix = ix; });
}

void SelectContent::set_variant(const davi::app::Entity<SelectContent>& e, SelectVariant v, davi::app::App& app) {
  with_list_props(e, app, [v](SelectListProps& p) { p.variant = v; });
}

void SelectContent::set_intent(const davi::app::Entity<SelectContent>& e, theme::ColorIntent i, davi::app::App& app) {
  with_list_props(e, app, [i](SelectListProps& p) { p.intent = i; });
}

void SelectContent::on_choice(const davi::app::Entity<SelectContent>& e, ChoiceFn f, davi::app::App& app) {
  // Writes through on_choice_ instead of replacing it. append_row passes that same handle along
  // with its row, so the handle itself stays valid when the callback changes.
  e.update(app, [&](SelectContent& s, davi::app::Context<SelectContent>&) { *s.on_choice_ = std::move(f); });
}

void SelectContent::append_row(const davi::app::Entity<SelectContent>& e, SelectItem row, davi::app::App& app) {
  e.update(app, [&](SelectContent& s, davi::app::Context<SelectContent>&) {
    headless::components::select::append_choice_row(*s.state_->borrow_mut(), std::move(row), s.on_choice_);
  });
}

davi::element::AnyElement SelectContent::render(davi::window::Window&, davi::app::Context<SelectContent>& cx) {
  davi::app::App& app = cx.app();
  {
    // The inner scope ends the mutable borrow before the inner view is built, since that view uses
    // the same state.
    auto st = state_->borrow_mut();
    if (theme::global_theme(app).variant == theme::ThemeVariant::ShadowUI)
      apply_shadow_ui_list_look(*st, app);
    else
      apply_ruravav_list_look(*st, app);
  }
  return davi::element::into_any_element(davi::element::view_of(inner_));
}

}  // namespace select_content

}  // namespace select_content

namespace select_trigger {

headless::components::button::Button select_trigger(headless::components::button::Button button,
                                                     davi::window::Window& window, davi::app::App& app) {
  const Theme& t = theme::global_theme(app);
  if (t.variant == theme::ThemeVariant::ShadowUI)
    return shadcn_ui::components::select::select_trigger::select_trigger(std::move(button), window, app);
  const auto& elements = app.global<headless::components::select::SelectElements>();
  // Both styles are computed from the button while it is still complete, before its children are
  // moved out below.
  StyleRefinement base = radix_themes::components::button::button_style::radix_button_base_style({}, button, t);
  StyleRefinement focus = radix_themes::components::button::button_style::radix_button_focus_style({}, button, t);
  davi::components::Div label = davi::components::div();
  label.style() = truncate(std::move(label.style()));
  // Growing makes the label take the free width, which pushes the trigger element added later to
  // the far end.
  label.style().flex_grow = 1.0f;
  for (davi::element::AnyElement& child : button.children_mut()) label.push_child(std::move(child));
  // The loop leaves moved-from elements behind. They must go before the label becomes the button's
  // first child.
  button.children_mut().clear();
  // The builder calls change button in place, so their result is not needed and button is returned
  // at the end.
  std::move(button)
      .with_base_style(shadcn_ui::components::button::refining(std::move(base)))
      .with_focus_style(shadcn_ui::components::button::refining(std::move(focus)))
      .child(std::move(label));
  if (elements.trigger_element) std::move(button).child((*elements.trigger_element)(window, app));
  return button;
}

}  // namespace select_trigger

headless::components::popover::PopoverAnchor list_anchor() {
  headless::components::popover::PopoverAnchor anchor;
  anchor.popover_anchor_type = headless::components::popover::PopoverAnchorType::Component;
  anchor.component_corner = davi::geometry::Corner::BottomLeft;
  return anchor;
}

// The three settings work together: text that may not wrap overflows, the overflow is hidden, and
// the cut is marked with "…". Other fields of the style passed in are kept.
StyleRefinement truncate(StyleRefinement style) {
  style.overflow = {davi::style::Overflow::Hidden, davi::style::Overflow::Hidden};
  style.text.white_space = davi::style::WhiteSpace::Nowrap;
  style.text.text_overflow =
      davi::style::TextOverflow{davi::style::TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};
  return style;
}

StyleRefinement small_text(StyleRefinement style) {
  // With a 16 px rem this is 14 px.
  style.text.font_size = AbsoluteLength(davi::geometry::rems(0.875f));
  return style;
}

}  // namespace vantry_ui::components::select
