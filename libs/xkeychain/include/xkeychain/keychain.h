#pragma once
// The keychain: secrets (the AI providers' API keys) kept by URL, either in the operating
// system's credential store, reached through the platform, or in a debug store, a plain JSON
// file for development that keeps the entries readable on disk.
//
// Every operation turns the caller's URL into a target, URL + "#" + namespace, the key of both
// stores. Entries are a user name and password bytes.
//
//   operation          platform store                        debug store (file read afresh each time)
//   create_or_update   Platform::write_credentials(target)   read (empty on any failure), insert,
//                                                            write back; the write's result
//   read               Platform::read_credentials(target)    read (empty on any failure), look up
//   remove             Platform::delete_credentials(target)  read, erase if present, write back;
//                      (missing: the platform's error)       succeeds for a missing entry
//
// Debug file: one JSON object; each member is a target whose value is [user name, [bytes...]].
// It is written compactly, member order unspecified; an empty store is "{}". The file holds
// secrets in the clear, so it is created readable by its owner only, and written to a temporary
// file renamed over the old one, so a failed write never leaves half a file.
//
// Main thread only; the platform store's own work runs inside the platform's operations. The
// password is never logged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "davi/platform/platform.h"
#include "scheduler/task.h"
#include "xstd/result.h"

namespace xkeychain::keychain {

using davi::platform::Credentials;
using DebugEntries = std::unordered_map<std::string, Credentials>;

inline constexpr std::string_view kDefaultNamespace = "Vantry-hn";

class Keychain {
 public:
  static Keychain platform_store(std::string name_space = std::string(kDefaultNamespace));
  static Keychain debug_store(std::filesystem::path path, std::string name_space = std::string(kDefaultNamespace));

  // URL + "#" + namespace.
  std::string target(std::string_view url) const;
  bool is_debug_store() const { return path_.has_value(); }

  scheduler::Task<xstd::Result<void>> create_or_update(davi::platform::Platform& platform, std::string_view url,
                                                       std::string_view username,
                                                       std::span<const std::uint8_t> password) const;
  scheduler::Task<xstd::Result<std::optional<Credentials>>> read(davi::platform::Platform& platform,
                                                                 std::string_view url) const;
  scheduler::Task<xstd::Result<void>> remove(davi::platform::Platform& platform, std::string_view url) const;

 private:
  Keychain(std::optional<std::filesystem::path> path, std::string name_space)
      : path_(std::move(path)), namespace_(std::move(name_space)) {}

  std::optional<std::filesystem::path> path_;
  std::string namespace_;
};

// At most this many bytes are read from a debug file: it holds a handful of keys.
inline constexpr std::uintmax_t kMaxDebugFileBytes = std::uintmax_t{16} << 20;

// The whole file parsed (a member named twice keeps the later value), or the file-system or
// JSON error.
xstd::Result<DebugEntries> read_debug_keychain_file(const std::filesystem::path& path);
// The compact serialisation of `entries`.
std::string serialize_debug_keychain(const DebugEntries& entries);
xstd::Result<void> write_debug_keychain_file(const std::filesystem::path& path, const DebugEntries& entries);

}  // namespace xkeychain::keychain
