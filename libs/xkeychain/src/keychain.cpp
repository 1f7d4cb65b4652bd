/*
 * Carries out each keychain operation on one of two stores, chosen by whether a file path is set.
 * Without a path the call goes to the platform and its task is returned unchanged. With one, the
 * work is done on the spot and handed back as a finished task. Nothing is cached between calls:
 * each file operation loads the whole map, and the two that change it write the whole map back.
 */
#include "xkeychain/keychain.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include <fmt/format.h>
#include "xfile/xfile.h"
#include "xjson/codec.h"
#include "xlog/log.h"

namespace xkeychain::keychain {
namespace {

constexpr xlog::Target kDebugLog{"xkeychain::debug_keychain"};

// One member value of the debug file: [user name, [byte, ...]], exactly two elements.
struct DebugValue {
  std::string username;
  std::vector<std::uint8_t> password;
};

// Checks kind and length before touching the children, so first_child() and next() are there to
// use. Both ["Bearer"] and ["Bearer",[1],3] are refused. On false, `out` may be partly filled and
// must not be used.
bool decode_json(xjson::Tag<DebugValue>, xjson::Decoder& d, xjson::NodeRef node, DebugValue& out) {
  if (node.kind() != xjson::Kind::Array) return d.fail(xjson::invalid_type(node, "a tuple of size 2"));
  if (node.size() != 2) return d.fail(xjson::invalid_length(node.size(), "a tuple of size 2"));
  const xjson::NodeRef name = node.first_child();
  return xjson::decode_into(d, name, out.username) && xjson::decode_into(d, name.next(), out.password);
}

void encode_json(xjson::Tag<DebugValue>, xjson::Writer& w, const DebugValue& value) {
  w.begin_array();
  w.string(value.username);
  w.begin_array();
  // Bytes are written as JSON numbers, so 0x01 0xff becomes [1,255].
  for (std::uint8_t byte : value.password) w.integer(std::uint64_t{byte});
  w.end_array();
  w.end_array();
}

xstd::Error io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return xstd::make_error(fmt::format("debug keychain: {} {}: {}", what, xfile::utf8(path), std::strerror(err)));
}

// Drops the error, whatever it was: a missing file is how a new store starts, and an oversized or
// malformed one counts as empty too. The next write then replaces such a file with only the new
// entries.
DebugEntries read_or_empty(const std::filesystem::path& path) {
  xstd::Result<DebugEntries> entries = read_debug_keychain_file(path);
  return entries ? std::move(*entries) : DebugEntries{};
}

}  // namespace

// The absent path is what marks the platform store; is_debug_store() and every operation test it.
Keychain Keychain::platform_store(std::string name_space) { return Keychain(std::nullopt, std::move(name_space)); }

Keychain Keychain::debug_store(std::filesystem::path path, std::string name_space) {
  return Keychain(std::move(path), std::move(name_space));
}

std::string Keychain::target(std::string_view url) const {
  std::string out(url);
  out.push_back('#');
  out += namespace_;
  return out;
}

scheduler::Task<xstd::Result<void>> Keychain::create_or_update(davi::platform::Platform& platform,
                                                               std::string_view url, std::string_view username,
                                                               std::span<const std::uint8_t> password) const {
  const std::string key = target(url);
  if (!path_) return platform.write_credentials(key, username, password);
  // Only the target is logged; the user name and password stay out of the record.
  kDebugLog.debug("create_or_update, url={}", key);
  DebugEntries entries = read_or_empty(*path_);
  entries.insert_or_assign(key, Credentials{std::string(username), {password.begin(), password.end()}});
  // The file is written before the task is returned, so the change is on disk even if nobody polls
  // the task.
  return scheduler::Task<xstd::Result<void>>::ready(write_debug_keychain_file(*path_, entries));
}

scheduler::Task<xstd::Result<std::optional<Credentials>>> Keychain::read(davi::platform::Platform& platform,
                                                                         std::string_view url) const {
  const std::string key = target(url);
  if (!path_) return platform.read_credentials(key);
  kDebugLog.debug("read, url={}", key);
  DebugEntries entries = read_or_empty(*path_);
  std::optional<Credentials> found;
  // The map is a local about to be destroyed, so the entry can be moved out. A missing entry is a
  // success holding nullopt, not an error.
  if (auto it = entries.find(key); it != entries.end()) found = std::move(it->second);
  return scheduler::Task<xstd::Result<std::optional<Credentials>>>::ready(std::move(found));
}

scheduler::Task<xstd::Result<void>> Keychain::remove(davi::platform::Platform& platform, std::string_view url) const {
  const std::string key = target(url);
  if (!path_) return platform.delete_credentials(key);
  kDebugLog.debug("delete, url={}", key);
  DebugEntries entries = read_or_empty(*path_);
  // Erasing an absent key does nothing, and the write still follows, so removing from a missing
  // file creates one holding "{}".
  entries.erase(key);
  return scheduler::Task<xstd::Result<void>>::ready(write_debug_keychain_file(*path_, entries));
}

xstd::Result<DebugEntries> read_debug_keychain_file(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return xstd::make_error(fmt::format("debug keychain: cannot read {}: {}", xfile::utf8(path), ec.message()));
  // Checked before the buffer is allocated. A file of exactly 16 << 20 = 16777216 bytes still
  // passes.
  if (size > kMaxDebugFileBytes) return xstd::make_error("debug keychain: file too large");
  // Binary mode keeps the bytes read equal to file_size(); text mode on Windows would shorten line
  // breaks and fail the count check below.
  std::ifstream in(path, std::ios::binary);
  if (!in) return io_error("cannot open", path, errno);
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short count means the file shrank after it was measured or the read failed. Streams need not
  // set errno, so EIO is given instead.
  if (static_cast<std::size_t>(in.gcount()) != text.size()) return io_error("cannot read", path, EIO);
  xstd::Result<std::unordered_map<std::string, DebugValue>> parsed =
      xjson::decode<std::unordered_map<std::string, DebugValue>>(text);
  if (!parsed) return std::move(parsed).error();
  DebugEntries out;
  // Repeated members were already merged by the decoder, so emplace() meets no duplicates here.
  for (auto& [key, value] : *parsed) out.emplace(key, Credentials{std::move(value.username), std::move(value.password)});
  return out;
}

std::string serialize_debug_keychain(const DebugEntries& entries) {
  std::string out;
  out.reserve(128);
  xjson::Writer w(out);
  w.begin_object();
  for (const auto& [key, credentials] : entries) {
    w.key(key);
    encode_json(xjson::Tag<DebugValue>{}, w, DebugValue{credentials.username, credentials.password});
  }
  w.end_object();
  return out;
}

xstd::Result<void> write_debug_keychain_file(const std::filesystem::path& path, const DebugEntries& entries) {
  // The file holds secrets in the clear: its owner's alone, and never left half written.
  xstd::Result<void> written =
      xfile::write_atomically(path, serialize_debug_keychain(entries), xfile::Access::OwnerOnly);
  if (written.is_err()) return xstd::make_error("debug keychain: " + written.error().message());
  return {};
}

}  // namespace xkeychain::keychain
