// OverlayPositioner: the children's box placed by its corner and kept inside the window.
#include "headless/components/popover/overlay_positioner.h"

#include <cmath>

namespace headless::components::popover::overlay_positioner {

using davi::geometry::px;
using davi::geometry::Size;

namespace {

// Corners across the box: TopLeft <-> TopRight, BottomLeft <-> BottomRight.
Corner horizontally_opposite(Corner c) {
  // The last corner leaves through break, so the return after the switch serves it and every path
  // yields a corner.
  switch (c) {
    case Corner::TopLeft: return Corner::TopRight;
    case Corner::TopRight: return Corner::TopLeft;
    case Corner::BottomLeft: return Corner::BottomRight;
    case Corner::BottomRight: break;
  }
  return Corner::BottomLeft;
}
Corner vertically_opposite(Corner c) {
  switch (c) {
    case Corner::TopLeft: return Corner::BottomLeft;
    case Corner::TopRight: return Corner::BottomRight;
    case Corner::BottomLeft: return Corner::TopLeft;
    case Corner::BottomRight: break;
  }
  return Corner::TopRight;
}

// The anchor is where the given corner of the box lies, while bounds are stored by their top left.
// With anchor (700, 50), size 200 x 100 and TopRight, the origin becomes (500, 50); with
// BottomRight it becomes (500, -50).
Bounds<Pixels> box_at(Point<Pixels> anchor, Size<Pixels> size, Corner corner) {
  Point<Pixels> origin = anchor;
  if (corner == Corner::TopRight || corner == Corner::BottomRight) origin.x -= size.width;
  if (corner == Corner::BottomLeft || corner == Corner::BottomRight) origin.y -= size.height;
  return {origin, size};
}

// Touching an edge still fits: a box from 600 to 800 fits a width of 800.
bool fits_across(Bounds<Pixels> b, Pixels width) {
  return !(b.origin.x < px(0)) && !(b.origin.x + b.size.width > width);
}
bool fits_down(Bounds<Pixels> b, Pixels height) {
  return !(b.origin.y < px(0)) && !(b.origin.y + b.size.height > height);
}

}  // namespace

Bounds<Pixels> overlay_placement(Size<Pixels> content, Bounds<Pixels> own, Size<Pixels> viewport,
                                 OverlayFitMode fit_mode, std::optional<Point<Pixels>> anchor_position,
                                 std::optional<Point<Pixels>> offset, Corner anchor_corner,
                                 OverlayPositionMode position_mode) {
  Point<Pixels> anchor = own.origin;
  // In Window mode a given position replaces the element's own origin; in the other mode it is
  // added to it. Without a position both start from the own origin, and the offset is added last
  // in either case.
  if (position_mode == OverlayPositionMode::Window) {
    if (anchor_position) anchor = *anchor_position;
  } else if (anchor_position) {
    anchor = anchor + *anchor_position;
  }
  if (offset) anchor = anchor + *offset;

  Corner corner = anchor_corner;
  Bounds<Pixels> desired = box_at(anchor, content, corner);
  if (fit_mode.kind == OverlayFitMode::Kind::FlipCorner) {
    // A flip is taken only if the flipped box fits. In a window 800 wide, a box of 200 at x 700
    // with TopLeft would end at 900; with TopRight it spans 500 to 700 and is used. When neither
    // side fits, the first choice stays and the shift below deals with it.
    if (!fits_across(desired, viewport.width)) {
      const Corner flipped = horizontally_opposite(corner);
      const Bounds<Pixels> candidate = box_at(anchor, content, flipped);
      if (fits_across(candidate, viewport.width)) {
        desired = candidate;
        corner = flipped;
      }
    }
    if (!fits_down(desired, viewport.height)) {
      // Starts from corner as the horizontal step left it, so a vertical flip does not undo a
      // horizontal one.
      const Bounds<Pixels> candidate = box_at(anchor, content, vertically_opposite(corner));
      if (fits_down(candidate, viewport.height)) desired = candidate;
    }
  }

  // The window's client inset would be added to every margin; the seam has none.
  const Edges<Pixels> margin =
      fit_mode.kind == OverlayFitMode::Kind::KeepInWindowWithMargin ? fit_mode.margin : Edges<Pixels>{};
  const Pixels right = desired.origin.x + desired.size.width;
  // The margin counts only once the box overflows. With a width of 800 and a margin of 8, a right
  // edge at 900 moves the box left by 108, to end at 792, while one at 796 stays. A box too wide
  // for the window would get a negative origin, so it is put at the left margin instead and runs
  // over on the right.
  if (right > viewport.width) {
    desired.origin.x -= (right - viewport.width) + margin.right;
    if (desired.origin.x < px(0)) desired.origin.x = margin.left;
  }
  const Pixels bottom = desired.origin.y + desired.size.height;
  if (bottom > viewport.height) {
    desired.origin.y -= (bottom - viewport.height) + margin.bottom;
    if (desired.origin.y < px(0)) desired.origin.y = margin.top;
  }
  return desired;
}

// The children's layout ids are returned as state because prepaint needs them to measure the
// children once layout has been computed.
std::pair<davi::xlayout::LayoutId, OverlayPositioner::RequestLayoutState> OverlayPositioner::request_layout(
    const std::optional<davi::window::UniqueElementId>&, davi::window::Window& window, davi::app::App& app) {
  std::vector<davi::xlayout::LayoutId> ids;
  ids.reserve(children.size());
  for (davi::element::AnyElement& child : children) ids.push_back(child.request_layout(window, app));
  davi::style::Style style;
  style.display = davi::style::Display::Flex;
  style.position = davi::style::Position::Absolute;
  const davi::xlayout::LayoutId id = window.request_layout(style, ids, app);
  return {id, std::move(ids)};
}

OverlayPositioner::PrepaintState OverlayPositioner::prepaint(
    const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds,
    RequestLayoutState& child_layouts, davi::window::Window& window, davi::app::App& app) {
  if (children.empty()) return {};
  // There is one id for each child, so front is valid after the empty test. The union of all child
  // bounds gives the content size that overlay_placement works with.
  Bounds<Pixels> extent = window.layout_bounds(child_layouts.front());
  for (std::size_t i = 1; i < child_layouts.size(); ++i)
    extent = extent.union_(window.layout_bounds(child_layouts[i]));

  const Bounds<Pixels> desired =
      overlay_placement(extent.size, bounds, window.viewport_size(), fit_mode, anchor_position, offset,
                        anchor_corner, position_mode);
  // The move is relative to where layout put this element, and is rounded to whole pixels: 12.4
  // becomes 12.
  const Point<Pixels> shift{px(std::round((desired.origin.x - bounds.origin.x).value)),
                            px(std::round((desired.origin.y - bounds.origin.y).value))};
  const bool shifted = shift != Point<Pixels>{};
  // The children are moved through the window's offset while they prepaint, not by changing their
  // layout. The shift is added to the offset already in force, and the push has to be matched by
  // the pop under the same condition.
  if (shifted) window.push_element_offset(window.element_offset() + shift);
  for (davi::element::AnyElement& child : children) (void)child.prepaint(window, app);
  if (shifted) window.pop_element_offset();
  return {};
}

void OverlayPositioner::paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>,
                              RequestLayoutState&, PrepaintState&, davi::window::Window& window,
                              davi::app::App& app) {
  for (davi::element::AnyElement& child : children) child.paint(window, app);
}

}  // namespace headless::components::popover::overlay_positioner
