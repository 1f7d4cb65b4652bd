#pragma once
// Touchpad scrolling and pinching through DirectManipulation: each window hands its touchpad
// contacts to a viewport, and the viewport's content transform, read on every change, becomes
// scroll-wheel (pixel deltas with phases) and pinch events. The events wait in a queue until the
// window's next frame, which drives the update manager and hands them on.
//
// Where DirectManipulation is missing or incomplete the window goes without it and touchpads
// scroll through wheel messages.

#include "win32.h"
#include <directmanipulation.h>

#include <memory>
#include <vector>

#include "davi/platform/input.h"
#include "services/win_util.h"
#include "xstd/result.h"

namespace davi_windows {

// The gesture state of one viewport, turned into events: content transforms in, events out.
class TouchpadGestures {
 public:
  enum class Gesture : std::uint8_t { None, Scrolling, Pinching };
  struct Pointer {
    davi::geometry::Point<davi::geometry::Pixels> position;
    davi::platform::Modifiers modifiers;
  };

  // Whether a transform (scale, logical translation) differs from the last one beyond the
  // tolerance; a scale of exactly 0 is no transform at all.
  bool changes(float scale, float x, float y) const;
  // A changed transform; appends the events it makes and remembers it.
  void content_updated(float scale, float x, float y, const Pointer& pointer,
                       std::vector<davi::platform::InputEvent>& out);
  // Closes the current gesture with its Ended event.
  void end_gesture(const Pointer& pointer, std::vector<davi::platform::InputEvent>& out);
  bool transform_is_identity() const {
    return last_scale_ == 1.0f && last_x_ == 0.0f && last_y_ == 0.0f;
  }
  void reset_transform() { last_scale_ = 1.0f, last_x_ = 0.0f, last_y_ = 0.0f; }
  Gesture gesture() const { return gesture_; }

 private:
  float last_scale_ = 1.0f;
  float last_x_ = 0.0f;
  float last_y_ = 0.0f;
  Gesture gesture_ = Gesture::None;
  bool scroll_begun_ = false;
};

// What the window shares with its viewport's event handler.
struct TouchpadShared {
  HWND hwnd = nullptr;
  float scale = 1.0f;  // the window's scale factor, kept current on DPI changes
  std::vector<davi::platform::InputEvent> events;
};

// The viewport's event handler (a COM object); the viewport holds it.
IDirectManipulationViewportEventHandler* make_viewport_handler(
    std::shared_ptr<TouchpadShared> shared);

class DirectManipulation {
 public:
  // Errors name the step that failed; the caller goes on without touchpad gestures.
  static xstd::Result<std::unique_ptr<DirectManipulation>> create(HWND hwnd, float scale);
  // Objects made elsewhere, not yet set up (create's first steps; tests).
  DirectManipulation(HWND hwnd, float scale, services::ComRef<IDirectManipulationManager> manager,
                     services::ComRef<IDirectManipulationUpdateManager> update_manager,
                     services::ComRef<IDirectManipulationViewport> viewport);
  ~DirectManipulation();
  DirectManipulation(const DirectManipulation&) = delete;
  DirectManipulation& operator=(const DirectManipulation&) = delete;

  void set_scale(float scale) { shared_->scale = scale; }
  // DM_POINTERHITTEST: touchpad contacts go to the viewport.
  void pointer_hit_test(WPARAM wparam);
  // Lets the manager deliver pending updates, then answers the events queued since last time.
  std::vector<davi::platform::InputEvent> update_and_take_events();
  // What the viewport's handler shares with the window.
  const std::shared_ptr<TouchpadShared>& shared() const { return shared_; }

 private:
  services::ComRef<IDirectManipulationManager> manager_;
  services::ComRef<IDirectManipulationUpdateManager> update_manager_;
  services::ComRef<IDirectManipulationViewport> viewport_;
  std::shared_ptr<TouchpadShared> shared_;
  DWORD cookie_ = 0;
  HWND hwnd_ = nullptr;
  bool activated_ = false;  // Deactivate is owed
  bool running_ = false;    // set up completely: Stop and Abandon are owed
};

}  // namespace davi_windows
