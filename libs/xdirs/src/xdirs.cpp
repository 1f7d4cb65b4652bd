#include "xdirs/xdirs.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "xstd/fatal.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they rely on.
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace xdirs {

namespace {
constexpr std::string_view kMustExist = "Config directory must exist";
}  // namespace

#ifdef _WIN32
xstd::Result<std::filesystem::path> local_data_dir() {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
  if (FAILED(hr)) {
    CoTaskMemFree(raw);
    return xstd::make_error(fmt::format("xdirs: known folder LocalAppData: HRESULT 0x{:08x}",
                                        static_cast<unsigned long>(hr)));
  }
  // path keeps the wide string as it is: unpaired surrogates survive.
  std::filesystem::path out{std::wstring(raw)};
  CoTaskMemFree(raw);
  return out;
}
#else
xstd::Result<std::filesystem::path> local_data_dir() {
  // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  const char* home = std::getenv("HOME");
  passwd entry{};
  std::string buffer(16384, '\0');
  if (home == nullptr || home[0] == '\0') {
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
      home = found->pw_dir;
    }
  }
  if (home == nullptr || home[0] == '\0') {
    return xstd::make_error("xdirs: neither XDG_DATA_HOME nor a home folder is known");
  }
  return std::filesystem::path(home) / ".local" / "share";
}
#endif

xstd::Result<std::filesystem::path> create_app_dir(const std::filesystem::path& base,
                                                   std::string_view app_folder_name) {
  // The name is UTF-8 on every platform (a plain char path would go through the Windows code page).
  std::filesystem::path dir = base / std::filesystem::path(std::u8string_view(
                                         reinterpret_cast<const char8_t*>(app_folder_name.data()),
                                         app_folder_name.size()));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // create_directories reports success for an existing folder but not for an existing file.
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    const std::u8string shown = dir.u8string();  // never throws, unlike string() on Windows
    return xstd::make_error(fmt::format("xdirs: cannot create {}: {}",
                                        std::string_view(reinterpret_cast<const char*>(shown.data()),
                                                         shown.size()),
                                        ec ? ec.message() : "not a directory"));
  }
  return dir;
}

const xstd::Result<std::filesystem::path>& try_config_dir(std::string_view app_folder_name) {
  // Never freed: callers hold the reference for the life of the process.
  static const xstd::Result<std::filesystem::path>* slot = nullptr;
  static std::once_flag once;
  std::call_once(once, [&] {
    auto base = local_data_dir();
    slot = new xstd::Result<std::filesystem::path>(base ? create_app_dir(*base, app_folder_name)
                                                        : xstd::Result<std::filesystem::path>(std::move(base).error()));
  });
  return *slot;
}

const std::filesystem::path& config_dir(std::string_view app_folder_name) {
  const xstd::Result<std::filesystem::path>& dir = try_config_dir(app_folder_name);
  if (!dir) xstd::fatal(fmt::format("{}: {}", kMustExist, dir.error().to_string()));
  return *dir;
}

}  // namespace xdirs
