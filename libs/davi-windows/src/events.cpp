// The window procedure of "Zev::Window": Win32 messages to window-state changes and callbacks.
// [Sections] dispatch · sizing and moving · frames · title bar · mouse · keyboard · IME
//
// Answers: "handled" is 0 without DefWindowProcW; "default" is what DefWindowProcW answers.

#include "window.h"

#include <windowsx.h>

#include <algorithm>
#include <vector>

#include "dispatcher.h"
#include "keyboard.h"
#include "services/system_settings.h"
#include "tasks.h"
#include "util.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {

// Menu and sizing loops share this id. SetTimer with an id already in use on the window replaces
// that timer, so entering one loop from the other does not add a second.
constexpr UINT_PTR kModalLoopTimer = 1;

using Answer = std::optional<LRESULT>;  // none: default
constexpr Answer kDefault = std::nullopt;
constexpr Answer kHandled = LRESULT{0};

// The default argument is evaluated where the function is called, so the log names the failing
// handler and not this helper.
void log_error(xstd::Error error, std::source_location where = std::source_location::current()) {
  xlog::log_error_at_location(error, where);
}

// Takes device pixels relative to the client area; at scale 1.5 the point (150, 75) becomes (100,
// 50).
Point<Pixels> logical_point(const WindowState& s, std::int32_t x, std::int32_t y) {
  return {Pixels(static_cast<float>(x) / s.scale_factor), Pixels(static_cast<float>(y) / s.scale_factor)};
}

POINT client_point_of_screen(HWND hwnd, LPARAM lparam) {
  // The signed macros matter: screen coordinates are negative on monitors left of or above the
  // primary one, and LOWORD would turn them into large positive numbers.
  POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  if (!ScreenToClient(hwnd, &point)) log_error(last_error("unable to convert a screen point"));
  return point;
}

// 1 when nothing stopped the event (or there was nobody to send it to), 0 when a handler did.
LRESULT propagate_answer(const std::optional<InputDispatchResult>& result) {
  return !result || result->propagate ? 1 : 0;
}

// The resize border is the frame plus the padded border, both taken at the given DPI so that they
// fit the window's current monitor.
int frame_thickness(UINT dpi) {
  return GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

// [Sizing and moving]

void handle_size(WindowState& s, std::int32_t width, std::int32_t height, bool resize_renderer) {
  // The logical size is stored first, so the resized callback and anything it calls already see
  // the new bounds.
  s.bounds.size = {Pixels(static_cast<float>(width) / s.scale_factor),
                   Pixels(static_cast<float>(height) / s.scale_factor)};
  if (resize_renderer) {
    // Direct3D textures cannot have a zero dimension, so the renderer gets at least one pixel on
    // each axis.
    const std::int32_t w = std::max(width, 1), h = std::max(height, 1);
    // The borrow ends with this block, before the resized callback runs, so the callback can
    // borrow the renderer itself.
    auto renderer = s.renderer.borrow_mut();
    // Remaking the buffers is costly, so a size message that repeats the current size skips it.
    if (w != renderer->width() || h != renderer->height()) {
      if (auto resized = renderer->resize(w, h); resized.is_err()) {
        kEventsLog.error("Failed to resize renderer, invalidating devices: {}", resized.error().to_string());
        // A failed resize is not passed back to the caller. It raises the shared device-lost flag,
        // and the window core is still told the new size.
        s.platform.device_lost->store(true);
      }
    }
  }
  call_slot(s.resized, s.bounds.size, s.scale_factor);
}

Answer on_size(WindowState& s, WPARAM wparam, LPARAM lparam) {
  const std::int32_t width = LOWORD(lparam), height = HIWORD(lparam);
  // A minimised window may also be reported as a restored one of no size: both park the frame
  // callback and leave the presentation at its size.
  if (wparam == SIZE_MINIMIZED || (width == 0 && height == 0 && IsIconic(s.hwnd))) {
    // Only the first minimise message parks the callback. A second one would otherwise overwrite
    // the parked callback with the slot that was just emptied.
    if (!s.parked_frame_request) s.parked_frame_request = std::move(s.request_frame);
    // Cleared explicitly because a moved-from callback need not be empty, and draw_frame relies on
    // an empty slot to do nothing while minimised.
    s.request_frame = nullptr;
    return kHandled;
  }
  const bool was_parked = s.parked_frame_request.has_value();
  if (was_parked) {
    // The callback goes back before handle_size, so a frame asked for during the resized callback
    // can be drawn.
    s.request_frame = std::move(*s.parked_frame_request);
    s.parked_frame_request.reset();
  }
  // The renderer kept its size while the window was minimised, so the message that brings the
  // window back updates only the logical size and the callback.
  handle_size(s, std::max(width, 1), std::max(height, 1), !was_parked);
  return kHandled;
}

// WM_USER+7: the sender's device set stays valid for the whole (sent) message.
void rebuild_renderer(WindowState& s, const DirectXDevices& devices) {
  auto renderer = s.renderer.borrow_mut();
  recover_from_device_loss(
      [&]() -> xstd::Result<void> {
        return renderer->handle_device_lost(devices).context("DirectXRenderer handling device lost");
      },
      "Device lost: ");
}

Answer on_move(WindowState& s, LPARAM lparam) {
  // WM_MOVE gives the client area's origin in signed screen pixels. It is divided by the window's
  // scale, the same unit as the display bounds used below.
  s.bounds.origin = logical_point(s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  const Point<Pixels> centre = s.bounds.center();
  const auto& d = s.display.bounds;
  // While the centre stays within the recorded display the monitor lookup is skipped, which keeps
  // the stream of messages during a drag cheap.
  const bool inside = centre.x >= d.origin.x && centre.x <= d.origin.x + d.size.width &&
                      centre.y >= d.origin.y && centre.y <= d.origin.y + d.size.height;
  if (!inside) {
    // A window lying off every monitor yields null here and keeps the display it had.
    HMONITOR monitor = MonitorFromWindow(s.hwnd, MONITOR_DEFAULTTONULL);
    if (monitor && monitor != s.display.handle) {
      auto display = display_from_monitor(monitor);
      if (display.is_err()) {
        log_error(std::move(display).error());
        // When the new monitor cannot be read, the old display stays and the moved callback is not
        // run.
        return kDefault;
      }
      s.display = std::move(display).value();
    }
  }
  call_slot(s.moved);
  return kHandled;
}

Answer on_dpi_changed(WindowState& s, WPARAM wparam, LPARAM lparam) {
  // The low word holds the new DPI, so 144 gives 1.5. It must be stored first: SetWindowPos below
  // delivers WM_MOVE and WM_SIZE before it returns, and their handlers divide by this scale.
  s.scale_factor = static_cast<float>(LOWORD(wparam)) / 96.0f;
  if (s.touchpad) s.touchpad->set_scale(s.scale_factor);
  xlog::log_if_error(s.measure_border());
  if (!s.is_maximized()) {
    // Windows suggests a rectangle that keeps the window's apparent size on the new monitor. Any
    // size change then reaches the renderer through the ordinary WM_SIZE path.
    const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
    if (!SetWindowPos(s.hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                      suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE))
      log_error(last_error().context("unable to set window position after dpi has changed"));
    return kHandled;
  }
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromWindow(s.hwnd, MONITOR_DEFAULTTONEAREST), &info)) return kHandled;
  // A maximised window ignores the suggestion and fills the work area of its nearest monitor.
  // SWP_FRAMECHANGED makes Windows compute the frame again, whose thickness depends on the DPI.
  const RECT& work = info.rcWork;
  if (!SetWindowPos(s.hwnd, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                    SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED))
    log_error(last_error().context("unable to set maximized window position after dpi has changed"));
  // If the size in pixels did not change, SetWindowPos may send no WM_SIZE, so the new scale is
  // delivered to the window core directly.
  handle_size(s, work.right - work.left, work.bottom - work.top, true);
  return kHandled;
}

Answer on_display_change(WindowState& s) {
  HMONITOR monitor = MonitorFromWindow(s.hwnd, MONITOR_DEFAULTTONULL);
  if (!monitor) {
    kEventsLog.error(std::string_view("No monitor detected!"));
    return kDefault;
  }
  auto display = display_from_monitor(monitor);
  if (display.is_err()) {
    log_error(std::move(display).error());
    return kDefault;
  }
  // The display is read again even when the handle is the same, since resolution, work area and
  // scale may have changed behind it.
  s.display = std::move(display).value();
  return kHandled;
}

Answer on_setting_change(WindowState& s, WPARAM wparam, LPARAM lparam) {
  // A nonzero wParam names the system parameter that changed, and those cases all return from the
  // switch. Zero leaves the text in lParam to say what changed, so only that case goes on below.
  switch (wparam) {
    case SPI_SETDOUBLECLICKTIME:
      s.click_state.double_click_time = std::chrono::milliseconds(GetDoubleClickTime());
      xlog::log_if_error(s.measure_border());
      return kHandled;
    case SPI_SETDOUBLECLKWIDTH:
      s.click_state.width = GetSystemMetrics(SM_CXDOUBLECLK);
      xlog::log_if_error(s.measure_border());
      return kHandled;
    case SPI_SETDOUBLECLKHEIGHT:
      s.click_state.height = GetSystemMetrics(SM_CYDOUBLECLK);
      xlog::log_if_error(s.measure_border());
      return kHandled;
    case 0:
      break;
    default:
      // Other parameters can alter the frame metrics too, so the border is measured for each of
      // them; the wheel settings are read again only for the two that concern them.
      xlog::log_if_error(s.measure_border());
      if (wparam == SPI_SETWHEELSCROLLLINES || wparam == SPI_SETWHEELSCROLLCHARS) s.read_wheel_settings();
      return kHandled;
  }
  const auto* text = reinterpret_cast<const wchar_t*>(lparam);
  if (!text || !*text) return kHandled;
  const auto name = from_wide(text);
  if (!name) {
    kEventsLog.error(std::string_view("System settings changed: the setting's name is not valid UTF-16"));
    return kHandled;
  }
  kEventsLog.debug("System settings changed: {}", *name);
  // Windows broadcasts this name when the light or dark colour setting changes; the other names
  // are only logged.
  if (*name != "ImmersiveColorSet") return kHandled;
  auto appearance = services::system_appearance();
  if (appearance.is_err()) {
    log_error(std::move(appearance).error().context("unable to get system appearance when handling ImmersiveColorSet"));
    return kDefault;
  }
  // The broadcast can arrive several times for one change, and comparing with the stored value
  // lets only the first through.
  if (appearance.value() == s.appearance) return kHandled;
  s.appearance = appearance.value();
  // The title bar's dark mode follows only when the callback could be run; the stored appearance
  // is updated either way.
  if (!call_slot(s.appearance_changed)) return kDefault;
  services::set_window_dark_mode(s.hwnd, s.appearance);
  return kHandled;
}

// [Frames]

void run_modal_tick(WindowState& s) {
  // While a window is being sized or a menu is open, Windows runs its own message loop inside the
  // window procedure. Draining the queue from the timer keeps main-thread tasks going meanwhile.
  if (s.platform.dispatcher) s.platform.dispatcher->run_main_thread_tasks();
}

// [Title bar]

Answer on_nc_calc_size(WindowState& s, WPARAM wparam, LPARAM lparam) {
  // With wParam false, lParam points to a plain RECT and not to NCCALCSIZE_PARAMS, so the cast
  // below depends on this check.
  if (!s.hide_title_bar || !wparam || s.fullscreen_restore) return kDefault;
  auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
  // DefWindowProcW shrinks the rectangle in place by caption and borders. Putting the old top back
  // gives the caption's strip to the client area while the side and bottom borders stay as
  // computed.
  const LONG top = params->rgrc[0].top;
  const LRESULT answer = DefWindowProcW(s.hwnd, WM_NCCALCSIZE, wparam, lparam);
  params->rgrc[0].top = top;
  // A maximised window extends past the screen edge by its frame thickness, so without this offset
  // the top rows of content would be cut off.
  if (s.is_maximized()) params->rgrc[0].top += frame_thickness(GetDpiForWindow(s.hwnd));
  return answer;
}

Answer on_nc_hit_test(WindowState& s, LPARAM lparam) {
  // A window that may not move, or is fullscreen, gets neither caption areas nor the custom top
  // border from here.
  if (!s.is_movable || s.fullscreen_restore) return kDefault;
  // No callback and no control under the pointer both come out as an empty area.
  const std::optional<WindowControlKind> area = call_slot(s.hit_test).value_or(std::nullopt);
  // Buttons are tested before the resize strip, so they work up to the window's top edge.
  // Reporting them as system buttons makes their clicks arrive as non-client messages, which
  // on_nc_button_down and on_nc_button_up handle, and lets Windows 11 offer snap layouts on the
  // maximise button.
  if (area == WindowControlKind::Close) return LRESULT{HTCLOSE};
  if (area == WindowControlKind::Maximize) return LRESULT{HTMAXBUTTON};
  if (area == WindowControlKind::Minimize) return LRESULT{HTMINBUTTON};
  const bool caption = area == WindowControlKind::Drag;
  // With the system's title bar in place, DefWindowProcW already finds the borders.
  if (!s.hide_title_bar) return caption ? Answer{HTCAPTION} : kDefault;
  const UINT dpi = GetDpiForWindow(s.hwnd);
  const int frame = frame_thickness(dpi);
  const int cyframe = GetSystemMetricsForDpi(SM_CYFRAME, dpi);
  const int padded = GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  const POINT point = client_point_of_screen(s.hwnd, lparam);
  // The caption was given to the client area, so the top resize strip has to be recognised here.
  // With a frame of 8 pixels, rows 0 to 8 resize and row 9 is caption or content. A maximised
  // window has no strip.
  if (s.is_maximized() || point.y < 0 || point.y > frame) return caption ? Answer{HTCAPTION} : kDefault;
  if (point.x <= 0) return LRESULT{HTTOPLEFT};
  RECT rect{};
  if (!GetWindowRect(s.hwnd, &rect)) log_error(last_error("unable to read the window rectangle"));
  // The right corner reaches two border widths inwards. For a window 800 pixels wide with a
  // cyframe of 4 and padding of 4, the limit is 799 - 16, so x from 783 on resizes diagonally.
  if (point.x >= (rect.right - rect.left - 1) - 2 * (cyframe + padded)) return LRESULT{HTTOPRIGHT};
  return LRESULT{HTTOP};
}

// [Mouse]

std::optional<MouseButton> held_button(WPARAM wparam) {
  // A move event carries one button, so with several held the first match wins: left, then right,
  // then middle, then the two side buttons.
  if (wparam & MK_LBUTTON) return MouseButton::left();
  if (wparam & MK_RBUTTON) return MouseButton::right();
  if (wparam & MK_MBUTTON) return MouseButton::middle();
  if (wparam & MK_XBUTTON1) return MouseButton::navigate(davi::platform::NavigationDirection::Back);
  if (wparam & MK_XBUTTON2) return MouseButton::navigate(davi::platform::NavigationDirection::Forward);
  return std::nullopt;
}

std::optional<MouseButton> x_button(WPARAM wparam) {
  // The high word says which side button changed; the low word would list the buttons held.
  switch (HIWORD(wparam)) {
    case XBUTTON1: return MouseButton::navigate(davi::platform::NavigationDirection::Back);
    case XBUTTON2: return MouseButton::navigate(davi::platform::NavigationDirection::Forward);
    default: return std::nullopt;
  }
}

void track_mouse_leave(WindowState& s, DWORD flags) {
  // One tracking request lasts until the pointer leaves, so further moves need not renew it.
  if (s.hovered) return;
  s.hovered = true;
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof track;
  // With TME_NONCLIENT the request reports leaving the title bar and borders, otherwise leaving
  // the client area.
  track.dwFlags = flags;
  track.hwndTrack = s.hwnd;
  track.dwHoverTime = HOVER_DEFAULT;
  if (!TrackMouseEvent(&track)) log_error(last_error("unable to track the mouse leaving"));
  call_slot(s.hover_status, true);
}

Answer on_mouse_leave(WindowState& s) {
  // Windows drops the tracking request once it has reported the leave, and clearing the flag lets
  // the next move make a new one.
  s.hovered = false;
  call_slot(s.hover_status, false);
  return kHandled;
}

Answer on_mouse_move(WindowState& s, WPARAM wparam, LPARAM lparam) {
  // Runs before the input check, so hover status is reported even when no input callback is set.
  track_mouse_leave(s, TME_LEAVE);
  if (!s.input) return LRESULT{1};
  const auto result = s.send(davi::platform::MouseMoveEvent{
      logical_point(s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)), held_button(wparam), current_modifiers()});
  return propagate_answer(result);
}

Answer on_nc_mouse_move(WindowState& s, LPARAM lparam) {
  track_mouse_leave(s, TME_LEAVE | TME_NONCLIENT);
  if (!s.input) return kDefault;
  const POINT point = client_point_of_screen(s.hwnd, lparam);
  // No held button is given, because wParam holds a hit-test code in non-client messages and not
  // the button flags.
  const auto result =
      s.send(davi::platform::MouseMoveEvent{logical_point(s, point.x, point.y), std::nullopt, current_modifiers()});
  // An event nobody stopped goes on to DefWindowProcW, which still has to act on the title bar and
  // borders.
  return result && !result->propagate ? kHandled : kDefault;
}

Answer on_button_down(WindowState& s, std::optional<MouseButton> button, LPARAM lparam) {
  // An unknown side button returns before the capture is taken, matching on_button_up, which does
  // not release one for it.
  if (!button) return LRESULT{1};
  // Capture keeps moves and the button-up coming here when a drag leaves the window.
  SetCapture(s.hwnd);
  if (!s.input) return LRESULT{1};
  const std::int32_t x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  // The position is passed in device pixels, the unit in which the system's double-click width and
  // height are stored in click_state.
  const auto count = s.click_state.press(*button, x, y, std::chrono::steady_clock::now());
  davi::platform::MouseDownEvent event;
  event.position = logical_point(s, x, y);
  event.click_count = static_cast<std::size_t>(count);
  event.button = *button;
  event.modifiers = current_modifiers();
  event.first_mouse = false;
  return propagate_answer(s.send(event));
}

Answer on_button_up(WindowState& s, std::optional<MouseButton> button, LPARAM lparam) {
  if (!button) return LRESULT{1};
  if (!ReleaseCapture()) log_error(last_error("unable to release the mouse capture"));
  if (!s.input) return LRESULT{1};
  davi::platform::MouseUpEvent event;
  event.position = logical_point(s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  // Reuses the count of the last press, so the release of a double click also reports 2.
  event.click_count = static_cast<std::size_t>(s.click_state.count);
  event.button = *button;
  event.modifiers = current_modifiers();
  return propagate_answer(s.send(event));
}

Answer on_nc_button_down(WindowState& s, MouseButton button, WPARAM hit, LPARAM lparam) {
  if (s.input) {
    // Non-client mouse messages carry screen coordinates, unlike the client ones, so the point is
    // converted before scaling.
    const POINT point = client_point_of_screen(s.hwnd, lparam);
    const auto count = s.click_state.press(button, point.x, point.y, std::chrono::steady_clock::now());
    davi::platform::MouseDownEvent event;
    event.position = logical_point(s, point.x, point.y);
    event.click_count = static_cast<std::size_t>(count);
    event.button = button;
    event.modifiers = current_modifiers();
    const auto result = s.send(event);
    // The handler sees the press first; if it stops the event, no caption button is remembered and
    // no window drag begins.
    if (result && !result->propagate) return kHandled;
  }
  // DefWindowProcW would track these buttons in a loop of its own and take the button-up. The
  // press is only remembered here, and on_nc_button_up acts on it. A press on the caption still
  // goes to the default, which starts the drag.
  if (button == MouseButton::left() && (hit == HTMINBUTTON || hit == HTMAXBUTTON || hit == HTCLOSE)) {
    s.pressed_caption_button = static_cast<UINT>(hit);
    return kHandled;
  }
  return kDefault;
}

Answer on_nc_button_up(WindowState& s, MouseButton button, WPARAM hit, LPARAM lparam) {
  if (s.input) {
    const POINT point = client_point_of_screen(s.hwnd, lparam);
    davi::platform::MouseUpEvent event;
    event.position = logical_point(s, point.x, point.y);
    event.click_count = 1;
    event.button = button;
    event.modifiers = current_modifiers();
    const auto result = s.send(event);
    if (result && !result->propagate) return kHandled;
  }
  // Taken and cleared together, so a release over another area cancels the press: pressing close
  // and letting go over maximise does nothing.
  const std::optional<UINT> pressed = std::exchange(s.pressed_caption_button, std::nullopt);
  if (!pressed || button != MouseButton::left() || *pressed != hit) return kDefault;
  switch (*pressed) {
    case HTCLOSE:
      // Posted, so closing starts after this handler has returned, and it passes through the
      // should_close question like any other WM_CLOSE.
      if (!PostMessageW(s.hwnd, WM_CLOSE, 0, 0)) log_error(last_error("unable to close the window"));
      break;
    case HTMAXBUTTON:
      // The same button maximises or restores, depending on the present state; the asynchronous
      // call does not wait for the change.
      ShowWindowAsync(s.hwnd, s.is_maximized() ? SW_SHOWNORMAL : SW_MAXIMIZE);
      break;
    case HTMINBUTTON:
      ShowWindowAsync(s.hwnd, SW_MINIMIZE);
      break;
    default:
      break;
  }
  return kHandled;
}

// A wheel set to scroll a page per notch reports the largest value; it scrolls by the window's
// content height instead of by billions of lines.
davi::platform::ScrollDelta wheel_delta(const WindowState& s, float notches, bool horizontal) {
  if (!horizontal && s.wheel_scroll_lines == WHEEL_PAGESCROLL) {
    const float page = notches * s.bounds.size.height.value;
    return davi::platform::ScrollDelta::pixels(0, page);
  }
  // Line or character settings are per notch: with 3 lines set, a raw turn of 240 is 2 notches and
  // scrolls 6 lines. Finer wheels send fractions, so the amount stays a float.
  const float setting = static_cast<float>(horizontal ? s.wheel_scroll_chars : s.wheel_scroll_lines);
  const float amount = setting * notches;
  return horizontal ? davi::platform::ScrollDelta::lines(amount, 0) : davi::platform::ScrollDelta::lines(0, amount);
}

Answer on_wheel(WindowState& s, WPARAM wparam, LPARAM lparam, bool horizontal_wheel) {
  const Modifiers modifiers = current_modifiers();
  if (!s.input) return LRESULT{1};
  // HIWORD is unsigned, so a turn of -120 arrives as 65416; the cast brings the sign back.
  const auto raw = static_cast<std::int16_t>(HIWORD(wparam));
  davi::platform::ScrollDelta delta;
  if (horizontal_wheel) {
    // Windows counts a tilt to the right as positive. The sign is flipped so that positive x
    // points left, just as positive y points up.
    const float notches = static_cast<float>(-raw) / static_cast<float>(WHEEL_DELTA);
    delta = davi::platform::ScrollDelta::lines(static_cast<float>(s.wheel_scroll_chars) * notches, 0);
  } else {
    const float notches = static_cast<float>(raw) / static_cast<float>(WHEEL_DELTA);
    // Shift turns the vertical wheel sideways, by characters.
    delta = wheel_delta(s, notches, modifiers.shift);
  }
  // Wheel messages carry screen coordinates even though they arrive as client messages.
  const POINT point = client_point_of_screen(s.hwnd, lparam);
  davi::platform::ScrollWheelEvent event;
  event.position = logical_point(s, point.x, point.y);
  event.delta = delta;
  event.modifiers = modifiers;
  event.touch_phase = davi::platform::TouchPhase::Moved;
  return propagate_answer(s.send(event));
}

// [Keyboard]

// The modifier keys and caps lock report a change of the modifiers; none when nothing changed.
std::optional<davi::platform::InputEvent> modifier_event(WindowState& s, WORD vk, Modifiers modifiers) {
  if (vk == VK_CAPITAL) {
    // The low bit of GetKeyState is the toggle, the high bit whether the key is down. Comparing
    // the toggle with the last one drops the key-up and repeats, which do not change it.
    const bool toggled = (GetKeyState(VK_CAPITAL) & 1) != 0;
    if (s.last_caps_lock == toggled) return std::nullopt;
    s.last_caps_lock = toggled;
    return davi::platform::ModifiersChangedEvent{modifiers, toggled};
  }
  // A held Shift repeats its key-down message; unchanged modifiers send nothing.
  if (s.last_modifiers == modifiers) return std::nullopt;
  s.last_modifiers = modifiers;
  return davi::platform::ModifiersChangedEvent{modifiers, (GetKeyState(VK_CAPITAL) & 1) != 0};
}

// The event of a key message; none when the message sends nothing.
std::optional<davi::platform::InputEvent> key_event(WindowState& s, WPARAM wparam, LPARAM lparam, bool down) {
  const auto vk = static_cast<WORD>(LOWORD(wparam));
  const Modifiers modifiers = current_modifiers();
  // Modifier keys branch off before translation, so they produce a modifiers change and never a
  // key-down or key-up event.
  if (is_modifier_key(vk) || vk == VK_CAPITAL) return modifier_event(s, vk, modifiers);
  if (vk == VK_PACKET) return std::nullopt;  // the loop turns it into WM_CHAR
  BYTE keyboard_state[256] = {};
  const bool have_state = GetKeyboardState(keyboard_state) != FALSE;
  // If the keyboard state cannot be read, a null pointer is passed in place of an array of zeros
  // that would claim no key is down.
  auto press = key_to_keystroke(vk, lparam, modifiers, have_state ? keyboard_state : nullptr);
  if (!press) return std::nullopt;
  if (!down) return davi::platform::KeyUpEvent{std::move(press->keystroke)};
  davi::platform::KeyDownEvent event;
  event.keystroke = std::move(press->keystroke);
  // Bit 30 says whether the key was already down before this message, which is how auto-repeat
  // shows itself.
  event.is_repeat = (lparam & (LPARAM{1} << 30)) != 0;
  event.prefers_text = press->text_input_preferred;
  return event;
}

Answer on_key(WindowState& s, WPARAM wparam, LPARAM lparam, bool down) {
  // Called even without an input callback, because it also keeps the last modifiers and caps lock
  // state up to date.
  auto event = key_event(s, wparam, lparam, down);
  if (!event || !s.input) return LRESULT{1};
  return propagate_answer(s.send(std::move(*event)));
}

Answer on_sys_key_up(WindowState& s, WPARAM wparam, LPARAM lparam) {
  auto event = key_event(s, wparam, lparam, false);
  // Left to DefWindowProcW, which gives releasing Alt its menu behaviour. Once the event has been
  // sent, the release counts as handled whatever the handler answered.
  if (!event || !s.input) return kDefault;
  s.send(std::move(*event));
  return kHandled;
}

void insert_text(WindowState& s, std::string_view text) {
  // The handler is moved out of the state while it runs, so a message arriving during the call
  // finds no handler instead of entering this one again. It goes back only if the call did not
  // install another, which would otherwise be overwritten. The IME functions and draw_frame follow
  // the same pattern.
  if (auto handler = std::move(s.input_handler)) {
    handler->replace_text_in_range(std::nullopt, text);
    if (!s.input_handler) s.input_handler = std::move(handler);
  }
}

Answer on_char(WindowState& s, WPARAM wparam) {
  const auto unit = static_cast<wchar_t>(wparam & 0xFFFF);
  std::wstring units;
  // Characters beyond U+FFFF come as two WM_CHAR messages. U+1F600 arrives as D83D, which is
  // stored here, and then DE00, which completes the pair.
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    s.pending_high_surrogate = unit;
    return kDefault;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    const auto high = std::exchange(s.pending_high_surrogate, std::nullopt);
    if (!high) {
      kEventsLog.warn("Received low surrogate without a preceding high surrogate: {}", static_cast<unsigned>(unit));
      return kDefault;
    }
    units = {*high, unit};
  } else {
    // An ordinary unit drops an unpaired high half, so that it cannot join a low half arriving
    // later.
    s.pending_high_surrogate.reset();
    // Control characters such as Backspace (0x08) and Enter (0x0D) are not inserted as text.
    if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F)) return kDefault;
    units = {unit};
  }
  const auto text = from_wide(units);
  if (!text) return kDefault;
  insert_text(s, *text);
  return kHandled;
}

// [IME]

std::optional<std::wstring> composition_string(HIMC context, DWORD index) {
  // Called without a buffer, the function returns the length in bytes, or a negative code on
  // failure. Six bytes make three UTF-16 units.
  const LONG bytes = ImmGetCompositionStringW(context, index, nullptr, 0);
  if (bytes < 0) return std::nullopt;
  std::wstring text(static_cast<std::size_t>(bytes) / 2, L'\0');
  // A length of zero gives an empty string, which callers treat differently from a failure: an
  // empty composition is still passed to the handler.
  if (bytes > 0) ImmGetCompositionStringW(context, index, text.data(), static_cast<DWORD>(bytes));
  return text;
}

Answer on_ime_start_composition(WindowState& s) {
  auto handler = std::move(s.input_handler);
  if (!handler) return kHandled;
  std::optional<POINT> point;
  if (const auto selected = handler->selected_text_range()) {
    if (const auto bounds = handler->bounds_for_range(selected->range)) {
      const float scale = s.scale_factor;
      // Aims at half the height of the selected range, in device pixels: origin 100 and height 20
      // at scale 1.5 give 150 + 15 = 165.
      point = POINT{saturate_i32(bounds->origin.x.value * scale),
                    saturate_i32(bounds->origin.y.value * scale) + saturate_i32(bounds->size.height.value * scale) / 2};
    }
  }
  // The handler goes back before the input method's windows are placed, so a message arriving
  // during that call finds it.
  if (!s.input_handler) s.input_handler = std::move(handler);
  if (point) position_ime_windows(s.hwnd, *point);
  return kHandled;
}

Answer on_ime_composition(WindowState& s, LPARAM flags) {
  HIMC context = ImmGetContext(s.hwnd);
  if (!context) return kDefault;
  // Each ImmGetContext needs its ImmReleaseContext, so every return after this point has to call
  // this first.
  const auto release = [&] {
    if (!ImmReleaseContext(s.hwnd, context)) log_error(last_error("unable to release the input context"));
  };
  // No flags means the composition was cancelled; replacing with empty text removes what was
  // marked.
  if (flags == 0) {
    release();
    auto handler = std::move(s.input_handler);
    if (!handler) return kDefault;
    handler->replace_text_in_range(std::nullopt, "");
    if (!s.input_handler) s.input_handler = std::move(handler);
    return kHandled;
  }
  // One message can carry both finished text and a new composition. The result is committed first,
  // so the new composition is marked after it and does not replace it.
  if (flags & GCS_RESULTSTR) {
    const auto result = composition_string(context, GCS_RESULTSTR);
    if (!result) {
      release();
      return kDefault;
    }
    auto handler = std::move(s.input_handler);
    if (!handler) {
      release();
      return kDefault;
    }
    handler->replace_text_in_range(std::nullopt, from_wide_lossy(*result));
    if (!s.input_handler) s.input_handler = std::move(handler);
  }
  if (flags & GCS_COMPSTR) {
    const auto composition = composition_string(context, GCS_COMPSTR);
    if (!composition) {
      release();
      return kDefault;
    }
    // The cursor is asked for only when there is text and the message announces a position;
    // otherwise -1 and an empty attribute list are passed on.
    const bool cursor_given = !composition->empty() && (flags & GCS_CURSORPOS) != 0;
    LONG cursor = -1;
    std::vector<BYTE> attributes;
    if (cursor_given) {
      // For the cursor the return value is the position itself, so no buffer is needed.
      cursor = ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
      const LONG length = ImmGetCompositionStringW(context, GCS_COMPATTR, nullptr, 0);
      if (length > 0) {
        attributes.resize(static_cast<std::size_t>(length));
        const LONG read = ImmGetCompositionStringW(context, GCS_COMPATTR, attributes.data(),
                                                   static_cast<DWORD>(length));
        // Trimmed to the bytes actually read, and to none when the read fails, so no zero filler
        // is taken for attributes.
        attributes.resize(read > 0 ? static_cast<std::size_t>(std::min(read, length)) : 0);
      }
    }
    const std::optional<std::size_t> caret =
        composition_caret(composition->size(), cursor_given, cursor, attributes);
    auto handler = std::move(s.input_handler);
    if (!handler) {
      release();
      return kDefault;
    }
    std::optional<davi::platform::Utf16Range> selection;
    // The caret is an empty range: position 5 becomes {5, 5}.
    if (caret) selection = davi::platform::Utf16Range{*caret, *caret};
    handler->replace_and_mark_text_in_range(std::nullopt, from_wide_lossy(*composition), selection);
    if (!s.input_handler) s.input_handler = std::move(handler);
  }
  release();
  // A message with only other flags changed no text here and is left to the default.
  return (flags & (GCS_RESULTSTR | GCS_COMPSTR)) ? kHandled : kDefault;
}

// [Dispatch]

Answer handle_message(const std::shared_ptr<WindowState>& state, UINT message, WPARAM wparam, LPARAM lparam) {
  // The plain reference is good for the whole message because window_proc holds the shared pointer
  // until this returns.
  WindowState& s = *state;
  HWND hwnd = s.hwnd;
  switch (message) {
    case WM_CREATE:
      if (!s.hide_title_bar) return kDefault;
      // Moves and resizes nothing: SWP_FRAMECHANGED only makes Windows send WM_NCCALCSIZE again,
      // so that the caption is removed before the window first shows.
      if (!SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                        SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
                            SWP_NOCOPYBITS | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING))
        log_error(last_error("unable to frame the window"));
      return kHandled;
    case WM_DESTROY: {
      // Moved out first, so the callback runs once and is not destroyed by release_callbacks while
      // it is running.
      PlainCallback close = std::move(s.close);
      s.close = nullptr;
      if (s.disabled_owner) {
        // The owner was disabled while this window was open. It is enabled before being brought
        // forward, so that it can take input at once.
        EnableWindow(*s.disabled_owner, TRUE);
        SetForegroundWindow(*s.disabled_owner);
      }
      if (close) close();
      // The window core has let the window go: what comes later (an activation change queued
      // before this message, say) has no one to reach.
      s.release_callbacks();
      // A window the system closed (WM_CLOSE, an owner going) is gone before the window object's
      // destroy task can revoke its drop target, which holds the state: revoked here, or the
      // state and its renderer would never be released.
      if (const HRESULT revoked = RevokeDragDrop(hwnd);
          FAILED(revoked) && revoked != DRAGDROP_E_NOTREGISTERED)
        log_error(windows_error(static_cast<DWORD>(revoked), "unable to revoke the drop target"));
      // Posted, so the platform reads it after this handler has returned; by then the handle may
      // no longer name a live window.
      if (!PostMessageW(s.platform.platform_window, kWindowDestroyed,
                        static_cast<WPARAM>(s.platform.validation_number), reinterpret_cast<LPARAM>(hwnd)))
        log_error(last_error("unable to tell the platform a window was destroyed"));
      return kHandled;
    }
    case WM_MOVE:
      return on_move(s, lparam);
    case WM_SIZE:
      return on_size(s, wparam, lparam);
    case WM_ACTIVATE: {
      const bool active = LOWORD(wparam) != WA_INACTIVE;
      // Runs later as a task and not inside the activation message. The captured shared pointer
      // keeps the state alive until then, and release_callbacks may have emptied the slot
      // meanwhile.
      spawn_detached(s.platform.foreground, [state, active] { call_slot(state->active_status, active); });
      return kDefault;
    }
    case WM_PAINT:
      // When nothing was drawn, DefWindowProcW has to validate the window, or Windows would keep
      // sending WM_PAINT.
      return draw_frame(s, false) ? kHandled : kDefault;
    case WM_CLOSE: {
      const auto should_close = call_slot(s.should_close);
      // Without a callback the window may close; the default answer to WM_CLOSE destroys it.
      return !should_close || *should_close ? kDefault : kHandled;
    }
    case WM_SHOWWINDOW:
      if (wparam == TRUE) draw_frame(s, false);
      return kDefault;
    case WM_SETTINGCHANGE:
      return on_setting_change(s, wparam, lparam);
    case WM_SETCURSOR:
      // The hit codes from HTLEFT to HTBOTTOMRIGHT are the resize borders, where the system shows
      // its own arrows.
      if ((LOWORD(lparam) >= HTLEFT && LOWORD(lparam) <= HTBOTTOMRIGHT) || !IsWindowEnabled(hwnd))
        return kDefault;
      SetCursor(s.cursor);
      return kHandled;
    case WM_MOUSEACTIVATE:
      SetActiveWindow(hwnd);
      return kDefault;
    case WM_GETMINMAXINFO: {
      if (!s.min_size) return kDefault;
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The minimum is given in logical units for the content, while Windows wants the whole
      // window in device pixels: 400 at scale 1.5 with a border of 16 gives 616.
      info->ptMinTrackSize.x = saturate_i32(s.min_size->width.value * s.scale_factor) + s.border_width;
      info->ptMinTrackSize.y = saturate_i32(s.min_size->height.value * s.scale_factor) + s.border_height;
      return kHandled;
    }
    case WM_INPUTLANGCHANGE:
      if (!PostMessageW(s.platform.platform_window, kKeyboardLayoutChanged,
                        static_cast<WPARAM>(s.platform.validation_number), 0))
        log_error(last_error("unable to report the keyboard layout change"));
      return kHandled;
    case WM_DISPLAYCHANGE:
      return on_display_change(s);
    case WM_NCCALCSIZE:
      return on_nc_calc_size(s, wparam, lparam);
    case WM_NCHITTEST:
      return on_nc_hit_test(s, lparam);
    case WM_NCMOUSEMOVE:
      return on_nc_mouse_move(s, lparam);
    // Windows sends non-client double clicks whether or not the class asks for them. They count as
    // a further press, and click_state works out the click count.
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      return on_nc_button_down(s, MouseButton::left(), wparam, lparam);
    case WM_NCRBUTTONDOWN:
      return on_nc_button_down(s, MouseButton::right(), wparam, lparam);
    case WM_NCMBUTTONDOWN:
      return on_nc_button_down(s, MouseButton::middle(), wparam, lparam);
    case WM_NCLBUTTONUP:
      return on_nc_button_up(s, MouseButton::left(), wparam, lparam);
    case WM_NCRBUTTONUP:
      return on_nc_button_up(s, MouseButton::right(), wparam, lparam);
    case WM_NCMBUTTONUP:
      return on_nc_button_up(s, MouseButton::middle(), wparam, lparam);
    case WM_KEYUP:
      return on_key(s, wparam, lparam, false);
    case WM_SYSKEYUP:
      return on_sys_key_up(s, wparam, lparam);
    case WM_CHAR:
      return on_char(s, wparam);
    case WM_IME_STARTCOMPOSITION:
      return on_ime_start_composition(s);
    case WM_IME_COMPOSITION:
      return on_ime_composition(s, lparam);
    case WM_TIMER:
      if (wparam != kModalLoopTimer) return kDefault;
      // Tasks run before the frame, so what they change is drawn in the same tick.
      run_modal_tick(s);
      return draw_frame(s, false) ? kHandled : kDefault;
    case WM_MOUSEMOVE:
      return on_mouse_move(s, wparam, lparam);
    case WM_LBUTTONDOWN:
      return on_button_down(s, MouseButton::left(), lparam);
    case WM_RBUTTONDOWN:
      return on_button_down(s, MouseButton::right(), lparam);
    case WM_MBUTTONDOWN:
      return on_button_down(s, MouseButton::middle(), lparam);
    case WM_XBUTTONDOWN:
      return on_button_down(s, x_button(wparam), lparam);
    case WM_LBUTTONUP:
      return on_button_up(s, MouseButton::left(), lparam);
    case WM_RBUTTONUP:
      return on_button_up(s, MouseButton::right(), lparam);
    case WM_MBUTTONUP:
      return on_button_up(s, MouseButton::middle(), lparam);
    case WM_XBUTTONUP:
      return on_button_up(s, x_button(wparam), lparam);
    case WM_MOUSEWHEEL:
      return on_wheel(s, wparam, lparam, false);
    case WM_MOUSEHWHEEL:
      return on_wheel(s, wparam, lparam, true);
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      // Fires about every 10 ms while Windows runs its modal loop; the matching exit message stops
      // it.
      if (!SetTimer(hwnd, kModalLoopTimer, 10, nullptr))
        kEventsLog.error("unable to create timer: {}", last_error().message());
      return kDefault;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
      if (!KillTimer(hwnd, kModalLoopTimer)) log_error(last_error("unable to stop the timer"));
      return kDefault;
    case WM_NCMOUSELEAVE:
    case WM_MOUSELEAVE:
      return on_mouse_leave(s);
    case WM_DPICHANGED:
      return on_dpi_changed(s, wparam, lparam);
    case kCursorChanged: {
      // A change between two cursors shows at the next WM_SETCURSOR; hiding or showing at once.
      const bool had = s.cursor != nullptr;
      const auto cursor = reinterpret_cast<HCURSOR>(lparam);
      s.cursor = cursor;
      if (had != (cursor != nullptr)) SetCursor(cursor);
      return kHandled;
    }
    case DM_POINTERHITTEST:
      if (s.touchpad) s.touchpad->pointer_hit_test(wparam);
      return kDefault;
    case kForcedFrame:
      return draw_frame(s, true) ? kHandled : kDefault;
    case kDevicesRecreated:
      rebuild_renderer(s, *reinterpret_cast<const DirectXDevices*>(lparam));
      return kHandled;
    // Key-down events enter through this message; there is no WM_KEYDOWN case here, so a plain one
    // gets the default answer.
    case kKeyDownPreCheck:
      return on_key(s, wparam, lparam, true);
    default:
      return kDefault;
  }
}

}  // namespace

bool draw_frame(WindowState& s, bool force) {
  // Empty while the window is minimised or after its callbacks were released. Returning before
  // ValidateRect leaves the paint request for the default handler.
  if (!s.request_frame) return false;
  if (s.touchpad) {
    // Touchpad gestures since the last frame, in one pass.
    for (auto& event : s.touchpad->update_and_take_events()) s.send(std::move(event));
  }
  // The borrow is a temporary that ends with this statement, so the frame callback below can
  // borrow the renderer again.
  if (force) s.renderer.borrow_mut()->skip_draws = false;
  call_slot(s.request_frame, RequestFrameOptions{false, force});
  // The input method follows whether the focused element takes text.
  bool accepts = false;
  if (auto handler = std::move(s.input_handler)) {
    accepts = handler->accepts_text_input();
    if (!s.input_handler) s.input_handler = std::move(handler);
  }
  // Acts only on a change, so the input method is not attached or detached again on every frame.
  // The flag is stored before the calls below, which can bring further messages to this window.
  if (accepts != s.ime_enabled) {
    s.ime_enabled = accepts;
    if (accepts) {
      if (!ImmAssociateContextEx(s.hwnd, nullptr, IACE_DEFAULT)) log_error(last_error("unable to attach the input method"));
    } else {
      if (HIMC context = ImmGetContext(s.hwnd)) {
        // Completes the running composition before detaching, so that its text is delivered and
        // not lost. The handler is already back in the state by now and can receive it.
        ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0);
        ImmReleaseContext(s.hwnd, context);
      }
      if (!ImmAssociateContextEx(s.hwnd, nullptr, 0)) log_error(last_error("unable to detach the input method"));
    }
  }
  // Comes after drawing and clears the update region, without which WM_PAINT would be sent again
  // and again.
  if (!ValidateRect(s.hwnd, nullptr)) log_error(last_error("unable to validate the window"));
  return true;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The state is attached here, so messages that arrive earlier, such as the first
  // WM_GETMINMAXINFO, find no cell and get the default.
  if (message == WM_NCCREATE) return create_window_state(hwnd, wparam, lparam);
  // The window owns only a weak pointer on the heap, so it does not keep the state alive. If the
  // state is already gone, messages fall through to the default.
  auto* cell = reinterpret_cast<std::weak_ptr<WindowState>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!cell) return DefWindowProcW(hwnd, message, wparam, lparam);
  std::optional<LRESULT> answer;
  // The lock keeps the state alive even if the handler destroys the window, and it is let go
  // before DefWindowProcW runs below.
  if (auto state = cell->lock()) answer = handle_message(state, message, wparam, lparam);
  const LRESULT result = answer ? *answer : DefWindowProcW(hwnd, message, wparam, lparam);
  // The last message a window gets. The slot is cleared before the cell is deleted, so a later
  // lookup could not find a dangling pointer.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    delete cell;
  }
  return result;
}

}  // namespace davi_windows
