/*
 * Turns saved geometry and the current displays into a placement that can be used as it stands.
 * place_main_window starts from the centred default and replaces it only when visible_bounds finds
 * a display that the saved rectangle overlaps. The sidebar width is settled last, because its
 * upper limit is the width of the window just chosen.
 */
#include "views/main_window/window_placement.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "views/main_window/hn_window.h"

namespace vantry_hn::views::main_window {

namespace {

namespace config = app::app_config_state;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::px;
using davi::platform::WindowBounds;

// All three alternatives hold the same type, so std::get by type would not compile; one visitor
// serves them all. The result refers into `saved` and must not outlive it.
const config::Bounds& bounds_of(const config::WindowBounds& saved) {
  return std::visit([](const config::Bounds& b) -> const config::Bounds& { return b; },
                    static_cast<const std::variant<config::Bounds, config::Bounds, config::Bounds>&>(saved));
}

bool finite(const config::Bounds& b) {
  return std::isfinite(b.origin.x) && std::isfinite(b.origin.y) && std::isfinite(b.size.width) &&
         std::isfinite(b.size.height);
}

// The area two rectangles share (0 when they do not overlap). In double: saved values may be
// near the float range's end.
double overlap(double x, double y, double w, double h, const Bounds<Pixels>& area) {
  // The sides are tested before multiplying: with two negative extents the product would be
  // positive and pass for an overlap.
  const double ax = area.origin.x.value;
  const double ay = area.origin.y.value;
  const double ow = std::min(x + w, ax + area.size.width.value) - std::max(x, ax);
  const double oh = std::min(y + h, ay + area.size.height.value) - std::max(y, ay);
  return ow > 0 && oh > 0 ? ow * oh : 0;
}

// The minimum is applied last and wins: a side of 900 on an area 700 wide becomes 700, then 800.
// std::clamp would be undefined there, its lower limit being above its upper.
float clamp_side(float side, float area, float minimum) { return std::max(std::min(side, area), minimum); }

// On a 1920 × 1080 primary display at the origin this gives x = (1920 - 850) / 2 = 535 and y =
// (1080 - 576) / 2 = 252.
WindowBounds default_bounds(const std::vector<DisplayArea>& displays) {
  const Bounds<Pixels> centred =
      displays.empty()
          ? Bounds<Pixels>{{px(0), px(0)}, {px(kWindowWidth), px(kWindowHeight)}}
          : Bounds<Pixels>{{px(displays.front().bounds.origin.x.value +
                               (displays.front().bounds.size.width.value - kWindowWidth) / 2),
                            px(displays.front().bounds.origin.y.value +
                               (displays.front().bounds.size.height.value - kWindowHeight) / 2)},
                           {px(kWindowWidth), px(kWindowHeight)}};
  return WindowBounds::windowed(centred);
}

struct Kept {
  WindowBounds bounds;
  davi::platform::DisplayId display;
};

// The saved bounds where they can be seen, on the display they overlap most; else nullopt.
std::optional<Kept> visible_bounds(const config::WindowBounds& saved, const std::vector<DisplayArea>& displays) {
  const config::Bounds& b = bounds_of(saved);
  if (!finite(b)) return std::nullopt;
  // The display the window overlaps most, judged with the size clamped to each display.
  const DisplayArea* best = nullptr;
  double best_overlap = 0;
  config::Size best_size;
  for (const DisplayArea& d : displays) {
    const config::Size size{clamp_side(b.size.width, d.work_area.size.width.value, kMinWindowWidth),
                            clamp_side(b.size.height, d.work_area.size.height.value, kMinWindowHeight)};
    const double shared = overlap(b.origin.x, b.origin.y, size.width, size.height, d.work_area);
    // Strictly greater, so a display sharing no area is not chosen, and on a tie the earlier one
    // in the list stays.
    if (shared > best_overlap) {
      best = &d;
      best_overlap = shared;
      best_size = size;
    }
  }
  if (best == nullptr) return std::nullopt;
  const Bounds<Pixels> kept{{px(b.origin.x), px(b.origin.y)}, {px(best_size.width), px(best_size.height)}};
  // The alternatives differ only by position: 1 is maximized, 2 is fullscreen, and 0 is windowed.
  switch (saved.index()) {
    case 1: return Kept{WindowBounds::maximized(kept), best->id};
    case 2: return Kept{WindowBounds::fullscreen(kept), best->id};
    default: return Kept{WindowBounds::windowed(kept), best->id};
  }
}

}  // namespace

WindowPlacement place_main_window(const config::AppConfigState& saved, const std::vector<DisplayArea>& displays) {
  WindowPlacement placed{default_bounds(displays), std::nullopt, std::nullopt};
  if (saved.hn_window_bounds) {
    if (std::optional<Kept> kept = visible_bounds(*saved.hn_window_bounds, displays)) {
      placed.window_bounds = kept->bounds;
      placed.display_id = kept->display;
    }
  }
  if (saved.hn_sidebar_width && std::isfinite(*saved.hn_sidebar_width)) {
    // Taking the maximum keeps the limits in order, as std::clamp requires. In a window 850 wide,
    // a saved 2000 becomes 850 and a saved 40 becomes 100.
    const float widest = std::max(kMinSidebarWidth, placed.window_bounds.bounds.size.width.value);
    placed.sidebar_width = std::clamp(*saved.hn_sidebar_width, kMinSidebarWidth, widest);
  }
  return placed;
}

}  // namespace vantry_hn::views::main_window
