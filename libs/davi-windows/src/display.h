#pragma once
// WindowsDisplay: one monitor as read from its handle. Logical bounds are device pixels divided by
// the monitor's effective DPI / 96; `display_id` is the monitor's position in the enumeration at
// the time it was read (it may change when monitors come and go; `uuid` does not).

#include "win32.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/platform/display.h"

namespace davi_windows {

using davi::geometry::Bounds;
using davi::geometry::Pixels;

struct WindowsDisplay {
  Bounds<Pixels> bounds;
  Bounds<Pixels> visible_bounds;
  Bounds<std::int32_t> physical_bounds;  // rcMonitor in device pixels
  davi::platform::DisplayUuid uuid{};
  HMONITOR handle = nullptr;
  davi::platform::DisplayId display_id = 0;
  float scale_factor = 1.0f;
};

// The RFC 4122 version-5 UUID (DNS namespace) of a monitor's device name: all 32 UTF-16 units of
// szDevice, trailing NULs included, each written high byte first.
davi::platform::DisplayUuid display_uuid(const wchar_t (&device_name)[CCHDEVICENAME]);

// Monitors in EnumDisplayMonitors order.
std::vector<HMONITOR> enumerate_monitors();
// Reads a monitor found at position `index` of an enumeration.
xstd::Result<WindowsDisplay> read_display(HMONITOR monitor, davi::platform::DisplayId index);
// Reads a monitor at its position in a fresh enumeration.
xstd::Result<WindowsDisplay> display_from_monitor(HMONITOR monitor);
// The monitor at position `id` of a fresh enumeration; a failure to read it is logged.
std::optional<WindowsDisplay> display_from_id(davi::platform::DisplayId id);
// The monitor holding the point (0, 0); failures are logged.
std::optional<WindowsDisplay> primary_monitor();
// Every monitor that can be read; one that cannot keeps its position unused.
std::vector<WindowsDisplay> all_displays();

// "WindowsDisplay { handle: HMONITOR(..), display_id: .., ... }"
std::string debug_string(const WindowsDisplay& display);

// The shared display object handed to the window core.
class WindowsPlatformDisplay final : public davi::platform::PlatformDisplay {
 public:
  explicit WindowsPlatformDisplay(WindowsDisplay display) : display_(display) {}
  davi::platform::DisplayId id() const override { return display_.display_id; }
  xstd::Result<davi::platform::DisplayUuid> uuid() const override { return display_.uuid; }
  Bounds<Pixels> bounds() const override { return display_.bounds; }
  Bounds<Pixels> visible_bounds() const override { return display_.visible_bounds; }
  const WindowsDisplay& record() const { return display_; }

 private:
  WindowsDisplay display_;
};

}  // namespace davi_windows
