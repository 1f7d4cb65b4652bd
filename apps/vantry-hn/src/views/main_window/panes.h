#pragma once
// The main window's panes as the root view composes them: the title bar and the story sidebar.
// Each answers the element of its view for this frame.

#include "app/app_state/app_state.h"
#include "davi/app/app.h"
#include "davi/element/element.h"
#include "vantry-ui/components/sidebar/sidebar_motion.h"
#include "windows/hn_window_state.h"

namespace vantry_hn::views::main_window::panes {

using AppStateEntity = davi::app::Entity<app::app_state::app_state::AppState>;
using WindowStateEntity = davi::app::Entity<windows::hn_window::xstate::HNWindowState>;

davi::element::AnyElement title_bar(const davi::app::Entity<vantry_ui::components::sidebar::SidebarMotionRenderer>& motion,
                                    const WindowStateEntity& state, const AppStateEntity& app_state,
                                    davi::window::Window& window, davi::app::App& app);
davi::element::AnyElement sidebar(const WindowStateEntity& state, davi::window::Window& window, davi::app::App& app);
}  // namespace vantry_hn::views::main_window::panes
