#pragma once
// WindowsPlatform: the framework's platform operation set on Win32. One per process, made and run
// on the main thread, which owns a hidden message-only window ("Zev::PlatformWindow"): work for
// the main thread reaches the run loop as private messages to it, each carrying the process's
// random validation number (messages without it are ignored).
//
// Left out until drawing comes to Windows: the Direct3D renderer (windows keep a null renderer)
// and DirectWrite (the text system has fixed metrics).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "davi/platform/platform.h"
#include "xstd/result.h"

namespace davi_windows {

class WindowsPlatform final : public davi::platform::Platform {
 public:
  // Start-up failures are errors.
  static xstd::Result<std::shared_ptr<WindowsPlatform>> create();
  // The program's entry: the platform, or, when it cannot start, the error in a system-modal
  // message box captioned "Failed to launch" and the program stopped with it.
  static std::shared_ptr<WindowsPlatform> launch();
  ~WindowsPlatform() override;

  std::shared_ptr<davi::PlatformDispatcher> dispatcher() override;
  davi::BackgroundExecutor background_executor() override;
  davi::ForegroundExecutor foreground_executor() override;
  std::shared_ptr<davi::platform::PlatformTextSystem> text_system() override;

  void run(xstd::UniqueFunction<void()> on_finish_launching) override;
  void quit() override;
  void restart(std::optional<std::filesystem::path> binary) override;
  void activate_application(bool) override {}
  scheduler::OneshotReceiver<xstd::Result<std::vector<std::string>>> screen_capture_sources() override;

  std::vector<std::shared_ptr<davi::platform::PlatformDisplay>> displays() override;
  std::shared_ptr<davi::platform::PlatformDisplay> primary_display() override;
  std::optional<davi::window::WindowHandle> active_window() override;
  xstd::Result<std::unique_ptr<davi::platform::NativeWindow>> open_window(
      davi::window::WindowHandle handle, davi::platform::WindowParams params) override;
  davi::platform::WindowAppearance window_appearance() override;

  void open_url(std::string_view url) override;
  scheduler::Task<xstd::Result<void>> run_system_opener(std::string_view text) override;
  void on_open_urls(xstd::UniqueFunction<void(std::vector<std::string>)> callback) override;
  scheduler::Task<xstd::Result<void>> register_url_scheme(std::string_view scheme) override;
  scheduler::OneshotReceiver<davi::platform::PickedPaths> prompt_for_paths(
      davi::platform::PathOptions options) override;
  scheduler::OneshotReceiver<davi::platform::PickedSavePath> pick_save_path(
      std::filesystem::path directory, std::optional<std::string> suggested_name) override;
  void reveal_path(const std::filesystem::path& path) override;
  void open_with_system(const std::filesystem::path& path) override;

  void set_quit_handler(xstd::UniqueFunction<void()> handler) override;
  void store_callback_a(xstd::UniqueFunction<void()> callback) override;
  void set_menus(std::vector<davi::platform::Menu> menus, const davi::keymap::Keymap& keymap) override;
  std::optional<std::vector<davi::platform::Menu>> get_menus() override;
  void set_dock_menu(std::vector<davi::platform::MenuItem> items) override;
  void dock_menu_action(std::size_t index) override;
  scheduler::Task<std::vector<davi::platform::RecentEntry>> update_jump_list(
      std::vector<davi::platform::MenuItem> dock_items,
      std::vector<davi::platform::RecentEntry> recent) override;
  void set_menu_action_handler(davi::platform::ActionHandler handler) override;
  void set_keystroke_reset_handler(xstd::UniqueFunction<void()> handler) override;
  void set_menu_validation_handler(davi::platform::ActionValidator handler) override;
  void set_app_event_handler(xstd::UniqueFunction<void()>) override {}
  xstd::Result<std::filesystem::path> app_path() override;
  std::optional<std::uint32_t> os_build_number() override;
  xstd::Result<void> unsupported_c() override;

  void set_cursor_style(davi::platform::CursorStyle style) override;
  bool should_auto_hide_scrollbars() override;
  std::optional<davi::platform::ClipboardItem> read_from_clipboard() override;
  void write_to_clipboard(davi::platform::ClipboardItem item) override;

  scheduler::Task<xstd::Result<void>> write_credentials(std::string_view url, std::string_view username,
                                                        std::span<const std::uint8_t> password) override;
  scheduler::Task<xstd::Result<std::optional<davi::platform::Credentials>>> read_credentials(
      std::string_view url) override;
  scheduler::Task<xstd::Result<void>> delete_credentials(std::string_view url) override;

  std::unique_ptr<davi::platform::PlatformKeyboardLayout> keyboard_layout() override;
  std::shared_ptr<davi::platform::PlatformKeyboardMapper> keyboard_mapper() override;
  void set_keyboard_layout_handler(xstd::UniqueFunction<void()> handler) override;

  // [Driving the loop from tests]
  // Pumps messages (as the run loop does) until `done` answers true or `timeout` passes;
  // answers `done()`.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // The hidden platform window (an HWND) and the validation number its messages must carry.
  void* platform_window() const;
  std::uint64_t validation_number() const;
  struct State;
  // The platform's state, for tests that put stand-ins into it (the shell call of the openers).
  State& state_for_testing() { return *state_; }

 private:
  explicit WindowsPlatform(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace davi_windows
