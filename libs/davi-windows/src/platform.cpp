// [Sections] start-up · platform window · run loop · executors · displays and windows · menus ·
// keyboard

#include "platform_state.h"

#include <random>

#include "directx/composition.h"
#include "directx/pipelines.h"
#include "display.h"
#include "keyboard.h"
#include "tasks.h"
#include "text/direct_write_text_system.h"
#include "util.h"
#include "vsync.h"
#include "davi/platform/gpu_device.h"
#include "window.h"
#include "xlog/default_logger.h"
#include "logs.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace davi_windows {

namespace {

constexpr wchar_t kPlatformWindowClass[] = L"Zev::PlatformWindow";

// [Platform window]

void run_main_thread_tasks(WindowsPlatform::State& s) {
  if (s.dispatcher->run_main_thread_tasks() == scheduler::MainThreadRun::Drained) return;
  // The budget is spent and the next run is posted: let one paint and all input through first,
  // since posted messages would otherwise always come before them.
  MSG message{};
  // One paint at most, by `if` rather than `while`: Windows keeps producing WM_PAINT until a
  // window validates its update region, so a loop might not end. Both peeks go through
  // pump_message, which keeps the key pre-check in force here too.
  if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) pump_message(message);
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT)) pump_message(message);
}

// Reached from platform_window_proc once the message range and validation number have been
// checked. What `lparam` holds depends on the message: a window handle, an index or a pointer. The
// result is 0 except for a dock menu index without an action, which answers 1.
LRESULT handle_private_message(WindowsPlatform::State& s, UINT message, LPARAM lparam) {
  switch (message) {
    case kWindowDestroyed:
      if (!s.windows->remove(reinterpret_cast<HWND>(lparam)))
        xstd::fatal("a destroyed window should be in the platform's window list");
      return 0;
    case kRunMainThreadTasks:
      run_main_thread_tasks(s);
      return 0;
    case kDockMenuAction: {
      // The message was posted, so the dock menu may have been replaced since and the index is
      // checked only now. With three entries, index 3 fails the test, and a negative `lparam`
      // turns into a huge size_t that fails it as well.
      const auto index = static_cast<std::size_t>(lparam);
      std::unique_ptr<davi::action::Action> action;
      if (index < s.dock_menu.size() && s.dock_menu[index].action)
        action = s.dock_menu[index].action->boxed_clone();
      if (!action) {
        kPlatformLog.error("Dock menu for index {} not found", index);
        return 1;
      }
      // The handler gets a clone because it may itself set a new dock menu, which would destroy
      // the stored action while it is still in use.
      call_slot(s.menu_action_handler, *action);
      return 0;
    }
    case kKeyboardLayoutChanged:
      call_slot(s.keyboard_layout_handler);
      return 0;
    case kDevicesRecreated: {
      // `lparam` points to a device set that belongs to the sender, which must keep it alive until
      // this message is handled. The platform's old references are dropped first, then its own
      // clone is stored.
      auto devices = s.devices.borrow_mut();
      *devices = {};
      *devices = reinterpret_cast<const DirectXDevices*>(lparam)->clone();
      return 0;
    }
    default:
      return 0;
  }
}

LRESULT CALLBACK platform_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // `lpCreateParams` is the State pointer that create() passes to CreateWindowExW. A message
    // arriving before this point finds a null pointer below and gets the default handling.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  auto* state = reinterpret_cast<WindowsPlatform::State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  // The private messages must stay one contiguous run from kWindowDestroyed to kDevicesRecreated:
  // one numbered outside it would end in DefWindowProcW and never reach handle_private_message.
  if (!state || message < kWindowDestroyed || message > kDevicesRecreated || message == kForcedFrame)
    return DefWindowProcW(hwnd, message, wparam, lparam);
  // Senders put the platform's validation number in `wparam`, as dock_menu_action does. A message
  // with another number is logged and its `lparam` is not interpreted.
  if (static_cast<std::uint64_t>(wparam) != state->validation_number) {
    kPlatformLog.error("Wrong validation number while processing message: {}", message);
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return handle_private_message(*state, message, lparam);
}

}  // namespace

bool direct_composition_disabled_by_environment() {
  wchar_t value[8] = {};
  const DWORD length = GetEnvironmentVariableW(L"ZARE_DISABLE_DIRECT_COMPOSITION", value, 8);
  // 0 means unset or empty. When the value does not fit, the call returns the size it needs, so 8
  // or more means the buffer holds no usable text. "true" gives 4 and passes; an eight-letter
  // value gives 9 and counts as not disabled. The comparison below is case-sensitive.
  if (length == 0 || length >= 8) return false;
  const std::wstring_view text(value, length);
  return text == L"true" || text == L"1";
}

// Key presses are first sent synchronously to their window as kKeyDownPreCheck. An answer of 0
// ends the message here, so it is not dispatched and TranslateMessage makes no WM_CHAR from it.
// DefWindowProcW answers 0 to messages it does not know, so a window that wants its keys
// dispatched must answer the pre-check itself.
void pump_message(const MSG& message) {
  if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
      SendMessageW(message.hwnd, kKeyDownPreCheck, message.wParam, message.lParam) == 0)
    return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// [Start-up]

WindowsPlatform::State::~State() {
  // Closed while the platform window still exists, because the dispatcher was built on that
  // window's handle.
  if (dispatcher) dispatcher->close();
  drag_images.reset();  // COM objects go before OLE does
  if (platform_window) {
    // DestroyWindow calls platform_window_proc synchronously. With the pointer cleared, those last
    // messages get the default handling and do not reach a State that is being destroyed.
    SetWindowLongPtrW(platform_window, GWLP_USERDATA, 0);
    if (!DestroyWindow(platform_window))
      xlog::log_error_at_location(last_error().context("Destroying platform window"),
                                  std::source_location::current());
  }
  // Balances the successful OleInitialize in create(). The flag stays false when that call failed,
  // and then there is nothing to undo.
  if (ole_initialized) OleUninitialize();
}

// Fills a State step by step; an early return destroys it, and its destructor undoes just the
// steps that were reached. The order matters: the text system needs the devices, the dispatcher
// needs the window and the validation number, the scheduler needs the dispatcher, and the
// foreground executor needs the scheduler.
xstd::Result<std::shared_ptr<WindowsPlatform>> WindowsPlatform::create() {
  auto state = std::make_unique<State>();
  // S_FALSE, for OLE already initialized on this thread, passes as success and needs its own
  // OleUninitialize too, hence the flag set next.
  if (FAILED(OleInitialize(nullptr))) return xstd::make_error("unable to initialize Windows OLE");
  state->ole_initialized = true;
  auto devices = create_directx_devices();
  if (devices.is_err()) return std::move(devices).error().context("Creating DirectX devices");
  *state->devices.borrow_mut() = std::move(devices).value();
  start_compiling_shader_programs();  // the first window waits for what is left
  {
    // The inner `devices` is a borrow of the stored set and hides the outer result, whose value
    // has been moved out. The block ends the borrow before start-up goes on.
    const auto devices = state->devices.borrow();
    auto direct_write = text::DirectWriteTextSystem::create(devices->device.get(), devices->device_context.get());
    if (direct_write.is_err()) return std::move(direct_write).error().context("Error creating DirectWriteTextSystem");
    state->direct_write = std::move(direct_write).value();
  }
  // The same object under two types: callers get the platform interface, while run() needs the
  // concrete class to rebuild its GPU side.
  state->text_system = state->direct_write;

  std::random_device random;
  // One draw yields 32 bits, so the first fills the upper half and the second the lower half.
  state->validation_number = (std::uint64_t{random()} << 32) | random();

  WNDCLASSW platform_class{};
  platform_class.lpfnWndProc = platform_window_proc;
  platform_class.lpszClassName = kPlatformWindowClass;
  // The result is not checked: registering again in the same process fails but leaves the class
  // usable, and any other failure shows when the window is created.
  RegisterClassW(&platform_class);
  // HWND_MESSAGE makes a message-only window, which is never shown and gets no broadcasts. It
  // keeps the raw State address, which stays valid when the unique_ptr is moved into the platform,
  // since the State itself does not move.
  state->platform_window = CreateWindowExW(0, kPlatformWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                           nullptr, nullptr, state.get());
  if (!state->platform_window) return last_error("unable to create the platform window");

  state->disable_direct_composition = direct_composition_disabled_by_environment();
  if (!state->disable_direct_composition) {
    // A failed probe does not stop start-up: it sets the same flag as the environment variable,
    // and open_window hands that flag to each window.
    if (auto probed = probe_direct_composition(*state->devices.borrow()); probed.is_err()) {
      kPlatformLog.warn("DirectComposition is unavailable, windows present through their own swap chains: {}",
                probed.error().to_string());
      state->disable_direct_composition = true;
    }
  }
  state->dispatcher = std::make_shared<WindowsDispatcher>(state->platform_window, state->validation_number);
  state->scheduler = std::make_shared<davi::PlatformScheduler>(state->dispatcher);
  state->foreground.emplace(scheduler::make_foreground_executor(state->scheduler));
  // A null name asks for the running executable, whose icon resource 1 is used. LR_SHARED leaves
  // the icon's ownership with the system, so the State has no icon to destroy.
  if (HMODULE module = GetModuleHandleW(nullptr))
    state->icon = static_cast<HICON>(
        LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE));
  IDropTargetHelper* drag_images = nullptr;
  // Optional: without the helper start-up continues and `drag_images` stays empty. The deleter
  // releases the COM reference when the last shared owner lets go.
  if (SUCCEEDED(CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
                                 reinterpret_cast<void**>(&drag_images))) &&
      drag_images) {
    state->drag_images.reset(drag_images, [](IDropTargetHelper* helper) { helper->Release(); });
  } else {
    kPlatformLog.warn(std::string_view("no drag images over windows: the shell's drag-drop helper is missing"));
  }
  state->cursor = services::CurrentCursor{true, LoadCursorW(nullptr, IDC_ARROW)};
  auto platform = std::shared_ptr<WindowsPlatform>(new WindowsPlatform(std::move(state)));
  // Video surfaces are decoded on the device of the window that shows them.
  davi::platform::set_gpu_device_query([](const davi::platform::NativeWindow& window) -> std::shared_ptr<void> {
    const auto* windows_window = dynamic_cast<const WindowsWindow*>(&window);
    if (windows_window == nullptr) return nullptr;
    ID3D11Device* device = windows_window->gpu_device().get();
    if (device == nullptr) return nullptr;
    device->AddRef();  // the returned pointer's own reference
    return std::shared_ptr<void>(device, [](void* d) { static_cast<ID3D11Device*>(d)->Release(); });
  });
  // The program's logger (errors on standard output), unless the process already has one.
  xlog::install_default();
  return platform;
}

std::shared_ptr<WindowsPlatform> WindowsPlatform::launch() {
  auto platform = create();
  if (platform.is_ok()) return std::move(platform).value();
  // The top-level message only: causes are for the log.
  const std::string message = platform.error().message();
  MessageBoxW(nullptr, to_wide(message).c_str(), L"Failed to launch", MB_SYSTEMMODAL | MB_ICONERROR);
  // Must not return, as no platform exists to hand back. It gets the full error text, after the
  // message box has been dismissed.
  xstd::fatal(platform.error().to_string());
}

WindowsPlatform::WindowsPlatform(std::unique_ptr<State> state) : state_(std::move(state)) {}

WindowsPlatform::~WindowsPlatform() {
  // Windows outliving the platform must not reach its executor.
  state_->foreground.reset();
}

void* WindowsPlatform::platform_window() const { return state_->platform_window; }
std::uint64_t WindowsPlatform::validation_number() const { return state_->validation_number; }

// [Executors]

std::shared_ptr<davi::PlatformDispatcher> WindowsPlatform::dispatcher() { return state_->dispatcher; }
davi::BackgroundExecutor WindowsPlatform::background_executor() {
  return davi::BackgroundExecutor(state_->scheduler);
}
// The executor is set in create() and emptied by the destructor; dereferencing it is valid only
// between the two.
davi::ForegroundExecutor WindowsPlatform::foreground_executor() { return *state_->foreground; }
std::shared_ptr<davi::platform::PlatformTextSystem> WindowsPlatform::text_system() {
  return state_->text_system;
}

// [Run loop]

void WindowsPlatform::run(xstd::UniqueFunction<void()> on_finish_launching) {
  // Runs before the message loop, so messages posted by this callback wait in the queue until the
  // loop starts.
  if (on_finish_launching) on_finish_launching();
  if (!state_->vsync_disabled && state_->direct_write) {
    // Held weakly, so the vsync side does not keep the text system alive. Once the text system is
    // gone the answer is nullopt, which is distinct from a rebuild that was tried and failed.
    TextGpuRebuild text = [weak = std::weak_ptr(state_->direct_write)](
                              ID3D11Device* device, ID3D11DeviceContext* context) -> std::optional<xstd::Result<void>> {
      const auto direct_write = weak.lock();
      if (!direct_write) return std::nullopt;
      return direct_write->handle_gpu_lost(device, context);
    };
    start_vsync_thread(VSyncTargets{state_->windows, state_->device_lost, state_->platform_window,
                                    state_->validation_number},
                       std::make_unique<DirectXVSyncGpu>(state_->devices.borrow()->clone(), std::move(text)));
  }
  // GetMessageW returns 0 for WM_QUIT and -1 on an error, so its result is not a plain boolean.
  // The quit handler below runs after either ending.
  const bool ended_normally = run_message_loop([](MSG* message) { return GetMessageW(message, nullptr, 0, 0); });
  if (!ended_normally) kPlatformLog.error("the message loop ended: {}", last_error().message());
  call_slot(state_->quit_handler);
}

// Pumps messages until `done` holds, or returns false at the deadline. `done` is tested first, so
// a condition already met returns true even with a zero timeout.
bool WindowsPlatform::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  MSG message{};
  while (!done()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // With 40 ms left it waits 5 ms, so a `done` that changes without any message is still noticed
    // soon. With 0.3 ms left it waits 1 ms: rounding up avoids a zero wait that would spin.
    const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline - now),
                               std::chrono::milliseconds(5));
    // MWMO_INPUTAVAILABLE also wakes for input that an earlier peek saw but left in the queue;
    // without it such input would wait for the timeout.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // Dropped, so that a quit requested meanwhile neither ends this wait nor stays queued for a
      // later message loop.
      if (message.message == WM_QUIT) continue;
      pump_message(message);
    }
  }
  return true;
}

void WindowsPlatform::quit() {
  // Posted from a task, so that work queued before the request still runs.
  spawn_detached(*state_->foreground, [] { PostQuitMessage(0); });
}

scheduler::OneshotReceiver<xstd::Result<std::vector<std::string>>> WindowsPlatform::screen_capture_sources() {
  auto [sender, receiver] = scheduler::oneshot_channel<xstd::Result<std::vector<std::string>>>();
  std::move(sender).send(xstd::make_error("zare was compiled without the screen-capture feature"));
  // `receiver` is a structured binding, which a return statement does not move by itself. The
  // error has already been sent, so the caller need not wait.
  return std::move(receiver);
}

// [Displays and windows]

std::vector<std::shared_ptr<davi::platform::PlatformDisplay>> WindowsPlatform::displays() {
  std::vector<std::shared_ptr<davi::platform::PlatformDisplay>> out;
  for (auto& display : all_displays()) out.push_back(std::make_shared<WindowsPlatformDisplay>(display));
  return out;
}

std::shared_ptr<davi::platform::PlatformDisplay> WindowsPlatform::primary_display() {
  auto display = primary_monitor();
  if (!display) return nullptr;
  return std::make_shared<WindowsPlatformDisplay>(*display);
}

std::optional<davi::window::WindowHandle> WindowsPlatform::active_window() {
  HWND active = GetActiveWindow();
  // GetActiveWindow sees just the calling thread's windows and may return one that is not in the
  // list, such as a dialog; that counts as no active window.
  if (!active || !state_->windows->contains(active)) return std::nullopt;
  if (auto state = window_state(active)) return state->window_handle;
  return std::nullopt;
}

xstd::Result<std::unique_ptr<davi::platform::NativeWindow>> WindowsPlatform::open_window(
    davi::window::WindowHandle handle, davi::platform::WindowParams params) {
  // Filled by position, so the order must follow PlatformContext's declaration. The window gets
  // its own clone of the devices, and the cursor as it is at this moment.
  PlatformContext context{*state_->foreground,   state_->dispatcher,
                          state_->windows,        state_->device_lost,
                          state_->drag_images,    state_->cursor.handle,
                          state_->icon,           state_->platform_window,
                          state_->validation_number,
                          std::make_shared<const DirectXDevices>(state_->devices.borrow()->clone()),
                          state_->disable_direct_composition};
  return davi_windows::open_window(std::move(context), handle, std::move(params));
}

davi::platform::WindowAppearance WindowsPlatform::window_appearance() {
  auto appearance = services::system_appearance();
  if (appearance.is_err()) {
    xlog::log_error_at_location(appearance.error(), std::source_location::current());
    // A failed query is logged and answered with Light, so callers need no error path.
    return davi::platform::WindowAppearance::Light;
  }
  return appearance.value();
}

// [Handlers and menus]

void WindowsPlatform::on_open_urls(xstd::UniqueFunction<void(std::vector<std::string>)> callback) {
  state_->open_urls_handler = std::move(callback);
}

scheduler::Task<xstd::Result<void>> WindowsPlatform::register_url_scheme(std::string_view) {
  return scheduler::Task<xstd::Result<void>>::ready(xstd::make_error("register_url_scheme unimplemented"));
}

void WindowsPlatform::set_quit_handler(xstd::UniqueFunction<void()> handler) {
  state_->quit_handler = std::move(handler);
}
void WindowsPlatform::store_callback_a(xstd::UniqueFunction<void()> callback) {
  state_->stored_callback_a = std::move(callback);
}
void WindowsPlatform::set_menus(std::vector<davi::platform::Menu> menus, const davi::keymap::Keymap&) {
  auto owned = davi::platform::into_owned(std::move(menus));
  // The previous tree is destroyed once the borrow has ended, with `owned`.
  std::swap(*state_->menus.borrow_mut(), owned);
}
std::optional<std::vector<davi::platform::Menu>> WindowsPlatform::get_menus() {
  return davi::platform::to_menus(*state_->menus.borrow());
}
void WindowsPlatform::dock_menu_action(std::size_t index) {
  // Posted rather than run here: the action is looked up and called later, from the message loop,
  // in handle_private_message.
  if (!PostMessageW(state_->platform_window, kDockMenuAction, static_cast<WPARAM>(state_->validation_number),
                    static_cast<LPARAM>(index)))
    kPlatformLog.error("unable to post the dock menu action: {}", last_error().message());
}
void WindowsPlatform::set_menu_action_handler(davi::platform::ActionHandler handler) {
  state_->menu_action_handler = std::move(handler);
}
void WindowsPlatform::set_keystroke_reset_handler(xstd::UniqueFunction<void()> handler) {
  state_->keystroke_reset_handler = std::move(handler);
}
void WindowsPlatform::set_menu_validation_handler(davi::platform::ActionValidator handler) {
  state_->menu_validation_handler = std::move(handler);
}
xstd::Result<void> WindowsPlatform::unsupported_c() { return xstd::make_error("not yet implemented"); }

// [Keyboard]

std::unique_ptr<davi::platform::PlatformKeyboardLayout> WindowsPlatform::keyboard_layout() {
  return services::WindowsKeyboardLayout::current();
}

std::shared_ptr<davi::platform::PlatformKeyboardMapper> WindowsPlatform::keyboard_mapper() {
  // A new mapper for each call, because a mapper learns the layout when it is built. After a
  // layout change callers have to ask again.
  return std::make_shared<WindowsKeyboardMapper>();
}

void WindowsPlatform::set_keyboard_layout_handler(xstd::UniqueFunction<void()> handler) {
  state_->keyboard_layout_handler = std::move(handler);
}

}  // namespace davi_windows
