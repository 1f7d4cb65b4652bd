/*
 * Reads the system's cursors, light or dark appearance, scroll bar setting and keyboard layout,
 * and passes the cursor and the dark title bar on to windows. Appearance comes from the Windows
 * Runtime's UI settings, with the registry as second source. Loaded cursors live in a table shared
 * by the whole process under a mutex, while the cursor last posted is held by the caller. Failures
 * are either returned as errors or logged, in some cases with a default in place of the answer.
 */
#include "services/system_settings.h"

#include <dwmapi.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <fmt/format.h>

#include <array>
#include <mutex>

#include "services/portable/tables.h"
#include "services/win_util.h"
#include "winrt_abi.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows::services {

namespace {


using winrt::IUiSettings3;
using winrt::IUiSettings5;
using winrt::kIidUiSettings3;
using winrt::kIidUiSettings5;
using winrt::kUiColorForeground;
using winrt::UiColor;

// Activates a fresh UISettings object and asks it for one interface. T and iid must name the same
// interface, as nothing here checks that they match.
template <typename T>
xstd::Result<ComRef<T>> ui_settings(const IID& iid) {
  static constexpr wchar_t kClass[] = L"Windows.UI.ViewManagement.UISettings";
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  // The string reference borrows kClass and header without copying, so both must outlive name; the
  // length leaves out the closing NUL.
  HRESULT hr = WindowsCreateStringReference(kClass, static_cast<UINT32>(std::size(kClass) - 1),
                                            &header, &name);
  if (FAILED(hr)) return hresult_error("WindowsCreateStringReference", hr);
  ComRef<IInspectable> settings;
  hr = RoActivateInstance(name, settings.put());
  if (hr == CO_E_NOTINITIALIZED) {
    // A thread outside any apartment joins the process's multithreaded one for good.
    CO_MTA_USAGE_COOKIE cookie;
    if (SUCCEEDED(CoIncrementMTAUsage(&cookie))) hr = RoActivateInstance(name, settings.put());
  }
  if (FAILED(hr)) return hresult_error("activating Windows.UI.ViewManagement.UISettings", hr);
  if (!settings) return xstd::make_error("UISettings: activation answered no object");
  ComRef<T> wanted;
  if (FAILED(hr = settings->QueryInterface(iid, wanted.put_void())))
    return hresult_error("UISettings interface", hr);
  return wanted;
}

xstd::Result<std::string> read_layout_name(const std::wstring& id) {
  const std::wstring key_path = L"System\\CurrentControlSet\\Control\\Keyboard Layouts\\" + id;
  HKEY key = nullptr;
  if (const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &key);
      status != ERROR_SUCCESS)
    return win32_error("RegOpenKeyExW", static_cast<DWORD>(status));
  struct Close {
    HKEY key;
    ~Close() { RegCloseKey(key); }
  } close_later{key};
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key, L"Layout Text", nullptr, &type, nullptr, &size);
  if (status != ERROR_SUCCESS) return win32_error("RegQueryValueExW", static_cast<DWORD>(status));
  if (type != REG_SZ && type != REG_EXPAND_SZ) return win32_error("Layout Text", ERROR_INVALID_DATA);
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  // Passed in as the room available and handed back as the bytes read; a value that has grown
  // since the first call fails rather than being cut short.
  DWORD read = size;
  status = RegQueryValueExW(key, L"Layout Text", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &read);
  if (status != ERROR_SUCCESS) return win32_error("RegQueryValueExW", static_cast<DWORD>(status));
  // Registry text may be stored with or without closing NULs. "US" with one NUL is 6 bytes: 4
  // characters are allocated, 3 kept here, and the loop below trims to 2.
  text.resize(read / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  auto name = from_utf16(units_of(text));
  if (!name) return win32_error("Layout Text", ERROR_NO_UNICODE_TRANSLATION);
  return name;
}

}  // namespace

std::optional<HCURSOR> system_cursor(davi::style::CursorStyle style) {
  const auto id = system_cursor_id(static_cast<std::size_t>(style));
  if (!id) return std::nullopt;
  static std::mutex mutex;
  static std::array<std::pair<std::uint16_t, HCURSOR>, 16> loaded{};
  std::lock_guard lock(mutex);
  // An id of 0 marks a free entry, so a style's id must not be 0.
  for (auto& [loaded_id, handle] : loaded)
    if (loaded_id == *id) return handle;
  // Shared cursors belong to the system and must not be destroyed, so the handle can be kept for
  // good.
  HCURSOR handle = static_cast<HCURSOR>(LoadImageW(nullptr, MAKEINTRESOURCEW(*id), IMAGE_CURSOR, 0,
                                                    0, LR_SHARED | LR_DEFAULTSIZE));
  if (handle == nullptr) kPlatformLog.error("{}", win32_error("loading a system cursor").message());
  // A null handle is stored too, so a failed load is not tried or logged again. Once all sixteen
  // entries are taken, further cursors are still returned but not remembered.
  for (auto& entry : loaded) {
    if (entry.first == 0) {
      entry = {*id, handle};
      break;
    }
  }
  return handle;
}

void apply_cursor_style(davi::style::CursorStyle style, CurrentCursor& current,
                        std::span<const HWND> windows) {
  const std::optional<HCURSOR> cursor = system_cursor(style);
  // A hidden cursor and one that failed to load both become null here.
  const HCURSOR handle = cursor ? *cursor : nullptr;
  // The known flag tells "never posted" from "posted as hidden": without it, hiding the cursor on
  // the first call would match the initial null and be skipped.
  if (current.known && current.handle == handle) return;
  for (const HWND window : windows) {
    if (!PostMessageW(window, kCursorChangedMessage, 0, reinterpret_cast<LPARAM>(handle)))
      kPlatformLog.error("{}", win32_error("posting the cursor").message());
  }
  current = {true, handle};
}

xstd::Result<davi::platform::WindowAppearance> ui_settings_appearance() {
  auto settings = ui_settings<IUiSettings3>(kIidUiSettings3);
  if (!settings) return std::move(settings).error();
  UiColor colour{};
  if (const HRESULT hr = settings.value()->GetColorValue(kUiColorForeground, &colour); FAILED(hr))
    return hresult_error("UISettings foreground colour", hr);
  return is_dark_foreground(colour.r, colour.g, colour.b) ? davi::platform::WindowAppearance::Dark
                                                          : davi::platform::WindowAppearance::Light;
}

xstd::Result<davi::platform::WindowAppearance> personalisation_appearance() {
  DWORD light = 1;
  DWORD size = sizeof light;
  // A missing value, or one that is not a DWORD, is an error and not Light, so the initial 1 is
  // never taken for an answer.
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme,
                                      RRF_RT_REG_DWORD, nullptr, &light, &size);
  if (status != ERROR_SUCCESS) return win32_error("AppsUseLightTheme", static_cast<DWORD>(status));
  return light != 0 ? davi::platform::WindowAppearance::Light
                    : davi::platform::WindowAppearance::Dark;
}

xstd::Result<davi::platform::WindowAppearance> system_appearance() {
  auto from_ui_settings = ui_settings_appearance();
  if (from_ui_settings) return from_ui_settings;
  auto from_registry = personalisation_appearance();
  if (from_registry) return from_registry;
  // Both causes are worth reading: the registry's as the cause, the UI settings' in the message.
  return std::move(from_registry)
      .error()
      .context(fmt::format("no system appearance ({})", from_ui_settings.error().message()));
}

bool auto_hide_scrollbars() {
  auto settings = ui_settings<IUiSettings5>(kIidUiSettings5);
  BOOLEAN hide = FALSE;
  HRESULT hr = E_FAIL;
  if (settings) hr = settings.value()->get_AutoHideScrollBars(&hide);
  // The object may be missing or the call may fail; the message is taken from whichever happened.
  if (!settings || FAILED(hr)) {
    kPlatformLog.error("{}", settings ? hresult_error("UISettings AutoHideScrollBars", hr).message()
                              : settings.error().message());
    return false;
  }
  return hide != FALSE;
}

void set_window_dark_mode(HWND window, davi::platform::WindowAppearance appearance) {
  constexpr DWORD kUseImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
  // The attribute is a four-byte BOOL, so a C++ bool would have the wrong size.
  const BOOL dark = davi::platform::is_dark(appearance) ? TRUE : FALSE;
  if (const HRESULT hr = DwmSetWindowAttribute(window, kUseImmersiveDarkMode, &dark, sizeof dark);
      FAILED(hr))
    kPlatformLog.error("{}", hresult_error("DwmSetWindowAttribute", hr).message());
}

std::unique_ptr<WindowsKeyboardLayout> WindowsKeyboardLayout::current() {
  std::array<wchar_t, KL_NAMELENGTH> buffer{};
  if (!GetKeyboardLayoutNameW(buffer.data())) {
    kPlatformLog.error("{}", win32_error("GetKeyboardLayoutNameW").message());
    return std::make_unique<WindowsKeyboardLayout>("unknown", "unknown");
  }
  // The identifier is eight characters, such as "00000409"; KL_NAMELENGTH counts its NUL too.
  const std::wstring id(buffer.data(), 8);
  auto name = read_layout_name(id);
  // The identifier was read but is given up as well, so the pair is either whole or unknown.
  if (!name) {
    kPlatformLog.error("{}", name.error().message());
    return std::make_unique<WindowsKeyboardLayout>("unknown", "unknown");
  }
  return std::make_unique<WindowsKeyboardLayout>(narrow_lossy(id), std::move(name).value());
}

}  // namespace davi_windows::services
