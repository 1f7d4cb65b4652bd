/*
 * Builds two of the root view's panes as plain elements: an empty band as tall as the window
 * state's title_bar_height, and a column with one clickable row per story preview. Both read the
 * window state afresh on each call and keep nothing between calls, so a change shows only once the
 * panes are built again.
 */
#include "views/main_window/panes.h"

#include "davi/components/div.h"
#include "davi/geometry.h"
#include "app/app_globals.h"
#include "app/app_state/xhelper/request_story.h"

namespace vantry_hn::views::main_window::panes {

namespace {
using davi::app::App;
using davi::components::div;
using davi::element::AnyElement;
using davi::window::Window;
using windows::hn_window::xstate::HNWindowState;
}  // namespace

// Until each pane's own view lands: the title bar's band; the list's titles, a click opening the
// story.
AnyElement title_bar(const davi::app::Entity<vantry_ui::components::sidebar::SidebarMotionRenderer>&,
                     const WindowStateEntity& state, const AppStateEntity&, Window&, App& app) {
  return davi::element::into_any_element(
      div().w_full().flex_shrink_0().h(davi::geometry::Length(davi::geometry::AbsoluteLength(
                                          davi::geometry::px(state.read(app).title_bar_height)))));
}

AnyElement sidebar(const WindowStateEntity& state, Window&, App& app) {
  auto list = div().size_full().flex().flex_col().overflow_hidden();
  const HNWindowState& s = state.read(app);
  std::size_t index = 0;
  for (const auto& preview : s.previews_of(s.story_type.read(app)).read(app)) {
    // Taken by value because the click handler runs after this loop and its references are gone;
    // the handler holds its own copy of the state handle too.
    const std::int64_t id = preview.read(app).id();
    // Rows are numbered from 0 by position, which keeps their ids distinct within the list; an id
    // names a place, not a story.
    list.push_child(davi::element::into_any_element(
        div()
            .p(davi::geometry::DefiniteLength(davi::geometry::px(8)))
            .cursor_pointer()
            .id(davi::window::ElementId::integer(index++))
            .on_click([state, id](const davi::components::ClickEvent&, Window&, App& a) {
              app::detach_and_log_err(a, app::app_state::xhelper::request_story::request_story(id, state, a));
            })
            .child(xstd::SharedString::copy_of(preview.read(app).title.view()))));
  }
  return davi::element::into_any_element(std::move(list));
}

}  // namespace vantry_hn::views::main_window::panes
