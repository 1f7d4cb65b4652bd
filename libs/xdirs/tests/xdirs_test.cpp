/*
 * Checks how the data folder is chosen from the environment, how the application folder is created
 * under it, and what happens when it cannot be. config_dir settles its answer once per process, so
 * the test of its first call needs a process where nothing has called it yet. local_data_dir and
 * create_app_dir work afresh on each call and can be tried case by case.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "xdirs/xdirs.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system temp folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable string.
    std::string tmpl = (fs::temp_directory_path() / "xdirs-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TEST(ConfigDir, FirstCallCreatesTheFolderAndLaterCallsReturnItWhateverTheirName) {
  TempDir tmp;
  // Missing intermediate folders and a non-ASCII component on the way.
  fs::path base = tmp.path() / "Lökal daten" / "nested";
  ASSERT_EQ(setenv("XDG_DATA_HOME", base.c_str(), 1), 0);

  const fs::path& first = xdirs::config_dir("Vantry-hn");
  EXPECT_EQ(first, base / "Vantry-hn");
  EXPECT_EQ(first.string(), tmp.path().string() + "/Lökal daten/nested/Vantry-hn");
  EXPECT_TRUE(fs::is_directory(first));

  const fs::path& second = xdirs::config_dir("Other");
  // Comparing addresses shows that the same stored path comes back, not an equal copy.
  EXPECT_EQ(&second, &first);
  EXPECT_FALSE(fs::exists(base / "Other"));
}

TEST(ConfigDir, AnExistingFolderIsSuccess) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "Vantry-hn");
  auto dir = xdirs::create_app_dir(tmp.path(), "Vantry-hn");
  ASSERT_TRUE(dir.is_ok()) << dir.error().to_string();
  EXPECT_EQ(*dir, tmp.path() / "Vantry-hn");
}

TEST(ConfigDir, AFileInTheWayIsAnError) {
  TempDir tmp;
  // The temporary stream is closed at the end of the statement, so the file exists before the
  // call.
  std::ofstream(tmp.path() / "Vantry-hn") << "not a folder";
  auto dir = xdirs::create_app_dir(tmp.path(), "Vantry-hn");
  ASSERT_TRUE(dir.is_err());
  EXPECT_NE(dir.error().message().find("Vantry-hn"), std::string::npos);
}

TEST(LocalDataDir, PrefersAnAbsoluteXdgDataHomeElseHome) {
  struct Case {
    const char* xdg;  // null: unset
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/data/xdg", "/home/u", "/data/xdg"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {"", "/home/u", "/home/u/.local/share"},
      {"relative/xdg", "/home/u", "/home/u/.local/share"},  // relative values are invalid
  };
  for (const Case& c : cases) {
    // Unset and empty are separate rows: null removes the variable, while an empty string leaves
    // it set. Both fall back to HOME.
    if (c.xdg != nullptr) {
      setenv("XDG_DATA_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    setenv("HOME", c.home, 1);
    auto dir = xdirs::local_data_dir();
    ASSERT_TRUE(dir.is_ok());
    EXPECT_EQ(dir->string(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

TEST(ConfigDirDeathTest, AFolderThatCannotBeCreatedStopsTheProgram) {
  // The threadsafe style runs the child as a new process from the start, so its config_dir call is
  // the first one there, whatever the parent has resolved.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir tmp;
  std::ofstream(tmp.path() / "Vantry-hn") << "a file of the same name";
  EXPECT_DEATH(
      {
        setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
        xdirs::config_dir("Vantry-hn");
      },
      "Config directory must exist");
}
