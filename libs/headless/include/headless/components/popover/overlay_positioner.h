#pragma once
// OverlayPositioner: places its children (as one box, the union of their layouts) with a chosen
// corner at an anchor point and keeps the box inside the window.
//
// [Prepaint] with B the positioner's own layout bounds and W x H the viewport:
//   1. anchor := anchor_position (Window mode; B's origin when unset) or B's origin plus
//      anchor_position (Local mode); then plus `offset`;
//   2. desired := the children's box with `anchor_corner` at the anchor;
//   3. FlipCorner: a box leaving 0..W swaps to the horizontally opposite corner when that one
//      fits across; then, leaving 0..H, to the vertically opposite corner when that one fits;
//   4. past the right (bottom) edge it moves back inside by the overflow plus the right (bottom)
//      margin; if that pushes it past the left (top) edge it starts at the left (top) margin.
//      Margins are those of KeepInWindowWithMargin (none otherwise), plus the window's client
//      inset, which this platform seam does not have (0);
//   5. the children are prepainted shifted by desired - B, rounded to whole pixels; no shift is
//      pushed when that is (0, 0).

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "davi/element/element.h"

namespace headless::components::popover::overlay_positioner {

using davi::geometry::Bounds;
using davi::geometry::Corner;
using davi::geometry::Edges;
using davi::geometry::Pixels;
using davi::geometry::Point;

struct OverlayFitMode {
  enum class Kind : std::uint8_t { KeepInWindow = 0, KeepInWindowWithMargin = 1, FlipCorner = 2 };
  Kind kind = Kind::KeepInWindow;
  Edges<Pixels> margin;  // KeepInWindowWithMargin only

  static OverlayFitMode keep_in_window() { return {}; }
  static OverlayFitMode keep_in_window_with_margin(Edges<Pixels> margin) {
    return {Kind::KeepInWindowWithMargin, margin};
  }
  static OverlayFitMode flip_corner() { return {Kind::FlipCorner, {}}; }
  friend bool operator==(const OverlayFitMode&, const OverlayFitMode&) = default;
};

enum class OverlayPositionMode : std::uint8_t { Window = 0, Local = 1 };

// Where the children's box goes (step 1 to 4 of [Prepaint]), before rounding. `own` is B.
Bounds<Pixels> overlay_placement(davi::geometry::Size<Pixels> content, Bounds<Pixels> own,
                                 davi::geometry::Size<Pixels> viewport, OverlayFitMode fit_mode,
                                 std::optional<Point<Pixels>> anchor_position,
                                 std::optional<Point<Pixels>> offset, Corner anchor_corner,
                                 OverlayPositionMode position_mode);

class OverlayPositioner {
 public:
  using RequestLayoutState = std::vector<davi::xlayout::LayoutId>;  // the children's
  using PrepaintState = std::monostate;

  std::vector<davi::element::AnyElement> children;
  OverlayFitMode fit_mode;
  std::optional<Point<Pixels>> anchor_position;
  std::optional<Point<Pixels>> offset;
  Corner anchor_corner = Corner::TopLeft;
  OverlayPositionMode position_mode = OverlayPositionMode::Window;

  OverlayPositioner&& child(davi::element::AnyElement element) && {
    children.push_back(std::move(element));
    return std::move(*this);
  }
  OverlayPositioner&& at(Point<Pixels> point) && {
    anchor_position = point;
    return std::move(*this);
  }
  OverlayPositioner&& corner(Corner corner) && {
    anchor_corner = corner;
    return std::move(*this);
  }
  OverlayPositioner&& fit(OverlayFitMode mode) && {
    fit_mode = mode;
    return std::move(*this);
  }
  OverlayPositioner&& shifted(Point<Pixels> by) && {
    offset = by;
    return std::move(*this);
  }
  OverlayPositioner&& mode(OverlayPositionMode mode) && {
    position_mode = mode;
    return std::move(*this);
  }

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, RequestLayoutState> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window,
      davi::app::App& app);
  PrepaintState prepaint(const std::optional<davi::window::UniqueElementId>& id, Bounds<Pixels> bounds,
                         RequestLayoutState& child_layouts, davi::window::Window& window,
                         davi::app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& id, Bounds<Pixels> bounds,
             RequestLayoutState& child_layouts, PrepaintState&, davi::window::Window& window,
             davi::app::App& app);
};

}  // namespace headless::components::popover::overlay_positioner

namespace headless::components::popover {
using overlay_positioner::OverlayFitMode;
using overlay_positioner::OverlayPositioner;
using overlay_positioner::OverlayPositionMode;
}  // namespace headless::components::popover
