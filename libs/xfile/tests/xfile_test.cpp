/*
 * Runs the atomic write and the UTF-8 path text against the real file system. Each test works in
 * its own temporary folder, writes through the library, then reads back the content and counts the
 * folder's entries, since a leftover temporary file would show up as a second entry. Failures are
 * provoked with paths that cannot be created or replaced, and the error text is checked along with
 * what stayed on disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "xfile/xfile.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#endif

namespace fs = std::filesystem;

namespace {

// A fresh folder under the system temp folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    std::random_device random;
    // create_directory returns false when the name already exists, so a clash draws another number
    // instead of sharing a folder.
    do {
      path_ = fs::temp_directory_path() / ("xfile-" + std::to_string(random()));
    } while (!fs::create_directory(path_));
#else
    // mkdtemp overwrites the six X characters in place, hence a mutable string rather than a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "xfile-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
#endif
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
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

// Counts direct children only; what lies inside a subfolder does not add to the number.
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
    // The unnamed stream closes at the end of the statement, so the old content is in the file
    // before the write under test starts.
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
  // rfind with position 0 can match only at the start, so this is a prefix test; the system's
  // reason after it varies.
  EXPECT_EQ(replaced.error().message().rfind("cannot replace " + taken.string() + ": ", 0), 0u)
      << replaced.error().message();
  EXPECT_EQ(read_file(taken / "keep"), "kept");
  EXPECT_EQ(entries(dir.path()), 1);

  const fs::path nowhere = dir.path() / "missing" / "settings.json";
  const auto created = xfile::write_atomically(nowhere, "new");
  ASSERT_TRUE(created.is_err());
  // No colon follows the name here: the message names the temporary file, whose random suffix
  // comes directly after "settings.json".
  EXPECT_EQ(created.error().message().rfind("cannot create " + nowhere.string(), 0), 0u)
      << created.error().message();
  EXPECT_EQ(entries(dir.path()), 1);
}

// Whether only the file's owner (this process's user) may open it.
bool readable_by_owner_only(const fs::path& file) {
#ifdef _WIN32
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The returned DACL points into the descriptor, so the descriptor is freed only after the loop
  // has read the entries.
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD user[128];
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  CloseHandle(token);
  PSID me = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  // SYSTEM may be listed too (wine lists it; Windows grants it access regardless).
  bool only_me = dacl != nullptr && dacl->AceCount > 0;
  // A null DACL admits everyone and an empty one nobody; both leave only_me false and skip the
  // loop.
  for (DWORD i = 0; only_me && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    only_me = GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE;
    if (!only_me) break;
    PSID grantee = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    only_me = EqualSid(grantee, me) || IsWellKnownSid(grantee, WinLocalSystemSid);
  }
  LocalFree(descriptor);
  return only_me;
#else
  // The mask drops the set-id and sticky bits; the rest must equal 0600 exactly, so 0644 or 0400
  // fails.
  return (fs::status(file).permissions() & fs::perms::all) ==
         (fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST(WriteAtomically, OwnerOnlyKeepsOthersOutOfAFileOnceOpenToAll) {
  TempDir dir;
  const fs::path file = dir.path() / "keychain.json";
  std::ofstream(file, std::ios::binary) << "old";
  // Starts from mode 0744 on POSIX, so the test passes only if the new file's permissions replace
  // the old ones.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(xfile::write_atomically(file, "secret", xfile::Access::OwnerOnly).is_ok());
  EXPECT_EQ(read_file(file), "secret");
  EXPECT_TRUE(readable_by_owner_only(file));
  EXPECT_EQ(entries(dir.path()), 1);
}

TEST(Utf8, NamesOutsideTheCodePageSurviveInMessages) {
  const fs::path folder(u8"caf\u00e9-\u6f22\u5b57-\U0001F600");
  const std::string folder_text = "caf\xc3\xa9-\xe6\xbc\xa2\xe5\xad\x97-\xf0\x9f\x98\x80";
  EXPECT_EQ(xfile::utf8(folder / "x.json"),
            folder_text + static_cast<char>(fs::path::preferred_separator) + "x.json");
  TempDir dir;
  // The folder is never created, so the write fails and its message has to carry the name.
  const auto failed = xfile::write_atomically(dir.path() / folder / "x.json", "x");
  ASSERT_TRUE(failed.is_err());
  EXPECT_NE(failed.error().message().find(folder_text), std::string::npos)
      << failed.error().message();
}

}  // namespace
