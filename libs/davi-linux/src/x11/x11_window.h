#pragma once
// X11Window: one undecorated X window drawn by the CPU renderer. Main thread only.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "davi-linux/render/window_canvas.h"
#include "davi-linux/x11/click_counter.h"
#include "davi/platform/native_window.h"
#include "x11/connection.h"

namespace davi_linux::x11 {

using namespace davi::platform;  // NOLINT: the operation set's own vocabulary

class X11Window final : public NativeWindow {
 public:
  // The window keeps the connection: it may outlive the platform.
  static xstd::Result<std::unique_ptr<X11Window>> open(std::shared_ptr<Connection> connection,
                                                       WindowParams params,
                                                       std::shared_ptr<PlatformDisplay> display,
                                                       WindowAppearance appearance);
  ~X11Window() override;

  xcb_window_t id() const noexcept { return id_; }
  // One X event for this window.
  void handle_event(const xcb_generic_event_t& event);
  // A tick of the frame timer.
  void frame_tick();
  // Takes the answers to this window's questions to the server that have arrived; the run loop
  // calls it every turn, so that nothing waits for them.
  void collect_replies();
  void set_focused(bool focused);
  void modifiers_changed(Modifiers modifiers, bool caps_lock);
  void appearance_changed(WindowAppearance appearance);
  // What the last draw showed, as the server holds it (premultiplied RGBA).
  const render::RenderTarget& rendered() const { return canvas_.target(); }
  // The rectangles of it that the last present sent to the server.
  const std::vector<render::PixelRect>& presented() const { return presented_; }

  Bounds<Pixels> bounds() const override;
  bool is_maximized() const override { return maximized_; }
  WindowBounds window_bounds() const override;
  Size<Pixels> content_size() const override;
  void resize(Size<Pixels> size) override;
  float scale_factor() const override { return scale_; }
  WindowAppearance appearance() const override { return appearance_; }
  std::shared_ptr<PlatformDisplay> display() const override { return display_; }
  Point<Pixels> mouse_position() const override { return mouse_position_; }
  Modifiers modifiers() const override;
  bool caps_lock() const override;
  void set_input_handler(std::unique_ptr<TextInputHandler> handler) override {
    input_handler_ = std::move(handler);
  }
  std::unique_ptr<TextInputHandler> take_input_handler() override {
    return std::move(input_handler_);
  }
  scheduler::OneshotReceiver<std::size_t> prompt(PromptSeverity severity, std::string_view message,
                                                 std::optional<std::string_view> detail,
                                                 std::span<const PromptAnswer> answers) override;
  // X has no message box of its own: the window core draws its fallback prompt instead.
  bool has_native_prompt() const override { return false; }
  void activate() override;
  bool is_active() const override { return active_; }
  bool is_hovered() const override { return hovered_; }
  WindowBackground background_appearance() const override { return background_; }
  void set_title(std::string_view title) override;
  void set_background_appearance(WindowBackground background) override;
  void minimize() override;
  void maximize() override;
  void toggle_fullscreen() override;
  bool is_fullscreen() const override { return fullscreen_; }

  void set_request_frame_callback(RequestFrameCallback callback) override {
    request_frame_ = std::move(callback);
  }
  void set_input_callback(InputCallback callback) override { input_ = std::move(callback); }
  void set_active_status_callback(StatusCallback callback) override {
    active_status_ = std::move(callback);
  }
  void set_hover_status_callback(StatusCallback callback) override {
    hover_status_ = std::move(callback);
  }
  void set_resize_callback(ResizeCallback callback) override { resized_ = std::move(callback); }
  void set_moved_callback(PlainCallback callback) override { moved_ = std::move(callback); }
  void set_should_close_callback(ShouldCloseCallback callback) override {
    should_close_ = std::move(callback);
  }
  void set_hit_test_callback(HitTestCallback callback) override { hit_test_ = std::move(callback); }
  void set_close_callback(PlainCallback callback) override { close_ = std::move(callback); }
  void set_appearance_changed_callback(PlainCallback callback) override {
    appearance_changed_ = std::move(callback);
  }

  void draw(const davi::scene::Scene& scene) override;
  void request_frame() override { frame_requested_ = true; }
  // The platform runs its frame timer only while some window wants a frame.
  bool frame_requested() const { return frame_requested_; }
  std::shared_ptr<PlatformAtlas> sprite_atlas() override { return atlas_; }
  void title_bar_gesture(WindowControlKind kind, Point<Pixels> position) override;
  WindowDecorations window_decorations() const override { return WindowDecorations::Client; }
  std::array<bool, 4> window_controls() const override {
    return {true, true, is_minimizable_, false};
  }
  xstd::Result<RgbaImage> render_to_image(const davi::scene::Scene& scene) override;

 private:
  X11Window(std::shared_ptr<Connection> connection, std::shared_ptr<render::CpuAtlas> atlas);
  xstd::Result<void> create(WindowParams params, WindowAppearance appearance);
  InputDispatchResult send(InputEvent event);
  void handle_configure(const xcb_configure_notify_event_t& event);
  void handle_property(const xcb_property_notify_event_t& event);
  void handle_button(const xcb_button_press_event_t& event, bool pressed);
  void handle_key(const xcb_key_press_event_t& event, bool pressed);
  void handle_client_message(const xcb_client_message_event_t& event);
  void handle_drag(const xcb_client_message_event_t& event);
  void send_to_drag_source(xcb_window_t source, xcb_atom_t type, std::array<std::uint32_t, 4> data);
  void send_to_manager(xcb_atom_t type, std::array<std::uint32_t, 5> data);
  void request_close();
  void destroy();
  // Sends the whole target to the server, or only the rectangles of it that changed since the
  // last present.
  void present();
  void present(std::span<const render::PixelRect> changed);
  xstd::Result<void> ensure_shm(std::size_t bytes);
  void release_shm();
  void send_wm_state(bool add, xcb_atom_t first, xcb_atom_t second);
  void start_move_resize(std::uint32_t direction, Point<Pixels> position);
  void move_to(std::int16_t x, std::int16_t y);
  Point<Pixels> logical(std::int16_t x, std::int16_t y) const;

  std::shared_ptr<Connection> connection_owner_;
  Connection& connection_;
  xcb_window_t id_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::uint8_t depth_ = 24;
  std::shared_ptr<render::CpuAtlas> atlas_;
  render::WindowCanvas canvas_;
  std::shared_ptr<PlatformDisplay> display_;
  float scale_ = 1.0f;
  // Device pixels, origin relative to the root window.
  xcb_rectangle_t geometry_{};
  Bounds<Pixels> restore_bounds_{};
  WindowAppearance appearance_ = WindowAppearance::Light;
  WindowBackground background_ = WindowBackground::Opaque;
  bool is_minimizable_ = true;
  bool is_resizable_ = true;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool minimized_ = false;
  // As the server last told: mapped by a MapNotify, unmapped by an UnmapNotify.
  bool mapped_ = false;
  // The question where the window is on the screen, after a move reported relative to a window
  // manager's frame; its answer is taken by collect_replies.
  std::optional<unsigned int> position_query_;
  bool active_ = false;
  bool hovered_ = false;
  bool destroyed_ = false;
  bool frame_drawn_ = false;
  bool present_pending_ = false;
  bool draw_forced_ = false;
  bool frame_requested_ = false;
  bool focus_on_map_ = false;
  bool shm_failed_ = false;
  // The segment holds the target as last presented (a new one holds nothing).
  bool shm_filled_ = false;
  // A caption button pressed with the left button; it acts when released over the same control.
  std::optional<WindowControlKind> pressed_control_;
  // A drag from another program over the window (XDND).
  struct Drag {
    xcb_window_t source = 0;
    bool offers_files = false;
    bool entered = false;   // the first position was reported
    bool accepted = false;  // files were read
    Point<Pixels> position{};
  };
  std::optional<Drag> drag_;
  // Keys held, so auto-repeat shows as repeated presses.
  std::unordered_set<xcb_keycode_t> keys_down_;
  Point<Pixels> mouse_position_{};
  std::optional<MouseButton> held_button_;
  ClickCounter clicks_;
  std::unique_ptr<TextInputHandler> input_handler_;
  // Shared-memory segment the frames go through; none: PutImage.
  struct Shm {
    xcb_shm_seg_t segment = 0;
    int id = -1;
    std::uint8_t* data = nullptr;
    std::size_t bytes = 0;
  } shm_;
  std::vector<std::uint8_t> staging_;
  std::vector<render::PixelRect> presented_;

  RequestFrameCallback request_frame_;
  InputCallback input_;
  StatusCallback active_status_;
  StatusCallback hover_status_;
  ResizeCallback resized_;
  PlainCallback moved_;
  ShouldCloseCallback should_close_;
  HitTestCallback hit_test_;
  PlainCallback close_;
  PlainCallback appearance_changed_;
};

}  // namespace davi_linux::x11
