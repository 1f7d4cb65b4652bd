#pragma once
// ScrollbarRenderer: what a scrollbar keeps from frame to frame, as an entity kept as element
// state (or handed in): the latest props, the thumb's pointer state and whether the thumb is
// shown. Pointer activity inside the scrolled viewport shows the thumb; it hides one second
// after the last such activity, at the next frame the window draws.

#include <chrono>
#include <cstdint>
#include <optional>

#include "davi/app/app.h"
#include "headless/axis.h"
#include "headless/components/scrollbar/scrollbar_handle.h"
#include "headless/components/scrollbar/scrollbar_insets.h"
#include "headless/defaultable.h"
#include "scheduler/task.h"

namespace headless::components::scrollbar::xrenderer {

using davi::geometry::Pixels;
using davi::geometry::Point;

// How long the thumb stays after the last pointer activity in the viewport.
inline constexpr std::chrono::milliseconds kHideDelay{1000};

struct ScrollbarProps {
  ScrollbarHandle handle;
  std::optional<ScrollbarInsets> insets;
  Axis axis = Axis::Vertical;
};

struct ThumbState {
  enum class Kind : std::uint8_t { Ready = 0, Hover = 1, Dragging = 2 };
  Kind kind = Kind::Ready;
  Pixels grab_offset;  // Dragging: from the thumb's leading edge to the pointer at the press
  static ThumbState dragging(Pixels grab) { return {Kind::Dragging, grab}; }
  friend bool operator==(const ThumbState&, const ThumbState&) = default;
};

enum class ScrollbarVisibility : std::uint8_t { Initial = 0, Hidden = 1, Shown = 2 };

struct ScrollbarRenderer {
  Defaultable<ScrollbarProps> props;
  ThumbState thumb_state;
  std::optional<scheduler::Task<void>> hide_task;
  ScrollbarVisibility visibility = ScrollbarVisibility::Initial;

  // The thumb is drawn unless hidden, and always while dragged.
  bool thumb_visible() const {
    return thumb_state.kind == ThumbState::Kind::Dragging || visibility != ScrollbarVisibility::Hidden;
  }
  // Shows the thumb when `position` lies in the scrolled viewport and restarts the hide timer.
  void show_if_inside(Point<Pixels> position, davi::app::Context<ScrollbarRenderer>& cx);
};

}  // namespace headless::components::scrollbar::xrenderer

namespace headless::components::scrollbar {
using xrenderer::ScrollbarProps;
using xrenderer::ScrollbarRenderer;
using xrenderer::ScrollbarVisibility;
using xrenderer::ThumbState;
}  // namespace headless::components::scrollbar
