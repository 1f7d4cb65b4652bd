/*
 * Looks for a PowerShell program in a fixed order of places and settles for "cmd.exe" when none
 * has one. Each finder answers with an empty optional when its variable, folder or program is
 * missing, and the search then moves on to the next. Variables are read through the lookup the
 * caller passes in; only the process-wide value ties the search to the real environment. File
 * checks report through error codes, so a candidate that cannot be read is passed over.
 */
#include "xstd-shell/shell.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "xlog/log.h"

namespace xstd::shell {

namespace fs = std::filesystem;

namespace {

constexpr xlog::Target kLog{"xstd::shell"};

#ifdef _WIN32
constexpr char kPathSeparator = ';';
// Also decides which variable replaces "~" in PATH: USERPROFILE when true, HOME when false.
constexpr bool kUsesPathExt = true;
#else
constexpr char kPathSeparator = ':';
constexpr bool kUsesPathExt = false;
#endif

// Follows links and does not look at the type, so a folder passes too, unlike in find_executable.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  (void)fs::status(path, ec);
  return !ec;
}

// A real folder: a link to one does not count.
bool is_plain_dir(const fs::directory_entry& entry) {
  std::error_code ec;
  // symlink_status describes the entry itself; status would follow a link and report the folder
  // behind it.
  return entry.symlink_status(ec).type() == fs::file_type::directory && !ec;
}

// A decimal u32 with an optional leading "+".
std::optional<std::uint32_t> parse_version(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "7.4" would pass as 7 without the
  // check on `end`. A number too large for 32 bits, such as 4294967296, sets `ec`.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string trimmed(std::string text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0, end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise. The result is copied
  // out because later changes to the environment may overwrite it.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> find_installed_powershell(const EnvLookup& env, bool x86, bool preview) {
  const auto root = env(x86 ? "ProgramFiles(x86)" : "ProgramFiles");
  if (!root) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(fs::path(*root) / "PowerShell", ec);
  if (ec) return std::nullopt;
  std::optional<std::pair<std::uint32_t, fs::path>> best;
  // A listing that fails part way ends the loop, and the best version seen until then is still
  // returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    if (!is_plain_dir(entry)) continue;
    const std::string name = entry.path().filename().string();
    std::string_view number = name;
    if (preview) {
      // Splits at the first dash: "7-preview" gives 7, while "7-preview.1" leaves "preview.1" and
      // is skipped. Without `preview` the whole name must be a number, so preview folders drop out
      // in parse_version.
      const std::size_t dash = name.find('-');
      if (dash == std::string::npos || std::string_view(name).substr(dash + 1) != "preview") continue;
      number = std::string_view(name).substr(0, dash);
    }
    const auto version = parse_version(number);
    if (!version) continue;
    const fs::path program = entry.path() / "pwsh.exe";
    // Checked before versions are compared, so a higher version folder without the program cannot
    // hide a lower one that has it.
    if (!metadata_readable(program)) continue;
    // ">=": of equal versions the one listed last wins.
    if (!best || *version >= best->first) best.emplace(*version, program);
  }
  if (!best) return std::nullopt;
  return best->second;
}

std::optional<fs::path> find_store_powershell(const EnvLookup& env, bool preview) {
  const auto local = env("LOCALAPPDATA");
  if (!local) return std::nullopt;
  const fs::path apps = fs::path(*local) / "Microsoft" / "WindowsApps";
  if (!metadata_readable(apps)) return std::nullopt;
  // The closing underscore keeps the two kinds apart: "Microsoft.PowerShell_" is no prefix of
  // "Microsoft.PowerShellPreview_8".
  const std::string_view prefix = preview ? "Microsoft.PowerShellPreview_" : "Microsoft.PowerShell_";
  std::error_code ec;
  fs::directory_iterator it(apps, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!is_plain_dir(*it)) continue;
    // With position 0, rfind can match only at the start, which makes this a prefix test.
    if (it->path().filename().string().rfind(prefix, 0) != 0) continue;
    const fs::path program = it->path() / "pwsh.exe";
    if (metadata_readable(program)) return program;
  }
  return std::nullopt;
}

std::optional<fs::path> find_scoop_powershell(const EnvLookup& env) {
  const auto profile = env("USERPROFILE");
  if (!profile) return std::nullopt;
  const fs::path program = fs::path(*profile) / "scoop" / "shims" / "pwsh.exe";
  if (!metadata_readable(program)) return std::nullopt;
  return program;
}

std::optional<fs::path> find_executable(const EnvLookup& env, std::string_view name) {
  const auto path = env("PATH");
  if (!path) return std::nullopt;
  // The empty extension comes first, so the name is tried as given before any extension is added.
  std::vector<std::string> extensions{""};
  if (kUsesPathExt && !fs::path(name).has_extension()) {
    const std::string exts = env("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
    // With ".COM;.EXE" the parts end at 4 and 9; `start` then becomes 10, past the size of 9, and
    // the loop stops. Empty parts are left out.
    for (std::size_t start = 0; start <= exts.size();) {
      const std::size_t end = std::min(exts.find(';', start), exts.size());
      if (end > start) extensions.push_back(exts.substr(start, end - start));
      start = end + 1;
    }
  }
  const auto home = env(kUsesPathExt ? "USERPROFILE" : "HOME");
  for (std::size_t start = 0; start <= path->size();) {
    const std::size_t end = std::min(path->find(kPathSeparator, start), path->size());
    std::string dir = path->substr(start, end - start);
    // Moves on before the checks below, so that `continue` cannot meet the same part again.
    start = end + 1;
    if (dir.empty()) continue;
    // Only "~" alone or before a separator is replaced; "~name/bin" stays as written, as does
    // every "~" when the home variable is unset.
    if (dir[0] == '~' && home && (dir.size() == 1 || dir[1] == '/' || dir[1] == '\\'))
      dir = *home + dir.substr(1);
    // All extensions are tried in one directory before the next, so the order of PATH outranks
    // that of PATHEXT.
    for (const std::string& ext : extensions) {
      const fs::path candidate = fs::path(dir) / (std::string(name) + ext);
      std::error_code ec;
      const fs::file_status status = fs::status(candidate, ec);
      if (!ec && status.type() != fs::file_type::directory) return candidate;
    }
  }
  return std::nullopt;
}

std::string find_system_shell(const EnvLookup& env) {
  // Kept as callables so that a later place is searched only after the earlier ones failed. They
  // hold `env` by reference, which is enough because they do not outlive this call.
  const std::function<std::optional<fs::path>()> steps[] = {
      [&] { return find_installed_powershell(env, false, false); },
      [&] { return find_installed_powershell(env, true, false); },
      [&] { return find_store_powershell(env, false); },
      [&] { return find_installed_powershell(env, false, true); },
      [&] { return find_store_powershell(env, true); },
      [&] { return find_installed_powershell(env, true, true); },
      [&] { return find_scoop_powershell(env); },
      [&] { return find_executable(env, "pwsh.exe"); },
      [&] { return find_executable(env, "powershell.exe"); },
  };
  for (const auto& step : steps) {
    if (auto found = step()) {
      std::string text = trimmed(found->string());
      kLog.debug("Found powershell in: {}", text);
      return text;
    }
  }
  kLog.debug("Powershell not found, falling back to `cmd`");
  return "cmd.exe";
}

// The reference stays valid until static objects are destroyed at exit. Later changes to the
// environment have no effect; if the search throws, the next caller searches again.
const std::string& system_shell_path() {
  // A function-local static: the first reader searches, concurrent readers wait for it.
  static const std::string path = find_system_shell(process_env);
  return path;
}

}  // namespace xstd::shell
