#pragma once
// PopoverAnchor: where an open popover goes: along a window edge (Drawer), in the middle of the
// window (Center), hung from a corner of its trigger (Component) or at a pointer position
// (Position). The trigger's root and the content share one anchor cell; the root writes the
// trigger's bounds into it every frame.
//
// popover_placement builds the tree of an open popover: a Div holding the backdrop, then the
// content placed by the anchor:
//   None       the content as it is;
//   Drawer     a W x H flex box (column, column reversed, row, row reversed for Top, Bottom, Left,
//              Right) holding the content, at the window's origin;
//   Center     a W x H column centring a box of width min(center_width, W - 2 * center_px);
//   Component  corner c of the trigger minus corner_gap(c), the content's vertically opposite
//              corner there, kept 8 px inside the window;
//   Position   position_point plus corner_gap(c), the content's corner c there, 8 px inside.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "davi/components/interactive.h"
#include "davi/element/element.h"

namespace headless::components::popover::popover_anchor {

using davi::geometry::Bounds;
using davi::geometry::Corner;
using davi::geometry::Pixels;
using davi::geometry::Point;

enum class PopoverAnchorType : std::uint8_t { None = 0, Drawer = 1, Center = 2, Component = 3, Position = 4 };
enum class DrawerPlacement : std::uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

struct PopoverAnchor {
  PopoverAnchorType popover_anchor_type = PopoverAnchorType::None;
  DrawerPlacement drawer_placement = DrawerPlacement::Right;
  davi::geometry::DefiniteLength center_width{davi::geometry::px(0)};  // a fraction is of W
  std::optional<Pixels> center_px;  // margin kept on each side of a Center popover
  Bounds<Pixels> component_bounds;
  Corner component_corner = Corner::TopLeft;
  Point<Pixels> position_point;
  Corner position_corner = Corner::TopLeft;
};

// "PopoverAnchor { popover_anchor_type: Component, ... }".
std::string to_string(const PopoverAnchor& anchor);

using PopoverAnchorCell = davi::components::SharedCell<PopoverAnchor>;

// The vertical gap between a popover and its anchor point: 5 px at the window's default rem
// size, scaled with the current one; downwards for top corners, upwards for bottom ones.
Point<Pixels> corner_gap(Corner corner, const davi::window::Window& window);

}  // namespace headless::components::popover::popover_anchor

namespace headless::components::popover {
using popover_anchor::corner_gap;
using popover_anchor::DrawerPlacement;
using popover_anchor::PopoverAnchor;
using popover_anchor::PopoverAnchorCell;
using popover_anchor::PopoverAnchorType;
}  // namespace headless::components::popover
