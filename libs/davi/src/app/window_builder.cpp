/*
 * Turns window options into readable text and computes where a new window goes. The text side
 * nests small formatters, with optional settings shown as None or Some(...). The placement side
 * has two independent helpers: one centres a window on a display, the other steps it down and
 * right from an existing window and falls back to the area's edges when the step would not fit.
 */
#include "davi/app/window_builder.h"

#include "davi/geometry.h"

namespace davi::app {

namespace {
const char* name(platform::WindowKind kind) {
  switch (kind) {
    case platform::WindowKind::Normal: return "Normal";
    case platform::WindowKind::PopUp: return "PopUp";
    case platform::WindowKind::Floating: return "Floating";
    case platform::WindowKind::Dialog: return "Dialog";
  }
  // Reached only by a value outside the listed enumerators; the text then matches the first one.
  return "Normal";
}
const char* name(platform::WindowBackground background) {
  switch (background) {
    case platform::WindowBackground::Opaque: return "Opaque";
    case platform::WindowBackground::Transparent: return "Transparent";
    case platform::WindowBackground::Blurred: return "Blurred";
    case platform::WindowBackground::MicaBackdrop: return "MicaBackdrop";
    case platform::WindowBackground::MicaAltBackdrop: return "MicaAltBackdrop";
  }
  return "Opaque";
}
const char* name(platform::WindowDecorations decorations) {
  return decorations == platform::WindowDecorations::Client ? "Client" : "Server";
}

template <typename T, typename F>
std::string optional_text(const std::optional<T>& value, F&& text) {
  if (!value) return "None";
  return "Some(" + text(*value) + ")";
}
const char* boolean(bool b) { return b ? "true" : "false"; }
}  // namespace

std::string to_string(const platform::WindowBounds& bounds) {
  const char* kind = bounds.kind == platform::WindowBounds::Kind::Maximized    ? "Maximized"
                     : bounds.kind == platform::WindowBounds::Kind::Fullscreen ? "Fullscreen"
                                                                               : "Windowed";
  return std::string(kind) + "(" + davi::debug_string(bounds.bounds) + ")";
}

// Nested parts go through the overloads above, so a builder with centred bounds shows
// window_bounds: Some(Windowed(...)).
std::string to_string(const WindowBuilder& b) {
  std::string out = "WindowBuilder { window_bounds: ";
  out += optional_text(b.window_bounds, [](const auto& v) { return to_string(v); });
  out += ", is_focused: ";
  out += boolean(b.is_focused);
  out += ", is_visible: ";
  out += boolean(b.is_visible);
  out += ", window_kind: ";
  out += name(b.window_kind);
  out += ", is_movable: ";
  out += boolean(b.is_movable);
  out += ", is_movable_by_window_background: ";
  out += boolean(b.is_movable_by_window_background);
  out += ", is_resizable: ";
  out += boolean(b.is_resizable);
  out += ", is_minimizable: ";
  out += boolean(b.is_minimizable);
  out += ", display_id: ";
  out += optional_text(b.display_id,
                       [](platform::DisplayId id) { return "DisplayId(" + std::to_string(id) + ")"; });
  out += ", window_background: ";
  out += name(b.window_background);
  out += ", min_window_size: ";
  out += optional_text(b.min_window_size, [](const auto& s) { return davi::debug_string(s); });
  out += ", window_decorations: ";
  out += optional_text(b.window_decorations, [](auto d) { return std::string(name(d)); });
  out += " }";
  return out;
}

platform::WindowBounds centered_window_bounds(geometry::Size<geometry::Pixels> size,
                                              std::shared_ptr<platform::PlatformDisplay> display) {
  // Without a display the window goes to the origin (0, 0).
  geometry::Point<geometry::Pixels> origin{};
  if (display) {
    const auto area = display->bounds();
    // Half the display minus half the window, from the display's own origin: 800 by 600 on 1920 by
    // 1080 at (0, 0) lands at (560, 240). A window larger than the display gets a negative offset,
    // so it overhangs both sides equally.
    origin = {area.origin.x + area.size.width * 0.5f - size.width * 0.5f,
              area.origin.y + area.size.height * 0.5f - size.height * 0.5f};
  }
  return platform::WindowBounds::windowed({origin, size});
}

platform::WindowBounds cascade_window_bounds(const platform::WindowBounds& base,
                                             geometry::Bounds<geometry::Pixels> area) {
  constexpr float kCascadeOffset = 25;
  const auto& b = base.bounds;
  const geometry::Point<geometry::Pixels> candidate{b.origin.x + geometry::px(kCascadeOffset),
                                                    b.origin.y + geometry::px(kCascadeOffset)};
  // Tests the shifted far edge; touching the area's edge still fits. In a 1920 wide area at 0, an
  // 800 wide window at x 1100 would end at 1925 and does not fit.
  const bool right_fits =
      (area.origin.x + area.size.width).value >= (candidate.x + b.size.width).value;
  const bool bottom_fits =
      (area.origin.y + area.size.height).value >= (candidate.y + b.size.height).value;
  geometry::Point<geometry::Pixels> origin;
  // When one direction overflows, that axis returns to the area's start and the other keeps its
  // unshifted value. In a 1920 by 1080 area at (0, 0), an 800 by 600 window at (1100, 200) goes to
  // (0, 200), and one at (100, 460) goes to (100, 0).
  if (right_fits && bottom_fits) origin = candidate;
  else if (right_fits) origin = {b.origin.x, area.origin.y};
  else if (bottom_fits) origin = {area.origin.x, b.origin.y};
  else origin = area.origin;
  // Just the origin changes: the new window inherits the kind, so cascading from a maximized
  // window gives a maximized one, and the size is not shrunk to the area.
  return {base.kind, {origin, b.size}};
}

}  // namespace davi::app
