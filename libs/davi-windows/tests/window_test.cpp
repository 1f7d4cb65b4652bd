// Opening, moving, resizing, minimising, maximising, fullscreen and closing a window.

#include "tests/window_fixture.h"

#include "util.h"
#include "tasks.h"
#include "window_list.h"

using namespace std::chrono_literals;

namespace davi_windows {
namespace {

using testing::WindowTest;

// The fixture asks for 400 by 300 logical pixels at (100, 120). At a scale of 1.5 the client area
// is then 600 by 450 device pixels, and the renderer must have exactly that size.
TEST_F(WindowTest, OpensShownWithTheRequestedContentSize) {
  // A fatal assertion inside open() only returns from open(). The wrapper ends the test as well,
  // before hwnd() would go through a null window_.
  ASSERT_NO_FATAL_FAILURE(open_default());
  EXPECT_TRUE(IsWindowVisible(hwnd()));
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd(), &client));
  const float scale = window_->scale_factor();
  EXPECT_EQ(client.right, to_device(400, scale));
  EXPECT_EQ(client.bottom, to_device(300, scale));
  EXPECT_FLOAT_EQ(window_->content_size().width.value, static_cast<float>(client.right) / scale);
  EXPECT_FLOAT_EQ(window_->bounds().origin.x.value, 100.0f);
  EXPECT_EQ(state().renderer.borrow()->width(), client.right);
  EXPECT_EQ(state().renderer.borrow()->height(), client.bottom);
  const auto restore = window_->window_bounds();
  EXPECT_EQ(restore.kind, WindowBounds::Kind::Windowed);
  EXPECT_FLOAT_EQ(restore.bounds.size.width.value, 400.0f);
  // Whether the system activates a new window is not certain, so the platform's answer is compared
  // with the system's instead of a fixed value.
  EXPECT_EQ(platform_->active_window().has_value(), GetActiveWindow() == hwnd());
}

TEST_F(WindowTest, MovingAndResizingReachTheirCallbacksInLogicalPixels) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  const float scale = window_->scale_factor();
  moves_ = 0;
  // SetWindowPos sends its messages to a window of the same thread before it returns, so the move
  // is counted without pumping the loop.
  ASSERT_TRUE(SetWindowPos(hwnd(), nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_GE(moves_, 1);
  // The 200 and 150 above place the outer frame in device pixels, while bounds() gives the
  // content's origin in logical ones. The expected value therefore comes from the client corner,
  // divided by the scale.
  POINT origin{0, 0};
  ClientToScreen(hwnd(), &origin);
  EXPECT_FLOAT_EQ(window_->bounds().origin.x.value, static_cast<float>(origin.x) / scale);
  EXPECT_FLOAT_EQ(window_->bounds().origin.y.value, static_cast<float>(origin.y) / scale);

  sizes_.clear();
  window_->resize({Pixels(320), Pixels(200)});
  EXPECT_TRUE(sizes_.empty());  // resizing waits for the next loop turn
  ASSERT_TRUE(pump_until([&] { return !sizes_.empty(); }));
  EXPECT_EQ(sizes_.back(), (Size<Pixels>{Pixels(320), Pixels(200)}));
  EXPECT_EQ(window_->content_size(), (Size<Pixels>{Pixels(320), Pixels(200)}));
}

TEST_F(WindowTest, AMinimisedWindowParksFramesAndKeepsItsPresentationSize) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  // The count of resizes is compared as well as the width: a shrink on minimising and a growth on
  // restoring would leave the same width but a higher count.
  const auto resizes = state().renderer.borrow()->resizes();
  const auto width = state().renderer.borrow()->width();
  window_->minimize();
  ASSERT_TRUE(pump_until([&] { return IsIconic(hwnd()) != FALSE; }));
  // Reported as restored with no size while iconic: still the minimise path.
  sizes_.clear();
  SendMessageW(hwnd(), WM_SIZE, SIZE_RESTORED, 0);
  EXPECT_TRUE(sizes_.empty());
  frames_.clear();
  // Sent rather than posted, so the frame request has been handled by the time the next line looks
  // for a recorded frame.
  SendMessageW(hwnd(), kForcedFrame, 0, 0);
  EXPECT_TRUE(frames_.empty());
  EXPECT_EQ(state().renderer.borrow()->resizes(), resizes);

  ShowWindow(hwnd(), SW_RESTORE);
  ASSERT_TRUE(pump_until([&] { return !IsIconic(hwnd()); }));
  EXPECT_EQ(state().renderer.borrow()->width(), width);
  EXPECT_EQ(state().renderer.borrow()->resizes(), resizes);
  frames_.clear();
  // The same message as while iconic now gives exactly one frame. Nothing pumps the loop between
  // the clear and this call, so a frame from an earlier loop turn is not counted.
  SendMessageW(hwnd(), kForcedFrame, 0, 0);
  ASSERT_EQ(frames_.size(), 1u);
  EXPECT_TRUE(frames_[0].draw_forced);
}

TEST_F(WindowTest, AZeroSizeThatIsNotMinimisedGivesAOnePixelPresentation) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  sizes_.clear();
  // This message also says "restored" with zero width and height, but here the window is not
  // iconic. It counts as a real resize: the callback runs once and the renderer is held at 1 by 1
  // instead of 0 by 0.
  SendMessageW(hwnd(), WM_SIZE, SIZE_RESTORED, 0);
  ASSERT_EQ(sizes_.size(), 1u);
  EXPECT_EQ(state().renderer.borrow()->width(), 1);
  EXPECT_EQ(state().renderer.borrow()->height(), 1);
}

TEST_F(WindowTest, MaximisingAndFullscreenKeepTheBoundsToRestore) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  window_->maximize();
  ASSERT_TRUE(pump_until([&] { return window_->is_maximized(); }));
  EXPECT_EQ(window_->window_bounds().kind, WindowBounds::Kind::Maximized);
  ShowWindow(hwnd(), SW_RESTORE);
  ASSERT_TRUE(pump_until([&] { return !window_->is_maximized(); }));

  // Style and outer rectangle are taken once the window is back from maximised, as the state that
  // leaving fullscreen must bring back exactly.
  const LONG_PTR style = GetWindowLongPtrW(hwnd(), GWL_STYLE);
  RECT before{};
  GetWindowRect(hwnd(), &before);
  const auto windowed = window_->window_bounds();
  window_->toggle_fullscreen();
  ASSERT_TRUE(pump_until([&] { return window_->is_fullscreen(); }));
  EXPECT_FALSE(window_->is_maximized());
  // WS_OVERLAPPEDWINDOW is a mask of several bits, so zero means that caption, system menu, sizing
  // frame and both boxes are all gone.
  EXPECT_EQ(GetWindowLongPtrW(hwnd(), GWL_STYLE) & WS_OVERLAPPEDWINDOW, 0);
  const auto restore = window_->window_bounds();
  EXPECT_EQ(restore.kind, WindowBounds::Kind::Fullscreen);
  // While fullscreen, window_bounds() still gives the windowed rectangle, not the area now
  // covered, so a caller that saves it can reopen the window at its former place.
  EXPECT_EQ(restore.bounds, windowed.bounds);

  window_->toggle_fullscreen();
  ASSERT_TRUE(pump_until([&] { return !window_->is_fullscreen(); }));
  RECT after{};
  GetWindowRect(hwnd(), &after);
  EXPECT_EQ(GetWindowLongPtrW(hwnd(), GWL_STYLE), style);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
}

// The pending show goes from Placement to Maximize when maximize() is called on the hidden window,
// and to Nothing once activate() has carried it out.
TEST_F(WindowTest, AWindowOpenedHiddenIsPlacedAndMaximisedAtItsFirstActivation) {
  WindowParams params;
  params.show = false;
  params.bounds = Bounds<Pixels>::from_xywh(Pixels(50), Pixels(60), Pixels(300), Pixels(200));
  ASSERT_NO_FATAL_FAILURE(open(std::move(params)));
  EXPECT_FALSE(IsWindowVisible(hwnd()));
  EXPECT_EQ(state().pending_show, PendingShow::Placement);
  window_->maximize();
  EXPECT_EQ(state().pending_show, PendingShow::Maximize);
  window_->activate();
  ASSERT_TRUE(pump_until([&] { return IsZoomed(hwnd()) != FALSE; }));
  EXPECT_EQ(state().pending_show, PendingShow::Nothing);
  EXPECT_TRUE(IsWindowVisible(hwnd()));
}

TEST_F(WindowTest, ClosingAsksFirstAndCallsTheCloseCallbackOnce) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  bool allow = false;
  int asked = 0, closed = 0;
  // Both callbacks refer to locals of this test, so they must not run after it returns. The
  // fixture's TearDown releases them before it pumps the loop again.
  window_->set_should_close_callback([&] {
    ++asked;
    return allow;
  });
  window_->set_close_callback([&] { ++closed; });
  SendMessageW(hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(IsWindow(hwnd()));
  EXPECT_EQ(closed, 0);

  allow = true;
  // Copied first, because IsWindow must be asked about this handle after the window is destroyed.
  HWND handle = hwnd();
  SendMessageW(handle, WM_CLOSE, 0, 0);
  // Two in total: one refused request, which left the window open, and one allowed, which
  // destroyed it within the SendMessageW call.
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(closed, 1);
  // The platform forgets the window at the next loop turn.
  pump_for(30ms);
  EXPECT_FALSE(platform_->active_window().has_value());
}

TEST_F(WindowTest, AfterTheCloseCallbackNothingReachesTheWindowCore) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  // Only an active window is deactivated when destroyed. The pump after this lets the activation
  // itself be handled before the status callback is set.
  SetActiveWindow(hwnd());
  pump_for(30ms);
  bool closed = false;
  int after_close = 0;
  // Adds 1 only for a status change that arrives once closed is true; earlier ones add 0.
  window_->set_active_status_callback([&](bool) { after_close += closed; });
  window_->set_close_callback([&] { closed = true; });
  // Destroying the active window deactivates it first; that change is queued, and would reach a
  // window core that has already let the window go.
  SendMessageW(hwnd(), WM_CLOSE, 0, 0);
  // Gives the queued deactivation its loop turn; without it the count below would be zero even if
  // the change were still waiting.
  pump_for(50ms);
  EXPECT_TRUE(closed);
  EXPECT_EQ(after_close, 0);
}

TEST_F(WindowTest, DroppingTheWindowDestroysItAtTheNextLoopTurn) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  HWND handle = hwnd();
  int closed = 0;
  window_->set_close_callback([&] { ++closed; });
  // Dropping the object leaves the system window alive until the loop runs, and the close callback
  // still has to come once although its WindowsWindow is gone.
  window_.reset();
  EXPECT_TRUE(IsWindow(handle));
  ASSERT_TRUE(pump_until([&] { return !IsWindow(handle); }));
  EXPECT_EQ(closed, 1);
}

// Closed by the system first, dropped by the core afterwards: the state, and the renderer with it,
// still goes (the drop target registered for the window holds it until revoked).
TEST_F(WindowTest, AWindowTheSystemClosedReleasesItsStateOnceDropped) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  const HWND handle = hwnd();
  // Looked up while the handle is still valid, and held weakly so that the test itself does not
  // keep the state alive.
  const std::weak_ptr<WindowState> state = window_state(handle);
  SendMessageW(handle, WM_CLOSE, 0, 0);
  ASSERT_FALSE(IsWindow(handle));
  window_.reset();
  EXPECT_TRUE(pump_until([&] { return state.expired(); }));
}

}  // namespace
}  // namespace davi_windows

namespace davi_windows {
namespace {

using testing::WindowTest;
using namespace std::chrono_literals;

TEST_F(WindowTest, InsideModalLoopsTheTimerRunsTasksAndFrames) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  SendMessageW(hwnd(), WM_ENTERSIZEMOVE, 0, 0);
  bool ran = false;
  // The loop is not pumped between here and the check, so only the timer message can have run this
  // task.
  spawn_detached(platform_->foreground_executor(), [&] { ran = true; });
  frames_.clear();
  // The timer's tick, as the system's own move loop would dispatch it.
  EXPECT_EQ(SendMessageW(hwnd(), WM_TIMER, 1, 0), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(frames_.size(), 1u);
  SendMessageW(hwnd(), WM_EXITSIZEMOVE, 0, 0);
}

TEST_F(WindowTest, CaptionHitTestingFollowsTheWindowCore) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  // The callback reads this variable by reference, so each case changes the answer just by
  // assigning it.
  std::optional<WindowControlKind> area;
  window_->set_hit_test_callback([&] { return area; });
  RECT rect{};
  GetWindowRect(hwnd(), &rect);
  POINT inside{50, 50};
  ClientToScreen(hwnd(), &inside);
  const LPARAM at = MAKELPARAM(inside.x, inside.y);
  // The system's own answer for the same point, which is expected when the callback names no area.
  // WM_NCHITTEST carries screen coordinates, hence the conversion above.
  const LRESULT plain = DefWindowProcW(hwnd(), WM_NCHITTEST, 0, at);
  struct Case {
    std::optional<WindowControlKind> area;
    LRESULT expected;
  };
  const Case cases[] = {{WindowControlKind::Close, HTCLOSE},
                        {WindowControlKind::Maximize, HTMAXBUTTON},
                        {WindowControlKind::Minimize, HTMINBUTTON},
                        {WindowControlKind::Drag, HTCAPTION},
                        {std::nullopt, plain}};
  for (const Case& c : cases) {
    area = c.area;
    EXPECT_EQ(SendMessageW(hwnd(), WM_NCHITTEST, 0, at), c.expected);
  }
}

TEST_F(WindowTest, AMinimumSizeLimitsTheTrackingSize) {
  WindowParams params;
  params.min_window_size = Size<Pixels>{Pixels(200), Pixels(150)};
  ASSERT_NO_FATAL_FAILURE(open(std::move(params)));
  MINMAXINFO info{};
  SendMessageW(hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The tracking size measures the outer window while the minimum is for the content, so the
  // border is added: at a scale of 1.5 the width is 300 plus border_width.
  EXPECT_EQ(info.ptMinTrackSize.x, to_device(200, window_->scale_factor()) + state().border_width);
  EXPECT_EQ(info.ptMinTrackSize.y, to_device(150, window_->scale_factor()) + state().border_height);
}

TEST_F(WindowTest, ADialogDisablesTheActiveWindowUntilItCloses) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  window_->activate();
  // The dialog takes the active window as its owner, so without activation there would be nothing
  // to check and the test is skipped.
  if (!pump_until([&] { return GetActiveWindow() == hwnd(); }))
    GTEST_SKIP() << "wine did not activate the window";
  ASSERT_EQ(platform_->active_window().has_value(), true);
  WindowParams params;
  params.window_kind = WindowKind::Dialog;
  auto dialog = platform_->open_window({}, std::move(params));
  ASSERT_TRUE(dialog.is_ok()) << dialog.error().to_string();
  // Kept before the dialog object is dropped, to watch for the window's destruction in a later
  // loop turn.
  HWND dialog_hwnd = static_cast<WindowsWindow&>(*dialog.value()).hwnd();
  EXPECT_FALSE(IsWindowEnabled(hwnd()));
  EXPECT_EQ(GetWindow(dialog_hwnd, GW_OWNER), hwnd());
  dialog.value().reset();
  ASSERT_TRUE(pump_until([&] { return !IsWindow(dialog_hwnd); }));
  EXPECT_TRUE(IsWindowEnabled(hwnd()));
}

TEST_F(WindowTest, ACursorChangeShowsAtTheNextSetCursorAndHidingAtOnce) {
  ASSERT_NO_FATAL_FAILURE(open_default());
  HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  SendMessageW(hwnd(), kCursorChanged, 0, reinterpret_cast<LPARAM>(hand));
  EXPECT_EQ(state().cursor, hand);
  // A null handle stands for a hidden cursor, and the state takes it within this call, with no
  // WM_SETCURSOR needed.
  SendMessageW(hwnd(), kCursorChanged, 0, 0);
  EXPECT_EQ(state().cursor, nullptr);
  // Over the resize border the system keeps its own cursor.
  SendMessageW(hwnd(), kCursorChanged, 0, reinterpret_cast<LPARAM>(hand));
  EXPECT_EQ(SendMessageW(hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 0);
}

}  // namespace
}  // namespace davi_windows
