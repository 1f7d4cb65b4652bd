// Tooltip: the view the framework shows, dressed by the theme's tooltip look.
#include "headless/components/tooltip/tooltip.h"

#include <utility>

#include "theme/theme_global.h"

namespace headless::components::tooltip::tooltip::tooltip {

using davi::components::Div;
using davi::components::div;

davi::app::Entity<Tooltip> Tooltip::create(xstd::SharedString label, App& app) {
  // The label is kept in a shared builder and not as a finished element, because render moves the
  // children into its box and needs new ones on each pass.
  TooltipContent content = std::make_shared<const std::function<std::vector<AnyElement>(Window&, App&)>>(
      [label = std::move(label)](Window&, App&) {
        std::vector<AnyElement> children;
        children.push_back(davi::element::text_element(label));
        return children;
      });
  return app.new_entity_value(Tooltip{std::move(content)});
}

AnyElement Tooltip::render(Window& window, davi::app::Context<Tooltip>& cx) {
  // Copying the shared pointer keeps the builder alive while it runs, even if the entity's content
  // is replaced meanwhile.
  const TooltipContent c = content;
  // Taken by value, so the theme is not being referenced when the builder is handed the mutable
  // app.
  const theme::TooltipBuilder builder = theme::global_theme(cx.app()).tooltip_builder;
  // Without a kit look installed the plain box keeps the tooltip readable.
  Div box = builder ? (*builder)(div(), window, cx.app()) : tooltip_box_style(div());
  if (c) {
    for (AnyElement& child : (*c)(window, cx.app())) box.push_child(std::move(child));
  }
  // The outer div encloses the box together with its margin, so the gap around the tooltip is part
  // of the returned element.
  return davi::element::into_any_element(div().child(std::move(box)));
}

davi::element::AnyView tooltip_view(xstd::SharedString label, App& app) {
  // Each call creates a new Tooltip entity, which the returned view then refers to.
  return davi::element::view_of(Tooltip::create(std::move(label), app));
}

Div tooltip_box_style(Div d) {
  using namespace davi::geometry;
  using davi::style::BoxShadow;
  davi::style::StyleRefinement& s = d.style();
  s.background = davi::style::Background(davi::color::Hsla{0, 0, 1, 1});
  s.display = davi::style::Display::Flex;
  s.flex_direction = davi::style::FlexDirection::Row;
  s.align_items = davi::style::AlignItems::Center;
  s.justify_content = davi::style::AlignContent::SpaceBetween;
  const Length margin = AbsoluteLength(rems(0.75f));
  s.margin = {margin, margin, margin, margin};
  const DefiniteLength py = AbsoluteLength(rems(0.125f));
  // Named with a trailing underscore because a local px would hide the px() function that the
  // shadows below call.
  const DefiniteLength px_ = AbsoluteLength(rems(0.5f));
  // Edges run top, right, bottom, left: with a 16 pixel rem that is 2 pixels above and below and 8
  // at the sides.
  s.padding = {py, px_, py, px_};
  const davi::color::Hsla shade{0, 0, 0, 0.1f};
  BoxShadow first;
  first.color = shade;
  first.offset = {px(0), px(4)};
  first.blur_radius = px(6);
  // The negative spread shrinks each shadow before it is blurred, so it shows mostly below the
  // box, where the offset moves it.
  first.spread_radius = px(-1);
  BoxShadow second;
  second.color = shade;
  second.offset = {px(0), px(2)};
  second.blur_radius = px(4);
  second.spread_radius = px(-2);
  s.box_shadow = std::vector<BoxShadow>{first, second};
  s.text.font_size = AbsoluteLength(rems(0.875f));
  // Keeps the label on one line instead of wrapping it at the available width.
  s.text.white_space = davi::style::WhiteSpace::Nowrap;
  return d;
}

}  // namespace headless::components::tooltip::tooltip::tooltip
