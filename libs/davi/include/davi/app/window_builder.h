#pragma once
// WindowBuilder: what application code asks of a new window, and the request App::open_window
// takes (the builder plus the title bar, the root view and the default rem size).
//
// Debug text (logged by App::open_window as "window_builder=…"):
//   WindowBuilder { window_bounds: None, is_focused: true, is_visible: true, window_kind: Normal,
//   is_movable: true, is_movable_by_window_background: false, is_resizable: true,
//   is_minimizable: true, display_id: Some(DisplayId(1)), window_background: Opaque,
//   min_window_size: Some(Size { 300 px × 200 px }), window_decorations: None }
// A WindowBounds prints as `Windowed(Bounds { origin: Point { x: 0 px, y: 0 px }, size: … })`.

#include <memory>
#include <optional>
#include <string>

#include "davi/app/type_id.h"
#include "davi/element/view.h"
#include "davi/platform/display.h"
#include "davi/platform/window_options.h"
#include "xstd/unique_function.h"

namespace davi::window {
class Window;
}

namespace davi::app {

class App;

struct WindowBuilder {
  std::optional<platform::WindowBounds> window_bounds;  // none: cascaded default placement
  bool is_focused = true;
  bool is_visible = true;
  platform::WindowKind window_kind = platform::WindowKind::Normal;
  bool is_movable = true;
  bool is_movable_by_window_background = false;
  bool is_resizable = true;
  bool is_minimizable = true;
  std::optional<platform::DisplayId> display_id;  // none: the primary display
  platform::WindowBackground window_background = platform::WindowBackground::Opaque;
  std::optional<geometry::Size<geometry::Pixels>> min_window_size;
  std::optional<platform::WindowDecorations> window_decorations;
};

std::string to_string(const WindowBuilder& builder);
std::string to_string(const platform::WindowBounds& bounds);

// `size` centred on `display` (at the origin without one), Windowed.
platform::WindowBounds centered_window_bounds(geometry::Size<geometry::Pixels> size,
                                              std::shared_ptr<platform::PlatformDisplay> display);

struct WindowOpenRequest {
  WindowBuilder options;
  std::optional<platform::TitlebarOptions> titlebar;
  std::string app_id;  // handed to the platform unchanged
  geometry::Pixels default_rem_size{16};
  TypeId root_view_type;
  // Makes the root view; called once with the new window, before its first frame.
  xstd::UniqueFunction<element::AnyView(window::Window&, App&)> build;
};

// Where a window without bounds opens: 25 px right of and below `base` (the active window's
// bounds, else the display's default bounds), pulled back to the area's left or top edge on an
// axis where it would not fit.
platform::WindowBounds cascade_window_bounds(const platform::WindowBounds& base,
                                             geometry::Bounds<geometry::Pixels> area);

}  // namespace davi::app
