#pragma once
// X11Platform: the platform operation set on an X11 desktop. One per process, made and run on the
// main thread. Windows are undecorated X windows drawn by the CPU renderer; the run loop waits on
// the X connection, the main-thread queue and a frame timer at the display's refresh rate.
//
// Left out, having no meaning here: jump lists and dock menus, GPU driver queries, composition
// and touchpad manipulation services. Also not built: input methods (XIM, IBus), native file
// dialogs and message boxes (they answer errors or nothing) and file drops from other programs.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/platform/platform.h"
#include "scheduler/oneshot.h"

namespace davi_linux::x11 {

// Starts a program without waiting for it. Tests put a recorder here.
using Launcher = std::function<xstd::Result<void>(std::vector<std::string> argv)>;

// How a watched program ended: waitpid's status and the start of what it wrote to its standard
// error.
struct ProgramEnd {
  int wait_status = 0;
  std::string error_output;
};
// Starts a program and answers its end once it has exited, without anyone waiting for it: a
// thread of its own reaps it, so no zombie is left. Tests put a recorder here.
using WatchedLauncher = std::function<xstd::Result<scheduler::OneshotReceiver<ProgramEnd>>(
    std::vector<std::string> argv)>;

struct X11PlatformOptions {
  std::optional<std::string> display;  // none: $DISPLAY
  Launcher launcher;                   // empty: a detached child process
  WatchedLauncher opener;              // starts xdg-open for links; empty: a watched child
  // Collection attribute of stored credentials, naming the application.
  std::string application = "vantry-hn";
  // Frames go through MIT-SHM where the server offers it; false always uses PutImage.
  bool shared_memory = true;
  // A clipboard transfer in increments (read or served) that waits this long for its next
  // step is dropped with a WARN.
  std::chrono::milliseconds clipboard_stall{5000};
};

// Accepts only http, https and mailto URLs (scheme compared without case).
bool is_openable_url(std::string_view url);

class X11Platform final : public davi::platform::Platform {
 public:
  static xstd::Result<std::shared_ptr<X11Platform>> create(X11PlatformOptions options = {});
  ~X11Platform() override;

  std::shared_ptr<davi::PlatformDispatcher> dispatcher() override;
  davi::BackgroundExecutor background_executor() override;
  davi::ForegroundExecutor foreground_executor() override;
  std::shared_ptr<davi::platform::PlatformTextSystem> text_system() override;

  void run(xstd::UniqueFunction<void()> on_finish_launching) override;
  void quit() override;
  void restart(std::optional<std::filesystem::path> binary) override;
  void activate_application(bool ignoring_other_apps) override;

  std::vector<std::shared_ptr<davi::platform::PlatformDisplay>> displays() override;
  std::shared_ptr<davi::platform::PlatformDisplay> primary_display() override;
  std::optional<davi::window::WindowHandle> active_window() override;
  xstd::Result<std::unique_ptr<davi::platform::NativeWindow>> open_window(
      davi::window::WindowHandle handle, davi::platform::WindowParams params) override;
  davi::platform::WindowAppearance window_appearance() override;

  void open_url(std::string_view url) override;
  scheduler::Task<xstd::Result<void>> run_system_opener(std::string_view text) override;
  void on_open_urls(xstd::UniqueFunction<void(std::vector<std::string>)> callback) override;
  scheduler::OneshotReceiver<davi::platform::PickedPaths> prompt_for_paths(
      davi::platform::PathOptions options) override;
  scheduler::OneshotReceiver<davi::platform::PickedSavePath> pick_save_path(
      std::filesystem::path directory, std::optional<std::string> suggested_name) override;
  void reveal_path(const std::filesystem::path& path) override;
  void open_with_system(const std::filesystem::path& path) override;

  void set_quit_handler(xstd::UniqueFunction<void()> handler) override;
  void set_menus(std::vector<davi::platform::Menu> menus,
                 const davi::keymap::Keymap& keymap) override;
  std::optional<std::vector<davi::platform::Menu>> get_menus() override;
  void set_dock_menu(std::vector<davi::platform::MenuItem> items) override;
  void dock_menu_action(std::size_t index) override;
  scheduler::Task<std::vector<davi::platform::RecentEntry>> update_jump_list(
      std::vector<davi::platform::MenuItem> dock_items,
      std::vector<davi::platform::RecentEntry> recent) override;
  void set_menu_action_handler(davi::platform::ActionHandler handler) override;
  void set_keystroke_reset_handler(xstd::UniqueFunction<void()> handler) override;
  void set_menu_validation_handler(davi::platform::ActionValidator handler) override;
  xstd::Result<std::filesystem::path> app_path() override;

  void set_cursor_style(davi::platform::CursorStyle style) override;
  bool should_auto_hide_scrollbars() override { return false; }
  std::optional<davi::platform::ClipboardItem> read_from_clipboard() override;
  void write_to_clipboard(davi::platform::ClipboardItem item) override;

  scheduler::Task<xstd::Result<void>> write_credentials(
      std::string_view url, std::string_view username,
      std::span<const std::uint8_t> password) override;
  scheduler::Task<xstd::Result<std::optional<davi::platform::Credentials>>> read_credentials(
      std::string_view url) override;
  scheduler::Task<xstd::Result<void>> delete_credentials(std::string_view url) override;

  std::unique_ptr<davi::platform::PlatformKeyboardLayout> keyboard_layout() override;
  std::shared_ptr<davi::platform::PlatformKeyboardMapper> keyboard_mapper() override;
  void set_keyboard_layout_handler(xstd::UniqueFunction<void()> handler) override;

  // [Driving the loop from tests]
  // Runs turns of the loop (X events, queued tasks, frame ticks) until `done` answers true or
  // `timeout` passes; answers `done()`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // The native window of an X window id, for tests that inject events.
  davi::platform::NativeWindow* native_window(std::uint32_t x_window) const;
  std::uint32_t x_window_of(const davi::platform::NativeWindow& window) const;

  struct State;

 private:
  explicit X11Platform(std::unique_ptr<State> state);
  // One turn: waits at most `timeout` for something to do, then does it.
  void turn(std::optional<std::chrono::milliseconds> timeout);

  std::unique_ptr<State> state_;
};

}  // namespace davi_linux::x11
