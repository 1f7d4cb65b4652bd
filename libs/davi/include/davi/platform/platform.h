#pragma once
// Platform: the operation set through which the framework reaches the operating system. One per
// process, shared and single-threaded (main thread), except where an operation says otherwise.
//
// The operations keep the order of the set. Operations that mean nothing on a platform keep the
// base answers (nothing, false, none); `unsupported_a` and `unsupported_b` stop the program with
// "not implemented".
// The handler setters take what `App` registers at creation: quit, menu action, keyboard layout
// change, keystroke reset, menu validation and app events.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "davi/platform/action.h"
#include "davi/platform/clipboard.h"
#include "davi/platform/dispatcher.h"
#include "davi/platform/display.h"
#include "davi/platform/keyboard.h"
#include "davi/platform/menu.h"
#include "davi/platform/native_window.h"
#include "davi/platform/text_system.h"
#include "davi/platform/window_options.h"
#include "davi/style/style.h"
#include "davi/window/window_id.h"
#include "scheduler/future.h"
#include "scheduler/oneshot.h"
#include "scheduler/task.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"
#include "xstd/unique_function.h"

namespace davi::platform {

using style::CursorStyle;

// A file dialog's options: prompt, allowed extensions (comma-separated), what may be picked.
struct PathOptions {
  std::optional<xstd::SharedString> prompt;
  std::optional<xstd::SharedString> allowed_extensions;
  bool files = true;
  bool directories = false;
  bool multiple = false;
  friend bool operator==(const PathOptions&, const PathOptions&) = default;
};

// A stored credential. The password is bytes and is never logged.
struct Credentials {
  std::string username;
  std::vector<std::uint8_t> password;
  friend bool operator==(const Credentials&, const Credentials&) = default;
};

// One jump-list entry of recently used folders.
using RecentEntry = std::vector<std::filesystem::path>;

// None: the dialog was cancelled.
using PickedPaths = xstd::Result<std::optional<std::vector<std::filesystem::path>>>;
using PickedSavePath = xstd::Result<std::optional<std::filesystem::path>>;

using ActionHandler = xstd::UniqueFunction<void(const action::Action&)>;
using ActionValidator = xstd::UniqueFunction<bool(const action::Action&)>;

class Platform {
 public:
  virtual ~Platform() = default;

  // [Executors and text]
  // The dispatcher the executors run on; App builds its executors from it.
  virtual std::shared_ptr<PlatformDispatcher> dispatcher() = 0;
  virtual BackgroundExecutor background_executor() = 0;
  virtual ForegroundExecutor foreground_executor() = 0;
  virtual std::shared_ptr<PlatformTextSystem> text_system() = 0;

  // [Run and quit]
  // Calls `on_finish_launching` once the platform is ready, then runs until `quit`.
  virtual void run(xstd::UniqueFunction<void()> on_finish_launching) = 0;
  // Returns at once; the run loop ends soon after and calls the quit handler.
  virtual void quit() = 0;
  // Starts the program again (the running executable unless a path is given), then quits.
  virtual void restart(std::optional<std::filesystem::path> binary) = 0;
  // Brings the application to the front; called with true when files are dropped on a window.
  virtual void activate_application(bool ignoring_other_apps) = 0;
  virtual void inert_a() {}
  [[noreturn]] virtual void unsupported_a();
  [[noreturn]] virtual void unsupported_b();

  // [Displays and windows]
  virtual std::vector<std::shared_ptr<PlatformDisplay>> displays() = 0;
  // nullptr: none.
  virtual std::shared_ptr<PlatformDisplay> primary_display() = 0;
  // The application's window that the system reports as active, if any.
  virtual std::optional<window::WindowHandle> active_window() = 0;
  virtual void inert_b() {}
  virtual std::optional<std::vector<window::WindowHandle>> absent_query_a() { return std::nullopt; }
  virtual std::optional<scheduler::Unit> absent_query_b() { return std::nullopt; }
  // A receiver that already holds the platform's answer (an error where unsupported).
  virtual scheduler::OneshotReceiver<xstd::Result<std::vector<std::string>>> screen_capture_sources();
  virtual xstd::Result<std::unique_ptr<NativeWindow>> open_window(window::WindowHandle handle,
                                                                  WindowParams params) = 0;
  virtual WindowAppearance window_appearance() = 0;

  // [Shell]
  // Opens `url` with the system's handler for it, off the main thread; an empty URL does nothing.
  // A failure is the platform's to log: the caller learns nothing.
  virtual void open_url(std::string_view url) = 0;
  // The application's opener: opens `text` with the user's default program, off the main thread.
  // The task answers how that went; a failure's message is the opener's debug form ("Io(…)",
  // "ExitStatus { … }"), for the caller to log.
  virtual scheduler::Task<xstd::Result<void>> run_system_opener(std::string_view text) = 0;
  // Stored; called with URLs the system asks the application to open.
  virtual void on_open_urls(xstd::UniqueFunction<void(std::vector<std::string>)> callback) = 0;
  virtual scheduler::Task<xstd::Result<void>> register_url_scheme(std::string_view scheme);
  virtual scheduler::OneshotReceiver<PickedPaths> prompt_for_paths(PathOptions options) = 0;
  virtual scheduler::OneshotReceiver<PickedSavePath> pick_save_path(
      std::filesystem::path directory, std::optional<std::string> suggested_name) = 0;
  virtual bool false_query() { return false; }
  virtual void reveal_path(const std::filesystem::path& path) = 0;
  virtual void open_with_system(const std::filesystem::path& path) = 0;

  // [Handlers and menus]
  // Called once after the run loop ends.
  virtual void set_quit_handler(xstd::UniqueFunction<void()> handler) = 0;
  virtual void store_callback_a(xstd::UniqueFunction<void()>) {}
  virtual void set_menus(std::vector<Menu> menus, const keymap::Keymap& keymap) = 0;
  // A copy of the menus last set; an empty list (not none) before any.
  virtual std::optional<std::vector<Menu>> get_menus() = 0;
  virtual void set_dock_menu(std::vector<MenuItem> items) = 0;
  virtual void dock_menu_action(std::size_t index) = 0;
  virtual void inert_c() {}
  // Answers the recent entries the user removed (empty on failure).
  virtual scheduler::Task<std::vector<RecentEntry>> update_jump_list(std::vector<MenuItem> dock_items,
                                                                    std::vector<RecentEntry> recent) = 0;
  virtual void set_menu_action_handler(ActionHandler handler) = 0;
  virtual void set_keystroke_reset_handler(xstd::UniqueFunction<void()> handler) = 0;
  // A handler stored before is dropped.
  virtual void set_menu_validation_handler(ActionValidator handler) = 0;
  virtual std::optional<scheduler::Unit> absent_query_c() { return std::nullopt; }
  // Platforms without application events drop the handler at once.
  virtual void set_app_event_handler(xstd::UniqueFunction<void()> handler) { (void)handler; }
  virtual bool true_query() { return true; }
  // The running executable.
  virtual xstd::Result<std::filesystem::path> app_path() = 0;
  // The running Windows build number, asked of the system on each call; none where the query
  // fails or the system is not Windows.
  virtual std::optional<std::uint32_t> os_build_number() { return std::nullopt; }
  virtual xstd::Result<void> unsupported_c();

  // [Cursor, settings, clipboard]
  virtual void set_cursor_style(CursorStyle style) = 0;
  virtual bool should_auto_hide_scrollbars() = 0;
  virtual std::optional<ClipboardItem> read_from_clipboard() = 0;
  virtual void write_to_clipboard(ClipboardItem item) = 0;

  // [Credentials] Tasks of the foreground executor. Reading a credential that does not exist
  // answers none; deleting one that does not exist is an error.
  virtual scheduler::Task<xstd::Result<void>> write_credentials(std::string_view url,
                                                                std::string_view username,
                                                                std::span<const std::uint8_t> password) = 0;
  virtual scheduler::Task<xstd::Result<std::optional<Credentials>>> read_credentials(std::string_view url) = 0;
  virtual scheduler::Task<xstd::Result<void>> delete_credentials(std::string_view url) = 0;

  // [Keyboard]
  virtual std::unique_ptr<PlatformKeyboardLayout> keyboard_layout() = 0;
  virtual std::shared_ptr<PlatformKeyboardMapper> keyboard_mapper() = 0;
  virtual void set_keyboard_layout_handler(xstd::UniqueFunction<void()> handler) = 0;
  virtual void inert_d(std::string_view, std::string_view) {}

  // The frame pacing the platform wants: the window core paces frames itself (at most 60 per
  // second) only from 2 up.
  virtual std::uint8_t frame_pacing() { return 0; }
};

}  // namespace davi::platform
