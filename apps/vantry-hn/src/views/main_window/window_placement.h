#pragma once
// Where the main window opens, from the saved geometry and the displays there are now. Saved
// geometry can be stale (a display unplugged) or absurd (a hand-edited or damaged file); it is
// used only where the window can then be seen:
//
// - Saved bounds holding a value that is not a finite number, or whose rectangle (with the size
//   clamped as below) overlaps the work area of no current display, are dropped: the window
//   opens Windowed at the default size centred on the primary display, and the saved display id
//   is dropped with them.
// - Otherwise the state (Windowed, Maximized, Fullscreen) and the origin are kept; each side of
//   the size is clamped to the work area of the display the window overlaps most, then raised to
//   the window's minimum. The display id becomes that display's (a saved id whose display is
//   gone would fail the opening on some platforms).
// - A sidebar width that is not a finite number is dropped (the default); one outside
//   [kMinSidebarWidth, the window's width] is clamped into it.
// Pure: the caller lists the displays (the primary first) and writes back what was used.

#include <optional>
#include <vector>

#include "app/app_config_state/app_config_state.h"
#include "davi/geometry.h"
#include "davi/platform/window_options.h"

namespace vantry_hn::views::main_window {

// The narrowest sidebar a saved width can give (a narrower drag collapses the sidebar).
inline constexpr float kMinSidebarWidth = 100;

struct DisplayArea {
  davi::platform::DisplayId id = 0;
  davi::geometry::Bounds<davi::geometry::Pixels> bounds;
  davi::geometry::Bounds<davi::geometry::Pixels> work_area;
};

struct WindowPlacement {
  davi::platform::WindowBounds window_bounds;
  std::optional<davi::platform::DisplayId> display_id;
  std::optional<float> sidebar_width;
};

// `displays`: the primary first; none at all gives the default size at the origin.
WindowPlacement place_main_window(const app::app_config_state::AppConfigState& saved,
                                  const std::vector<DisplayArea>& displays);

}  // namespace vantry_hn::views::main_window
