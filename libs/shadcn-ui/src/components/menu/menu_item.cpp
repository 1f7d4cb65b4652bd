/*
 * Turns a select row's stored look into concrete styles for a menu entry. menu_item_refinements is
 * the pure half: it reads the row's props and the theme and returns three refinements, for the
 * row, its highlighted state and its indicator. menu_item_style is the half that changes the item:
 * it fetches the global theme, calls the first and appends the results to the row's style lists.
 * Since it appends, a caller that styles the same row again has to clear those lists first.
 */
#include "shadcn-ui/components/menu/menu_item.h"

#include "davi/app/app.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/components/select/select_props.h"
#include "shadcn-ui/tokens.h"
#include "theme/theme_global.h"
#include "xlog/log.h"

namespace shadcn_ui::components::menu::menu_item {
namespace {

constexpr xlog::Target kLog{"shadcn_ui::components::menu::menu_item::xrefine::menu_item_style"};

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::style::Background;
namespace tk = shadcn_ui::tokens;
namespace sp = shadcn_ui::components::select::props;

}  // namespace

// row_props limits the size to 0, 1 or 2, and the table indices below rely on that: the largest
// ones used are space[6], radii[4], font_sizes[2] and line_heights[2].
MenuItemRefinements menu_item_refinements(const headless::components::select::SelectItemRow& row,
                                          const theme::Theme& theme) {
  const sp::SelectRowProps props = sp::row_props(row);
  const theme::PolychromyTheme& p = tk::active(theme);
  const std::size_t s = props.size;
  MenuItemRefinements out;

  davi::style::StyleRefinement& r = out.row;
  r.corner_superellipse = 0.5f;
  r.display = davi::style::Display::Flex;
  r.flex_direction = davi::style::FlexDirection::Row;
  r.align_items = davi::style::AlignItems::Center;
  r.justify_content = davi::style::AlignContent::Start;
  // Heights 24, 32, 40 and right paddings 16, 24, 32: space steps 4 to 6 and 3 to 5.
  r.size.height = Length(px(theme.space[4 + s]));
  r.padding.right = DefiniteLength(px(theme.space[3 + s]));
  r.padding.left = DefiniteLength(px(0));
  // The base radius sits one table entry below the list panel's radii[3 + s], so at size 1 a row
  // starts from radii[3] inside a panel that uses radii[4]. The row's own radius kind can still
  // change it in look_radius.
  const float radius = button::look_radius(props.radius, theme.radii[2 + s], theme);
  const AbsoluteLength corner(px(radius));
  r.corner_radii = {corner, corner, corner, corner};
  r.text.font_size = AbsoluteLength(px(theme.font_sizes[s]));
  r.text.line_height = DefiniteLength(px(theme.line_heights[s]));
  const theme::ColorScale& ra = tk::intent_alpha_scale(p, props.intent);
  // A disabled row drops its intent and takes a gray step, so rows of different intents look alike
  // once disabled.
  r.text.color = row.disabled ? p.gray_alpha_scale.step(8) : ra.step(12);

  if (!row.disabled) {
    kLog.debug("color_name={}", props.color == theme::RadixColor::None
                                    ? std::string("None")
                                    : "Some(" + std::to_string(static_cast<int>(props.color)) + ")");
    kLog.debug("color_variant={}", theme::debug_name(props.intent));
    kLog.debug("color={}", davi::color::display_string(ra.step(3)));
  }

  // The Solid variant fills the highlight with an opaque step 9, and readable_on replaces the step
  // 2 text when its contrast on that fill is too low. Other variants use a translucent step 4 with
  // step 11 text from the same intent.
  const theme::ColorScale& solid = tk::intent_solid_scale(p, props.intent);
  if (props.variant == sp::SelectVariant::Solid) {
    out.highlighted.background = Background(solid.step(9));
    out.highlighted.text.color = tk::readable_on(p, solid.step(9), solid.step(2));
  } else {
    out.highlighted.background = Background(ra.step(4));
    out.highlighted.text.color = ra.step(11);
  }

  davi::style::StyleRefinement& ind = out.indicator;
  ind.display = davi::style::Display::Flex;
  ind.flex_direction = davi::style::FlexDirection::Row;
  ind.align_items = davi::style::AlignItems::Center;
  ind.justify_content = davi::style::AlignContent::Center;
  // With the space values given above, the square is 16 px at size 0 and 24 px at sizes 1 and 2;
  // it does not grow further with the row.
  const Length side(px(s == 0 ? theme.space[3] : theme.space[4]));
  ind.size = {side, side};
  return out;
}

headless::components::select::SelectItem menu_item_style(headless::components::select::SelectItem item,
                                                         const davi::app::App& app) {
  headless::components::select::SelectItemRow* row = item.row();
  // An item without a row has no style lists to fill, so it goes back unchanged.
  if (row == nullptr) return item;
  MenuItemRefinements r = menu_item_refinements(*row, theme::global_theme(app));
  const auto push = [](headless::components::select::select_item::Refiners& list, davi::style::StyleRefinement s) {
    // The lists are optional: an unset one is created on its first refiner, while an existing one
    // keeps its entries and gets the new refiner last.
    if (!list) list.emplace();
    list->push_back(button::refining(std::move(s)));
  };
  push(row->style, std::move(r.row));
  push(row->focused_style, std::move(r.highlighted));
  push(row->indicator_style, std::move(r.indicator));
  return item;
}

}  // namespace shadcn_ui::components::menu::menu_item
