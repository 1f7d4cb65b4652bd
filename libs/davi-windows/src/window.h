#pragma once
// WindowsWindow: the NativeWindow of one "Zev::Window" window. A thin owner of the window's
// WindowState, the record the window procedure reaches through a weak reference in the window's
// user data (GWLP_USERDATA holds a heap cell with a std::weak_ptr<WindowState>).
//
// Main thread only. Operations that must not run inside the window core's update (resize,
// activation, fullscreen, destruction) are spawned as tasks that run at the next loop turn.

#include "win32.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "davi/platform/dispatcher.h"
#include "davi/platform/native_window.h"
#include "davi/window/window_id.h"
#include "direct_manipulation.h"
#include "directx/renderer.h"
#include "display.h"
#include "xstd/cell.h"

namespace davi_windows {

using namespace davi::platform;  // NOLINT: the operation set's own vocabulary
using davi::geometry::Point;
using davi::geometry::Size;

class WindowsDispatcher;
class WindowList;

// What the first activation of a window opened hidden does.
enum class PendingShow : std::uint8_t { Maximize = 0, Fullscreen = 1, Placement = 2, Nothing = 3 };

struct ClickState {
  std::chrono::steady_clock::time_point last_click;
  std::chrono::nanoseconds double_click_time{};
  POINT last_position{0, 0};
  std::uint64_t count = 0;
  std::int32_t width = 4;   // SM_CXDOUBLECLK
  std::int32_t height = 4;  // SM_CYDOUBLECLK
  MouseButton last_button = MouseButton::left();

  // Continues the series for the same button strictly within the double-click time and at most
  // the rectangle away on each axis; answers the new count.
  std::uint64_t press(MouseButton button, std::int32_t x, std::int32_t y,
                      std::chrono::steady_clock::time_point now);
};

struct FullscreenRestore {
  LONG_PTR style = 0;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// What a window takes from the platform when it opens.
struct PlatformContext {
  scheduler::ForegroundExecutor foreground;
  std::shared_ptr<WindowsDispatcher> dispatcher;
  std::shared_ptr<WindowList> windows;
  std::shared_ptr<std::atomic<bool>> device_lost;
  std::shared_ptr<IDropTargetHelper> drag_images;
  HCURSOR cursor = nullptr;
  HICON icon = nullptr;
  HWND platform_window = nullptr;
  std::uint64_t validation_number = 0;
  // The platform's device set when the window opens; dropped once the renderer holds its own.
  std::shared_ptr<const DirectXDevices> devices;
  bool disable_direct_composition = false;
};

struct WindowState {
  WindowState(PlatformContext context, DirectXRenderer drawing)
      : platform(std::move(context)), renderer(std::move(drawing)) {}
  ~WindowState();

  PlatformContext platform;
  std::optional<HWND> disabled_owner;
  ClickState click_state;

  RequestFrameCallback request_frame;
  InputCallback input;
  StatusCallback active_status;
  StatusCallback hover_status;
  ResizeCallback resized;
  PlainCallback moved;
  ShouldCloseCallback should_close;
  PlainCallback close;  // one-shot
  HitTestCallback hit_test;
  PlainCallback appearance_changed;

  Bounds<Pixels> fullscreen_restore_bounds{};
  // The frame-request callback, moved aside while the window is minimised.
  std::optional<RequestFrameCallback> parked_frame_request;
  HCURSOR cursor = nullptr;  // null: hidden
  WindowsDisplay display;
  WINDOWPLACEMENT stored_placement{};
  PendingShow pending_show = PendingShow::Nothing;
  Bounds<Pixels> bounds{};
  std::int32_t border_width = 0;
  std::int32_t border_height = 0;
  std::unique_ptr<TextInputHandler> input_handler;
  // Borrowed for one operation at a time, never across a callback.
  xstd::RefCell<DirectXRenderer> renderer;
  // Touchpad gestures; none where DirectManipulation is unavailable (the wheel then scrolls).
  std::unique_ptr<DirectManipulation> touchpad;
  std::optional<UINT> pressed_caption_button;
  std::optional<FullscreenRestore> fullscreen_restore;
  HWND hwnd = nullptr;
  float scale_factor = 1.0f;
  std::optional<wchar_t> pending_high_surrogate;
  std::optional<Size<Pixels>> min_size;
  WindowAppearance appearance = WindowAppearance::Light;
  WindowBackground background = WindowBackground::Opaque;
  bool ime_enabled = true;
  std::optional<Modifiers> last_modifiers;
  std::optional<bool> last_caps_lock;
  bool hovered = false;
  davi::window::WindowHandle window_handle{};
  UINT wheel_scroll_chars = 3;
  UINT wheel_scroll_lines = 3;
  bool hide_title_bar = false;
  bool is_movable = true;

  // Drops every callback of the window core and its input handler.
  void release_callbacks();
  bool is_maximized() const { return !fullscreen_restore && IsZoomed(hwnd); }
  // The normal-position bounds of GetWindowPlacement, logical.
  Bounds<Pixels> placement_bounds(const WINDOWPLACEMENT& placement) const;
  // Hands one event to the input callback; none when there is no callback (or it is running).
  std::optional<InputDispatchResult> send(InputEvent event);
  xstd::Result<void> measure_border();
  void read_wheel_settings();
};

// WM_NCCREATE of "Zev::Window": builds the state from the creation record of open_window.
LRESULT create_window_state(HWND hwnd, WPARAM wparam, LPARAM lparam);
// The window procedure of "Zev::Window"; the window state of a handle, when it is still alive.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
std::shared_ptr<WindowState> window_state(HWND hwnd);
// The frame step: asks the window core for a frame; false when no frame callback was there.
bool draw_frame(WindowState& state, bool force);

xstd::Result<std::unique_ptr<NativeWindow>> open_window(PlatformContext context,
                                                        davi::window::WindowHandle handle,
                                                        WindowParams params);

class WindowsWindow final : public NativeWindow {
 public:
  explicit WindowsWindow(std::shared_ptr<WindowState> state) : state_(std::move(state)) {}
  ~WindowsWindow() override;

  HWND hwnd() const { return state_->hwnd; }
  const WindowState& state() const { return *state_; }

  Bounds<Pixels> bounds() const override { return state_->bounds; }
  bool is_maximized() const override { return state_->is_maximized(); }
  WindowBounds window_bounds() const override;
  Size<Pixels> content_size() const override { return state_->bounds.size; }
  void resize(Size<Pixels> size) override;
  float scale_factor() const override { return state_->scale_factor; }
  WindowAppearance appearance() const override { return state_->appearance; }
  std::shared_ptr<PlatformDisplay> display() const override;
  Point<Pixels> mouse_position() const override;
  Modifiers modifiers() const override;
  bool caps_lock() const override;
  void set_input_handler(std::unique_ptr<TextInputHandler> handler) override {
    state_->input_handler = std::move(handler);
  }
  std::unique_ptr<TextInputHandler> take_input_handler() override {
    return std::move(state_->input_handler);
  }
  scheduler::OneshotReceiver<std::size_t> prompt(PromptSeverity severity, std::string_view message,
                                                 std::optional<std::string_view> detail,
                                                 std::span<const PromptAnswer> answers) override;
  void activate() override;
  bool is_active() const override { return GetActiveWindow() == state_->hwnd; }
  bool is_hovered() const override { return state_->hovered; }
  WindowBackground background_appearance() const override { return state_->background; }
  void set_title(std::string_view title) override;
  void set_background_appearance(WindowBackground background) override;
  void minimize() override;
  void maximize() override;
  void toggle_fullscreen() override;
  bool is_fullscreen() const override { return state_->fullscreen_restore.has_value(); }

  void set_request_frame_callback(RequestFrameCallback callback) override {
    state_->request_frame = std::move(callback);
  }
  void set_input_callback(InputCallback callback) override { state_->input = std::move(callback); }
  void set_active_status_callback(StatusCallback callback) override {
    state_->active_status = std::move(callback);
  }
  void set_hover_status_callback(StatusCallback callback) override {
    state_->hover_status = std::move(callback);
  }
  void set_resize_callback(ResizeCallback callback) override { state_->resized = std::move(callback); }
  void set_moved_callback(PlainCallback callback) override { state_->moved = std::move(callback); }
  void set_should_close_callback(ShouldCloseCallback callback) override {
    state_->should_close = std::move(callback);
  }
  void set_hit_test_callback(HitTestCallback callback) override {
    state_->hit_test = std::move(callback);
  }
  void set_close_callback(PlainCallback callback) override { state_->close = std::move(callback); }
  void set_appearance_changed_callback(PlainCallback callback) override {
    state_->appearance_changed = std::move(callback);
  }

  void draw(const davi::scene::Scene& scene) override;
  std::shared_ptr<PlatformAtlas> sprite_atlas() override { return state_->renderer.borrow()->atlas(); }
  // A new reference to the renderer's device, for renderers outside the framework.
  services::ComRef<ID3D11Device> gpu_device() const { return state_->renderer.borrow()->gpu_device(); }
  void set_ime_position(Bounds<Pixels> bounds) override;
  // Without task dialogs (no version 6 common controls) the window core draws its own prompt.
  bool has_native_prompt() const override;
  std::optional<GpuSpecs> gpu_specs() const override;

 private:
  std::shared_ptr<WindowState> state_;
};

// Places the IME composition and candidate windows at a client point (device pixels).
void position_ime_windows(HWND hwnd, POINT point);
// The fullscreen toggle, run as a task.
void toggle_fullscreen_now(WindowState& state);

}  // namespace davi_windows
