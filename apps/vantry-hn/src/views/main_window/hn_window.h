#pragma once
// The main window's root view: the title bar on top; below it the sliding, resizable story
// sidebar beside the content pane, and the conversation pane on the right while it is open; the
// window's toasts above everything.
//
// [Opening] HNWindow::create builds the window state, records the window and its toaster in
//   AppState, starts the update-check loop, the hourly refresh and the first News request, reads
//   every provider's key, picks the default model, and registers the observers below; it answers
//   the window root around the view.
// [Observers] (kept by the view; they end with it)
//   bounds      every move, resize, maximize or restore saves the geometry to "app_config.json"
//   appearance  the system's appearance becomes the theme mode's system side; the window redraws
//   update      each notification of the update state may raise the update toast
//   theme mode  the appearance choice is copied into the settings record (in memory only)
//   closed      closing this window saves the geometry, then forgets the window in AppState
//   The sidebar width reaches the settings record when a resize drag ends, and the file with
//   the next save. A failed save is logged and the window goes on.
//
// Main thread only.

#include <memory>
#include <optional>
#include <vector>

#include "app/app_config_state/app_config_state.h"
#include "app/app_state/app_state.h"
#include "davi/app/app.h"
#include "davi/element/element.h"
#include "davi/platform/window_options.h"
#include "headless/components/toaster/toaster.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace vantry_hn::views::main_window {

using AppStateEntity = davi::app::Entity<app::app_state::app_state::AppState>;
using WindowStateEntity = davi::app::Entity<windows::hn_window::xstate::HNWindowState>;

inline constexpr float kWindowWidth = 850;
inline constexpr float kWindowHeight = 576;
inline constexpr float kMinWindowWidth = 800;
inline constexpr float kMinWindowHeight = 200;

// The window state's toasts raised on the window's toaster so far.
struct RaisedToasts;

class HNWindow {
 public:
  // HNWindow::new: the view of a window being opened, inside the kit's window root.
  static davi::element::AnyView create(AppStateEntity app_state, davi::window::Window& window,
                                       davi::app::App& app);

  davi::element::AnyElement render(davi::window::Window& window, davi::app::Context<HNWindow>& cx);

  const WindowStateEntity& state() const { return state_; }
  const davi::app::Entity<headless::components::toaster::Toaster>& toaster() const { return toaster_; }

 private:
  std::vector<davi::app::Subscription> subscriptions_;
  WindowStateEntity state_;
  AppStateEntity app_state_;
  davi::app::Entity<headless::components::toaster::Toaster> toaster_;
  std::shared_ptr<RaisedToasts> raised_toasts_;
};

// The window options the program opens the main window with: the saved bounds where they can
// be seen, else 850 × 576 centred on the primary display; at least 800 × 200 (see
// window_placement.h). Saved geometry that was not usable as it was is written back, in memory
// and to "app_config.json", as it is used. Its root is HNWindow.
davi::app::WindowOpenRequest main_window_request(davi::app::App& app,
                                                 const app::app_config_state::AppConfigState& config,
                                                 AppStateEntity app_state);

// The framework's bounds in the settings file's form, and back.
app::app_config_state::WindowBounds to_config(const davi::platform::WindowBounds& bounds);
davi::platform::WindowBounds to_platform(const app::app_config_state::WindowBounds& saved);

}  // namespace vantry_hn::views::main_window
