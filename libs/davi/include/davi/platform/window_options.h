#pragma once
// The value types of window placement and appearance that cross the seam, and the options of one
// platform window (`WindowParams`), built by the window core from the application's request.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "davi/geometry.h"
#include "xstd/shared_string.h"

namespace davi::platform {

using geometry::Bounds;
using geometry::Pixels;
using geometry::Size;

// Position of a monitor in the platform's enumeration order.
using DisplayId = std::uint32_t;

// The requested or current window state with the bounds to restore (logical pixels).
struct WindowBounds {
  enum class Kind : std::uint8_t { Windowed, Maximized, Fullscreen };
  Kind kind = Kind::Windowed;
  Bounds<Pixels> bounds;

  static WindowBounds windowed(Bounds<Pixels> b) { return {Kind::Windowed, b}; }
  static WindowBounds maximized(Bounds<Pixels> b) { return {Kind::Maximized, b}; }
  static WindowBounds fullscreen(Bounds<Pixels> b) { return {Kind::Fullscreen, b}; }
  friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};

enum class WindowKind : std::uint8_t { Normal = 0, PopUp = 1, Floating = 2, Dialog = 3 };

enum class WindowBackground : std::uint8_t {
  Opaque = 0, Transparent = 1, Blurred = 2, MicaBackdrop = 3, MicaAltBackdrop = 4
};

// Who draws the frame.
enum class WindowDecorations : std::uint8_t { Server = 0, Client = 1 };

// 0 light, 1 vibrant light, 2 dark, 3 vibrant dark.
enum class WindowAppearance : std::uint8_t { Light = 0, VibrantLight = 1, Dark = 2, VibrantDark = 3 };
constexpr bool is_dark(WindowAppearance a) noexcept { return static_cast<std::uint8_t>(a) > 1; }

// The edge or corner of a window an interactive resize starts from.
enum class ResizeEdge : std::uint8_t {
  Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left, TopLeft
};

// What a window-control area of a client-drawn title bar does.
enum class WindowControlKind : std::uint8_t { Drag, Close, Maximize, Minimize };

struct TitlebarOptions {
  std::optional<xstd::SharedString> title;
  bool custom_title_bar = false;  // the application draws the caption
  friend bool operator==(const TitlebarOptions&, const TitlebarOptions&) = default;
};

// The default requested bounds: 0, 0, 1024 × 768.
inline constexpr Bounds<Pixels> kDefaultWindowBounds{{Pixels(0), Pixels(0)},
                                                     {Pixels(1024), Pixels(768)}};

// Options of one platform window. The platform takes them by value.
struct WindowParams {
  std::optional<TitlebarOptions> titlebar;
  std::string app_id;  // a text some platforms group windows by; Windows ignores it
  std::optional<DisplayId> display_id;
  Bounds<Pixels> bounds = kDefaultWindowBounds;  // logical
  std::optional<Size<Pixels>> min_window_size;
  bool is_movable = true;
  bool is_resizable = true;
  bool is_minimizable = true;
  bool is_movable_by_window_background = false;
  bool focus = true;
  bool show = true;  // is_visible
  WindowKind window_kind = WindowKind::Normal;
  friend bool operator==(const WindowParams&, const WindowParams&) = default;
};

void debug_fmt(std::string& out, const WindowBounds& bounds);  // Windowed(Bounds { .. })
void debug_fmt(std::string& out, WindowKind kind);
void debug_fmt(std::string& out, WindowBackground background);
void debug_fmt(std::string& out, WindowDecorations decorations);

}  // namespace davi::platform
