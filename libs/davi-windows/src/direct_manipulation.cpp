/*
 * Touchpad contacts become scroll and pinch events here, with DirectManipulation doing the gesture
 * recognition. `pointer_hit_test` hands a contact to the viewport, and `update_and_take_events`
 * advances it and takes the queued events. In between, the viewport calls `ViewportHandler`, which
 * passes the content's transform to `TouchpadGestures`, where differences from the previous
 * transform become events. The handler and the per-window object share the event queue and the
 * window's scale through one `TouchpadShared`, so the queue stays valid for as long as either
 * holds it.
 */
#include "direct_manipulation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <source_location>

#include "keyboard.h"
#include "util.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {

using davi::platform::InputEvent;
using davi::platform::PinchEvent;
using davi::platform::ScrollDelta;
using davi::platform::ScrollWheelEvent;
using davi::platform::TouchPhase;

constexpr float kTolerance = 0.00001f;
// The side of the viewport's square. Zooming back to this same rectangle is what returns the
// content to the identity transform.
constexpr float kViewportSize = 1000.0f;

// The tolerance is relative, with a floor for values close to zero. Around 100 a difference below
// 0.001 counts as equal; around 0 it has to be below 1e-10.
bool nearly_equal(float a, float b) {
  return std::fabs(a - b) < std::max({std::fabs(a), std::fabs(b), kTolerance}) * kTolerance;
}

// The default argument is evaluated at the call site, so the log names the caller's line rather
// than this one.
void log_failure(HRESULT hr, std::string_view what,
                 std::source_location where = std::source_location::current()) {
  if (FAILED(hr)) xlog::log_error_at_location(services::hresult_error(what, hr), where);
}

// The cursor is read when an event is made, not when the contact began. Client pixels are divided
// by the window's scale: 300 at a scale of 1.5 becomes 200.
TouchpadGestures::Pointer read_pointer(const TouchpadShared& shared) {
  POINT point{0, 0};
  if (!GetCursorPos(&point)) point = POINT{0, 0};
  ScreenToClient(shared.hwnd, &point);
  const float scale = shared.scale;
  return {{davi::geometry::Pixels(static_cast<float>(point.x) / scale),
           davi::geometry::Pixels(static_cast<float>(point.y) / scale)},
          current_modifiers()};
}

// Reference counted and deleted by its last `Release`, so it must live on the heap. The count
// starts at one, for whoever made it.
class ViewportHandler final : public IDirectManipulationViewportEventHandler {
 public:
  explicit ViewportHandler(std::shared_ptr<TouchpadShared> shared) : shared_(std::move(shared)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // IAgileObject: the handler may be called from any apartment as it is.
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, IID_IDirectManipulationViewportEventHandler) ||
        IsEqualIID(iid, IID_IAgileObject)) {
      *out = static_cast<IDirectManipulationViewportEventHandler*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because no member may be read after `delete this`.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE OnViewportStatusChanged(IDirectManipulationViewport* viewport,
                                                    DIRECTMANIPULATION_STATUS current,
                                                    DIRECTMANIPULATION_STATUS previous) override {
    if (current == previous) return S_OK;
    if (current == DIRECTMANIPULATION_READY) {
      gestures_.end_gesture(read_pointer(*shared_), shared_->events);
      // The next gesture starts from the identity again.
      if (!gestures_.transform_is_identity() && viewport != nullptr) {
        // Moves the content back without animation. On failure the stored transform is not reset
        // either, so later differences are still taken from where the content was last seen.
        const HRESULT hr = viewport->ZoomToRect(0, 0, kViewportSize, kViewportSize, FALSE);
        if (FAILED(hr)) return hr;
      }
      gestures_.reset_transform();
      return S_OK;
    }
    // A new contact stops the inertia: that gesture is over.
    if (current == DIRECTMANIPULATION_RUNNING && previous == DIRECTMANIPULATION_INERTIA)
      gestures_.end_gesture(read_pointer(*shared_), shared_->events);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE OnViewportUpdated(IDirectManipulationViewport*) override {
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE OnContentUpdated(IDirectManipulationViewport*,
                                             IDirectManipulationContent* content) override {
    if (content == nullptr) return E_POINTER;
    float transform[6] = {};
    const HRESULT hr = content->GetContentTransform(transform, 6);
    if (FAILED(hr)) return hr;
    // The six values are a 3x2 matrix: element 0 is the horizontal scale, 4 and 5 are the
    // translation. Only the translation is in pixels, so only it is divided by the window's scale.
    const float scale = transform[0];
    const float x = transform[4] / shared_->scale;
    const float y = transform[5] / shared_->scale;
    if (!gestures_.changes(scale, x, y)) return S_OK;
    gestures_.content_updated(scale, x, y, read_pointer(*shared_), shared_->events);
    return S_OK;
  }

 private:
  std::shared_ptr<TouchpadShared> shared_;
  TouchpadGestures gestures_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

// [Gestures]

bool TouchpadGestures::changes(float scale, float x, float y) const {
  // A zero scale is refused because `content_updated` stores the scale and divides by it the next
  // time.
  if (scale == 0.0f) return false;
  return !(nearly_equal(scale, last_scale_) && nearly_equal(x, last_x_) &&
           nearly_equal(y, last_y_));
}

// Turns absolute transforms into steps. From (0, 0), an update to (10, 4) starts a scroll by (10,
// 4), and a following one to (15, 4) moves it by (5, 0). A scroll can turn into a pinch, but a
// pinch stays one until `end_gesture`.
void TouchpadGestures::content_updated(float scale, float x, float y, const Pointer& pointer,
                                       std::vector<InputEvent>& out) {
  const auto scroll = [&](TouchPhase phase) {
    out.emplace_back(ScrollWheelEvent{
        pointer.position, ScrollDelta::pixels(x - last_x_, y - last_y_), pointer.modifiers, phase});
  };
  const auto pinch = [&](float delta, TouchPhase phase) {
    out.emplace_back(PinchEvent{pointer.position, delta, phase, pointer.modifiers});
  };
  // Compared with 1, not with the previous scale, so content held at 1.2 still counts as zoomed
  // while only its position changes.
  const bool zooming = !(std::fabs(scale - 1.0f) < std::max(std::fabs(scale), 1.0f) * kTolerance);
  if (!zooming) {
    switch (gesture_) {
      case Gesture::None:
        gesture_ = Gesture::Scrolling;
        scroll(TouchPhase::Started);
        scroll_begun_ = true;
        break;
      case Gesture::Scrolling:
        scroll(TouchPhase::Moved);
        break;
      case Gesture::Pinching:
        // Fingers coming back to the original size are still pinching: from 1.25 to 1.0 the step
        // is 1.0 / 1.25 - 1 = -0.2.
        pinch(scale / last_scale_ - 1.0f, TouchPhase::Moved);
        break;
    }
  } else if (gesture_ == Gesture::Pinching) {
    // Each step is relative to the scale before it: from 1.2 to 1.5 it is 0.25, not 0.3.
    pinch(scale / last_scale_ - 1.0f, TouchPhase::Moved);
  } else {
    // A running scroll gets its Ended event before the pinch starts. With no gesture under way
    // this adds nothing.
    end_gesture(pointer, out);
    gesture_ = Gesture::Pinching;
    pinch(0.0f, TouchPhase::Started);
    pinch(scale / last_scale_ - 1.0f, TouchPhase::Moved);
  }
  // Stored last, since the lambdas above read the old values. The position is kept during a pinch
  // too, though no event reports it, so that movement does not turn up in a later scroll.
  last_scale_ = scale;
  last_x_ = x;
  last_y_ = y;
}

// Calling this twice is harmless: the second call finds no gesture and adds no event. The last
// transform is left alone; resetting it is up to the caller.
void TouchpadGestures::end_gesture(const Pointer& pointer, std::vector<InputEvent>& out) {
  if (gesture_ == Gesture::Scrolling)
    out.emplace_back(ScrollWheelEvent{pointer.position, ScrollDelta::pixels(0, 0),
                                      pointer.modifiers, TouchPhase::Ended});
  else if (gesture_ == Gesture::Pinching)
    out.emplace_back(PinchEvent{pointer.position, 0.0f, TouchPhase::Ended, pointer.modifiers});
  gesture_ = Gesture::None;
}

IDirectManipulationViewportEventHandler* make_viewport_handler(
    std::shared_ptr<TouchpadShared> shared) {
  return new ViewportHandler(std::move(shared));
}

// [Per window]

DirectManipulation::DirectManipulation(
    HWND hwnd, float scale, services::ComRef<IDirectManipulationManager> manager,
    services::ComRef<IDirectManipulationUpdateManager> update_manager,
    services::ComRef<IDirectManipulationViewport> viewport)
    : manager_(std::move(manager)),
      update_manager_(std::move(update_manager)),
      viewport_(std::move(viewport)),
      shared_(std::make_shared<TouchpadShared>(TouchpadShared{hwnd, scale, {}})),
      hwnd_(hwnd) {}

// The steps depend on each other, and the first failure is returned as an error. From the moment
// `dm` exists, an early return destroys it, and its flags tell the destructor how much to undo.
xstd::Result<std::unique_ptr<DirectManipulation>> DirectManipulation::create(HWND hwnd,
                                                                             float scale) {
  const auto fail = [](std::string_view what, HRESULT hr) {
    return services::hresult_error(what, hr);
  };
  services::ComRef<IDirectManipulationManager> manager;
  services::ComRef<IDirectManipulationUpdateManager> update_manager;
  services::ComRef<IDirectManipulationViewport> viewport;
  HRESULT hr = CoCreateInstance(CLSID_DirectManipulationManager, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDirectManipulationManager, manager.put_void());
  // A call that reports success but leaves no object is an error too, given as E_POINTER.
  if (FAILED(hr) || !manager) return fail("creating the manager", FAILED(hr) ? hr : E_POINTER);
  hr = manager->GetUpdateManager(IID_IDirectManipulationUpdateManager, update_manager.put_void());
  if (FAILED(hr) || !update_manager)
    return fail("getting the update manager", FAILED(hr) ? hr : E_POINTER);
  hr = manager->CreateViewport(nullptr, hwnd, IID_IDirectManipulationViewport, viewport.put_void());
  if (FAILED(hr) || !viewport) return fail("creating the viewport", FAILED(hr) ? hr : E_POINTER);
  auto dm = std::make_unique<DirectManipulation>(hwnd, scale, std::move(manager),
                                                 std::move(update_manager), std::move(viewport));
  IDirectManipulationViewport* view = dm->viewport_.get();
  const auto configuration = static_cast<DIRECTMANIPULATION_CONFIGURATION>(
      DIRECTMANIPULATION_CONFIGURATION_INTERACTION |
      DIRECTMANIPULATION_CONFIGURATION_TRANSLATION_X |
      DIRECTMANIPULATION_CONFIGURATION_TRANSLATION_Y | DIRECTMANIPULATION_CONFIGURATION_SCALING |
      DIRECTMANIPULATION_CONFIGURATION_TRANSLATION_INERTIA |
      DIRECTMANIPULATION_CONFIGURATION_RAILS_X | DIRECTMANIPULATION_CONFIGURATION_RAILS_Y);
  if (hr = view->ActivateConfiguration(configuration); FAILED(hr))
    return fail("activating the configuration", hr);
  // With manual update the viewport advances only when `Update` is called, so the window sets the
  // pace through `update_and_take_events`. Without pixel snapping, translations keep their
  // fractions.
  const auto options = static_cast<DIRECTMANIPULATION_VIEWPORT_OPTIONS>(
      DIRECTMANIPULATION_VIEWPORT_OPTIONS_MANUALUPDATE |
      DIRECTMANIPULATION_VIEWPORT_OPTIONS_DISABLEPIXELSNAPPING);
  if (hr = view->SetViewportOptions(options); FAILED(hr))
    return fail("setting the viewport options", hr);
  const RECT rect{0, 0, static_cast<LONG>(kViewportSize), static_cast<LONG>(kViewportSize)};
  if (hr = view->SetViewportRect(&rect); FAILED(hr))
    return fail("setting the viewport rectangle", hr);
  if (hr = dm->manager_->Activate(hwnd); FAILED(hr)) return fail("activating the manager", hr);
  // Set right after activation, so that a failure in any later step still deactivates the manager.
  dm->activated_ = true;
  if (hr = view->Enable(); FAILED(hr)) return fail("enabling the viewport", hr);
  services::ComRef<IDirectManipulationViewportEventHandler> handler(
      make_viewport_handler(dm->shared_));
  if (hr = view->AddEventHandler(hwnd, handler.get(), &dm->cookie_); FAILED(hr))
    return fail("adding the event handler", hr);
  // Set only once the handler is attached. A failure before this point skips stopping and
  // abandoning the viewport.
  dm->running_ = true;
  if (hr = dm->update_manager_->Update(nullptr); FAILED(hr)) return fail("updating", hr);
  return dm;
}

// The viewport is stopped and abandoned before its manager is deactivated. A destructor can return
// no error, so failures are logged and the remaining steps still run.
DirectManipulation::~DirectManipulation() {
  if (running_) {
    log_failure(viewport_->Stop(), "stopping the touchpad viewport");
    log_failure(viewport_->Abandon(), "abandoning the touchpad viewport");
  }
  if (activated_) log_failure(manager_->Deactivate(hwnd_), "deactivating the touchpad manager");
}

// The low word of `wparam` is the pointer's id. Touch, pen and mouse pointers are passed over, as
// is one whose type cannot be read.
void DirectManipulation::pointer_hit_test(WPARAM wparam) {
  const UINT32 pointer = LOWORD(wparam);
  POINTER_INPUT_TYPE type{};
  if (!GetPointerType(pointer, &type) || type != PT_TOUCHPAD) return;
  log_failure(viewport_->SetContact(pointer), "handing a touchpad contact to the viewport");
}

// Updating first lets events queued by that update go out with this call. The exchange leaves an
// empty queue, so each event is handed out once; after a failed update, whatever was already
// queued is still returned.
std::vector<InputEvent> DirectManipulation::update_and_take_events() {
  log_failure(update_manager_->Update(nullptr), "updating the touchpad viewport");
  return std::exchange(shared_->events, {});
}

}  // namespace davi_windows
