#pragma once
// ScrollElement: what a ScrollArea renders into. It wraps the children in a content div named
// "ScrollContent" that scrolls through a ScrollHandle kept as its element state (so the position
// survives re-rendering), lets that div capture wheel scrolling on the enabled axes while its
// offset lies in range, and lays scrollbars over the content.

#include <optional>
#include <utility>

#include "davi/components/div.h"
#include "davi/components/scroll/scroll_handle.h"
#include "headless/axis.h"
#include "headless/components/scrollbar/scrollbar_insets.h"

namespace headless::components::scroll::scroll {

// What the element keeps from frame to frame.
struct ScrollElementState {
  davi::components::scroll::ScrollHandle handle;
};

struct ScrollElementLayout {
  davi::element::AnyElement content;
  davi::element::AnyElement overlay;
};

class ScrollElement {
 public:
  using RequestLayoutState = ScrollElementLayout;
  using PrepaintState = std::monostate;

  struct Options {
    std::optional<scrollbar::ScrollbarInsets> vertical_scrollbar;
    std::optional<scrollbar::ScrollbarInsets> horizontal_scrollbar;
    std::optional<davi::components::scroll::ScrollHandle> scroll_handle;  // first frame only
    bool content_in_flow = false;
    std::optional<Axis> axis;  // none: both
  };

  // `element` holds the children; its id names this element.
  ScrollElement(davi::components::StatefulElement<davi::components::Div> element, Options options)
      : element_(std::move(element)), options_(std::move(options)) {}

  std::optional<davi::window::ElementId> id() const;
  std::pair<davi::xlayout::LayoutId, ScrollElementLayout> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window,
      davi::app::App& app);
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>& id,
                          davi::geometry::Bounds<davi::geometry::Pixels> bounds, ScrollElementLayout& layout,
                          davi::window::Window& window, davi::app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& id,
             davi::geometry::Bounds<davi::geometry::Pixels> bounds, ScrollElementLayout& layout,
             std::monostate&, davi::window::Window& window, davi::app::App& app);

 private:
  std::optional<davi::components::StatefulElement<davi::components::Div>> element_;
  Options options_;
};

// The wheel capture of a content div at `offset` with `max_offset`, for the enabled axes.
davi::window::HitboxBehavior wheel_capture(std::optional<Axis> axis,
                                           davi::geometry::Point<davi::geometry::Pixels> offset,
                                           davi::geometry::Size<davi::geometry::Pixels> max_offset);

}  // namespace headless::components::scroll::scroll

namespace headless::components::scroll {
using scroll::ScrollElement;
using scroll::ScrollElementState;
}  // namespace headless::components::scroll
