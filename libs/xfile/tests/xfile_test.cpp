#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "xfile/xfile.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system temp folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    std::random_device random;
    do {
      path_ = fs::temp_directory_path() / ("xfile-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
#else
    std::string pattern = (fs::temp_directory_path() / "xfile-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::ptrdiff_t entries(const fs::path& folder) {
  return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

TEST(WriteAtomically, LeavesExactlyTheNewBytesAndNoTemporaryFile) {
  struct Case {
    const char* name;
    const char* before;  // null: no file yet
    std::string bytes;
  };
  const Case cases[] = {
      {"new file", nullptr, "{\"a\":1}"},
      {"shorter than the old one", "a much longer previous content", "short"},
      {"empty", "old", ""},
      {"binary, larger than one write", "old", std::string(3 << 20, '\0') + "end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = dir.path() / "settings.json";
    if (c.before != nullptr) std::ofstream(file, std::ios::binary) << c.before;
    ASSERT_TRUE(xfile::write_atomically(file, c.bytes).is_ok());
    EXPECT_EQ(read_file(file), c.bytes);
    EXPECT_EQ(entries(dir.path()), 1);
  }
}

TEST(WriteAtomically, AFailureKeepsTheOldContentAndRemovesTheTemporaryFile) {
  TempDir dir;
  // A folder with content holds the name: the final rename cannot replace it.
  const fs::path taken = dir.path() / "settings.json";
  fs::create_directories(taken);
  std::ofstream(taken / "keep", std::ios::binary) << "kept";
  const auto replaced = xfile::write_atomically(taken, "new");
  ASSERT_TRUE(replaced.is_err());
  EXPECT_EQ(replaced.error().message().rfind("cannot replace " + taken.string() + ": ", 0), 0u)
      << replaced.error().message();
  EXPECT_EQ(read_file(taken / "keep"), "kept");
  EXPECT_EQ(entries(dir.path()), 1);

  const fs::path nowhere = dir.path() / "missing" / "settings.json";
  const auto created = xfile::write_atomically(nowhere, "new");
  ASSERT_TRUE(created.is_err());
  EXPECT_EQ(created.error().message().rfind("cannot create " + nowhere.string(), 0), 0u)
      << created.error().message();
  EXPECT_EQ(entries(dir.path()), 1);
}

}  // namespace
