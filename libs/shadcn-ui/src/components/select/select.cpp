/*
 * Dresses the headless select in this kit's look: its option items, its dropdown content and its
 * trigger button. SelectContent keeps a state cell that it shares with the inner headless content.
 * The setters and append_row change that state, and render turns it into styles: it reads the list
 * props, replaces the panel, viewport and separator styles, restyles the rows and then shows the
 * inner view. A changed variant or intent therefore takes effect at the next render. The trigger
 * works apart from this state, on a button the caller passes in.
 */
#include "shadcn-ui/components/select/select.h"

#include "davi/components/div.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/components/menu/menu_item.h"
#include "shadcn-ui/tokens.h"
#include "theme/theme_global.h"
#include "xstd/fatal.h"

namespace shadcn_ui::components::select {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using headless::components::select::SelectItemRow;
namespace tk = shadcn_ui::tokens;

// The panel shadows of a raised list: the fifth of the polychromy's presets.
constexpr std::size_t kPanelShadowLevel = 4;

// Clears a row's three lists and lays the look on them anew: rows outlive frames, the look must
// not pile up.
void restyle_row(SelectItem& item, const props::SelectListProps& list, const davi::app::App& app) {
  SelectItemRow* row = item.row();
  if (row == nullptr) return;
  props::SelectRowProps p = props::row_props(*row);
  // Size and variant are forced on the row so that the list looks uniform. The list's colour is a
  // default that fills in for a row without one, and the row's intent, radius and contrast stay
  // its own.
  p.size = list.size;
  p.variant = list.variant;
  if (p.color == theme::RadixColor::None) p.color = list.color;
  // Has to come before menu_item_style, which reads the props back from the row and would
  // otherwise style it with the old ones.
  props::set_row_props(*row, p);
  row->style.reset();
  row->focused_style.reset();
  row->indicator_style.reset();
  // The item is moved out and then assigned from the result, so the row pointer taken above must
  // not be used after this line.
  item = menu::menu_item::menu_item_style(std::move(item), app);
}

}  // namespace

namespace select_item {

SelectItem select_item(xstd::SharedString label, std::source_location where) {
  // The item's id is derived from the source location, so items built by one call in a loop get
  // the same id unless the caller passes a different location for each.
  return select_item_label(SelectItem::new_item(
      davi::window::ElementId::code_location(where)), std::move(label));
}

SelectItem select_item_label(SelectItem item, xstd::SharedString label) {
  // The label belongs to the row, so an item without one is a programming error and stops the
  // program.
  if (item.row() == nullptr) xstd::fatal("default option value must be present");
  // The label is stored as a function that builds the children. It keeps its own copy of the text
  // and does not move it out, so it can be called again for later frames.
  return std::move(item).label(std::make_shared<const headless::components::select::select_item::ChildrenFn::element_type>(
      [label = std::move(label)](davi::window::Window&, davi::app::App&) {
        std::vector<davi::element::AnyElement> children;
        children.push_back(davi::element::into_any_element(label));
        return children;
      }));
}

}  // namespace select_item

namespace select_content::select_content {

// Computes the list's look from the props and the theme alone, without touching any state. The
// size must be 0 to 2, which list_props ensures, as it is used as an offset into the radius table.
SelectListRefinements select_list_refinements(const props::SelectListProps& list, const theme::Theme& theme) {
  const theme::PolychromyTheme& p = tk::active(theme);
  const std::size_t s = list.size;
  SelectListRefinements out;

  out.panel.box_shadow = p.shadows()[kPanelShadowLevel];
  const AbsoluteLength corner(px(theme.radii[3 + s]));  // 8, 12, 16
  out.panel.corner_radii = {corner, corner, corner, corner};
  out.panel.corner_superellipse = 0.5f;
  const AbsoluteLength one(px(1));
  out.panel.border_widths = {one, one, one, one};
  // The list's intent shows up here, in the border colour; the panel's fill stays muted whatever
  // the intent is.
  out.panel.border_color = tk::intent_color(p, list.intent);
  out.panel.background = davi::style::Background(p.muted_solid_scale.step(2));

  const DefiniteLength pad(px(s == 0 ? theme.space[0] : theme.space[1]));
  out.viewport.padding = {pad, pad, pad, pad};

  out.separator.size.height = Length(px(1));
  out.separator.background = davi::style::Background(p.muted_alpha_scale.step(6));
  out.separator.margin.top = Length(px(theme.space[1]));
  out.separator.margin.bottom = Length(px(theme.space[1]));
  out.separator.margin.right = Length(px(s == 0 ? theme.space[1] : theme.space[2]));
  // The left margin is wider than the right one and steps up once: with space[4] at 24 px it is 24
  // at size 0 and 24 * 1.5 = 36 at sizes 1 and 2.
  out.separator.margin.left = Length(px(s == 0 ? theme.space[4] : theme.space[4] * 1.5f));
  return out;
}

davi::app::Entity<SelectContent> SelectContent::create(davi::app::App& app) {
  SelectContentStateCell state = SelectContentState::create();
  headless::components::popover::PopoverContentStateCell popover =
      headless::components::popover::PopoverContentState::create(app);
  // The inner content is built while both cells are still held here; the next line moves them into
  // the wrapper, so the two lines cannot be swapped.
  auto inner = headless::components::select::SelectContent::create(state, popover, app);
  return app.new_entity_value(SelectContent(std::move(state), std::move(popover), std::move(inner)));
}

void SelectContent::set_variant(const davi::app::Entity<SelectContent>& e, props::SelectVariant v, davi::app::App& app) {
  e.update(app, [&](SelectContent& s, davi::app::Context<SelectContent>&) {
    auto st = s.state_->borrow_mut();
    // Reads all props, changes one and writes all back, so the other settings survive. Rows are
    // not touched here; render passes the variant on to them.
    props::SelectListProps p = props::list_props(*st);
    p.variant = v;
    props::set_list_props(*st, p);
  });
}

void SelectContent::set_intent(const davi::app::Entity<SelectContent>& e, theme::ColorIntent i, davi::app::App& app) {
  e.update(app, [&](SelectContent& s, davi::app::Context<SelectContent>&) {
    auto st = s.state_->borrow_mut();
    props::SelectListProps p = props::list_props(*st);
    p.intent = i;
    props::set_list_props(*st, p);
  });
}

void SelectContent::on_choice(const davi::app::Entity<SelectContent>& e, ChoiceFn f, davi::app::App& app) {
  // Assigns through the pointer instead of replacing it. append_row hands out that same pointer,
  // so the handler may be set before or after the rows are added.
  e.update(app, [&](SelectContent& s, davi::app::Context<SelectContent>&) { *s.on_choice_ = std::move(f); });
}

void SelectContent::append_row(const davi::app::Entity<SelectContent>& e, SelectItem row, davi::app::App& app) {
  e.update(app, [&](SelectContent& s, davi::app::Context<SelectContent>&) {
    headless::components::select::append_choice_row(*s.state_->borrow_mut(), std::move(row), s.on_choice_);
  });
}

davi::element::AnyElement SelectContent::render(davi::window::Window&, davi::app::Context<SelectContent>& cx) {
  davi::app::App& app = cx.app();
  const theme::Theme& theme = theme::global_theme(app);
  {
    // The mutable borrow is confined to this block and ends before the inner view, which works on
    // the same state, is returned.
    auto st = state_->borrow_mut();
    const props::SelectListProps list = props::list_props(*st);
    SelectListRefinements r = select_list_refinements(list, theme);
    // Each list is replaced by a list of one refiner, so repeated renders do not stack styles and
    // a theme change is picked up.
    st->content_style = {{button::refining(std::move(r.panel))}};
    st->list_style = {{button::refining(std::move(r.viewport))}};
    st->separator_style = {{button::refining(std::move(r.separator))}};
    for (SelectItem& item : st->items) restyle_row(item, list, app);
  }
  return davi::element::into_any_element(davi::element::view_of(inner_));
}

}  // namespace select_content::select_content

namespace select_trigger {

headless::components::button::Button select_trigger(headless::components::button::Button button,
                                                     davi::window::Window& window, davi::app::App& app) {
  const theme::Theme& theme = theme::global_theme(app);
  const auto& elements = app.global<headless::components::select::SelectElements>();
  // Both styles are computed while the button still has its own children, because its sizing looks
  // at them: a lone icon child makes it a square.
  davi::style::StyleRefinement base = button::shadcn_button_base_style({}, button, theme);
  davi::style::StyleRefinement focus = button::shadcn_button_focus_style({}, button, theme);

  davi::components::Div label = davi::components::div();
  // The label takes the free width, which pushes the trigger element to the far end. One line,
  // hidden overflow and the ellipsis together shorten a long value instead of widening the button.
  label.style().flex_grow = 1.0f;
  label.style().text.white_space = davi::style::WhiteSpace::Nowrap;
  label.style().overflow = {davi::style::Overflow::Hidden, davi::style::Overflow::Hidden};
  label.style().text.text_overflow =
      davi::style::TextOverflow{davi::style::TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};
  for (davi::element::AnyElement& child : button.children_mut()) label.push_child(std::move(child));
  // Moving the elements leaves emptied entries behind, so the list is cleared before the label
  // goes in as the new first child.
  button.children_mut().clear();

  // The builders return the same object: chained in place, never assigned back onto itself.
  std::move(button)
      .with_base_style(button::refining(std::move(base)))
      .with_focus_style(button::refining(std::move(focus)))
      .child(std::move(label));
  // Added after the label so that it follows it in the row; the callback is optional, and without
  // it the trigger shows the label alone.
  if (elements.trigger_element) std::move(button).child((*elements.trigger_element)(window, app));
  return button;
}

}  // namespace select_trigger

}  // namespace shadcn_ui::components::select
