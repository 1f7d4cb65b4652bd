// [Sections] click counting · state teardown · opening · operations

#include "window.h"

#include <cmath>
#include <mutex>

#include "background.h"
#include "dispatcher.h"
#include "keyboard.h"
#include "services/drop_target.h"
#include "services/prompt.h"
#include "services/system_settings.h"
#include "tasks.h"
#include "util.h"
#include "window_list.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {

// Shared by register_window_class and the CreateWindowExW call in open_window; the two must use
// the same name or creation finds no class.
constexpr wchar_t kWindowClass[] = L"Zev::Window";

// The default argument is evaluated at the call site, so the log shows the caller's place, not
// this helper's.
void log_error(xstd::Error error, std::source_location where = std::source_location::current()) {
  xlog::log_error_at_location(error, where);
}

}  // namespace

// [Click counting]

std::uint64_t ClickState::press(MouseButton button, std::int32_t x, std::int32_t y,
                                std::chrono::steady_clock::time_point now) {
  // Each press is compared with the one just before it, not with the first of the run. The time
  // limit is strict and the distance inclusive: with a width of 4, a move of 4 pixels continues
  // the run and a move of 5 starts again at 1.
  const bool continues = button == last_button && now - last_click < double_click_time &&
                         std::abs(x - last_position.x) <= width &&
                         std::abs(y - last_position.y) <= height;
  count = continues ? count + 1 : 1;
  // Stored for a press that broke the run too, since that press is the first of the next one. The
  // count has no upper limit here: a fourth quick press returns 4.
  last_click = now;
  last_position = POINT{x, y};
  last_button = button;
  return count;
}

// [State]

WindowState::~WindowState() {
  // Callbacks and the input handler go before the renderer, which goes before the platform's
  // pieces; the members' reverse order would release the executor first.
  release_callbacks();
  touchpad.reset();
}

// Empties the slots one by one, so that whatever the callbacks captured is let go here and not at
// member destruction. A second call finds them empty and changes nothing, which lets the
// destructor run it after an earlier call.
void WindowState::release_callbacks() {
  parked_frame_request.reset();
  request_frame = nullptr;
  input = nullptr;
  active_status = nullptr;
  hover_status = nullptr;
  resized = nullptr;
  moved = nullptr;
  should_close = nullptr;
  close = nullptr;
  hit_test = nullptr;
  appearance_changed = nullptr;
  input_handler.reset();
}

// Turns the outer rectangle in device pixels into the logical content rectangle, undoing the
// border that open_window adds. With a border width of 16 and a scale of 1.25, left 100 and right
// 916 give an origin of 108 / 1.25 = 86.4 and a width of 800 / 1.25 = 640.
Bounds<Pixels> WindowState::placement_bounds(const WINDOWPLACEMENT& placement) const {
  const RECT& r = placement.rcNormalPosition;
  const float s = scale_factor;
  return Bounds<Pixels>::from_xywh(
      Pixels(static_cast<float>(r.left + border_width / 2) / s),
      Pixels(static_cast<float>(r.top + border_height / 2) / s),
      Pixels(static_cast<float>(r.right - border_width - r.left) / s),
      Pixels(static_cast<float>(r.bottom - border_height - r.top) / s));
}

std::optional<InputDispatchResult> WindowState::send(InputEvent event) {
  return call_slot(input, std::move(event));
}

// Stores the total of both sides, not the thickness of one: an 816 by 639 window with an 800 by
// 600 client area gives 16 and 39, the caption included in the height. Both values are device
// pixels and stay unchanged when either query fails.
xstd::Result<void> WindowState::measure_border() {
  RECT window{}, client{};
  if (!GetWindowRect(hwnd, &window)) return last_error("unable to measure the window");
  if (!GetClientRect(hwnd, &client)) return last_error("unable to measure the client area");
  border_width = (window.right - window.left) - (client.right - client.left);
  border_height = (window.bottom - window.top) - (client.bottom - client.top);
  return {};
}

// The two settings are read independently: when one query fails, its old value stays and the other
// is still refreshed.
void WindowState::read_wheel_settings() {
  UINT chars = 0, lines = 0;
  if (SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0))
    wheel_scroll_chars = chars;
  else
    log_error(last_error("unable to read the wheel scroll characters"));
  if (SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0))
    wheel_scroll_lines = lines;
  else
    log_error(last_error("unable to read the wheel scroll lines"));
}

// Returns a strong reference, so the state outlives the caller's work even if the window's owner
// lets go meanwhile. Null before create_window_state has stored the cell and after the state has
// died; callers must handle both.
std::shared_ptr<WindowState> window_state(HWND hwnd) {
  const auto* cell = reinterpret_cast<std::weak_ptr<WindowState>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return cell ? cell->lock() : nullptr;
}

// [Opening]

namespace {

// Travels through CreateWindowExW as the creation parameter: open_window fills in the inputs,
// create_window_state reads them during WM_NCCREATE and leaves its answer in result.
struct CreationContext {
  explicit CreationContext(PlatformContext p) : platform(std::move(p)) {}
  PlatformContext platform;
  // The window a dialog disabled, when there was an active one. It must be enabled again on each
  // failure path of open_window; on success the state carries it on.
  std::optional<HWND> disabled_owner;
  WindowsDisplay display;
  std::optional<Size<Pixels>> min_size;
  bool hide_title_bar = false;
  bool is_movable = true;
  WindowAppearance appearance = WindowAppearance::Light;
  davi::window::WindowHandle window_handle{};
  // Empty until WM_NCCREATE has been handled with this context; then either the new state or the
  // reason why creation was refused.
  std::optional<xstd::Result<std::shared_ptr<WindowState>>> result;
};

// Looks the module up by the address of a constant inside it, so the answer is the module holding
// this code even when that is a DLL and not the executable. The reference count is left alone, so
// the handle must not be freed.
HINSTANCE module_handle() {
  static constexpr wchar_t kAnchor[] = L"ZevModule";
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          kAnchor, &module))
    xstd::fatal("Unable to get module handle");
  return module;
}

// The class is registered once per process, so the icon of the first window opened serves the
// later ones as well; an icon passed afterwards is ignored.
void register_window_class(HICON icon) {
  static std::once_flag once;
  std::call_once(once, [icon] {
    WNDCLASSW window_class{};
    // A change of width or height invalidates the whole client area, not just the strip that was
    // uncovered.
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = module_handle();
    window_class.hIcon = icon;
    window_class.hbrBackground = CreateSolidBrush(0);
    window_class.lpszClassName = kWindowClass;
    RegisterClassW(&window_class);
  });
}

}  // namespace

// The window as its file-drop target sees it; holds the state until the registration is revoked.
class WindowDropTarget final : public services::DropTargetWindow {
 public:
  explicit WindowDropTarget(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}
  HWND hwnd() const override { return state_->hwnd; }
  float scale_factor() const override { return state_->scale_factor; }
  IDropTargetHelper* drag_images() const override { return state_->platform.drag_images.get(); }
  // The dispatch result is dropped: the drop target gets no answer from the window through this
  // call.
  void deliver(davi::platform::FileDropEvent event) override { state_->send(std::move(event)); }

 private:
  std::shared_ptr<WindowState> state_;
};

// WM_NCCREATE: builds the state from the creation context and publishes a weak reference.
LRESULT create_window_state(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  // Borrowed, not owned: open_window takes the context back once CreateWindowExW returns.
  auto* context = static_cast<CreationContext*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
  if (!context) return DefWindowProcW(hwnd, WM_NCCREATE, wparam, lparam);
  // Windows counts 96 DPI as a scale of 1, so 144 DPI gives 1.5.
  const float scale = static_cast<float>(GetDpiForWindow(hwnd)) / 96.0f;
  // Returning FALSE from WM_NCCREATE makes CreateWindowExW return null, so the real reason has to
  // travel in result.
  if (!context->platform.devices) {
    context->result = xstd::make_error("no GPU devices").context("Creating DirectX renderer");
    return FALSE;
  }
  // The renderer comes before the state and the user data, so a failure here leaves nothing
  // attached to the window.
  auto renderer = DirectXRenderer::create(*context->platform.devices, hwnd,
                                          context->platform.disable_direct_composition);
  if (renderer.is_err()) {
    context->result = std::move(renderer).error().context("Creating DirectX renderer");
    return FALSE;
  }
  auto state = std::make_shared<WindowState>(context->platform, std::move(renderer).value());
  // The renderer holds its own references; a later device loss must not find old ones here.
  state->platform.devices.reset();
  state->hwnd = hwnd;
  // GetDpiForWindow answers 0 on failure; falling back to 1 keeps the divisions by the scale below
  // finite.
  state->scale_factor = scale > 0 ? scale : 1.0f;
  state->disabled_owner = context->disabled_owner;
  state->click_state.width = GetSystemMetrics(SM_CXDOUBLECLK);
  state->click_state.height = GetSystemMetrics(SM_CYDOUBLECLK);
  state->click_state.double_click_time = std::chrono::milliseconds(GetDoubleClickTime());
  state->click_state.last_click = std::chrono::steady_clock::now();
  // Unlike the renderer, touchpad gestures are optional: on failure the member stays empty and
  // creation goes on.
  if (auto touchpad = DirectManipulation::create(hwnd, state->scale_factor); touchpad.is_ok())
    state->touchpad = std::move(touchpad).value();
  else
    kWindowLog.warn("no touchpad gestures, the wheel scrolls: {}",
              std::move(touchpad).error().context("initializing Direct Manipulation").to_string());
  state->read_wheel_settings();
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
  // Starting bounds from the creation request, in logical pixels: 1200 device pixels at a scale of
  // 1.5 become 800. window_bounds falls back to these stored bounds when the placement cannot be
  // read.
  state->bounds = Bounds<Pixels>::from_xywh(
      Pixels(static_cast<float>(create->x) / state->scale_factor),
      Pixels(static_cast<float>(create->y) / state->scale_factor),
      Pixels(static_cast<float>(create->cx) / state->scale_factor),
      Pixels(static_cast<float>(create->cy) / state->scale_factor));
  state->fullscreen_restore_bounds = state->bounds;
  state->cursor = context->platform.cursor;
  state->display = context->display;
  state->min_size = context->min_size;
  state->hide_title_bar = context->hide_title_bar;
  state->is_movable = context->is_movable;
  state->appearance = context->appearance;
  state->window_handle = context->window_handle;
  // The window owns a heap cell with a weak reference, so the window alone does not keep the state
  // alive. window_state reads this cell, hence it must hold exactly this pointer type.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                    reinterpret_cast<LONG_PTR>(new std::weak_ptr<WindowState>(state)));
  // Moves the strong reference into the context, which keeps the state alive for the messages that
  // still arrive before CreateWindowExW returns.
  context->result = std::move(state);
  // The default handler stores the window's title, and its nonzero answer lets creation continue.
  return DefWindowProcW(hwnd, WM_NCCREATE, wparam, lparam);
}

// Creates the window hidden at a default place, takes the state built during WM_NCCREATE,
// registers the drop target, measures the border and only then computes the final placement, which
// depends on that border. From the creation call on, errors leave through fail, which undoes what
// was done so far.
xstd::Result<std::unique_ptr<NativeWindow>> open_window(PlatformContext platform,
                                                        davi::window::WindowHandle handle,
                                                        WindowParams params) {
  register_window_class(platform.icon);
  // Read now because the next statement moves platform away.
  const bool platform_disables_composition = platform.disable_direct_composition;
  auto context = std::make_unique<CreationContext>(std::move(platform));
  context->window_handle = handle;

  HWND owner = nullptr;
  if (params.window_kind == WindowKind::Dialog) {
    // A dialog is made modal by disabling the calling thread's active window and taking it as
    // owner. With no active window the dialog opens without an owner and nothing is disabled.
    if (HWND active = GetActiveWindow()) {
      EnableWindow(active, FALSE);
      owner = active;
      context->disabled_owner = active;
    }
  }
  std::wstring name;
  if (params.titlebar && params.titlebar->title) name = to_wide(params.titlebar->title->view());

  DWORD style = 0;
  DWORD ex_style = 0;
  // A pop-up gets no system menu, sizing frame or buttons, and the tool-window style keeps it off
  // the taskbar.
  if (params.window_kind == WindowKind::PopUp) {
    ex_style = WS_EX_TOOLWINDOW;
  } else {
    style = WS_SYSMENU;
    if (params.is_resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    if (params.is_minimizable) style |= WS_MINIMIZEBOX;
    if (params.window_kind == WindowKind::Dialog) {
      style |= WS_POPUP | WS_CAPTION;
      ex_style |= WS_EX_DLGMODALFRAME;
    } else {
      // Asks for a taskbar button for an ordinary window; dialogs do not get this style.
      ex_style |= WS_EX_APPWINDOW;
    }
  }
  // Drawn through DirectComposition, the window needs no redirection surface of its own.
  if (!platform_disables_composition) ex_style |= WS_EX_NOREDIRECTIONBITMAP;

  // A requested display that cannot be found is an error below; the primary monitor is used only
  // when no display was named.
  std::optional<WindowsDisplay> display =
      params.display_id ? display_from_id(*params.display_id) : primary_monitor();
  if (!display) {
    // The fail helper does not exist yet at this point, so the owner is enabled by hand.
    if (context->disabled_owner) EnableWindow(*context->disabled_owner, TRUE);
    return xstd::make_error("no display to open the window on");
  }
  context->display = *display;
  context->min_size = params.min_window_size;
  // The system title bar is hidden both when no title bar was asked for and when the program draws
  // its own.
  context->hide_title_bar = !params.titlebar || params.titlebar->custom_title_bar;
  context->is_movable = params.is_movable;
  auto appearance = services::system_appearance();
  context->appearance = appearance.is_ok() ? appearance.value() : WindowAppearance::Light;

  // Ownership passes to the raw pointer during creation and returns with the reset below; a return
  // between the two would leak the context.
  CreationContext* raw = context.release();
  // The style lacks WS_VISIBLE, so the window stays hidden at this default position until a
  // placement is applied.
  HWND hwnd = CreateWindowExW(ex_style, kWindowClass, name.c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                              module_handle(), raw);
  // Saved straight away, because later calls may overwrite the thread's last error.
  const DWORD create_error = hwnd ? 0 : GetLastError();
  context.reset(raw);
  // Listed at once: destroying the window after a later failure tells the platform to forget it.
  if (hwnd) context->platform.windows->add(hwnd);
  // The owner is enabled before the window is destroyed: Windows does not activate a disabled
  // window, so the other order could send activation to another program.
  const auto fail = [&](xstd::Error error) -> xstd::Error {
    if (context->disabled_owner) EnableWindow(*context->disabled_owner, TRUE);
    if (hwnd) DestroyWindow(hwnd);
    return error;
  };
  // Checked before the null handle: the error left by WM_NCCREATE says what went wrong, while the
  // system's code only says that creation failed.
  if (context->result && context->result->is_err()) return fail(std::move(*context->result).error());
  if (!hwnd || !context->result) return fail(windows_error(create_error, "unable to create the window"));
  std::shared_ptr<WindowState> state = std::move(*context->result).value();

  // Registration takes its own reference, so after the Release below OLE holds the target, and
  // through it the state, until it is revoked. If registration fails, that Release frees the
  // target instead. RegisterDragDrop needs OLE initialised on this thread.
  IDropTarget* drop_target = services::make_drop_target(std::make_shared<WindowDropTarget>(state));
  const HRESULT registered = RegisterDragDrop(hwnd, drop_target);
  drop_target->Release();
  if (FAILED(registered))
    return fail(windows_error(static_cast<DWORD>(registered), "unable to register drag-drop event"));

  // Present while the window is not fullscreen; toggle_fullscreen_now removes it on entering and
  // sets it again on leaving. A failure is logged and the window still opens.
  if (!SetPropW(hwnd, L"NonRudeHWND", reinterpret_cast<HANDLE>(1)))
    log_error(last_error("unable to set NonRudeHWND"));
  services::set_window_dark_mode(hwnd, state->appearance);
  if (auto measured = state->measure_border(); measured.is_err()) return fail(std::move(measured).error());

  // Placement: the requested bounds stay only when their centre is on the chosen display.
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(hwnd, &placement)) return fail(last_error("unable to read the window placement"));
  Bounds<Pixels> bounds = params.bounds;
  // The centre in device pixels: origin 100, width 800 and scale 1.5 give (100 + 400) * 1.5 = 750.
  // Saturation keeps huge requested bounds within the integer range.
  const POINT centre{
      saturate_i32((bounds.origin.x.value + 0.5f * bounds.size.width.value) * display->scale_factor),
      saturate_i32((bounds.origin.y.value + 0.5f * bounds.size.height.value) * display->scale_factor)};
  bool on_display = false;
  // Null for a point outside all monitors, where the other flags would answer with a nearby or
  // primary one. The match goes by the display's uuid, not by the monitor handle.
  if (HMONITOR monitor = MonitorFromPoint(centre, MONITOR_DEFAULTTONULL)) {
    auto there = display_from_monitor(monitor);
    on_display = there.is_ok() && there.value().uuid == display->uuid;
  }
  if (!on_display) bounds = davi::platform::default_window_bounds(display->bounds);
  const float s = state->scale_factor;
  const std::int32_t x = to_device(bounds.origin.x.value, s);
  const std::int32_t y = to_device(bounds.origin.y.value, s);
  const std::int32_t w = to_device(bounds.size.width.value, s);
  const std::int32_t h = to_device(bounds.size.height.value, s);
  const std::int32_t bx = state->border_width, by = state->border_height;
  // Widens the content rectangle to the outer one. With x 100, w 800 and bx 16 it runs from 92 to
  // 908. An odd border loses nothing: for 15, 7 goes to the left and 8 to the right, so the width
  // is still w + 15.
  placement.rcNormalPosition = RECT{x - bx / 2, y - by / 2, x + w + bx - bx / 2, y + h + by - by / 2};
  if (params.show) {
    if (!SetWindowPlacement(hwnd, &placement)) return fail(last_error("unable to place the window"));
  } else {
    // For a window opened hidden, the placement waits here until activate applies it; maximize and
    // toggle_fullscreen can change the pending kind in the meantime.
    state->stored_placement = placement;
    state->pending_show = PendingShow::Placement;
  }
  return std::unique_ptr<NativeWindow>(new WindowsWindow(std::move(state)));
}

// [Operations]

WindowsWindow::~WindowsWindow() {
  // Destroyed from the task queue, never inside the operation that dropped the window.
  auto executor = state_->platform.foreground;
  // The executor was copied out first because the capture empties state_. The task then holds the
  // state, so it stays alive while DestroyWindow sends its messages.
  spawn_detached(executor, [state = std::move(state_)] {
    // The window may already be gone by the time the task runs.
    if (!IsWindow(state->hwnd)) return;
    // Must come before DestroyWindow, as revoking needs a valid window handle. It also releases
    // the drop target's share of the state.
    if (const HRESULT revoked = RevokeDragDrop(state->hwnd); FAILED(revoked))
      log_error(windows_error(static_cast<DWORD>(revoked), "unable to revoke the drop target"));
    if (!DestroyWindow(state->hwnd)) log_error(last_error("unable to destroy the window"));
  });
}

WindowBounds WindowsWindow::window_bounds() const {
  const WindowState& s = *state_;
  // In fullscreen the window covers the display, so the bounds saved on entering are reported
  // instead of the current ones.
  if (s.fullscreen_restore) return WindowBounds::fullscreen(s.fullscreen_restore_bounds);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(s.hwnd, &placement)) {
    log_error(last_error().context("failed to get window placement"));
    return WindowBounds::windowed(s.bounds);
  }
  // These are the bounds of the normal state even when the window is maximized, so a caller can
  // restore the size it will return to.
  const Bounds<Pixels> bounds = s.placement_bounds(placement);
  return placement.showCmd == SW_SHOWMAXIMIZED ? WindowBounds::maximized(bounds)
                                               : WindowBounds::windowed(bounds);
}

// The size is that of the content; the border is added after scaling. At a scale of 1.5 with
// borders of 16 and 39, 800 by 600 becomes 1216 by 939 outer pixels.
void WindowsWindow::resize(Size<Pixels> size) {
  const WindowState& s = *state_;
  const float scale = s.scale_factor;
  const std::int32_t w = to_device(size.width.value, scale);
  const std::int32_t h = to_device(size.height.value, scale);
  const std::int32_t bx = s.border_width, by = s.border_height;
  const int outer_w = w + bx;
  const int outer_h = h + by;
  // SetWindowPos sends size messages before it returns, so it runs from a task and not inside the
  // caller. The outer size was fixed at the time of the call.
  spawn_detached(s.platform.foreground, [state = state_, outer_w, outer_h] {
    if (!SetWindowPos(state->hwnd, nullptr, 0, 0, outer_w, outer_h, SWP_NOMOVE))
      log_error(last_error().context("unable to set window content size"));
  });
}

std::shared_ptr<PlatformDisplay> WindowsWindow::display() const {
  return std::make_shared<WindowsPlatformDisplay>(state_->display);
}

// Relative to the client area in logical pixels, and negative when the cursor is left of it or
// above it. When the cursor cannot be read, the screen's origin is converted instead.
Point<Pixels> WindowsWindow::mouse_position() const {
  POINT point{0, 0};
  if (!GetCursorPos(&point)) {
    log_error(last_error().context("unable to get cursor position"));
    point = POINT{0, 0};
  }
  if (!ScreenToClient(state_->hwnd, &point)) log_error(last_error("unable to convert the cursor position"));
  const float s = state_->scale_factor;
  return {Pixels(static_cast<float>(point.x) / s), Pixels(static_cast<float>(point.y) / s)};
}

Modifiers WindowsWindow::modifiers() const { return current_modifiers(); }

// The low bit is the toggle state; the high bit would tell whether the key is held down.
bool WindowsWindow::caps_lock() const { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

bool WindowsWindow::has_native_prompt() const { return services::find_task_dialog() != nullptr; }

// Returns the receiver at once; the index of the chosen answer arrives when the dialog closes. The
// text and answers are copied into the task because the caller's views may be gone when it runs.
// Without a choice, the sender is destroyed unsent.
scheduler::OneshotReceiver<std::size_t> WindowsWindow::prompt(PromptSeverity severity, std::string_view message,
                                                              std::optional<std::string_view> detail,
                                                              std::span<const PromptAnswer> answers) {
  auto [sender, receiver] = scheduler::oneshot_channel<std::size_t>();
  // The dialog runs its own loop: shown from a task, never inside the window core's update.
  spawn_detached(state_->platform.foreground,
                 [state = state_, severity, message = std::string(message),
                  detail = detail ? std::optional<std::string>(*detail) : std::nullopt,
                  answers = std::vector<PromptAnswer>(answers.begin(), answers.end()),
                  sender = std::move(sender)]() mutable {
                   const auto chosen = services::show_prompt(services::find_task_dialog(), state->hwnd,
                                                             severity, message, detail, answers);
                   if (chosen) std::move(sender).send(*chosen);
                 });
  return std::move(receiver);
}

void WindowsWindow::activate() {
  spawn_detached(state_->platform.foreground, [state = state_] {
    HWND hwnd = state->hwnd;
    // Taken out before use, so a second activation does not apply the stored placement again over
    // a window the user has moved since.
    const PendingShow pending = std::exchange(state->pending_show, PendingShow::Nothing);
    bool placed = true;
    if (pending != PendingShow::Nothing && !SetWindowPlacement(hwnd, &state->stored_placement)) {
      log_error(last_error().context("failed to set window placement"));
      placed = false;
    }
    // Comes after the placement, so the window has its normal bounds to return to. When placing
    // failed, neither maximizing nor fullscreen is attempted.
    if (placed && pending == PendingShow::Maximize) ShowWindowAsync(hwnd, SW_SHOWMAXIMIZED);
    // Queued as a further task, so the toggle runs after this activation and saves the placement
    // applied above as the one to restore.
    if (placed && pending == PendingShow::Fullscreen)
      spawn_detached(state->platform.foreground, [state] { toggle_fullscreen_now(*state); });
    if (IsIconic(hwnd) && !ShowWindowAsync(hwnd, SW_RESTORE)) log_error(last_error("unable to restore the window"));
    SetActiveWindow(hwnd);
    SetFocus(hwnd);
    // A tap of Alt lets a background process take the foreground.
    INPUT inputs[2]{};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = VK_MENU;
    inputs[1].type = INPUT_KEYBOARD;
    inputs[1].ki.wVk = VK_MENU;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
    // Has to follow the key tap, which is what earns the right to take the foreground.
    SetForegroundWindow(hwnd);
  });
}

void WindowsWindow::set_title(std::string_view title) {
  if (!SetWindowTextW(state_->hwnd, to_wide(title).c_str()))
    kWindowLog.error("Set title failed: {}", last_error().message());
}

void WindowsWindow::set_background_appearance(WindowBackground background) {
  // Kept because draw derives its transparency flag from it for each frame.
  state_->background = background;
  apply_background(state_->hwnd, background, BackgroundSystem::current());
}

void WindowsWindow::minimize() { ShowWindowAsync(state_->hwnd, SW_MINIMIZE); }

// A window still waiting for its first activation only records the wish, replacing an earlier
// fullscreen one. A hidden window with nothing pending is left alone.
void WindowsWindow::maximize() {
  if (IsWindowVisible(state_->hwnd)) {
    ShowWindowAsync(state_->hwnd, SW_SHOWMAXIMIZED);
  } else if (state_->pending_show != PendingShow::Nothing) {
    state_->pending_show = PendingShow::Maximize;
  }
}

void WindowsWindow::toggle_fullscreen() {
  if (IsWindowVisible(state_->hwnd)) {
    // Queued, because changing the style and position sends messages to the window at once.
    spawn_detached(state_->platform.foreground, [state = state_] { toggle_fullscreen_now(*state); });
  } else if (state_->pending_show != PendingShow::Nothing) {
    state_->pending_show = PendingShow::Fullscreen;
  }
}

// fullscreen_restore doubles as the mode flag: holding a value means fullscreen. The exchange
// takes it out, so a saved value leads back to the old style and rectangle, and an empty one saves
// the current ones and covers the display.
void toggle_fullscreen_now(WindowState& state) {
  HWND hwnd = state.hwnd;
  const std::optional<FullscreenRestore> saved = std::exchange(state.fullscreen_restore, std::nullopt);
  LONG_PTR style;
  std::int32_t x, y, width, height;
  if (saved) {
    style = saved->style;
    x = saved->x, y = saved->y, width = saved->width, height = saved->height;
  } else {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // Must be read before the style and position change, since window_bounds reports these bounds
    // during fullscreen.
    if (GetWindowPlacement(hwnd, &placement))
      state.fullscreen_restore_bounds = state.placement_bounds(placement);
    else
      log_error(last_error().context("failed to get window placement"));
    FullscreenRestore restore;
    restore.style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect)) log_error(last_error().context("failed to get window rect"));
    restore.x = rect.left, restore.y = rect.top;
    restore.width = rect.right - rect.left, restore.height = rect.bottom - rect.top;
    state.fullscreen_restore = restore;
    // Clears the caption, frame, system menu and size buttons while keeping other bits such as
    // visibility; the full old style is in restore.
    style = restore.style & ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW);
    const auto& p = state.display.physical_bounds;
    x = p.origin.x, y = p.origin.y, width = p.size.width, height = p.size.height;
  }
  // The member was emptied above and refilled only on the way in, so a value here means the window
  // is entering fullscreen.
  if (state.fullscreen_restore) {
    RemovePropW(hwnd, L"NonRudeHWND");
  } else if (!SetPropW(hwnd, L"NonRudeHWND", reinterpret_cast<HANDLE>(1))) {
    log_error(last_error("unable to set NonRudeHWND"));
  }
  SetWindowLongPtrW(hwnd, GWL_STYLE, style);
  // The new style's frame takes effect only with SWP_FRAMECHANGED, so this call must follow the
  // style change. The window keeps its stacking order and is not activated.
  if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER))
    log_error(last_error("unable to place the window"));
}

void WindowsWindow::draw(const davi::scene::Scene& scene) {
  const bool transparent = state_->background != WindowBackground::Opaque;
  // A drawing error is logged and goes no further, so the caller is not told that the frame
  // failed.
  xlog::log_if_error(state_->renderer.borrow_mut()->draw(scene, transparent));
}

// Takes logical bounds and aims at their left edge, halfway down: y 100 and height 20 at a scale
// of 1.5 give 150 + 15 = 165.
void WindowsWindow::set_ime_position(Bounds<Pixels> bounds) {
  const float s = state_->scale_factor;
  const POINT point{saturate_i32(bounds.origin.x.value * s),
                    saturate_i32(bounds.origin.y.value * s) + saturate_i32(bounds.size.height.value * s) / 2};
  position_ime_windows(state_->hwnd, point);
}

void position_ime_windows(HWND hwnd, POINT point) {
  HIMC context = ImmGetContext(hwnd);
  // No input context means there is nothing to place, and nothing to release either.
  if (!context) return;
  COMPOSITIONFORM composition{};
  composition.dwStyle = CFS_POINT;
  composition.ptCurrentPos = point;
  if (!ImmSetCompositionWindow(context, &composition)) log_error(last_error("unable to place the composition window"));
  CANDIDATEFORM candidate{};
  // Index 0 is the first candidate list; positions for other lists are not set.
  candidate.dwIndex = 0;
  candidate.dwStyle = CFS_CANDIDATEPOS;
  candidate.ptCurrentPos = point;
  if (!ImmSetCandidateWindow(context, &candidate)) log_error(last_error("unable to place the candidate window"));
  // Pairs with ImmGetContext. The failures above are logged without returning, so this release is
  // still reached.
  if (!ImmReleaseContext(hwnd, context)) log_error(last_error("unable to release the input context"));
}

}  // namespace davi_windows
