#pragma once
// TestPlatform: a deterministic Platform for unit and scenario tests.
//
// - Time and work: a VirtualTimeDispatcher. Nothing runs until the test drains it
//   (`run_until_parked`, `advance_clock`); the thread that created the platform is the main
//   thread.
// - Windows: TestWindow, reachable through `windows()`; a window opens on the display its options
//   name, else on the primary one. `fail_next_open_window` makes the next opening fail.
// - Displays: fixed TestDisplays, by default one of 1920 × 1080 at the origin (id 0).
// - Text: TestTextSystem (fixed metrics).
// - Clipboard and credentials: in memory. Credential operations run as main-thread tasks, with
//   the real store's answers: reading a missing credential answers none; deleting a missing one
//   is the error "credential not found: " and the URL. `fail_next_credential_operation` turns
//   the next operation into an error. Passwords are never written anywhere but the store.
// - Everything else the application asks (URLs, paths, cursor, menus, restart, quit) is
//   recorded for the test to read; stored handlers can be fired.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/platform/platform.h"
#include "davi/test/test_display.h"
#include "davi/test/test_text_system.h"
#include "davi/test/test_window.h"

namespace davi::test {

namespace detail {
// What the platform and its windows share.
struct TestPlatformState {
  std::shared_ptr<scheduler::VirtualTimeDispatcher> dispatcher;
  std::shared_ptr<scheduler::PlatformScheduler> scheduler;
  std::optional<scheduler::ForegroundExecutor> foreground;
  std::vector<TestWindow*> windows;  // open windows, in opening order
  std::optional<window::WindowHandle> active_window;
  xstd::UniqueFunction<void()> quit_handler;
};

// The in-memory credential store; tasks hold it, so it outlives a platform dropped before them.
struct TestCredentialStore {
  std::map<std::string, platform::Credentials, std::less<>> entries;
  std::optional<std::string> next_failure;
};
}  // namespace detail

// File dialogs waiting for the test's answer: answer one by sending through its sender.
struct TestPathPrompt {
  platform::PathOptions options;
  std::optional<scheduler::OneshotSender<platform::PickedPaths>> sender;
};
struct TestSavePrompt {
  std::filesystem::path directory;
  std::optional<std::string> suggested_name;
  std::optional<scheduler::OneshotSender<platform::PickedSavePath>> sender;
};

class TestPlatform final : public platform::Platform {
 public:
  static std::shared_ptr<TestPlatform> create();
  TestPlatform();
  ~TestPlatform() override;

  // [Platform]
  std::shared_ptr<scheduler::PlatformDispatcher> dispatcher() override;
  scheduler::BackgroundExecutor background_executor() override;
  scheduler::ForegroundExecutor foreground_executor() override;
  std::shared_ptr<platform::PlatformTextSystem> text_system() override { return text_system_; }
  void run(xstd::UniqueFunction<void()> on_finish_launching) override;
  void quit() override;
  void restart(std::optional<std::filesystem::path> binary) override;
  void activate_application(bool ignoring_other_apps) override;
  std::vector<std::shared_ptr<platform::PlatformDisplay>> displays() override;
  std::shared_ptr<platform::PlatformDisplay> primary_display() override;
  std::optional<window::WindowHandle> active_window() override;
  xstd::Result<std::unique_ptr<platform::NativeWindow>> open_window(window::WindowHandle handle,
                                                                    platform::WindowParams params) override;
  platform::WindowAppearance window_appearance() override { return appearance_; }
  void open_url(std::string_view url) override;
  scheduler::Task<xstd::Result<void>> run_system_opener(std::string_view text) override;
  void on_open_urls(xstd::UniqueFunction<void(std::vector<std::string>)> callback) override;
  scheduler::OneshotReceiver<platform::PickedPaths> prompt_for_paths(platform::PathOptions options) override;
  scheduler::OneshotReceiver<platform::PickedSavePath> pick_save_path(
      std::filesystem::path directory, std::optional<std::string> suggested_name) override;
  void reveal_path(const std::filesystem::path& path) override;
  void open_with_system(const std::filesystem::path& path) override;
  void set_quit_handler(xstd::UniqueFunction<void()> handler) override;
  void set_menus(std::vector<platform::Menu> menus, const keymap::Keymap& keymap) override;
  std::optional<std::vector<platform::Menu>> get_menus() override;
  void set_dock_menu(std::vector<platform::MenuItem> items) override;
  void dock_menu_action(std::size_t index) override;
  scheduler::Task<std::vector<platform::RecentEntry>> update_jump_list(
      std::vector<platform::MenuItem> dock_items, std::vector<platform::RecentEntry> recent) override;
  void set_menu_action_handler(platform::ActionHandler handler) override;
  void set_keystroke_reset_handler(xstd::UniqueFunction<void()> handler) override;
  void set_menu_validation_handler(platform::ActionValidator handler) override;
  xstd::Result<std::filesystem::path> app_path() override {
    if (app_path_failure_) return xstd::make_error(*app_path_failure_);
    return app_path_;
  }
  // Makes app_path fail with `message`; none answers the path again.
  void fail_app_path(std::optional<std::string> message) { app_path_failure_ = std::move(message); }
  void set_cursor_style(platform::CursorStyle style) override { cursor_style_ = style; }
  bool should_auto_hide_scrollbars() override { return auto_hide_scrollbars_; }
  std::uint8_t frame_pacing() override { return frame_pacing_; }
  std::optional<std::uint32_t> os_build_number() override { return os_build_number_; }
  // 2 and up: the window core throttles frames itself.
  void set_frame_pacing(std::uint8_t pacing) { frame_pacing_ = pacing; }
  void set_os_build_number(std::optional<std::uint32_t> build) { os_build_number_ = build; }
  std::optional<platform::ClipboardItem> read_from_clipboard() override { return clipboard_; }
  void write_to_clipboard(platform::ClipboardItem item) override { clipboard_ = std::move(item); }
  scheduler::Task<xstd::Result<void>> write_credentials(std::string_view url, std::string_view username,
                                                        std::span<const std::uint8_t> password) override;
  scheduler::Task<xstd::Result<std::optional<platform::Credentials>>> read_credentials(
      std::string_view url) override;
  scheduler::Task<xstd::Result<void>> delete_credentials(std::string_view url) override;
  std::unique_ptr<platform::PlatformKeyboardLayout> keyboard_layout() override;
  std::shared_ptr<platform::PlatformKeyboardMapper> keyboard_mapper() override;
  void set_keyboard_layout_handler(xstd::UniqueFunction<void()> handler) override;

  // [Driving time and work]
  scheduler::VirtualTimeDispatcher& dispatcher_impl() { return *state_->dispatcher; }
  std::size_t run_until_parked() { return state_->dispatcher->run_until_parked(); }
  void advance_clock(scheduler::Duration by) { state_->dispatcher->advance_clock(by); }

  // [Windows and displays]
  // Open windows in opening order.
  const std::vector<TestWindow*>& windows() const { return state_->windows; }
  TestWindow* window(const window::WindowHandle& handle) const;
  TestWindow* last_window() const;
  void set_displays(std::vector<std::shared_ptr<TestDisplay>> displays);  // the first is primary
  void fail_next_open_window(std::string message) { open_window_failure_ = std::move(message); }
  const std::shared_ptr<TestTextSystem>& test_text_system() const { return text_system_; }

  // [Recorded requests]
  // Texts handed to open_url or to the system opener, in order.
  const std::vector<std::string>& opened_urls() const { return opened_urls_; }
  // Later runs of the system opener fail with `message` (the opener's debug form), as a system
  // without a browser would.
  void fail_url_openings(std::string message) { url_opening_failure_ = std::move(message); }
  const std::vector<std::filesystem::path>& revealed_paths() const { return revealed_paths_; }
  const std::vector<std::filesystem::path>& opened_paths() const { return opened_paths_; }
  platform::CursorStyle cursor_style() const { return cursor_style_; }
  std::size_t quit_requests() const { return quit_requests_; }
  const std::vector<std::optional<std::filesystem::path>>& restarts() const { return restarts_; }
  std::size_t activations() const { return activations_; }
  const std::optional<std::vector<platform::MenuItem>>& dock_menu() const { return dock_menu_; }
  const std::vector<platform::RecentEntry>& recent_entries() const { return recent_entries_; }
  // File dialogs asked for, oldest first.
  std::vector<TestPathPrompt>& path_prompts() { return path_prompts_; }
  std::vector<TestSavePrompt>& save_prompts() { return save_prompts_; }
  std::size_t credential_count() const { return credentials_->entries.size(); }

  // [Settings a test changes]
  void set_window_appearance(platform::WindowAppearance a) { appearance_ = a; }
  void set_auto_hide_scrollbars(bool hide) { auto_hide_scrollbars_ = hide; }
  void set_keyboard_layout(std::string id, std::string name);
  void fail_next_credential_operation(std::string message) { credentials_->next_failure = std::move(message); }

  // [Firing stored handlers] Each answers false when no handler is stored.
  bool simulate_menu_action(const action::Action& action);
  // The validation handler's answer; none without a handler.
  std::optional<bool> simulate_menu_validation(const action::Action& action);
  bool simulate_keyboard_layout_change();
  bool simulate_keystroke_reset();
  bool simulate_open_urls(std::vector<std::string> urls);

 private:
  std::shared_ptr<detail::TestPlatformState> state_;
  std::shared_ptr<TestTextSystem> text_system_ = std::make_shared<TestTextSystem>();
  std::vector<std::shared_ptr<TestDisplay>> displays_;
  std::optional<std::string> open_window_failure_;
  platform::WindowAppearance appearance_ = platform::WindowAppearance::Light;
  bool auto_hide_scrollbars_ = false;
  std::uint8_t frame_pacing_ = 0;
  std::optional<std::uint32_t> os_build_number_;
  platform::CursorStyle cursor_style_ = platform::CursorStyle::Arrow;
  std::filesystem::path app_path_ = "/opt/vantry-hn/vantry-hn";
  std::optional<std::string> app_path_failure_;
  std::string layout_id_ = "00000409";
  std::string layout_name_ = "US";

  std::optional<platform::ClipboardItem> clipboard_;
  std::shared_ptr<detail::TestCredentialStore> credentials_ = std::make_shared<detail::TestCredentialStore>();

  std::vector<std::string> opened_urls_;
  std::optional<std::string> url_opening_failure_;
  std::vector<std::filesystem::path> revealed_paths_;
  std::vector<std::filesystem::path> opened_paths_;
  std::vector<TestPathPrompt> path_prompts_;
  std::vector<TestSavePrompt> save_prompts_;
  std::size_t quit_requests_ = 0;
  std::vector<std::optional<std::filesystem::path>> restarts_;
  std::size_t activations_ = 0;
  std::vector<platform::Menu> menus_;
  std::optional<std::vector<platform::MenuItem>> dock_menu_;
  std::vector<platform::RecentEntry> recent_entries_;

  xstd::UniqueFunction<void(std::vector<std::string>)> open_urls_handler_;
  platform::ActionHandler menu_action_handler_;
  xstd::UniqueFunction<void()> keystroke_reset_handler_;
  platform::ActionValidator menu_validation_handler_;
  xstd::UniqueFunction<void()> keyboard_layout_handler_;
};

}  // namespace davi::test
