#pragma once
// HNSidebar: the content of the main window's resizable sidebar, the previews of the selected
// story type. It keeps no state: each render reads the list status, the story type and that
// type's preview list from the window state.
//
//   list status        sidebar shows
//   Awaiting           the spinning loader, centred
//   Succeeded          one row per preview in a virtualised list ("story_previews")
//   Errored            the same list while the selected type holds one (a failed refresh keeps
//                      the last good list); else "The stories could not be loaded.", the error
//                      and a "Retry" button, which requests the selected type again
//   Initial            nothing
//
// A row shows points, title, author, age and comment count. A click on the row or on the
// comment count opens the story (once: the count stops the click there); a click on the author
// opens the author's page on the Hacker News site through the link allow-list. Main thread only.

#include <cstddef>
#include <vector>

#include "davi/app/app.h"
#include "davi/color.h"
#include "davi/element/element.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace vantry_hn::views::sidebar::hn_sidebar {

using WindowState = davi::app::Entity<windows::hn_window::xstate::HNWindowState>;
using windows::hn_window::xstate::PreviewList;

struct HNSidebar {
  WindowState window_state;

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

// The rows of the indexes [first, end) of `previews`; an index past the list gives an empty
// element. Every row but the last ends with a 1 px line in `separator`.
std::vector<davi::element::AnyElement> story_preview_button(std::size_t first, std::size_t end,
                                                            const PreviewList& previews,
                                                            const WindowState& window_state,
                                                            davi::color::Hsla separator, davi::app::App& app);

}  // namespace vantry_hn::views::sidebar::hn_sidebar

namespace vantry_hn::views::sidebar {
using hn_sidebar::HNSidebar;
}  // namespace vantry_hn::views::sidebar
