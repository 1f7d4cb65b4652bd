// The installer and the update helper started as real Windows child processes (a stand-in
// program beside this test records its arguments and sets its exit code).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "default-http-client/testing/support.h"
#include "test-support/env.h"
#include "xupdate/update_manager.h"

// Last: its near and far macros would break the framework's geometry header.
#include <windows.h>

namespace {

namespace fs = std::filesystem;

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    fake_ = fs::path(self).parent_path() / "xupdate_fake_child.exe";
    // A folder with a space and a non-ASCII name, as a user's install folder may be.
    dir_ = fs::temp_directory_path() / (fs::path(u8"xupdate caf\u00e9 ") += std::to_string(std::random_device()()));
    fs::create_directories(dir_);
    test_support::set_env("FAKE_CHILD_RECORD", utf8(dir_ / "record.txt"));
  }
  void TearDown() override {
    test_support::unset_env("FAKE_CHILD_RECORD");
    test_support::unset_env("FAKE_CHILD_EXIT");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  static std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
  }
  std::string record() const {
    std::ifstream in(dir_ / "record.txt", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path fake_;
  fs::path dir_;
};

TEST_F(ChildProcess, InstallerGetsItsFourArgumentsAndAFailureCarriesItsErrorText) {
  const fs::path installer = dir_ / "Vantry HN Setup.exe";
  ASSERT_TRUE(fs::copy_file(fake_, installer));
  const std::string arguments = "/verysilent\n/update=true\n!desktopicon\n!quicklaunchicon\n";

  const auto installed = xupdate::install(installer);
  EXPECT_TRUE(installed.is_ok()) << installed.error().to_string();
  EXPECT_EQ(record(), arguments);

  test_support::set_env("FAKE_CHILD_EXIT", "3");
  const auto failed = xupdate::install(installer);
  ASSERT_TRUE(failed.is_err());
  // Standard error as text, its invalid byte replaced; standard output never appears.
  EXPECT_EQ(failed.error().message(), "failed to start installer: " + arguments + "\xEF\xBF\xBD");

  const auto missing = xupdate::install(dir_ / "missing Setup.exe");
  ASSERT_TRUE(missing.is_err());
  EXPECT_FALSE(missing.error().message().empty());
}

TEST_F(ChildProcess, UpdateHelperStartsWithItsArgumentsAndItsExitEndsTheWait) {
  fs::create_directories(dir_ / "update");
  std::ofstream(dir_ / "update" / "version.txt") << "0.5.0";
  // Missing helper: nothing to wait for.
  const auto launch = xupdate::update_helper_on_quit(dir_);
  ASSERT_TRUE(launch.has_value());
  auto nothing = xupdate::start_update_helper(*launch);
  EXPECT_TRUE(default_http_client::testing::block_on(nothing, std::chrono::seconds(1)).has_value());
  EXPECT_EQ(record(), "");

  fs::create_directories(dir_ / "helpers");
  ASSERT_TRUE(fs::copy_file(fake_, dir_ / "helpers" / "Update Helper.exe"));
  test_support::set_env("FAKE_CHILD_EXIT", "7");  // ignored
  auto helper = xupdate::start_update_helper(*launch);
  EXPECT_TRUE(default_http_client::testing::block_on(helper).has_value());
  EXPECT_EQ(record(), "--open\nfalse\n");
}

}  // namespace
