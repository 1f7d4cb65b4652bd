// PopoverAnchor's debug form and the gap between a popover and its anchor point.
#include "headless/components/popover/popover_anchor.h"

#include <fmt/format.h>

#include "davi/text_form.h"

namespace headless::components::popover::popover_anchor {

namespace {
// The three name functions handle their last enumerator after the switch. An enumerator added
// without a case of its own would therefore be printed under that last name.
const char* name(PopoverAnchorType t) {
  switch (t) {
    case PopoverAnchorType::None: return "None";
    case PopoverAnchorType::Drawer: return "Drawer";
    case PopoverAnchorType::Center: return "Center";
    case PopoverAnchorType::Component: return "Component";
    case PopoverAnchorType::Position: break;
  }
  return "Position";
}
const char* name(DrawerPlacement p) {
  switch (p) {
    case DrawerPlacement::Top: return "Top";
    case DrawerPlacement::Bottom: return "Bottom";
    case DrawerPlacement::Left: return "Left";
    case DrawerPlacement::Right: break;
  }
  return "Right";
}
const char* name(Corner c) {
  switch (c) {
    case Corner::TopLeft: return "TopLeft";
    case Corner::TopRight: return "TopRight";
    case Corner::BottomLeft: return "BottomLeft";
    case Corner::BottomRight: break;
  }
  return "BottomRight";
}
}  // namespace

// Doubled braces print as single ones. The optional center_px is written as Some(...) or None, so
// an unset value can be told from zero.
std::string to_string(const PopoverAnchor& a) {
  return fmt::format(
      "PopoverAnchor {{ popover_anchor_type: {}, drawer_placement: {}, center_width: {}, center_px: {}, "
      "component_bounds: {}, component_corner: {}, position_point: {}, position_corner: {} }}",
      name(a.popover_anchor_type), name(a.drawer_placement), davi::debug_string(a.center_width),
      a.center_px ? "Some(" + davi::debug_string(*a.center_px) + ")" : std::string("None"),
      davi::debug_string(a.component_bounds), name(a.component_corner), davi::debug_string(a.position_point),
      name(a.position_corner));
}

// The gap is 5 pixels at the base rem size and grows with it: a rem size of 20 over a base of 16
// gives 6.25. It is positive for top corners and negative for bottom ones, which points from that
// corner into a box hanging on it; popover_placement adds or subtracts it accordingly.
Point<Pixels> corner_gap(Corner corner, const davi::window::Window& window) {
  const float gap = 5.0f * window.rem_size().value / window.base_rem_size().value;
  const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
  return {davi::geometry::px(0), davi::geometry::px(top ? gap : -gap)};
}

}  // namespace headless::components::popover::popover_anchor
