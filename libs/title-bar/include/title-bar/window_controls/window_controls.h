#pragma once
// WindowControls: the row of caption buttons at the title bar's right end: minimize, then
// restore while the window is maximized (maximize otherwise, fullscreen included), then close.
//
//   add_window_controls(div().flex())  // the row appended as the div's last child
//
// Main thread only.

#include "davi/components/div.h"
#include "davi/element/element.h"

namespace title_bar::window_controls::window_controls {

struct WindowControls {
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

davi::components::Div add_window_controls(davi::components::Div div);

}  // namespace title_bar::window_controls::window_controls

namespace title_bar::window_controls {
using window_controls::add_window_controls;
using window_controls::WindowControls;
}  // namespace title_bar::window_controls
