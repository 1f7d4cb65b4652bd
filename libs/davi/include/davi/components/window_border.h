#pragma once
// WindowBorder: wraps a window's content in the stateful div "WindowBorder". When the
// application draws its own decorations, the area around the window becomes resize handles:
// the cursor shows the edge under the pointer and a left press there starts an interactive
// resize. With server-side decorations the div only wraps the content.
//
// An edge is decided against the window's size; points on the outline (x = 0, x = width,
// y = 0, y = height) belong to no edge, and a negative zero lies left of (above) the window.

#include <optional>

#include "davi/components/div.h"
#include "davi/platform/window_options.h"

namespace davi::components::window_border {

std::optional<platform::ResizeEdge> resize_edge(Point<Pixels> mouse, Size<Pixels> window_size);
style::CursorStyle resize_cursor(platform::ResizeEdge edge);

StatefulElement<Div> window_border(element::AnyElement content, Window& window);

}  // namespace davi::components::window_border
