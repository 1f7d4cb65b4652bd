/*
 * Builds the hatched backgrounds of the story views and the full-pane views on top of them. The
 * colour starts in hatched_fill, which hatched_background puts on a div; the separator strip and
 * centred_pane both go through it, so a change there reaches them all. The loading view and the
 * inbox placeholder differ only in the icon they put in the circle.
 */
#include "windows/hn_window/xrenderer/hatched.h"

#include <string_view>
#include <utility>

#include "davi/components/svg.h"
#include "headless/components/async_icon/async_icon.h"
#include "theme/theme_global.h"

namespace vantry_hn::windows::hn_window::xrenderer {

namespace {

using davi::components::Div;
using davi::geometry::px;
using davi::geometry::rems;

// In pixels, far above half the side of the 4 rem circle (32 px at 16 px per rem), so the corners
// meet in a round shape.
constexpr float kFullyRound = 9999.0F;

davi::components::svg::Svg icon_3rem(std::string_view path) {
  davi::components::svg::Svg icon = davi::components::svg::svg().with_path(path);
  const davi::geometry::Length side{davi::geometry::AbsoluteLength(rems(3))};
  icon.style().size = {side, side};
  return icon;
}

// Layout and background are added to the div passed in, so whatever the caller already set on it,
// such as listeners, stays.
Div centred_pane(Div root, const theme::Theme& theme) {
  return hatched_background(std::move(root).size_full().flex().flex_col().items_center().justify_center(), theme);
}

Div icon_circle() {
  return davi::components::div().size(rems(4)).flex().flex_col().items_center().justify_center().rounded(px(kFullyRound));
}

}  // namespace

davi::style::Background hatched_fill(const theme::Theme& theme, float alpha_factor) {
  davi::color::Hsla colour = theme.muted_scale().step(3);
  // Scales the theme's own alpha instead of replacing it: a step with alpha 0.5 and a factor of
  // 0.8 ends at 0.4.
  colour.a *= alpha_factor;
  return davi::style::SlashPattern{colour, kHatchPattern};
}

Div hatched_background(Div div, const theme::Theme& theme) { return std::move(div).bg(hatched_fill(theme)); }

Div separator_strip(const theme::Theme& theme) {
  return hatched_background(davi::components::div().w_full().h(rems(0.5F)), theme);
}

davi::element::AnyElement loading_view(davi::app::App& app) {
  const theme::Theme& theme = theme::global_theme(app);
  auto icon = icon_3rem("tabler-icons/loader.svg");
  Div circle = icon_circle().child(headless::components::async_icon::AsyncIcon(std::move(icon)));
  return davi::element::into_any_element(centred_pane(davi::components::div(), theme).child(std::move(circle)));
}

davi::element::AnyElement inbox_placeholder_in(Div root, davi::app::App& app) {
  const theme::Theme& theme = theme::global_theme(app);
  Div circle = icon_circle().child(icon_3rem("tabler-icons/inbox.svg"));
  return davi::element::into_any_element(centred_pane(std::move(root), theme).child(std::move(circle)));
}

davi::element::AnyElement inbox_placeholder(davi::app::App& app) {
  return inbox_placeholder_in(davi::components::div(), app);
}

}  // namespace vantry_hn::windows::hn_window::xrenderer
