#pragma once
// PlatformDisplay: one monitor as the window core sees it, in logical pixels.

#include <array>
#include <cstdint>
#include <memory>

#include "davi/geometry.h"
#include "davi/platform/window_options.h"
#include "xstd/result.h"

namespace davi::platform {

using DisplayUuid = std::array<std::uint8_t, 16>;

// The bounds of a new window on a display with bounds `display`: min(width, 1024) by
// min(height, 768) (minimum in the total order of floats) centred on the display.
Bounds<Pixels> default_window_bounds(const Bounds<Pixels>& display) noexcept;

// Handed out as a shared object; called on the main thread.
class PlatformDisplay {
 public:
  virtual ~PlatformDisplay() = default;
  virtual DisplayId id() const = 0;
  // Stable across enumerations and runs while the monitor's device name stays the same.
  virtual xstd::Result<DisplayUuid> uuid() const = 0;
  virtual Bounds<Pixels> bounds() const = 0;
  // The work area: the bounds without task bars and docks.
  virtual Bounds<Pixels> visible_bounds() const = 0;
  virtual Bounds<Pixels> default_bounds() const { return default_window_bounds(bounds()); }
};

}  // namespace davi::platform
