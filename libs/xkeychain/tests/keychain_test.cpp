// The keychain over both stores: the test platform's in-memory credentials and the debug file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "davi/test/test_platform.h"
#include "xkeychain/keychain.h"

namespace xkeychain::keychain {
namespace {

// Runs the platform's pending work first, then polls the task once; nullopt means it was still
// pending. Debug-store tasks are ready from the start. The task is taken by lvalue reference, so
// callers have to keep it in a named variable.
template <typename F>
std::optional<scheduler::ValueOf<typename F::Output>> finish(davi::test::TestPlatform& platform, F& task) {
  platform.run_until_parked();
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  auto poll = task.poll(cx);
  if (poll.is_pending()) return std::nullopt;
  return poll.take();
}

// Each char is converted to an unsigned byte, so "\xff" becomes 255. A literal is measured up to
// its first null character.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class TempDir {
 public:
  // The counter separates directories made within one process even if the random number repeats;
  // the random number separates concurrent runs.
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("xkeychain-test-" + std::to_string(std::random_device()()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload keeps a failed clean-up from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty string, so a comparison with "{}" also proves
// that the file exists.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Write, read, overwrite, read, delete, read: the same answers from both stores.
void walk_the_lifecycle(const Keychain& keychain, davi::test::TestPlatform& platform) {
  const std::string url = "https://api.openai.com";
  auto write = keychain.create_or_update(platform, url, "Bearer", bytes("sk-first"));
  auto written = finish(platform, write);
  // A fatal assertion returns from this helper only; the calling test carries on with its next
  // statement.
  ASSERT_TRUE(written && written->is_ok());

  auto read = keychain.read(platform, url);
  auto first = finish(platform, read);
  // Three layers are checked in turn: the task finished, the operation succeeded, and an entry was
  // found.
  ASSERT_TRUE(first && first->is_ok() && first->value().has_value());
  EXPECT_EQ(first->value()->username, "Bearer");
  EXPECT_EQ(first->value()->password, bytes("sk-first"));

  auto overwrite = keychain.create_or_update(platform, url, "Bearer", bytes("sk-second"));
  ASSERT_TRUE(finish(platform, overwrite)->is_ok());
  auto read_again = keychain.read(platform, url);
  auto second = finish(platform, read_again);
  ASSERT_TRUE(second && second->is_ok() && second->value().has_value());
  EXPECT_EQ(second->value()->password, bytes("sk-second"));

  // A trailing slash makes another target.
  auto other = keychain.read(platform, url + "/");
  auto none = finish(platform, other);
  ASSERT_TRUE(none && none->is_ok());
  EXPECT_FALSE(none->value().has_value());

  // This removes the only entry the walk created, which lets the debug-store test expect "{}"
  // afterwards.
  auto remove = keychain.remove(platform, url);
  ASSERT_TRUE(finish(platform, remove)->is_ok());
  auto read_removed = keychain.read(platform, url);
  auto gone = finish(platform, read_removed);
  ASSERT_TRUE(gone && gone->is_ok());
  EXPECT_FALSE(gone->value().has_value());
}

TEST(Keychain, PlatformStoreKeepsEntriesUnderUrlHashNamespace) {
  auto platform = davi::test::TestPlatform::create();
  const Keychain keychain = Keychain::platform_store();
  EXPECT_EQ(keychain.target("https://api.openai.com"), "https://api.openai.com#Vantry-hn");
  walk_the_lifecycle(keychain, *platform);

  auto write = keychain.create_or_update(*platform, "https://api.x.ai", "Bearer", bytes("k"));
  ASSERT_TRUE(finish(*platform, write)->is_ok());
  // Reads past the keychain with the full target spelled out, so the key format is checked against
  // the store itself and not only through target().
  auto direct = platform->read_credentials("https://api.x.ai#Vantry-hn");
  auto stored = finish(*platform, direct);
  ASSERT_TRUE(stored && stored->is_ok() && stored->value().has_value());
  EXPECT_EQ(stored->value()->password, bytes("k"));

  // Deleting what is not there is the platform's error.
  auto missing = keychain.remove(*platform, "https://nowhere.example");
  auto failed = finish(*platform, missing);
  ASSERT_TRUE(failed && failed->is_err());
  // The message names the full target, which shows that the platform's error reaches the caller
  // unchanged.
  EXPECT_EQ(failed->error().message(), "credential not found: https://nowhere.example#Vantry-hn");
}

TEST(Keychain, DebugStoreKeepsTheSameAnswersInAFile) {
  TempDir dir;
  auto platform = davi::test::TestPlatform::create();
  const std::filesystem::path file = dir.path() / "keychain.json";
  const Keychain keychain = Keychain::debug_store(file);
  walk_the_lifecycle(keychain, *platform);
  EXPECT_EQ(read_text(file), "{}");
  // No credentials on the platform proves that the debug store worked through its file alone.
  EXPECT_EQ(platform->credential_count(), 0u);

  // Deleting a missing entry succeeds and still writes the file.
  std::filesystem::remove(file);
  auto missing = keychain.remove(*platform, "https://nowhere.example");
  ASSERT_TRUE(finish(*platform, missing)->is_ok());
  EXPECT_EQ(read_text(file), "{}");

  // The quotes and the line break force JSON escaping, and the {} is an empty password. In the raw
  // string below, \" and \n are the two-character escapes as they stand in the file.
  auto write = keychain.create_or_update(*platform, "https://a.example", "say \"hi\"\nthere", {});
  ASSERT_TRUE(finish(*platform, write)->is_ok());
  EXPECT_EQ(read_text(file), R"({"https://a.example#Vantry-hn":["say \"hi\"\nthere",[]]})");
#ifndef _WIN32
  // Windows keeps others out through the file's DACL, which xfile's tests read back.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  // Reading back shows that the escapes are undone and that an empty password is still a found
  // entry, distinct from a missing one.
  auto read = keychain.read(*platform, "https://a.example");
  auto got = finish(*platform, read);
  ASSERT_TRUE(got && got->is_ok() && got->value().has_value());
  EXPECT_EQ(got->value()->username, "say \"hi\"\nthere");
  EXPECT_TRUE(got->value()->password.empty());
}

TEST(Keychain, AMalformedDebugFileIsAnEmptyStoreAndTheNextWriteReplacesIt) {
  // Each text breaks one rule: an array at the top level, 256 beyond a byte, text after the
  // object, three elements, one element, a fraction, and an object in place of the pair. Those
  // with a member use the target of "u", so a lenient decoder would make the read below find an
  // entry.
  const char* files[] = {
      R"([["x"]])",
      R"({"u#Vantry-hn":["Bearer",[256]]})",
      R"({"u#Vantry-hn":["Bearer",[1]]} trailing)",
      R"({"u#Vantry-hn":["Bearer",[1],3]})",
      R"({"u#Vantry-hn":["Bearer"]})",
      R"({"u#Vantry-hn":["Bearer",[1.5]]})",
      R"({"u#Vantry-hn":{"username":"Bearer","password":[1]}})",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    TempDir dir;
    auto platform = davi::test::TestPlatform::create();
    const std::filesystem::path file = dir.path() / "keychain.json";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file) << text;
    // The file reader itself reports the error; only the keychain's operations turn it into an
    // empty store.
    EXPECT_TRUE(read_debug_keychain_file(file).is_err());
    const Keychain keychain = Keychain::debug_store(file);
    auto read = keychain.read(*platform, "u");
    auto none = finish(*platform, read);
    ASSERT_TRUE(none && none->is_ok());
    EXPECT_FALSE(none->value().has_value());
    // The lowest bit and the highest byte value: 0xff must be written as 255, not as a negative
    // number.
    auto write = keychain.create_or_update(*platform, "v", "Bearer", bytes("\x01\xff"));
    ASSERT_TRUE(finish(*platform, write)->is_ok());
    // Only "v" is left: nothing of the malformed text survives the write.
    EXPECT_EQ(read_text(file), R"({"v#Vantry-hn":["Bearer",[1,255]]})");
  }
}

TEST(Keychain, DebugFileReadKeepsTheLaterOfARepeatedTarget) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "keychain.json";
  // The spaces around the object are accepted, unlike the trailing word in the malformed cases.
  std::ofstream(file) << R"( {"t":["a",[1]],"t":["b",[2]]} )";
  xstd::Result<DebugEntries> entries = read_debug_keychain_file(file);
  ASSERT_TRUE(entries.is_ok()) << entries.error().to_string();
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(entries->at("t").username, "b");
  // At this level a missing file is an error, so callers can tell it from an empty store.
  EXPECT_TRUE(read_debug_keychain_file(dir.path() / "missing.json").is_err());
}

}  // namespace
}  // namespace xkeychain::keychain
