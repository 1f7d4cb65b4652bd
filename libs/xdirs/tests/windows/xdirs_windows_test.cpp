/*
 * Checks on Windows that the application folder sits under the user's local application data and
 * that folder names are read as UTF-8.
 */
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "xdirs/xdirs.h"

namespace fs = std::filesystem;

TEST(WindowsAppFolder, LivesInTheUsersLocalAppDataFolder) {
  const wchar_t* expected = _wgetenv(L"LOCALAPPDATA");
  ASSERT_NE(expected, nullptr);
  auto base = xdirs::local_data_dir();
  ASSERT_TRUE(base.is_ok()) << base.error().to_string();
  // Compares the folders themselves, so a difference in spelling or case does not matter.
  EXPECT_TRUE(fs::equivalent(*base, fs::path(expected)));

  const fs::path& dir = xdirs::config_dir("Vantry-hn");
  EXPECT_EQ(dir, *base / L"Vantry-hn");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST(WindowsAppFolder, NamesAreUtf8NotTheCodePage) {
  const fs::path temp = fs::temp_directory_path() / ("xdirs-test-" + std::to_string(::GetCurrentProcessId()));
  fs::remove_all(temp);
  // C3 B6 is ö and E2 9C 93 is the check mark U+2713.
  auto dir = xdirs::create_app_dir(temp, "L\xC3\xB6kal \xE2\x9C\x93");
  ASSERT_TRUE(dir.is_ok()) << dir.error().to_string();
  EXPECT_EQ(dir->filename().wstring(), L"L\u00f6kal \u2713");
  EXPECT_TRUE(fs::is_directory(*dir));
  fs::remove_all(temp);
}
