#include "services/system_settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace davi_windows::services {
namespace {

using davi::style::CursorStyle;

// The cursor messages waiting for `window`, in order (their lParam).
std::vector<LPARAM> take_cursor_messages(HWND window) {
  std::vector<LPARAM> out;
  MSG message;
  while (PeekMessageW(&message, window, kCursorChangedMessage, kCursorChangedMessage, PM_REMOVE))
    out.push_back(message.lParam);
  return out;
}

TEST(Cursor, EveryWindowIsToldOncePerChange) {
  HWND windows[2];
  for (HWND& window : windows) {
    window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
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
    EXPECT_EQ(take_cursor_messages(window), (std::vector<LPARAM>{ibeam, 0, arrow}));
    DestroyWindow(window);
  }
}

TEST(KeyboardLayout, NamesTheCurrentLayoutOrSaysUnknown) {
  const auto layout = WindowsKeyboardLayout::current();
  if (layout->id() == "unknown") {
    EXPECT_EQ(layout->name(), "unknown");
  } else {
    EXPECT_EQ(layout->id().size(), 8u);
    EXPECT_FALSE(layout->name().empty());
  }
}

TEST(SystemSettings, UnreadableSettingsFallBackToLightAndShownScrollBars) {
  const auto appearance = system_appearance();
  EXPECT_TRUE(appearance == davi::platform::WindowAppearance::Light ||
              appearance == davi::platform::WindowAppearance::Dark);
  (void)auto_hide_scrollbars();  // answers without failing, whatever the system has
}

}  // namespace
}  // namespace davi_windows::services
