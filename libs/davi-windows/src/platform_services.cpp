// The operations that hand over to the operating-system services of services/: shell, dialogs,
// restart, jump list, cursor, system settings, clipboard and credentials.

#include "background.h"
#include "platform_state.h"

#include "services/clipboard.h"
#include "services/credentials.h"
#include "services/jump_list.h"
#include "services/shell.h"
#include "tasks.h"
#include "util.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {

constexpr xlog::Target kLog{"davi_windows::platform"};

template <typename T>
struct Deferred {
  using Output = T;
  xstd::UniqueFunction<T()> function;
  scheduler::Poll<T> poll(scheduler::Context&) { return function(); }
};

template <typename T>
scheduler::OneshotReceiver<T> answer_from_task(const davi::ForegroundExecutor& executor,
                                               xstd::UniqueFunction<T()> work) {
  auto [sender, receiver] = scheduler::oneshot_channel<T>();
  spawn_detached(executor, [work = std::move(work), sender = std::move(sender)]() mutable {
    std::move(sender).send(work());
  });
  return std::move(receiver);
}

// Fire-and-forget work reports its failure here, as the platform's own record at the line of
// the call; the caller hears nothing.
void log_failure(const xstd::Error& error,
                 std::source_location where = std::source_location::current()) {
  const std::string report = error.report();
  kLog.log(xlog::Level::error, xlog::Message(report, where));
}

HWND active_owner(const WindowList& windows) {
  HWND active = GetActiveWindow();
  return active && windows.contains(active) ? active : nullptr;
}

}  // namespace

void WindowsPlatform::restart(std::optional<std::filesystem::path> binary) {
  // An empty path names no program: the running one is started again, as when none is given.
  auto executable =
      binary && !binary->empty() ? xstd::Result<std::filesystem::path>(*binary) : app_path();
  if (executable.is_err()) {
    log_failure(executable.error());
    return;
  }
  // Started from a main-thread task, so that work queued before the request still runs; "cmd.exe"
  // when there is no PowerShell, which the script start refuses.
  spawn_detached(*state_->foreground, [shell = state_->shell.system_shell(),
                                       executable = executable.value(),
                                       create_process = state_->shell.create_process] {
    auto started = services::start_restart_script(shell, executable, create_process);
    if (started.is_err()) {
      log_failure(started.error());
      return;
    }
    PostQuitMessage(0);
  });
}

// The shell is asked off the main thread (starting a browser can take a while). Fire and forget:
// a failure is logged here and the caller hears nothing.
void WindowsPlatform::open_url(std::string_view url) {
  if (url.empty()) return;
  background_executor()
      .spawn(Deferred<scheduler::Unit>{
          [url = std::string(url), shell_execute = state_->shell.execute] {
            auto opened = services::open_url(url, shell_execute);
            if (opened.is_err()) log_failure(opened.error());
            return scheduler::Unit{};
          }})
      .detach();
}

// The application's opener: its caller (davi::app::open_file) logs the failure as its own record.
scheduler::Task<xstd::Result<void>> WindowsPlatform::run_system_opener(std::string_view text) {
  return background_executor().spawn(Deferred<xstd::Result<void>>{
      [text = std::string(text), shell_execute = state_->shell.execute] {
        return services::run_system_opener(text, shell_execute);
      }});
}

scheduler::OneshotReceiver<davi::platform::PickedPaths> WindowsPlatform::prompt_for_paths(
    davi::platform::PathOptions options) {
  return answer_from_task<davi::platform::PickedPaths>(
      *state_->foreground, [options = std::move(options), windows = state_->windows] {
        return services::pick_paths(options, active_owner(*windows));
      });
}

scheduler::OneshotReceiver<davi::platform::PickedSavePath> WindowsPlatform::pick_save_path(
    std::filesystem::path directory, std::optional<std::string> suggested_name) {
  return answer_from_task<davi::platform::PickedSavePath>(
      *state_->foreground,
      [directory = std::move(directory), suggested_name = std::move(suggested_name), windows = state_->windows] {
        return services::pick_save_path(directory, suggested_name, active_owner(*windows));
      });
}

void WindowsPlatform::reveal_path(const std::filesystem::path& path) {
  if (path.empty()) return;
  background_executor()
      .spawn(Deferred<scheduler::Unit>{[path, calls = state_->shell] {
        auto revealed = services::reveal_path(path, calls);
        if (revealed.is_err()) log_failure(revealed.error());
        return scheduler::Unit{};
      }})
      .detach();
}

void WindowsPlatform::open_with_system(const std::filesystem::path& path) {
  if (path.empty()) return;
  background_executor()
      .spawn(Deferred<scheduler::Unit>{[path, shell_execute = state_->shell.execute] {
        auto opened = services::open_with_system(path, shell_execute);
        if (opened.is_err()) log_failure(opened.error());
        return scheduler::Unit{};
      }})
      .detach();
}

void WindowsPlatform::set_dock_menu(std::vector<davi::platform::MenuItem> items) {
  update_jump_list(std::move(items), state_->recent).detach();
}

scheduler::Task<std::vector<davi::platform::RecentEntry>> WindowsPlatform::update_jump_list(
    std::vector<davi::platform::MenuItem> dock_items, std::vector<davi::platform::RecentEntry> recent) {
  state_->dock_menu = services::dock_menu_items(std::move(dock_items));
  state_->recent = std::move(recent);
  std::vector<services::DockEntry> dock;
  for (const auto& item : state_->dock_menu) dock.push_back({item.title, item.description});
  // The rebuild's failure is logged where it happens, so a detached rebuild loses nothing.
  return background_executor().spawn(Deferred<std::vector<davi::platform::RecentEntry>>{
      [recent = state_->recent, dock = std::move(dock)] {
        auto removed = services::rebuild_jump_list(recent, dock);
        if (removed.is_err()) {
          xlog::log_error_at_location(removed.error(), std::source_location::current());
          return std::vector<davi::platform::RecentEntry>{};
        }
        return std::move(removed).value();
      }});
}

xstd::Result<std::filesystem::path> WindowsPlatform::app_path() { return services::app_path(); }

std::optional<std::uint32_t> WindowsPlatform::os_build_number() {
  const std::optional<DWORD> build = davi_windows::os_build_number();
  if (!build) return std::nullopt;
  return static_cast<std::uint32_t>(*build);
}

void WindowsPlatform::set_cursor_style(davi::platform::CursorStyle style) {
  const auto windows = state_->windows->snapshot();
  services::apply_cursor_style(style, state_->cursor, windows);
}

bool WindowsPlatform::should_auto_hide_scrollbars() { return services::auto_hide_scrollbars(); }

std::optional<davi::platform::ClipboardItem> WindowsPlatform::read_from_clipboard() {
  return services::read_from_clipboard();
}

void WindowsPlatform::write_to_clipboard(davi::platform::ClipboardItem item) {
  services::write_to_clipboard(std::move(item));
}

// [Credentials] Credential Manager calls run on the main thread, as tasks of its executor.

scheduler::Task<xstd::Result<void>> WindowsPlatform::write_credentials(std::string_view url,
                                                                       std::string_view username,
                                                                       std::span<const std::uint8_t> password) {
  return state_->foreground->spawn(Deferred<xstd::Result<void>>{
      [url = std::string(url), username = std::string(username),
       password = std::vector<std::uint8_t>(password.begin(), password.end())]() mutable {
        auto result = services::write_credentials(url, username, password);
        SecureZeroMemory(password.data(), password.size());
        return result;
      }});
}

scheduler::Task<xstd::Result<std::optional<davi::platform::Credentials>>> WindowsPlatform::read_credentials(
    std::string_view url) {
  using Answer = xstd::Result<std::optional<davi::platform::Credentials>>;
  return state_->foreground->spawn(
      Deferred<Answer>{[url = std::string(url)] { return services::read_credentials(url); }});
}

scheduler::Task<xstd::Result<void>> WindowsPlatform::delete_credentials(std::string_view url) {
  return state_->foreground->spawn(
      Deferred<xstd::Result<void>>{[url = std::string(url)] { return services::delete_credentials(url); }});
}

}  // namespace davi_windows
