#pragma once
// The platform's small services: system cursors, light or dark appearance, auto-hiding scroll
// bars, a window's dark title bar, the keyboard layout's name, and dock-menu entries.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "davi/platform/keyboard.h"
#include "davi/platform/window_options.h"
#include "davi/style/style.h"
#include "win32.h"
#include "xstd/result.h"

namespace davi_windows::services {

// The message that tells a window its cursor changed (`lParam`: the cursor, 0 for none).
inline constexpr UINT kCursorChangedMessage = WM_USER + 1;

// The system cursor of a style; none for the hidden cursor. Each cursor is loaded once per
// process (a failed load is logged and gives a null handle).
std::optional<HCURSOR> system_cursor(davi::style::CursorStyle style);

// The cursor windows were last told about: none until the first change.
struct CurrentCursor {
  bool known = false;
  HCURSOR handle = nullptr;  // null: hidden
};

// Posts the cursor of `style` to every window when it differs from `current`, then records it.
// The caller holds the list of window handles for reading.
void apply_cursor_style(davi::style::CursorStyle style, CurrentCursor& current,
                        std::span<const HWND> windows);

// The personalisation setting behind the system's light or dark apps, under HKEY_CURRENT_USER.
inline constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";

// Light or dark as the UI settings' foreground colour tells (a light text colour is Dark).
xstd::Result<davi::platform::WindowAppearance> ui_settings_appearance();
// Light or dark as the personalisation setting `AppsUseLightTheme` tells (0 is Dark).
xstd::Result<davi::platform::WindowAppearance> personalisation_appearance();
// The system's appearance: the UI settings, or where the Windows Runtime class is missing (wine)
// the personalisation setting they reflect; an error when neither can be read.
xstd::Result<davi::platform::WindowAppearance> system_appearance();
// The system's setting to hide scroll bars until used; false when it cannot be read (logged).
bool auto_hide_scrollbars();
// Dark title bar for dark appearances; a failure is logged.
void set_window_dark_mode(HWND window, davi::platform::WindowAppearance appearance);

class WindowsKeyboardLayout final : public davi::platform::PlatformKeyboardLayout {
 public:
  WindowsKeyboardLayout(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
  // The current layout: its eight-character identifier and its display name from the registry;
  // both "unknown" when either cannot be read (logged).
  static std::unique_ptr<WindowsKeyboardLayout> current();
  std::string id() const override { return id_; }
  std::string name() const override { return name_; }

 private:
  std::string id_;
  std::string name_;
};

}  // namespace davi_windows::services
