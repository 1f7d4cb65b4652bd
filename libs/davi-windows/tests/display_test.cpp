// Displays: enumeration, the primary display, name-based identifiers and the debug form.

#include "display.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "davi-windows/platform.h"

namespace davi_windows {
namespace {

TEST(WindowsDisplay, IdentifierHashesAllThirtyTwoUnitsOfTheDeviceName) {
  // The zero fill matters: all 32 units are hashed, so leftover values behind the name would
  // change the result.
  wchar_t name[CCHDEVICENAME] = {};
  std::wcscpy(name, L"\\\\.\\DISPLAY1");
  const davi::platform::DisplayUuid expected = {0x78, 0x69, 0x20, 0x35, 0x3a, 0x04, 0x52, 0xf3,
                                                0xa2, 0xbf, 0x11, 0x33, 0x15, 0x5a, 0xe8, 0x28};
  EXPECT_EQ(display_uuid(name), expected);
  // Units after the terminator take part too.
  name[20] = L'x';
  // The name takes 12 units and its terminator is at index 12. Index 20 lies behind it, so the
  // text reads the same while the identifier differs.
  EXPECT_NE(display_uuid(name), expected);
}

TEST(WindowsDisplay, EveryMonitorIsListedInEnumerationOrderWithAStableIdentifier) {
  auto platform = WindowsPlatform::create();
  ASSERT_TRUE(platform.is_ok()) << platform.error().to_string();
  const auto displays = platform.value()->displays();
  // A second enumeration, compared index by index with the first, so the monitors must not change
  // while the test runs.
  const auto monitors = enumerate_monitors();
  ASSERT_FALSE(displays.empty());
  ASSERT_EQ(displays.size(), monitors.size());
  for (std::size_t i = 0; i < displays.size(); ++i) {
    EXPECT_EQ(displays[i]->id(), i);
    const auto again = display_from_id(static_cast<davi::platform::DisplayId>(i));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(displays[i]->uuid().value(), again->uuid);
    MONITORINFOEXW info{};
    // The size must be set before the call. It tells Windows that this is the extended structure,
    // whose szDevice is wanted below.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(monitors[i], &info));
    EXPECT_EQ(again->uuid, display_uuid(info.szDevice));
    const float scale = again->scale_factor;
    // Windows reports pixels here and the display divides them by its scale: 1920 pixels at 1.5
    // give a width of 1280.
    EXPECT_FLOAT_EQ(displays[i]->bounds().size.width.value,
                    static_cast<float>(info.rcMonitor.right - info.rcMonitor.left) / scale);
    // The visible bounds come from the work area, which leaves out the taskbar.
    EXPECT_FLOAT_EQ(displays[i]->visible_bounds().size.height.value,
                    static_cast<float>(info.rcWork.bottom - info.rcWork.top) / scale);
    // The physical bounds stay in pixels, so no scale is applied.
    EXPECT_EQ(again->physical_bounds.origin.x, info.rcMonitor.left);
  }
}

TEST(WindowsDisplay, PrimaryDisplayHoldsTheOrigin) {
  auto platform = WindowsPlatform::create();
  ASSERT_TRUE(platform.is_ok()) << platform.error().to_string();
  const auto primary = platform.value()->primary_display();
  ASSERT_NE(primary, nullptr);
  const auto bounds = primary->bounds();
  EXPECT_LE(bounds.origin.x.value, 0.0f);
  EXPECT_LE(bounds.origin.y.value, 0.0f);
  // With an origin at or below zero, a right edge above zero puts x = 0 inside the display.
  EXPECT_GT(bounds.origin.x.value + bounds.size.width.value, 0.0f);
  const auto defaults = primary->default_bounds();
  EXPECT_LE(defaults.size.width.value, 1024.0f);
  EXPECT_LE(defaults.size.height.value, 768.0f);
  const auto record = primary_monitor();
  ASSERT_TRUE(record.has_value());
  // The handle's value differs between runs, so the comparison stops before it.
  EXPECT_TRUE(debug_string(*record).starts_with("WindowsDisplay { handle: HMONITOR("));
}

}  // namespace
}  // namespace davi_windows
