// The backdrop under an open popover, its default look and the placement of the content.
#include "headless/components/popover/popover_backdrop.h"

#include "davi/text_form.h"
#include "headless/components/popover/overlay_positioner.h"
#include "headless/components/popover/popover_elements.h"
#include "headless/components/popover/popover_placement.h"
#include "theme/theme_global.h"
#include "xlog/log.h"

namespace headless::components::popover {

using davi::app::App;
using davi::app::Entity;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::Corner;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;
using davi::window::Window;

namespace popover_elements {

// The default styler hands the backdrop back unchanged. It sits in a cell that render borrows anew
// each time, so a styler put there later applies from the next render.
PopoverElements PopoverElements::defaults() {
  BackdropStyler styler = std::make_shared<std::function<Div(Div, Window&, App&)>>(
      [](Div backdrop, Window&, App&) { return backdrop; });
  return PopoverElements{davi::components::new_cell(std::move(styler))};
}

}  // namespace popover_elements

namespace popover_backdrop::popover_backdrop {

namespace {
inline constexpr xlog::Target kLog{"headless::components::popover::popover_backdrop::popover_backdrop"};
}  // namespace

// Only the interactivity of the Div built here is kept; render moves it into a fresh Div, which
// the styler then shapes.
PopoverBackdrop PopoverBackdrop::from_entity(const Entity<PopoverContentRenderer>& dismiss,
                                             std::source_location where) {
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("popover_backdrop_from_entity, entity_id={}", davi::app::to_string(dismiss.id()));
  PopoverBackdrop backdrop;
  // The click handler holds a weak handle, so a backdrop does not keep the renderer alive. Once
  // the renderer is gone, the emit returns false and the click has no effect. The event only
  // requests the dismissal: the overlay is removed by open_popover's subscription when the
  // completed event arrives.
  Div base = div().occlude().on_click([weak = dismiss.downgrade()](const auto&, Window&, App& app) {
    if (xlog::level_enabled(xlog::Level::debug))
      kLog.debug("on click, entity_id={}", davi::app::to_string(weak.id()));
    (void)emit_popover_event(weak, PopoverContentEvent::dismiss_requested(), app);
  });
  // The id comes from the source location passed in, so backdrops built with the same location get
  // the same id.
  base.interactivity.element_id =
      davi::window::ElementId::code_location(where);
  backdrop.interactivity_ = std::move(base.interactivity);
  return backdrop;
}

// Callable on an rvalue only, because it moves the interactivity out: a backdrop is rendered once.
AnyElement PopoverBackdrop::render(Window& window, App& app) && {
  const PopoverElements& elements = app.global<PopoverElements>();
  // The opacity used when nothing animates: 0 for an invisible backdrop, 1 otherwise, also when
  // the flag is unset. Reduced motion uses it even if a motion value is present.
  const float still = invisible_.value_or(false) ? 0.0f : 1.0f;
  const float opacity =
      (motion_ && !theme::global_theme(app).reduce_motion) ? motion_->read(app).value : still;
  Div base;
  base.interactivity = std::move(interactivity_);
  // Copies the shared pointer out of the cell, so the borrow is over and the function stays alive
  // while the styler runs.
  PopoverElements::BackdropStyler styler = *elements.backdrop->borrow();
  Div styled = (*styler)(std::move(base), window, app);
  const davi::geometry::Size<Pixels> viewport = window.viewport_size();
  // Size and opacity are applied after the styler, so they take precedence over what it set for
  // them.
  Div sized = std::move(styled).w(viewport.width).h(viewport.height).opacity(opacity);
  // The value advances only while its view is drawn.
  if (std::optional<AnyElement> view = motion::motion_value_view(motion_)) sized.push_child(std::move(*view));
  return davi::element::into_any_element(
      OverlayPositioner{}.at({px(0), px(0)}).child(davi::element::into_any_element(std::move(sized))));
}

}  // namespace popover_backdrop::popover_backdrop

namespace popover_anchor::popover_anchor {

namespace {
inline constexpr xlog::Target kLog{"headless::components::popover::popover_anchor::popover_anchor"};

// Gives the corner of the popover that meets the component: a popover hung on a bottom corner
// touches it with its top corner.
Corner vertically_opposite(Corner c) {
  switch (c) {
    case Corner::TopLeft: return Corner::BottomLeft;
    case Corner::TopRight: return Corner::BottomRight;
    case Corner::BottomLeft: return Corner::TopLeft;
    case Corner::BottomRight: break;
  }
  return Corner::TopRight;
}

OverlayFitMode margin_of_8() {
  return OverlayFitMode::keep_in_window_with_margin(davi::geometry::Edges<Pixels>::all(px(8)));
}
}  // namespace

// In each case of the switch the backdrop is the root's first child and the content comes after
// it, which keeps the content above the backdrop.
AnyElement popover_placement(AnyElement content, PopoverBackdrop backdrop, const PopoverAnchorCell& anchor_cell,
                             Window& window, App& app) {
  (void)app;
  // A copy, so the cell is not borrowed while elements are built from it.
  const PopoverAnchor anchor = *anchor_cell->borrow();
  if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("{}", to_string(anchor));
  const Pixels W = window.viewport_size().width;
  const Pixels H = window.viewport_size().height;
  Div root = div().child(std::move(backdrop));
  switch (anchor.popover_anchor_type) {
    case PopoverAnchorType::None:
      return davi::element::into_any_element(std::move(root).child(std::move(content)));
    case PopoverAnchorType::Drawer: {
      // The box fills the window and the flex direction alone picks the edge, since items gather
      // at the start of the main axis: Column starts at the top, ColumnReverse at the bottom, Row
      // at the left and RowReverse at the right.
      Div box = div().w(W).h(H).flex();
      switch (anchor.drawer_placement) {
        case DrawerPlacement::Top: box.style().flex_direction = davi::style::FlexDirection::Column; break;
        case DrawerPlacement::Bottom: box.style().flex_direction = davi::style::FlexDirection::ColumnReverse; break;
        case DrawerPlacement::Left: box.style().flex_direction = davi::style::FlexDirection::Row; break;
        case DrawerPlacement::Right: box.style().flex_direction = davi::style::FlexDirection::RowReverse; break;
      }
      return davi::element::into_any_element(std::move(root).child(
          OverlayPositioner{}.at({px(0), px(0)}).child(
              davi::element::into_any_element(std::move(box).child(std::move(content))))));
    }
    case PopoverAnchorType::Center: {
      float width = anchor.center_width.to_pixels(W, window.rem_size()).value;
      // center_px is kept free on both sides. With a window 1000 wide and center_px 20 the limit
      // is 960, so a center_width of 100 percent shrinks from 1000 to 960, while one of 400 stays.
      const float limit = anchor.center_px ? W.value - 2 * anchor.center_px->value : W.value;
      width = xstd::total_min(width, limit);
      Div column = div().w(W).h(H).flex().flex_col().items_center().justify_center();
      return davi::element::into_any_element(std::move(root).child(OverlayPositioner{}.at({px(0), px(0)}).child(
          davi::element::into_any_element(std::move(column).child(div().w(px(width)).child(std::move(content)))))));
    }
    case PopoverAnchorType::Component: {
      const Corner c = anchor.component_corner;
      // For BottomLeft at (100, 40) and the base rem size, the gap is (0, -5), so the point is
      // (100, 45). The popover's TopLeft is placed there and it hangs 5 pixels below the
      // component.
      const Point<Pixels> point = anchor.component_bounds.corner(c) - corner_gap(c, window);
      return davi::element::into_any_element(std::move(root).child(
          OverlayPositioner{}.at(point).corner(vertically_opposite(c)).fit(margin_of_8()).child(std::move(content))));
    }
    case PopoverAnchorType::Position: {
      const Corner c = anchor.position_corner;
      // Here the popover's own corner c lies at the point, so the gap is added: with TopLeft the
      // box starts 5 pixels below the pointer position.
      const Point<Pixels> point = anchor.position_point + corner_gap(c, window);
      return davi::element::into_any_element(std::move(root).child(
          OverlayPositioner{}.at(point).corner(c).fit(margin_of_8()).child(std::move(content))));
    }
  }
  return davi::element::into_any_element(std::move(root));
}

}  // namespace popover_anchor::popover_anchor

}  // namespace headless::components::popover
