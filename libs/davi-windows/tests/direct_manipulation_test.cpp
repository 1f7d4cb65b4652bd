// Touchpad gestures: content transforms to scroll and pinch events, the viewport's handler, and
// the window's frame step handing the events on.

#include "direct_manipulation.h"

#include <gtest/gtest.h>

#include <variant>

#include "tests/window_fixture.h"

namespace davi_windows {
namespace {

using davi::platform::InputEvent;
using davi::platform::PinchEvent;
using davi::platform::ScrollDelta;
using davi::platform::ScrollWheelEvent;
using davi::platform::TouchPhase;

// Exercises touchpad input at three levels: TouchpadGestures fed with transforms directly, the
// viewport handler fed through FakeContent, and a window whose draw_frame passes queued events to
// its input callback. The handler and the tests share one TouchpadShared, whose events vector is
// the queue between them. describe turns events into short strings, so whole sequences can be
// compared in order, and take empties the queue so that each check sees only what is new.
constexpr TouchPhase kStarted = TouchPhase::Started;
constexpr TouchPhase kMoved = TouchPhase::Moved;
constexpr TouchPhase kEnded = TouchPhase::Ended;

// The defaults are the identity transform. Here x and y are the content's absolute translation,
// not the movement since the previous step; working out the difference is the job of the code
// under test.
struct Step {
  bool end = false;  // end_gesture instead of a transform
  float scale = 1, x = 0, y = 0;
};
Step update(float scale, float x, float y) {
  return {false, scale, x, y};
}
constexpr Step kEnd{true};

// "S<phase> dx dy" or "P<phase> delta", so a table can say what it expects in one line.
std::string describe(const InputEvent& event) {
  // Indexed by the enum's numeric value, so this relies on Started, Moved and Ended being 0, 1 and
  // 2.
  const char phases[] = {'s', 'm', 'e'};
  if (const auto* s = std::get_if<ScrollWheelEvent>(&event)) {
    EXPECT_EQ(s->delta.kind, ScrollDelta::Kind::Pixels);
    return fmt::format("S{} {} {}", phases[static_cast<int>(s->touch_phase)], s->delta.x,
                       s->delta.y);
  }
  if (const auto* p = std::get_if<PinchEvent>(&event))
    return fmt::format("P{} {}", phases[static_cast<int>(p->touch_phase)], p->scale_delta);
  return "other";
}

TEST(TouchpadGestures, TransformsBecomeScrollAndPinchEvents) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> events;
  };
  // Scroll deltas are differences of translations: -10, -25, -28 give -10, -15, -3. Pinch deltas
  // are ratios of scales less one, after a start event of 0: 1.5 / 1 - 1 = 0.5, then 2 / 1.5 - 1 =
  // 0.33333337 in float arithmetic, and 1 / 1.25 - 1 = -0.19999999. Once a pinch is running, the
  // translation of 3 in the fifth case makes no scroll.
  const std::vector<Case> cases = {
      {"two-finger swipe with inertia",
       {update(1, 0, -10), update(1, 0, -25), update(1, 0, -28), kEnd},
       {"Ss 0 -10", "Sm 0 -15", "Sm 0 -3", "Se 0 0"}},
      {"a repeated transform, within the tolerance, makes nothing",
       {update(1, 5, 5), update(1, 5.00001f, 5), update(1.000001f, 5, 5)},
       {"Ss 5 5"}},
      {"a scale of exactly zero is no transform", {update(0, 40, 40)}, {}},
      {"a pinch during a scroll ends the scroll first",
       {update(1, 0, -10), update(1.5f, 0, -10), update(2, 0, -10), kEnd},
       {"Ss 0 -10", "Se 0 0", "Ps 0", "Pm 0.5", "Pm 0.33333337", "Pe 0"}},
      {"a pinch stays a pinch when the scale comes back to 1",
       {update(1.25f, 0, 0), update(1, 3, 0)},
       {"Ps 0", "Pm 0.25", "Pm -0.19999999"}},
      {"ending with no gesture says nothing",
       {kEnd, update(1, 1, 0), kEnd, kEnd},
       {"Ss 1 0", "Se 0 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TouchpadGestures gestures;
    std::vector<InputEvent> out;
    for (const Step& step : c.steps) {
      if (step.end) {
        gestures.end_gesture({}, out);
      } else if (gestures.changes(step.scale, step.x, step.y)) {
        gestures.content_updated(step.scale, step.x, step.y, {}, out);
      }
    }
    std::vector<std::string> got;
    for (const auto& event : out) got.push_back(describe(event));
    EXPECT_EQ(got, c.events);
  }
}

// A content whose transform the test sets; only what the handler calls answers.
class FakeContent final : public IDirectManipulationContent {
 public:
  // A 2D matrix: elements 0 and 3 hold the scale, 4 and 5 the translation. It starts as the
  // identity.
  float transform[6] = {1, 0, 0, 1, 0, 0};
  HRESULT answer = S_OK;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counts are constants and Release deletes nothing, because the tests keep this object on
  // the stack. It must outlive any use the handler makes of it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetContentRect(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetContentRect(const RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetViewport(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTag(REFIID, void**, UINT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTag(IUnknown*, UINT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOutputTransform(float*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetContentTransform(float* matrix, DWORD count) override {
    // A failing answer leaves the caller's matrix untouched.
    if (FAILED(answer)) return answer;
    for (DWORD i = 0; i < count && i < 6; ++i) matrix[i] = transform[i];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SyncContentTransform(const float*, DWORD) override { return E_NOTIMPL; }

  void set(float scale, float x, float y) {
    transform[0] = transform[3] = scale;
    transform[4] = x;
    transform[5] = y;
  }
};

std::vector<std::string> take(TouchpadShared& shared) {
  std::vector<std::string> got;
  // The exchange leaves an empty vector in the shared state, so the next take starts from nothing.
  for (const auto& event : std::exchange(shared.events, {})) got.push_back(describe(event));
  return got;
}

TEST(TouchpadHandler, AnswersItsInterfacesAndTheContentsErrors) {
  auto shared = std::make_shared<TouchpadShared>(TouchpadShared{nullptr, 2.0f, {}});
  services::ComRef<IDirectManipulationViewportEventHandler> handler(make_viewport_handler(shared));
  EXPECT_EQ(handler->QueryInterface(IID_IDirectManipulationViewportEventHandler, nullptr),
            E_POINTER);
  // IAgileObject has no methods of its own; answering it tells COM that the object may be called
  // from any apartment without a proxy.
  for (const IID* iid :
       {&IID_IUnknown, &IID_IDirectManipulationViewportEventHandler, &IID_IAgileObject}) {
    services::ComRef<IUnknown> other;
    EXPECT_EQ(handler->QueryInterface(*iid, other.put_void()), S_OK);
    EXPECT_TRUE(other);
  }
  services::ComRef<IUnknown> none;
  EXPECT_EQ(handler->QueryInterface(IID_IDirectManipulationContent, none.put_void()),
            E_NOINTERFACE);
  EXPECT_FALSE(none);

  EXPECT_EQ(handler->OnContentUpdated(nullptr, nullptr), E_POINTER);
  FakeContent content;
  content.answer = E_UNEXPECTED;
  // A transform that would otherwise start a scroll, so the empty queue below shows that the
  // failed read stopped it.
  content.set(1, 10, 10);
  EXPECT_EQ(handler->OnContentUpdated(nullptr, &content), E_UNEXPECTED);
  EXPECT_TRUE(shared->events.empty());
  EXPECT_EQ(handler->OnViewportUpdated(nullptr), S_OK);
}

TEST(TouchpadHandler, DeviceTranslationsBecomeLogicalDeltasAndStatusChangesEndGestures) {
  // The 2.0 is the scale factor that device translations are divided by: -20 becomes -10, and -50
  // becomes -25, which is -15 further on.
  auto shared = std::make_shared<TouchpadShared>(TouchpadShared{nullptr, 2.0f, {}});
  services::ComRef<IDirectManipulationViewportEventHandler> handler(make_viewport_handler(shared));
  FakeContent content;
  content.set(1, 0, -20);
  ASSERT_EQ(handler->OnContentUpdated(nullptr, &content), S_OK);
  content.set(1, 0, -50);
  ASSERT_EQ(handler->OnContentUpdated(nullptr, &content), S_OK);
  EXPECT_EQ(take(*shared), (std::vector<std::string>{"Ss 0 -10", "Sm 0 -15"}));

  // Inertia, then a new contact: the gesture is over at once.
  EXPECT_EQ(handler->OnViewportStatusChanged(nullptr, DIRECTMANIPULATION_INERTIA,
                                             DIRECTMANIPULATION_RUNNING),
            S_OK);
  // The new status comes before the previous one in these calls, so this one reads as running
  // after inertia. Both calls together leave a single end event.
  EXPECT_EQ(handler->OnViewportStatusChanged(nullptr, DIRECTMANIPULATION_RUNNING,
                                             DIRECTMANIPULATION_INERTIA),
            S_OK);
  EXPECT_EQ(take(*shared), (std::vector<std::string>{"Se 0 0"}));
  // Ending by a new contact keeps the last transform as the baseline: -60 / 2 = -30, less the
  // earlier -25, gives -5. Measuring from the identity would give a jump of -30.
  content.set(1, 0, -60);
  ASSERT_EQ(handler->OnContentUpdated(nullptr, &content), S_OK);
  EXPECT_EQ(take(*shared), (std::vector<std::string>{"Ss 0 -5"}));

  // Ready: the gesture ends and the next one is measured from the identity again.
  EXPECT_EQ(
      handler->OnViewportStatusChanged(nullptr, DIRECTMANIPULATION_READY, DIRECTMANIPULATION_READY),
      S_OK);
  // Ready after ready changes nothing, even though the scroll started above is still open; the
  // move from running to ready is what ends it.
  EXPECT_TRUE(take(*shared).empty());
  EXPECT_EQ(handler->OnViewportStatusChanged(nullptr, DIRECTMANIPULATION_READY,
                                             DIRECTMANIPULATION_RUNNING),
            S_OK);
  EXPECT_EQ(take(*shared), (std::vector<std::string>{"Se 0 0"}));
  // The same transform as before the reset. It now counts in full, -60 / 2 = -30, because the
  // baseline is the identity again; against the old baseline it would have been a repeat.
  content.set(1, 0, -60);
  ASSERT_EQ(handler->OnContentUpdated(nullptr, &content), S_OK);
  EXPECT_EQ(take(*shared), (std::vector<std::string>{"Ss 0 -30"}));
}

using TouchpadWindowTest = testing::WindowTest;

// Wine's manager cannot be activated: the window opens without touchpad gestures and the wheel
// scrolls. Where it can, the window has them.
TEST_F(TouchpadWindowTest, AWindowOpensWithOrWithoutDirectManipulation) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  // Probes the system by creating a second instance on the same window, so the expectation follows
  // the machine the test runs on.
  const bool available = DirectManipulation::create(hwnd(), 1.0f).is_ok();
  EXPECT_EQ(state().touchpad != nullptr, available);
  events_.clear();
  SendMessageW(hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(150, 150));
  EXPECT_EQ(events_of<ScrollWheelEvent>().size(), 1u);
  // A pointer that is no touchpad contact leaves the viewport alone.
  SendMessageW(hwnd(), DM_POINTERHITTEST, 1, 0);
}

// Gestures queued between frames reach the input callback at the next frame, in order, and not
// before it.
TEST_F(TouchpadWindowTest, QueuedGesturesArriveAtTheNextFrame) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  auto state = window_state(hwnd());
  ASSERT_TRUE(state);
  // Where opening the window gave no touchpad, one is assembled from the raw objects so the frame
  // step can still be tested. The conditions run in order and stop at the first failure, so
  // manager is not used unless it was created.
  if (!state->touchpad) {
    services::ComRef<IDirectManipulationManager> manager;
    services::ComRef<IDirectManipulationUpdateManager> updates;
    services::ComRef<IDirectManipulationViewport> viewport;
    if (FAILED(CoCreateInstance(CLSID_DirectManipulationManager, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IDirectManipulationManager, manager.put_void())) ||
        FAILED(
            manager->GetUpdateManager(IID_IDirectManipulationUpdateManager, updates.put_void())) ||
        FAILED(manager->CreateViewport(nullptr, hwnd(), IID_IDirectManipulationViewport,
                                       viewport.put_void())))
      GTEST_SKIP() << "no DirectManipulation objects on this system";
    state->touchpad = std::make_unique<DirectManipulation>(
        hwnd(), state->scale_factor, std::move(manager), std::move(updates), std::move(viewport));
  }
  // This is the window's own queue. A separate handler writing into it stands in for the system's
  // calls, and draw_frame finds the events where it looks for real ones.
  auto shared = state->touchpad->shared();
  services::ComRef<IDirectManipulationViewportEventHandler> handler(make_viewport_handler(shared));
  FakeContent content;
  const float scale = state->scale_factor;
  // Multiplied by the window's scale so that the logical delta is -8 on any display.
  content.set(1, 0, -8 * scale);
  ASSERT_EQ(handler->OnContentUpdated(nullptr, &content), S_OK);
  // Same translation with a new scale: the scroll ends, the pinch starts and moves by 0.5. With
  // the scroll start, that makes the four queued events.
  content.set(1.5f, 0, -8 * scale);
  ASSERT_EQ(handler->OnContentUpdated(nullptr, &content), S_OK);
  EXPECT_EQ(shared->events.size(), 4u);
  EXPECT_TRUE(events_of<ScrollWheelEvent>().empty() && events_of<PinchEvent>().empty());

  // Drops what opening the window recorded, so the counts below belong to this one frame.
  frames_.clear();
  events_.clear();
  ASSERT_TRUE(draw_frame(*state, false));
  std::vector<std::string> got;
  for (const auto& event : events_) got.push_back(describe(event));
  EXPECT_EQ(got, (std::vector<std::string>{"Ss 0 -8", "Se 0 0", "Ps 0", "Pm 0.5"}));
  EXPECT_EQ(frames_.size(), 1u);
  // The frame takes the events out of the queue, so the next frame does not deliver them again.
  EXPECT_TRUE(shared->events.empty());
}

}  // namespace
}  // namespace davi_windows
