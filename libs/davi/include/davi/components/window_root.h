#pragma once
// The root view every window of the application has (WindowRoot) and its frame-rate overlay
// (FpsCounter).
//
// [Switches] The counter is on when DAVI_DEBUG_FPS or DAVI_DEBUG_FPS_NO_REFRESH is set to any
//   valid UTF-8 value (the empty one included); a value that is not UTF-8 counts as unset. The
//   environment is read once per process.
// [FpsCounter] Each render while the counter is on:
//   1. consumes the frame flag (set at creation and by each next-frame callback): when it was
//      set, the current instant joins the frame times;
//   2. drops the frame times more than one second older than now;
//   3. with more than one time left, fps = (count - 1) / (now - oldest) when that span is
//      positive; otherwise fps keeps its value;
//   4. unless DAVI_DEBUG_FPS_NO_REFRESH, asks for the window's next frame, whose callback sets
//      the flag and notifies the counter: the window then redraws every frame and counts each;
//   5. flips blink and shows "<fps, two decimals> fps" in white on a box padded 0.25 rem top and
//      bottom and 0.5 rem left and right, blue (hue 2/3) when blink was set before the flip and
//      red (hue 0) otherwise, at saturation 1, lightness 0.5, alpha 0.5.
//   Off, it renders an empty element and asks for nothing.
// [WindowRoot] Wraps the application's content view with the views drawn above it and the
//   counter, drawn last, in a full-size Div that tracks the root's focus handle and handles
//   focus_tab::Tab and focus_tab::ShiftTab (the next or previous tab stop of the last frame,
//   wrapping; each leases the root while it moves the focus). window_root_from_window answers the window's root or stops the program
//   with "root should be window root"; updating the root inside its own update stops it with
//   "cannot lease davi::components::window::window_root::window_root::WindowRoot while it is
//   already being updated" (likewise for the counter).
//
// Main thread only, except the frame flag (atomic, shared with the next-frame callback).

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"

// The component headers' `window::` means ::davi::window, which the namespace below hides inside
// davi::components; qualified lookup goes on through this directive, whichever header comes first.
namespace davi::components::window {
using namespace ::davi::window;
}

namespace davi::components::window::window_root {

namespace fps_counter {

struct Switches {
  bool debug_fps = false;   // DAVI_DEBUG_FPS
  bool no_refresh = false;  // DAVI_DEBUG_FPS_NO_REFRESH
  bool on() const { return debug_fps || no_refresh; }
  // The process's switches: read from the environment on first use, then kept.
  static Switches from_environment();
};

// Whether an environment value (null when unset) turns a switch on.
bool switch_is_set(const char* value);

class FpsCounter {
 public:
  explicit FpsCounter(Switches switches = Switches::from_environment());

  // The counter's element for this frame; updates the counter's entity for the call.
  static element::AnyElement render(const app::Entity<FpsCounter>& counter,
                                    ::davi::window::Window& window, app::App& app);

  double fps() const { return fps_; }
  bool blink() const { return blink_; }
  std::size_t frame_count() const { return frame_times_.size(); }
  const Switches& switches() const { return switches_; }
  // The rate as shown: "60.00 fps".
  std::string text() const;

 private:
  element::AnyElement render_on(const app::WeakEntity<FpsCounter>& self,
                                ::davi::window::Window& window, app::App& app);

  Switches switches_;
  std::deque<scheduler::Instant> frame_times_;  // oldest first
  std::shared_ptr<std::atomic<bool>> frame_flag_ = std::make_shared<std::atomic<bool>>(true);
  double fps_ = 0.0;
  bool blink_ = false;
};

}  // namespace fps_counter

namespace window_root {

class WindowRoot {
 public:
  WindowRoot(element::AnyView content, app::Entity<fps_counter::FpsCounter> fps_counter,
             ::davi::window::FocusHandle focus)
      : content_(std::move(content)), fps_counter_(std::move(fps_counter)), focus_(std::move(focus)) {}

  // Content at the window's full size; the overlays and then the counter above it.
  element::AnyElement render(::davi::window::Window& window, app::Context<WindowRoot>& cx);

  const element::AnyView& content() const { return content_; }
  std::vector<element::AnyView>& overlays() { return overlays_; }
  const app::Entity<fps_counter::FpsCounter>& fps_counter() const { return fps_counter_; }
  // The window-wide focus handle; its tab index and tab-stop flag apply when it is tracked.
  ::davi::window::FocusHandle& focus_handle() { return focus_; }
  const ::davi::window::FocusHandle& focus_handle() const { return focus_; }

 private:
  element::AnyView content_;
  std::vector<element::AnyView> overlays_;
  app::Entity<fps_counter::FpsCounter> fps_counter_;
  ::davi::window::FocusHandle focus_;
};

// A root for `content` with a new focus handle and counter (switches from the environment).
app::Entity<WindowRoot> new_window_root(element::AnyView content, app::App& app);

// The window's root; stops the program with "root should be window root" when the window has
// no root view or another one.
app::Entity<WindowRoot> window_root_from_window(const ::davi::window::Window& window);

}  // namespace window_root

}  // namespace davi::components::window::window_root
