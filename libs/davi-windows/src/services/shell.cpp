/*
 * Hands links, files and folders to the Windows shell, runs the open and save dialogs, finds the
 * running executable and launches the PowerShell restart script. The openers check their input
 * before the text reaches the shell, and they reach it through a function pointer the caller can
 * replace. Most Win32 and COM failures come back as xstd errors, while a dialog that ends without
 * a choice gives an empty optional. The functions keep no state of their own between calls.
 */
#include "services/shell.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/core.h>

#include "services/portable/shell_text.h"
#include "services/win_util.h"
#include "xlog/log.h"
#include "xstd-shell/shell.h"

namespace davi_windows::services {

namespace {

// Checks nothing about the target; open_with_system does that before calling. ShellExecuteW
// signals success by a value above 32, and win32_error then takes the reason from GetLastError, so
// no other system call may come between.
xstd::Result<void> shell_open(const std::wstring& target, ShellExecuteCall shell_execute) {
  const auto result = reinterpret_cast<INT_PTR>(
      shell_execute(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWDEFAULT));
  if (result <= 32) return win32_error("Unable to open target");
  return {};
}

// The opener's failures, in the debug form the caller logs.
xstd::Error io_error(std::string_view error) {
  return xstd::make_error(fmt::format("Io({})", error));
}

std::string display(const std::filesystem::path& path) { return narrow_lossy(path.native()); }

// The shell allocates the name and the caller must free it. The conversion's result, good or bad,
// is held until the buffer is released, so neither outcome leaks it.
xstd::Result<std::string> take_display_name(IShellItem* item) {
  PWSTR name = nullptr;
  if (const HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &name); FAILED(hr))
    return hresult_error("GetDisplayName", hr);
  auto text = from_utf16(units_of(name));
  CoTaskMemFree(name);
  return text;
}

std::filesystem::path path_of(const std::string& utf8) {
  return std::filesystem::path(wide(utf8));
}

}  // namespace

// The lambda gathers the failures so that the context naming the url is added in one place. The
// scheme is checked first because the "open" verb would also start programs and documents.
xstd::Result<void> open_url(std::string_view url, ShellExecuteCall shell_execute) {
  auto opened = [&]() -> xstd::Result<void> {
    // A NUL would end the wide text early and open a link the caller never named.
    if (url.find('\0') != std::string_view::npos)
      return xstd::make_error("path contains NUL byte(s)");
    if (!is_openable_url(url))
      return xstd::make_error("refusing to open a link that is not http, https or mailto");
    const std::wstring target = wide(url);
    const auto result = reinterpret_cast<INT_PTR>(
        shell_execute(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWDEFAULT));
    if (result <= 32) return win32_error("Unable to open target");
    return {};
  }();
  if (!opened) return std::move(opened).error().context(fmt::format("Opening url: {}", url));
  return {};
}

// Makes the same two checks as open_url, but wraps each failure as Io(...) and leaves the url out
// of the message.
xstd::Result<void> run_system_opener(std::string_view url, ShellExecuteCall shell_execute) {
  if (url.find('\0') != std::string_view::npos) return io_error("path contains NUL byte(s)");
  if (!is_openable_url(url))
    return io_error("refusing to open a link that is not http, https or mailto");
  const std::wstring target = wide(url);
  const auto result = reinterpret_cast<INT_PTR>(
      shell_execute(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return io_error(win32_description(GetLastError()));
  return {};
}

xstd::Result<void> open_with_system(const std::filesystem::path& path,
                                    ShellExecuteCall shell_execute) {
  const std::string context = fmt::format("Opening {} with system", display(path));
  if (!is_local_absolute_path(units_of(path.native())))
    return xstd::make_error("refusing to open what is not an absolute local path").context(context);
  auto opened = shell_open(path.native(), shell_execute);
  if (!opened) return std::move(opened).error().context(context);
  return {};
}

// Turns the folder and the item into shell ID lists, then asks Explorer to open the one with the
// other selected. The lambda lets one place add the context with the path.
xstd::Result<void> reveal_path(const std::filesystem::path& path, const ShellCalls& calls) {
  const auto reveal = [&]() -> xstd::Result<void> {
    const std::filesystem::path parent = path.parent_path();
    // A bare name such as "a.txt" has an empty parent, and a root such as "C:\" is its own parent,
    // so neither has a folder to show it in.
    if (parent.empty() || parent == path) return xstd::make_error("No parent folder found");
    ComRef<IShellFolder> desktop;
    if (const HRESULT hr = SHGetDesktopFolder(desktop.put()); FAILED(hr))
      return hresult_error("SHGetDesktopFolder", hr);
    PIDLIST_RELATIVE folder = nullptr;
    PIDLIST_RELATIVE item = nullptr;
    // ParseDisplayName takes a non-const pointer, so it gets writable copies rather than the
    // path's own text.
    std::wstring parent_text = parent.native();
    std::wstring item_text = path.native();
    HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, parent_text.data(), nullptr, &folder, nullptr);
    if (SUCCEEDED(hr))
      hr = desktop->ParseDisplayName(nullptr, nullptr, item_text.data(), nullptr, &item, nullptr);
    if (SUCCEEDED(hr)) {
      // The address of the single pointer serves as an array of one, matching the count of 1. Both
      // lists were parsed from the desktop, the namespace root, so the folder's counts as
      // absolute.
      PCUITEMID_CHILD_ARRAY items = const_cast<PCUITEMID_CHILD_ARRAY>(
          reinterpret_cast<const PCUITEMID_CHILD*>(&item));
      hr = calls.open_folder_and_select(reinterpret_cast<PCIDLIST_ABSOLUTE>(folder), 1, items, 0);
    }
    // Both lists are freed before any of the returns below. CoTaskMemFree ignores null, which
    // covers a parse that failed.
    CoTaskMemFree(folder);
    CoTaskMemFree(item);
    if (SUCCEEDED(hr)) return {};
    // This code can come from either parse or from the select call. If the parent cannot be opened
    // either, that second failure is what the caller sees.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      auto opened = shell_open(parent.native(), calls.execute);
      if (!opened) return std::move(opened).error().context("Opening target parent folder");
      return {};
    }
    return hresult_error("Can not open target path", hr);
  };
  auto revealed = reveal();
  if (!revealed)
    return std::move(revealed).error().context(
        fmt::format("Revealing path {} in explorer", display(path)));
  return {};
}

const std::string& system_shell() {
  return xstd::shell::system_shell_path();
}

// A path that does not fit makes GetModuleFileNameW return the buffer's size, so only a length
// below the size proves the path is whole. Otherwise the buffer doubles: from 260 to 520, 1040 and
// so on up to 33280, the first size at or above 32768, where the loop gives up.
xstd::Result<std::filesystem::path> app_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return win32_error("GetModuleFileNameW");
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return xstd::make_error("executable path too long");
    buffer.resize(buffer.size() * 2);
  }
}

xstd::Result<void> start_restart_script(const std::string& shell,
                                        const std::filesystem::path& executable,
                                        CreateProcessCall create_process) {
  // cmd.exe, the search's last resort, cannot run the script: started with it, it would wait for
  // input without a console, forever.
  std::wstring name = std::filesystem::path(wide(shell)).stem().native();
  // Folds ASCII letters only, enough for the two names compared below: "PowerShell.exe" has the
  // stem "PowerShell" and becomes "powershell".
  std::transform(name.begin(), name.end(), name.begin(),
                 [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c + 32 : c; });
  if (name != L"pwsh" && name != L"powershell")
    return xstd::make_error(fmt::format("failed to spawn restart script: {} is no PowerShell", shell));
  const std::string script = restart_script(GetCurrentProcessId(), display(executable));
  // Encoded, the script passes no quoting layer of the command line.
  const std::u16string command_line = quote_argument(to_utf16(shell)) + u" -EncodedCommand " +
                                      to_utf16(encoded_command(script));
  // CreateProcessW may write to its command line, so it needs a mutable buffer. Copying unit by
  // unit is exact because wchar_t is 16 bits on Windows.
  std::wstring line(command_line.begin(), command_line.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // With no application name given, the program is taken from the first token of the command line,
  // which is why the shell's path is quoted above.
  if (!create_process(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    return win32_error("failed to spawn restart script");
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return {};
}

// Gives an error when a COM step fails, an empty optional when Show yields no choice or the result
// holds no items, and otherwise the chosen paths. COM must already be initialised on the calling
// thread.
davi::platform::PickedPaths pick_paths(const davi::platform::PathOptions& options, HWND owner) {
  using Answer = std::optional<std::vector<std::filesystem::path>>;
  ComRef<IFileOpenDialog> dialog;
  if (const HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL,
                                          IID_IFileOpenDialog, dialog.put_void());
      FAILED(hr))
    return hresult_error("CoCreateInstance(FileOpenDialog)", hr);
  std::vector<std::wstring> patterns;
  if (options.allowed_extensions) {
    for (const std::string& pattern : file_type_patterns(options.allowed_extensions->view()))
      patterns.push_back(wide(pattern));
  }
  FILEOPENDIALOGOPTIONS flags = FOS_FILEMUSTEXIST;
  if (options.directories) flags |= FOS_PICKFOLDERS;
  if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
  if (const HRESULT hr = dialog->SetOptions(flags); FAILED(hr)) return hresult_error("SetOptions", hr);
  // Each filter holds raw pointers into patterns, which must therefore stay alive and unchanged
  // until SetFileTypes returns. The pattern doubles as its own label.
  if (!options.directories && !patterns.empty()) {
    std::vector<COMDLG_FILTERSPEC> filters;
    for (const std::wstring& pattern : patterns) filters.push_back({pattern.c_str(), pattern.c_str()});
    if (const HRESULT hr = dialog->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
        FAILED(hr))
      return hresult_error("SetFileTypes", hr);
    // The index counts from one, so this selects the first pattern.
    if (const HRESULT hr = dialog->SetFileTypeIndex(1); FAILED(hr))
      return hresult_error("SetFileTypeIndex", hr);
  }
  if (options.prompt) {
    if (const HRESULT hr = dialog->SetOkButtonLabel(wide(options.prompt->view()).c_str()); FAILED(hr))
      return hresult_error("SetOkButtonLabel", hr);
  }
  // Cancelling is a failure of Show too.
  if (FAILED(dialog->Show(owner))) return Answer();
  ComRef<IShellItemArray> results;
  if (const HRESULT hr = dialog->GetResults(results.put()); FAILED(hr))
    return hresult_error("GetResults", hr);
  DWORD count = 0;
  if (const HRESULT hr = results->GetCount(&count); FAILED(hr)) return hresult_error("GetCount", hr);
  if (count == 0) return Answer();
  std::vector<std::filesystem::path> paths;
  for (DWORD i = 0; i < count; ++i) {
    ComRef<IShellItem> item;
    if (const HRESULT hr = results->GetItemAt(i, item.put()); FAILED(hr))
      return hresult_error("GetItemAt", hr);
    // One item without a readable file system path fails the whole pick; no partial answer is
    // returned.
    paths.push_back(path_of(TRY(take_display_name(item.get()))));
  }
  return Answer(std::move(paths));
}

// The starting folder and the suggested name are conveniences: a failure there is logged and the
// dialog still opens. Other failed steps before and after Show are returned.
davi::platform::PickedSavePath pick_save_path(const std::filesystem::path& directory,
                                              const std::optional<std::string>& suggested_name,
                                              HWND owner) {
  using Answer = std::optional<std::filesystem::path>;
  ComRef<IFileSaveDialog> dialog;
  if (const HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_ALL,
                                          IID_IFileSaveDialog, dialog.put_void());
      FAILED(hr))
    return hresult_error("CoCreateInstance(FileSaveDialog)", hr);
  if (!directory.empty()) {
    std::error_code error;
    // canonical needs the folder to exist; with the error_code form a missing folder is reported
    // here instead of thrown.
    const std::filesystem::path canonical = std::filesystem::canonical(directory, error);
    if (error) {
      xlog::log_error_at_location(xstd::make_error(error.message()).context("failed to canonicalize directory"),
                                  std::source_location::current());
    } else {
      const std::wstring folder_text = plain_path(canonical.native());
      ComRef<IShellItem> folder;
      HRESULT hr = SHCreateItemFromParsingName(folder_text.c_str(), nullptr, IID_IShellItem,
                                               folder.put_void());
      if (SUCCEEDED(hr)) hr = dialog->SetFolder(folder.get());
      if (FAILED(hr))
        xlog::log_error_at_location(hresult_error("failed to set dialog folder", hr),
                                    std::source_location::current());
    }
  }
  if (suggested_name) {
    if (const HRESULT hr = dialog->SetFileName(wide(*suggested_name).c_str()); FAILED(hr))
      xlog::log_error_at_location(hresult_error("failed to set file name", hr),
                                  std::source_location::current());
  }
  const COMDLG_FILTERSPEC all_files{L"All files", L"*.*"};
  if (const HRESULT hr = dialog->SetFileTypes(1, &all_files); FAILED(hr))
    return hresult_error("SetFileTypes", hr);
  if (FAILED(dialog->Show(owner))) return Answer();
  ComRef<IShellItem> result;
  if (const HRESULT hr = dialog->GetResult(result.put()); FAILED(hr))
    return hresult_error("GetResult", hr);
  return Answer(path_of(TRY(take_display_name(result.get()))));
}

// Strips the prefix only after every component passes the checks; the first doubtful one returns
// the input unchanged. "\\?\C:\Temp\a.txt" becomes "C:\Temp\a.txt", while "\\?\C:\Temp\nul.txt"
// stays as it is.
std::wstring plain_path(std::wstring_view verbatim) {
  constexpr std::wstring_view kPrefix = L"\\\\?\\";
  if (!verbatim.starts_with(kPrefix)) return std::wstring(verbatim);
  const std::wstring_view plain = verbatim.substr(kPrefix.size());
  const auto keep = std::wstring(verbatim);
  // A drive path only ("\\?\UNC\…" and device paths keep their form), short enough for the
  // plain form, with no component the plain form would read differently.
  if (plain.size() < 3 || plain.size() >= 261 || plain[1] != L':' || plain[2] != L'\\' ||
      !((plain[0] >= L'A' && plain[0] <= L'Z') || (plain[0] >= L'a' && plain[0] <= L'z')))
    return keep;
  constexpr std::array<std::wstring_view, 22> kDevices = {
      L"CON",  L"PRN",  L"AUX",  L"NUL",  L"COM1", L"COM2", L"COM3", L"COM4",
      L"COM5", L"COM6", L"COM7", L"COM8", L"COM9", L"LPT1", L"LPT2", L"LPT3",
      L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9"};
  std::wstring_view rest = plain.substr(3);
  while (!rest.empty()) {
    // find answers npos for the last component, and min turns that into the remaining length. For
    // "a\b" the first pass takes "a" and leaves "b"; the second removes min(2, 1), never more than
    // is left.
    const std::size_t end = std::min(rest.find(L'\\'), rest.size());
    const std::wstring_view component = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // Plain paths collapse doubled backslashes and drop trailing spaces and dots, so "a." would
    // name another file. The dot test also catches "." and "..".
    if (component.empty() || component.back() == L' ' || component.back() == L'.') return keep;
    if (component.find_first_of(L"\"*/:<>?\\|") != std::wstring_view::npos) return keep;
    if (std::any_of(component.begin(), component.end(), [](wchar_t c) { return c < 0x20; }))
      return keep;
    // "NUL" and "nul.txt" both name the device.
    std::wstring stem(component.substr(0, component.find(L'.')));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    // The table is upper case. "com1 .log" is cut to "com1 ", trimmed to "com1" and compared as
    // "COM1".
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - 32 : c; });
    if (std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) return keep;
  }
  return std::wstring(plain);
}

}  // namespace davi_windows::services
