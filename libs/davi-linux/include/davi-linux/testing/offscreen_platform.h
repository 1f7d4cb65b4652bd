#pragma once
// An offscreen stand-in for the Linux platform in rasterised goldens and benchmarks: the test
// platform (virtual time, in-memory services) with a real text system and windows that only keep
// a CPU atlas, so a frame's scene can be drawn by the CPU rasteriser and written as a PNG. A
// window can also draw every frame it presents as an X11 window does (`draw_frames`), and runs
// its frame callback when asked (`simulate_request_frame`), as the display's timer would, or have
// a window of another platform present its frames (`present_on`).

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "davi-linux/render/cpu_atlas.h"
#include "davi-linux/render/window_canvas.h"
#include "davi/platform/native_window.h"
#include "davi/platform/platform.h"
#include "davi/test/test_platform.h"

// In the platform's namespace, so that the forwarding declarations read as the interface's own.
namespace davi::platform::offscreen_testing {

using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::Size;

// A window with a size and a CPU atlas.
class OffscreenWindow final : public NativeWindow {
 public:
  explicit OffscreenWindow(Size<Pixels> size) : size_(size) {}
  std::shared_ptr<davi_linux::render::CpuAtlas> atlas = std::make_shared<davi_linux::render::CpuAtlas>();
  // Set by `draw_frames`: each presented frame drawn over the one before, as on X11.
  std::optional<davi_linux::render::WindowCanvas> canvas;

  xstd::Result<void> draw_frames() {
    canvas.emplace(atlas);
    return canvas->resize(static_cast<std::int32_t>(size_.width.value), static_cast<std::int32_t>(size_.height.value));
  }
  // Set through OffscreenPlatform::present_on: a window of another platform (an X11 window on
  // a private Xvfb) that draws and presents each frame instead, on this window's atlas.
  std::unique_ptr<NativeWindow> presenter;
  // Runs the frame callback, as a tick of the display's timer does.
  void simulate_request_frame(RequestFrameOptions options = {}) {
    if (request_frame_) request_frame_(options);
  }
  // Frames presented: calls of `draw`, with or without a canvas or a presenter to draw them.
  std::size_t presents = 0;
  // Where the window says the mouse is: the framework reads it before every frame, so a test that
  // moves it (and sends the matching move) draws what lies under it hovered.
  Point<Pixels> pointer{};

  Bounds<Pixels> bounds() const override { return {{}, content_size()}; }
  bool is_maximized() const override { return false; }
  WindowBounds window_bounds() const override { return WindowBounds::windowed(bounds()); }
  Size<Pixels> content_size() const override { return size_; }
  void resize(Size<Pixels>) override {}
  float scale_factor() const override { return 1.0f; }
  WindowAppearance appearance() const override { return WindowAppearance::Light; }
  std::shared_ptr<PlatformDisplay> display() const override { return nullptr; }
  Point<Pixels> mouse_position() const override { return pointer; }
  Modifiers modifiers() const override { return {}; }
  bool caps_lock() const override { return false; }
  void set_input_handler(std::unique_ptr<TextInputHandler>) override {}
  std::unique_ptr<TextInputHandler> take_input_handler() override { return nullptr; }
  scheduler::OneshotReceiver<std::size_t> prompt(PromptSeverity, std::string_view, std::optional<std::string_view>,
                                                 std::span<const PromptAnswer>) override {
    return scheduler::oneshot_channel<std::size_t>().second;
  }
  void activate() override {}
  bool is_active() const override { return true; }
  bool is_hovered() const override { return false; }
  WindowBackground background_appearance() const override { return {}; }
  void set_title(std::string_view) override {}
  void set_background_appearance(WindowBackground) override {}
  void minimize() override {}
  void maximize() override {}
  void toggle_fullscreen() override {}
  bool is_fullscreen() const override { return false; }
  void set_request_frame_callback(RequestFrameCallback callback) override { request_frame_ = std::move(callback); }
  void set_input_callback(InputCallback) override {}
  void set_active_status_callback(StatusCallback) override {}
  void set_hover_status_callback(StatusCallback) override {}
  void set_resize_callback(ResizeCallback) override {}
  void set_moved_callback(PlainCallback) override {}
  void set_should_close_callback(ShouldCloseCallback) override {}
  void set_hit_test_callback(HitTestCallback) override {}
  void set_close_callback(PlainCallback) override {}
  void set_appearance_changed_callback(PlainCallback) override {}
  void draw(const davi::scene::Scene& scene) override {
    ++presents;
    if (presenter) return presenter->draw(scene);
    if (canvas) (void)canvas->draw(scene, false);
  }
  std::shared_ptr<PlatformAtlas> sprite_atlas() override { return atlas; }

 private:
  Size<Pixels> size_;
  RequestFrameCallback request_frame_;
};

// The test platform with the Linux text system and offscreen windows in place of its own.
class OffscreenPlatform final : public Platform {
 public:
  OffscreenPlatform(std::shared_ptr<davi::test::TestPlatform> inner, std::shared_ptr<PlatformTextSystem> text)
      : inner_(std::move(inner)), text_(std::move(text)) {}

  std::shared_ptr<PlatformTextSystem> text_system() override { return text_; }
  // Windows open at the size asked for, with nothing around them.
  xstd::Result<std::unique_ptr<NativeWindow>> open_window(davi::window::WindowHandle handle, WindowParams params) override {
    auto window = std::make_unique<OffscreenWindow>(params.bounds.size);
    if (present_on) {
      window->presenter = TRY(present_on->open_window(handle, params));
      // Its renderer reads the sprites the frame's painters put into this window's atlas.
      window->atlas = std::static_pointer_cast<davi_linux::render::CpuAtlas>(window->presenter->sprite_atlas());
    }
    last_atlas = window->atlas;
    last_window = window.get();
    return std::unique_ptr<NativeWindow>(std::move(window));
  }
  std::shared_ptr<PlatformDispatcher> dispatcher() override { return inner_->dispatcher(); }
  BackgroundExecutor background_executor() override { return inner_->background_executor(); }
  ForegroundExecutor foreground_executor() override { return inner_->foreground_executor(); }
  void run(xstd::UniqueFunction<void()> on_finish_launching) override { inner_->run(std::move(on_finish_launching)); }
  void quit() override { inner_->quit(); }
  void restart(std::optional<std::filesystem::path> binary) override { inner_->restart(std::move(binary)); }
  void activate_application(bool ignoring_other_apps) override { inner_->activate_application(ignoring_other_apps); }
  std::vector<std::shared_ptr<PlatformDisplay>> displays() override { return inner_->displays(); }
  std::shared_ptr<PlatformDisplay> primary_display() override { return inner_->primary_display(); }
  std::optional<window::WindowHandle> active_window() override { return inner_->active_window(); }
  WindowAppearance window_appearance() override { return inner_->window_appearance(); }
  void open_url(std::string_view url) override { inner_->open_url(url); }
  scheduler::Task<xstd::Result<void>> run_system_opener(std::string_view text) override {
    return inner_->run_system_opener(text);
  }
  void on_open_urls(xstd::UniqueFunction<void(std::vector<std::string>)> callback) override { inner_->on_open_urls(std::move(callback)); }
  scheduler::OneshotReceiver<PickedPaths> prompt_for_paths(PathOptions options) override { return inner_->prompt_for_paths(std::move(options)); }
  scheduler::OneshotReceiver<PickedSavePath> pick_save_path( std::filesystem::path directory, std::optional<std::string> suggested_name) override { return inner_->pick_save_path(directory, std::move(suggested_name)); }
  void reveal_path(const std::filesystem::path& path) override { inner_->reveal_path(path); }
  void open_with_system(const std::filesystem::path& path) override { inner_->open_with_system(path); }
  void set_quit_handler(xstd::UniqueFunction<void()> handler) override { inner_->set_quit_handler(std::move(handler)); }
  void set_menus(std::vector<Menu> menus, const keymap::Keymap& keymap) override { inner_->set_menus(std::move(menus), keymap); }
  std::optional<std::vector<Menu>> get_menus() override { return inner_->get_menus(); }
  void set_dock_menu(std::vector<MenuItem> items) override { inner_->set_dock_menu(std::move(items)); }
  void dock_menu_action(std::size_t index) override { inner_->dock_menu_action(index); }
  scheduler::Task<std::vector<RecentEntry>> update_jump_list(std::vector<MenuItem> dock_items, std::vector<RecentEntry> recent) override { return inner_->update_jump_list(std::move(dock_items), std::move(recent)); }
  void set_menu_action_handler(ActionHandler handler) override { inner_->set_menu_action_handler(std::move(handler)); }
  void set_keystroke_reset_handler(xstd::UniqueFunction<void()> handler) override { inner_->set_keystroke_reset_handler(std::move(handler)); }
  void set_menu_validation_handler(ActionValidator handler) override { inner_->set_menu_validation_handler(std::move(handler)); }
  xstd::Result<std::filesystem::path> app_path() override { return inner_->app_path(); }
  void set_cursor_style(CursorStyle style) override { inner_->set_cursor_style(style); }
  bool should_auto_hide_scrollbars() override { return inner_->should_auto_hide_scrollbars(); }
  std::optional<ClipboardItem> read_from_clipboard() override { return inner_->read_from_clipboard(); }
  void write_to_clipboard(ClipboardItem item) override { inner_->write_to_clipboard(std::move(item)); }
  scheduler::Task<xstd::Result<void>> write_credentials(std::string_view url, std::string_view username, std::span<const std::uint8_t> password) override { return inner_->write_credentials(url, username, password); }
  scheduler::Task<xstd::Result<std::optional<Credentials>>> read_credentials(std::string_view url) override { return inner_->read_credentials(url); }
  scheduler::Task<xstd::Result<void>> delete_credentials(std::string_view url) override { return inner_->delete_credentials(url); }
  std::unique_ptr<PlatformKeyboardLayout> keyboard_layout() override { return inner_->keyboard_layout(); }
  std::shared_ptr<PlatformKeyboardMapper> keyboard_mapper() override { return inner_->keyboard_mapper(); }
  void set_keyboard_layout_handler(xstd::UniqueFunction<void()> handler) override { inner_->set_keyboard_layout_handler(std::move(handler)); }

  // When set, each window opened also opens one here that presents its frames (OffscreenWindow::
  // presenter), so a benchmark can count what the real window's present costs.
  std::shared_ptr<Platform> present_on;
  std::shared_ptr<davi_linux::render::CpuAtlas> last_atlas;
  OffscreenWindow* last_window = nullptr;  // owned by its App; valid while that window is open

 private:
  std::shared_ptr<davi::test::TestPlatform> inner_;
  std::shared_ptr<PlatformTextSystem> text_;
};

}  // namespace davi::platform::offscreen_testing
