#pragma once
// The platform's main-thread state, shared by the platform object, its window procedure and the
// OS-service operations.

#include "win32.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "davi/platform/platform.h"
#include "davi-windows/platform.h"
#include "directx/devices.h"
#include "dispatcher.h"
#include "services/portable/tables.h"
#include "services/shell.h"
#include "services/system_settings.h"
#include "text/direct_write_text_system.h"
#include "window_list.h"
#include "xstd/cell.h"

namespace davi_windows {

struct WindowsPlatform::State {
  ~State();

  HWND platform_window = nullptr;
  std::uint64_t validation_number = 0;
  std::shared_ptr<WindowsDispatcher> dispatcher;
  std::shared_ptr<davi::PlatformScheduler> scheduler;
  std::optional<davi::ForegroundExecutor> foreground;
  std::shared_ptr<davi::platform::PlatformTextSystem> text_system;
  // The same text system, for the GPU-state rebuild after a device loss.
  std::shared_ptr<text::DirectWriteTextSystem> direct_write;
  std::shared_ptr<WindowList> windows = std::make_shared<WindowList>();
  std::shared_ptr<std::atomic<bool>> device_lost = std::make_shared<std::atomic<bool>>(false);
  HICON icon = nullptr;
  // The shell's drag images over windows; none where the system has no such service.
  std::shared_ptr<IDropTargetHelper> drag_images;
  services::CurrentCursor cursor;
  // The system calls of the shell operations and restart; stand-ins in tests.
  services::ShellCalls shell;
  bool ole_initialized = false;
  // ZARE_DISABLE_DIRECT_COMPOSITION is exactly "true" or "1"; also set where the system has no
  // DirectComposition (wine).
  bool disable_direct_composition = false;
  // The current GPU device set; replaced when the devices are recreated after a loss.
  xstd::RefCell<DirectXDevices> devices;
  // When set, `run` starts no vsync thread.
  bool vsync_disabled = false;

  xstd::RefCell<std::vector<davi::platform::OwnedMenu>> menus;
  std::vector<services::DockMenuItem> dock_menu;
  std::vector<davi::platform::RecentEntry> recent;

  xstd::UniqueFunction<void(std::vector<std::string>)> open_urls_handler;
  xstd::UniqueFunction<void()> quit_handler;
  xstd::UniqueFunction<void()> stored_callback_a;
  davi::platform::ActionHandler menu_action_handler;
  xstd::UniqueFunction<void()> keystroke_reset_handler;
  davi::platform::ActionValidator menu_validation_handler;
  xstd::UniqueFunction<void()> keyboard_layout_handler;
};

// ZARE_DISABLE_DIRECT_COMPOSITION holds exactly "true" or "1" (any other value, case included,
// leaves DirectComposition on).
bool direct_composition_disabled_by_environment();

// One retrieved message: the key-down pre-check (WM_USER+8 to the target window; an answer of 0
// consumes the key), then TranslateMessage and DispatchMessageW.
void pump_message(const MSG& message);

// The message loop over `get` (GetMessageW's contract): ends on WM_QUIT (0) and on a failure
// (-1), which is logged; answers false after a failure.
template <typename Get>
bool run_message_loop(Get&& get) {
  MSG message{};
  for (;;) {
    const BOOL got = get(&message);
    if (got == 0) return true;
    if (got == -1) return false;
    pump_message(message);
  }
}

}  // namespace davi_windows
