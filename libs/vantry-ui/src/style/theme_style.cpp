/*
 * Lays theme colours and spacing over boxes, panels and scroll areas that callers pass in. The
 * layout functions take an element by value, write into its style and return it, so calls can be
 * nested and the result must be used. Most lengths come from the theme's space scale through one
 * lookup, and the column layout is shared. The theme is read at the call, so an element has to be
 * built again to follow a theme change.
 */
#include "vantry-ui/style/theme_style.h"

#include <vector>

namespace vantry_ui::style {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::Pixels;
using davi::style::StyleRefinement;

// Space N: the entry of the scale whose unscaled value is N px.
DefiniteLength space(const theme::Theme& t, int n) {
  static constexpr int kSteps[] = {4, 8, 12, 16, 24, 32, 40, 48, 64};
  for (std::size_t i = 0; i < 9; ++i) {
    if (kSteps[i] == n) return DefiniteLength(Pixels(t.space[i]));
  }
  // A number outside the table gives a zero length and no error, so a mistyped step shows up as
  // missing space.
  return DefiniteLength(Pixels(0));
}

void flex_column(StyleRefinement& s) {
  s.display = davi::style::Display::Flex;
  s.flex_direction = davi::style::FlexDirection::Column;
}

// Makes a black shadow at 10 percent, moved straight down by dy; a negative spread makes it
// smaller than its box.
davi::style::BoxShadow drop(float blur, float dy, float spread) {
  davi::style::BoxShadow s;
  s.blur_radius = Pixels(blur);
  s.color = davi::color::Hsla{0, 0, 0, 0.1f};
  s.offset = {Pixels(0), Pixels(dy)};
  s.spread_radius = Pixels(spread);
  return s;
}

}  // namespace

davi::color::Hsla app_background(const theme::Theme& t) {
  return t.variant == theme::ThemeVariant::ShadowUI ? t.active_polychromy().background : t.radix.app_background();
}

Div theme_flex_column(Div div, const theme::Theme& t) {
  StyleRefinement& s = div.style();
  flex_column(s);
  s.align_items = davi::style::AlignItems::FlexStart;
  s.justify_content = davi::style::AlignContent::Start;
  s.size.width = Length(davi::geometry::relative(1.0f));
  // The column fills its parent up to 64 rems, which is 1024 px at a 16 px rem.
  s.max_size.width = Length(AbsoluteLength(davi::geometry::rems(64)));
  s.padding.top = s.padding.bottom = space(t, 16);
  s.padding.left = s.padding.right = space(t, 32);
  s.gap = {space(t, 8), space(t, 8)};
  return div;
}

Div theme_bordered_box(Div div, const theme::Theme& t) {
  StyleRefinement& s = div.style();
  flex_column(s);
  s.size.width = Length(davi::geometry::relative(1.0f));
  s.gap = {space(t, 12), space(t, 12)};
  s.padding.top = s.padding.bottom = space(t, 16);
  // The line is one pixel times the theme's scale, and only the bottom edge gets a width.
  s.border_widths.bottom = AbsoluteLength(Pixels(t.scale));
  const davi::color::Hsla border = t.border_color();
  // Halves the border's existing alpha, so 0.4 becomes 0.2 and a translucent border stays in
  // proportion.
  s.border_color = border.with_alpha(border.a * 0.5f);
  return div;
}

SectionedScrollArea theme_section_panel(SectionedScrollArea area, const theme::Theme& t) {
  StyleRefinement& s = area.style();
  flex_column(s);
  s.size.height = Length(davi::geometry::relative(1.0f));
  s.flex_grow = 1;
  // Keeps the panel at least 450 px wide before scaling; at scale 1.2 that is 540 px.
  s.min_size.width = Length(AbsoluteLength(Pixels(450 * t.scale)));
  s.box_shadow = std::vector<davi::style::BoxShadow>{drop(6, 4, -1), drop(4, 2, -2)};
  s.background = davi::style::Background(app_background(t));
  return area;
}

SectionedScrollArea sectioned_scroll_area_set_header(SectionedScrollArea area, std::optional<Div> header) {
  return std::move(area).header(std::move(header));
}

}  // namespace vantry_ui::style
