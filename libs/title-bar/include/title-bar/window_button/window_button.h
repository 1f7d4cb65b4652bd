#pragma once
// WindowIcon: one caption button of the title bar (minimize, restore, maximize, close). It has
// no click handler: it only marks its area with a window-control kind, and the platform layer
// answers the system's hit test from it (Min, Max for restore and maximize alike, Close).
//
// The glyph is one text span in the Windows caption icon font ("Segoe Fluent Icons" from build
// 22000, else "Segoe MDL2 Assets"; the build is asked of the platform on every render). Where
// the text system has no such font (every platform but Windows) the button draws the same shapes
// as vector outlines of the glyph's em box, in the inherited text colour.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "davi/color.h"
#include "davi/element/element.h"
#include "davi/platform/window_options.h"

namespace title_bar::window_button::window_button {

// The value is the component: `WindowIcon{WindowIcon::Close}` renders as the close button.
struct WindowIcon {
  enum Value : std::uint8_t { Minimize, Restore, Maximize, Close };
  Value value;

  constexpr WindowIcon(Value v) : value(v) {}  // NOLINT: a value of the enumeration is the icon
  friend constexpr bool operator==(WindowIcon, WindowIcon) = default;

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// "Minimize", "Restore", "Maximize", "Close": the button's element id.
std::string_view name(WindowIcon icon);
// The icon font's code point: U+E921, U+E923, U+E922, U+E8BB.
char32_t glyph(WindowIcon icon);
davi::platform::WindowControlKind control_kind(WindowIcon icon);
davi::color::Hsla hover_background(WindowIcon icon);
davi::color::Hsla pressed_background();

// The icon font for a Windows build number; none (the query failed) picks the older font.
std::string_view icon_font_family(std::optional<std::uint32_t> build_number);

// Glyph size and button width, in pixels.
inline constexpr float kGlyphSize = 10.0f;
inline constexpr float kButtonWidth = 35.0f;

}  // namespace title_bar::window_button::window_button

namespace title_bar::window_button {
using window_button::WindowIcon;
}  // namespace title_bar::window_button
