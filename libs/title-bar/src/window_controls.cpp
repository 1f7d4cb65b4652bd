// WindowControls: minimize, maximize or restore, close.
#include "title-bar/window_controls/window_controls.h"

#include "davi/platform/native_window.h"
#include "davi/window/window.h"
#include "title-bar/window_button/window_button.h"

namespace title_bar::window_controls::window_controls {

using davi::components::Div;
using window_button::WindowIcon;

// Lays out the window's control buttons as a row, with minimize and maximize or restore in an
// inner group and close after it. The choice between maximize and restore is read from the native
// window at each render and not stored, so a changed window state shows only once the window is
// drawn again.
davi::element::AnyElement WindowControls::render(davi::window::Window& window, davi::app::App&) && {
  // Without a native window the state counts as not maximized, and the null test guards the call
  // after it.
  const bool maximized = window.native_window() != nullptr && window.native_window()->is_maximized();
  Div base;
  base.style().align_content = davi::style::AlignContent::Stretch;
  Div group = std::move(base)
                  .flex()
                  .flex_row()
                  .items_center()
                  .justify_center()
                  .h_full()
                  .child(WindowIcon{WindowIcon::Minimize})
                  .child(WindowIcon{maximized ? WindowIcon::Restore : WindowIcon::Maximize});
  return davi::element::into_any_element(Div{}
                                             .flex()
                                             .flex_row()
                                             .items_center()
                                             .justify_center()
                                             .flex_shrink_0()
                                             .h_full()
                                             .id("WindowControls")
                                             .child(std::move(group))
                                             .child(WindowIcon{WindowIcon::Close}));
}

// Appends the controls after the children the Div already has, so add other content first and use
// the returned Div, as the argument is moved from.
Div add_window_controls(Div div) { return std::move(div).child(WindowControls{}); }

}  // namespace title_bar::window_controls::window_controls
