// The operating-system services of the platform: shell, dialogs, jump list, cursor, system
// settings, clipboard and credentials. Each operation hands over to its service.

#include "platform_state.h"

#include "util.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {
constexpr xlog::Target kLog{"davi_windows::platform"};

template <typename T>
scheduler::OneshotReceiver<T> answered(T value) {
  auto [sender, receiver] = scheduler::oneshot_channel<T>();
  std::move(sender).send(std::move(value));
  return std::move(receiver);
}
}  // namespace

void WindowsPlatform::restart(std::optional<std::filesystem::path>) {
  kLog.error(std::string_view("restart is not available yet"));
}

void WindowsPlatform::open_url(std::string_view) {
  kLog.error(std::string_view("opening URLs is not available yet"));
}

scheduler::OneshotReceiver<davi::platform::PickedPaths> WindowsPlatform::prompt_for_paths(
    davi::platform::PathOptions) {
  return answered<davi::platform::PickedPaths>(xstd::make_error("file dialogs are not available yet"));
}

scheduler::OneshotReceiver<davi::platform::PickedSavePath> WindowsPlatform::pick_save_path(
    std::filesystem::path, std::optional<std::string>) {
  return answered<davi::platform::PickedSavePath>(xstd::make_error("file dialogs are not available yet"));
}

void WindowsPlatform::reveal_path(const std::filesystem::path&) {}
void WindowsPlatform::open_with_system(const std::filesystem::path&) {}

scheduler::Task<std::vector<davi::platform::RecentEntry>> WindowsPlatform::update_jump_list(
    std::vector<davi::platform::MenuItem> dock_items, std::vector<davi::platform::RecentEntry> recent) {
  state_->dock_menu = std::move(dock_items);
  state_->recent = std::move(recent);
  return scheduler::Task<std::vector<davi::platform::RecentEntry>>::ready({});
}

xstd::Result<std::filesystem::path> WindowsPlatform::app_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return last_error("unable to read the executable's path");
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
}

void WindowsPlatform::set_cursor_style(davi::platform::CursorStyle) {}
bool WindowsPlatform::should_auto_hide_scrollbars() { return false; }

std::optional<davi::platform::ClipboardItem> WindowsPlatform::read_from_clipboard() { return std::nullopt; }
void WindowsPlatform::write_to_clipboard(davi::platform::ClipboardItem) {}

scheduler::Task<xstd::Result<void>> WindowsPlatform::write_credentials(std::string_view, std::string_view,
                                                                       std::span<const std::uint8_t>) {
  return scheduler::Task<xstd::Result<void>>::ready(xstd::make_error("credentials are not available yet"));
}

scheduler::Task<xstd::Result<std::optional<davi::platform::Credentials>>> WindowsPlatform::read_credentials(
    std::string_view) {
  return scheduler::Task<xstd::Result<std::optional<davi::platform::Credentials>>>::ready(
      xstd::make_error("credentials are not available yet"));
}

scheduler::Task<xstd::Result<void>> WindowsPlatform::delete_credentials(std::string_view) {
  return scheduler::Task<xstd::Result<void>>::ready(xstd::make_error("credentials are not available yet"));
}

}  // namespace davi_windows
