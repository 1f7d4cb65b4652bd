#pragma once
// The command shell through which the application runs scripts on Windows, found once per
// process. The search stops at the first of these that yields an existing program:
//
//   1  %ProgramFiles%\PowerShell\<N>\pwsh.exe                 highest N (u32; later listed wins ties)
//   2  %ProgramFiles(x86)%\PowerShell\<N>\pwsh.exe
//   3  %LOCALAPPDATA%\Microsoft\WindowsApps\Microsoft.PowerShell_*\pwsh.exe   first listed
//   4  %ProgramFiles%\PowerShell\<N>-preview\pwsh.exe
//   5  %LOCALAPPDATA%\Microsoft\WindowsApps\Microsoft.PowerShellPreview_*\pwsh.exe
//   6  %ProgramFiles(x86)%\PowerShell\<N>-preview\pwsh.exe
//   7  %USERPROFILE%\scoop\shims\pwsh.exe
//   8  pwsh.exe on PATH
//   9  powershell.exe on PATH
//   else "cmd.exe"
//
// Only real folders count as version or store folders (not links to one). A path "exists" when
// its metadata can be read. The found path is stored with surrounding whitespace removed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace xstd::shell {

// Reads an environment variable; the process environment by default.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> process_env(std::string_view name);

std::optional<std::filesystem::path> find_installed_powershell(const EnvLookup& env, bool x86, bool preview);
std::optional<std::filesystem::path> find_store_powershell(const EnvLookup& env, bool preview);
std::optional<std::filesystem::path> find_scoop_powershell(const EnvLookup& env);
// The directories of PATH in order (a leading "~" is the user's profile folder), trying the
// PATHEXT extensions for a name without one on Windows; the first existing non-folder.
std::optional<std::filesystem::path> find_executable(const EnvLookup& env, std::string_view name);

// The whole search, logged at DEBUG under "xstd::shell".
std::string find_system_shell(const EnvLookup& env);

// The process-wide value: searched on first read (concurrent readers wait), then fixed.
const std::string& system_shell_path();

}  // namespace xstd::shell
