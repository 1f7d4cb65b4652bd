/*
 * Draws the hatched background and the two full-size views that use it. Both views hand an icon to
 * hatched_frame, which centres it in a round box over the hatching; the loading view first wraps
 * its icon in AsyncIcon.
 */
#include "views/content/placeholder.h"

#include <utility>

#include "davi/components/svg.h"
#include "headless/components/async_icon/async_icon.h"
#include "theme/theme_global.h"

namespace vantry_hn::views::content {

using davi::components::Div;
using davi::components::div;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;

davi::style::Background hatched_fill(const theme::Theme& theme, float alpha_factor) {
  // The colour is a local value, so scaling its alpha leaves the theme's scale as it was. A step
  // with alpha 0.5 and the default factor 0.8 gives 0.4.
  color::Hsla c = theme.muted_scale().step(3);
  c.a *= alpha_factor;
  return davi::style::Background(davi::style::SlashPattern{c, kHatchPatternValue});
}

Div hatched_background(Div d, const theme::Theme& theme) { return std::move(d).bg(hatched_fill(theme)); }

namespace {

davi::components::svg::Svg icon(const char* path) {
  davi::components::svg::Svg svg = davi::components::svg::svg().with_path(path);
  svg.style.size = {Length(rems(3)), Length(rems(3))};
  return svg;
}

davi::element::AnyElement hatched_frame(davi::element::AnyElement content, davi::app::App& app) {
  // A radius of 9999 px is far more than half of the 4 rem box, so the corners round into a full
  // circle. The 3 rem icon leaves half a rem on each side.
  Div circle = div().size(Length(rems(4))).flex().flex_col().items_center().justify_center().rounded(px(9999));
  Div frame = hatched_background(div().size_full().flex().flex_col().items_center().justify_center(),
                                 theme::global_theme(app));
  return davi::element::into_any_element(std::move(frame).child(std::move(circle).child(std::move(content))));
}

}  // namespace

davi::element::AnyElement loading_view(davi::app::App& app) {
  return hatched_frame(
      davi::element::into_any_element(headless::components::async_icon::AsyncIcon(icon("tabler-icons/loader.svg"))),
      app);
}

davi::element::AnyElement inbox_placeholder(davi::app::App& app) {
  return hatched_frame(davi::element::into_any_element(icon("tabler-icons/inbox.svg")), app);
}

}  // namespace vantry_hn::views::content
