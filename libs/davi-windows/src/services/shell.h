#pragma once
// Shell operations: links and files opened with their programs, a file shown in Explorer, the
// open and save dialogs, the running executable and the restart script. Blocking calls: the
// platform runs the shell ones on the background executor, dialogs and restart on the main
// thread.

#include <shellapi.h>
#include <shlobj.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "davi/platform/platform.h"
#include "win32.h"
#include "xstd/result.h"

namespace davi_windows::services {

// ShellExecuteW's signature: the openers' shell call, a stand-in in tests.
using ShellExecuteCall = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
using OpenFolderCall = HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE, UINT, PCUITEMID_CHILD_ARRAY, DWORD);
using CreateProcessCall = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES,
                                        LPSECURITY_ATTRIBUTES, BOOL, DWORD, LPVOID, LPCWSTR,
                                        LPSTARTUPINFOW, LPPROCESS_INFORMATION);

// The restart script's interpreter: PowerShell as the system shell search finds it (once per
// process), "cmd.exe" when there is none.
const std::string& system_shell();

// What the fire-and-forget operations ask of the system: the system's calls, stand-ins in tests.
struct ShellCalls {
  ShellExecuteCall execute = &ShellExecuteW;
  OpenFolderCall open_folder_and_select = &SHOpenFolderAndSelectItems;
  CreateProcessCall create_process = &CreateProcessW;
  const std::string& (*system_shell)() = &services::system_shell;
};

// The platform's `open_url`: an http, https or mailto link handed to the shell's "open" verb
// with SW_SHOWDEFAULT; other links are refused. A failure is "Unable to open target: <system
// error>" (or the refusal) under the context "Opening url: <url>".
xstd::Result<void> open_url(std::string_view url, ShellExecuteCall shell_execute = &ShellExecuteW);
// The application's opener: the same links, shown normally (SW_SHOWNORMAL). A failure's message
// is its debug form, "Io(<error>)".
xstd::Result<void> run_system_opener(std::string_view url,
                                     ShellExecuteCall shell_execute = &ShellExecuteW);
// Opens a local file or folder the user chose, given by its absolute path; anything else (links,
// relative paths, network shares) is refused.
xstd::Result<void> open_with_system(const std::filesystem::path& path,
                                    ShellExecuteCall shell_execute = &ShellExecuteW);
// Shows `path` selected in its folder; a path that no longer exists opens its parent folder.
xstd::Result<void> reveal_path(const std::filesystem::path& path, const ShellCalls& calls = {});

// The running executable.
xstd::Result<std::filesystem::path> app_path();

// Starts `shell` (PowerShell, from the system shell search) with the restart script for this
// process and `executable`, without a console window; any other shell is refused. The caller
// quits on success.
xstd::Result<void> start_restart_script(const std::string& shell,
                                        const std::filesystem::path& executable,
                                        CreateProcessCall create_process = &CreateProcessW);

// The open dialog, modal to `owner` (may be null). None: cancelled.
davi::platform::PickedPaths pick_paths(const davi::platform::PathOptions& options, HWND owner);
// The save dialog, opened in `directory` unless it is empty. None: cancelled.
davi::platform::PickedSavePath pick_save_path(const std::filesystem::path& directory,
                                              const std::optional<std::string>& suggested_name,
                                              HWND owner);

// `verbatim` ("\\?\C:\…") in its plain form when that names the same path; else unchanged.
std::wstring plain_path(std::wstring_view verbatim);

}  // namespace davi_windows::services
