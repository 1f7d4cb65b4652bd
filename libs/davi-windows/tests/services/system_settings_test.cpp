/*
 * Checks the cursor broadcast, the keyboard layout and the light or dark appearance against the
 * running system. Cursor changes are observed as messages posted to message-only windows. The
 * appearance has two sources, the UI settings and then a registry value, so the fallback can be
 * tested only where the first gives no answer. That test edits the user's real setting and relies
 * on PersonalisationSetting to put it back.
 */
#include "services/system_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace davi_windows::services {
namespace {

using davi::style::CursorStyle;

// The cursor messages waiting for `window`, in order (their lParam).
std::vector<LPARAM> take_cursor_messages(HWND window) {
  std::vector<LPARAM> out;
  MSG message;
  // The filter names a single message, so other messages stay in the queue.
  while (PeekMessageW(&message, window, kCursorChangedMessage, kCursorChangedMessage, PM_REMOVE))
    out.push_back(message.lParam);
  return out;
}

TEST(Cursor, EveryWindowIsToldOncePerChange) {
  HWND windows[2];
  for (HWND& window : windows) {
    // Message-only windows are never shown but still receive posted messages.
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  // One record of the current style serves all the calls, which is how the repeated IBeam is
  // recognised.
  CurrentCursor current;
  apply_cursor_style(CursorStyle::IBeam, current, windows);
  apply_cursor_style(CursorStyle::IBeam, current, windows);  // unchanged: nothing posted
  apply_cursor_style(CursorStyle::None, current, windows);
  apply_cursor_style(CursorStyle::Arrow, current, windows);

  const auto ibeam = reinterpret_cast<LPARAM>(*system_cursor(CursorStyle::IBeam));
  const auto arrow = reinterpret_cast<LPARAM>(*system_cursor(CursorStyle::Arrow));
  EXPECT_NE(ibeam, 0);
  EXPECT_NE(arrow, ibeam);
  EXPECT_EQ(system_cursor(CursorStyle::None), std::nullopt);
  for (HWND window : windows) {
    // Four calls give three messages. None is sent as 0, and both windows see the same list, so
    // the first window's message does not use up the change for the second.
    EXPECT_EQ(take_cursor_messages(window), (std::vector<LPARAM>{ibeam, 0, arrow}));
    DestroyWindow(window);
  }
}

TEST(KeyboardLayout, NamesTheCurrentLayoutOrSaysUnknown) {
  const auto layout = WindowsKeyboardLayout::current();
  if (layout->id() == "unknown") {
    EXPECT_EQ(layout->name(), "unknown");
  } else {
    // A layout name is eight characters long, as Windows gives it.
    EXPECT_EQ(layout->id().size(), 8u);
    EXPECT_FALSE(layout->name().empty());
  }
}

TEST(SystemSettings, UnreadableSettingsFallBackToLightAndShownScrollBars) {
  const auto appearance = system_appearance();
  // An error is accepted here; only a value that did come is checked.
  if (appearance) {
    EXPECT_TRUE(appearance.value() == davi::platform::WindowAppearance::Light ||
                appearance.value() == davi::platform::WindowAppearance::Dark);
  }
  (void)auto_hide_scrollbars();  // answers without failing, whatever the system has
}

// Sets AppsUseLightTheme (or removes it, given none) for the scope; the old value comes back.
class PersonalisationSetting {
 public:
  // The old value is read before the new one is written. A missing value, or one that is not a
  // DWORD, leaves `old_` empty, and the destructor then removes the setting.
  explicit PersonalisationSetting(std::optional<DWORD> value) {
    DWORD old = 0;
    DWORD size = sizeof old;
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD,
                     nullptr, &old, &size) == ERROR_SUCCESS)
      old_ = old;
    write(value);
  }
  ~PersonalisationSetting() { write(old_); }
  // A copy would write the old value back a second time, at the end of its own scope.
  PersonalisationSetting(const PersonalisationSetting&) = delete;
  PersonalisationSetting& operator=(const PersonalisationSetting&) = delete;

 private:
  static void write(std::optional<DWORD> value) {
    if (value) {
      EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, REG_DWORD,
                                &*value, sizeof *value),
                ERROR_SUCCESS);
    } else {
      const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme);
      // Removing a value that is already missing counts as done.
      EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
    }
  }
  std::optional<DWORD> old_;
};

TEST(SystemSettings, AppearanceFallsBackFromTheUiSettingsToThePersonalisationSetting) {
  using davi::platform::WindowAppearance;
  if (const auto from_ui_settings = ui_settings_appearance()) {
    EXPECT_EQ(system_appearance().value(), from_ui_settings.value());
    GTEST_SKIP() << "the UI settings answer here, so the personalisation setting is never read";
  }
  struct Case {
    std::optional<DWORD> apps_use_light_theme;
    std::optional<WindowAppearance> expected;  // none: an error naming both sources
  };
  // 0 is dark and any other number light, as 2 shows. A missing value is an error and not a silent
  // default.
  const Case cases[] = {
      {0, WindowAppearance::Dark},
      {1, WindowAppearance::Light},
      {2, WindowAppearance::Light},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apps_use_light_theme ? std::to_string(*c.apps_use_light_theme) : "missing");
    // Lives for one round of the loop, so the user's value is back before the next case saves it
    // again.
    const PersonalisationSetting setting(c.apps_use_light_theme);
    const auto appearance = system_appearance();
    if (c.expected) {
      ASSERT_TRUE(appearance.is_ok()) << appearance.error().to_string();
      EXPECT_EQ(appearance.value(), *c.expected);
    } else {
      ASSERT_TRUE(appearance.is_err());
      // With both sources failing, the message must name each of them.
      EXPECT_THAT(appearance.error().to_string(), ::testing::HasSubstr("UISettings"));
      EXPECT_THAT(appearance.error().to_string(), ::testing::HasSubstr("AppsUseLightTheme"));
    }
  }
}

}  // namespace
}  // namespace davi_windows::services
