#pragma once
// The interactive side of a Resizer.
//
// ResizableHandle: the last child of every panel: a line (1 px across the axis) inside a 9 px hit
// area that overhangs the panel's far edge by 4 px and blocks the pointer from what lies below.
// Inside a Resizer the hit area is a drag source: starting a drag on it marks its panel as the
// one being resized. Its `pressed` state is true from a press inside it to the next release.
//
// ResizerElement: the group's last child. While a panel is being resized, every pointer move
// (bubble phase) redistributes sizes and runs on_resize; the release ends the resize and runs
// on_resize_end. With o the pointer's offset into the group along the axis, h the group's
// extent and left_sum the sizes of the panels up to the dragged one:
//   o < left_sum: the panels before the boundary shrink towards o first (nearest first, within
//                 their minimums), the ones after grow into what is left (within their
//                 maximums); when they fall short, the first side takes the remainder back;
//   o > left_sum: the same with the sides swapped; o = left_sum: nothing.
// The last panel's handle moves nothing. Every written size is rounded half away from zero and
// never drops below the panel's minimum, or 0 when it has none; a NaN position moves nothing.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "davi/components/div.h"
#include "headless/components/resizer/resizer.h"

namespace headless::components::resizer {

// Sets the sizes of `panels` (nearest first) towards a total of `target` and answers the total
// reached. Shrinking stops at each panel's minimum (0 without one); growing at its maximum.
float resize_panels(const std::vector<davi::app::Entity<ResizableRenderer>>& panels, float target,
                    davi::app::App& app);

namespace resizable::xelement {

struct ResizableHandleElementState {
  bool pressed = false;
};

class ResizableHandle {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  ResizableHandle(davi::window::ElementId id, davi::window::ElementId panel_id, BeginResize begin_resize,
                  HandleBuilder handle_builder, Axis axis)
      : id_(std::move(id)),
        panel_id_(std::move(panel_id)),
        begin_resize_(std::move(begin_resize)),
        handle_builder_(std::move(handle_builder)),
        axis_(axis) {}

  std::optional<davi::window::ElementId> id() const { return id_; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window, davi::app::App& app);
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>& id,
                          davi::geometry::Bounds<davi::geometry::Pixels> bounds, std::monostate&,
                          davi::window::Window& window, davi::app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& id,
             davi::geometry::Bounds<davi::geometry::Pixels> bounds, std::monostate&, std::monostate&,
             davi::window::Window& window, davi::app::App& app);

 private:
  std::optional<davi::window::ElementId> id_;
  davi::window::ElementId panel_id_;
  BeginResize begin_resize_;
  HandleBuilder handle_builder_;
  Axis axis_;
  std::optional<davi::element::AnyElement> hit_area_;
  std::shared_ptr<xstd::RefCell<ResizableHandleElementState>> state_;
};

}  // namespace resizable::xelement

namespace resizer::xelement {

class ResizerElement {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  ResizerElement(std::optional<std::vector<ResizeCallback>> on_resize,
                 std::optional<std::vector<ResizeCallback>> on_resize_end, Axis axis,
                 davi::app::Entity<ResizerRenderer> renderer)
      : on_resize_(std::move(on_resize)),
        on_resize_end_(std::move(on_resize_end)),
        axis_(axis),
        renderer_(std::move(renderer)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, std::monostate> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window, davi::app::App& app);
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&,
                          davi::geometry::Bounds<davi::geometry::Pixels>, std::monostate&, davi::window::Window&,
                          davi::app::App&) {
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>& id,
             davi::geometry::Bounds<davi::geometry::Pixels> bounds, std::monostate&, std::monostate&,
             davi::window::Window& window, davi::app::App& app);

 private:
  std::optional<std::vector<ResizeCallback>> on_resize_;
  std::optional<std::vector<ResizeCallback>> on_resize_end_;
  Axis axis_;
  davi::app::Entity<ResizerRenderer> renderer_;
};

// One pointer move while a resize may be in progress: the redistribution, then on_resize.
void resize_step(const davi::app::Entity<ResizerRenderer>& renderer, Axis axis,
                 davi::geometry::Point<davi::geometry::Pixels> position,
                 const std::optional<std::vector<ResizeCallback>>& on_resize, davi::app::App& app);

}  // namespace resizer::xelement

}  // namespace headless::components::resizer
