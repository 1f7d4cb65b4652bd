#pragma once
// InteractiveText: a span whose characters react to the pointer. The caller names clickable
// byte ranges and gets, for a completed click, the byte offsets of the press and the release
// (it decides itself whether that was a click on a link); a hover callback hears every change of
// the offset under the pointer; a tooltip builder makes the tooltip for the character under it.
//
// A click spans two frames: the press records its offset and asks for a frame; that frame sees
// the recorded offset and listens for the release instead of a press, so a second press before
// the release keeps the first offset. A release outside the element keeps the press pending.
//
//   event (bubble phase, over the hitbox)   offset under the pointer   effect
//   press                                   some d                     record d, refresh
//   press                                   none (above the text)      nothing
//   release after a press at d              some u                     click(ranges, d, u), clear
//   release after a press at d              none                       clear (no click)
//   move                                    changed (none counts)      hover(offset), refresh
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "davi/components/interactive.h"
#include "davi/components/span/span.h"
#include "xstd/unique_function.h"

namespace davi::components::interactive_text {

namespace element_state {

// Lives across frames under the element's global id; the cells are shared with the listeners
// of each frame, which write what the next frame reads.
struct ElementState {
  SharedCell<std::optional<std::uint64_t>> mouse_down_index = new_cell<std::optional<std::uint64_t>>();
  SharedCell<std::optional<std::uint64_t>> hovered_index = new_cell<std::optional<std::uint64_t>>();
  SharedCell<std::optional<ActiveTooltip>> active_tooltip = new_cell<std::optional<ActiveTooltip>>();
};

}  // namespace element_state

using element_state::ElementState;

// Half open: start <= offset < end.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool contains(std::uint64_t offset) const { return start <= offset && offset < end; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

using ClickCallback = xstd::UniqueFunction<void(const std::vector<ByteRange>& ranges,
                                                std::uint64_t mouse_down, std::uint64_t mouse_up,
                                                Window&, App&)>;
using HoverCallback = xstd::UniqueFunction<void(std::optional<std::uint64_t> offset,
                                                const MouseMoveEvent&, Window&, App&)>;
using TooltipBuilder =
    std::shared_ptr<std::function<std::optional<AnyView>(std::uint64_t offset, Window&, App&)>>;

class InteractiveText {
 public:
  using RequestLayoutState = std::monostate;
  using PrepaintState = Hitbox;

  InteractiveText(ElementId id, span::Span span);

  InteractiveText&& on_click(std::vector<ByteRange> ranges, ClickCallback callback) &&;
  InteractiveText&& on_hover(HoverCallback callback) &&;
  InteractiveText&& tooltip(TooltipBuilder builder) &&;

  // [Element]
  std::optional<ElementId> id() const { return element_id_; }
  std::pair<xlayout::LayoutId, std::monostate> request_layout(const std::optional<UniqueElementId>&,
                                                              Window& window, App& app);
  Hitbox prepaint(const std::optional<UniqueElementId>& global_id, Bounds<Pixels> bounds,
                  std::monostate&, Window& window, App& app);
  void paint(const std::optional<UniqueElementId>& global_id, Bounds<Pixels> bounds,
             std::monostate&, Hitbox& hitbox, Window& window, App& app);

 private:
  ElementId element_id_;
  span::Span span_;
  std::vector<ByteRange> clickable_ranges_;
  std::optional<ClickCallback> click_listener_;
  std::optional<HoverCallback> hover_listener_;
  TooltipBuilder tooltip_builder_;
  std::optional<window::TooltipId> tooltip_id_;
};

}  // namespace davi::components::interactive_text
