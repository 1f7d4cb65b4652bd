#pragma once
// Text the shell operations hand to Windows: the URL allow-list, the restart script and its
// command line, and the file-type patterns of the open dialog. Pure, so every platform tests it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace davi_windows::services {

// Only http, https and mailto URLs go to the shell (scheme compared without case): any other
// scheme may start a program of its own.
bool is_openable_url(std::string_view url);

// A local file or folder given by its absolute path: a drive letter ("C:\…", "C:/…") or the
// extended form of one ("\\?\C:\…"). Relative paths, shares, devices and URLs are refused.
bool is_local_absolute_path(std::u16string_view path);

// `text` as a PowerShell single-quoted literal: nothing inside is expanded, and every quote
// character PowerShell reads as a single quote (U+0027, U+2018 to U+201B) is doubled.
std::string powershell_literal(std::string_view text);

// The script that waits, polling every 100 ms, for process `pid` to end, then starts `exe_path`
// (UTF-8) once. The path is a literal of the script, never expanded.
std::string restart_script(std::uint32_t pid, std::string_view exe_path);

// `script` as PowerShell's -EncodedCommand takes it: Base64 of its UTF-16LE form. No quoting
// layer of the command line touches it.
std::string encoded_command(std::string_view script);

// One argument of a Windows command line, quoted as CommandLineToArgvW reads it back.
std::u16string quote_argument(std::u16string_view argument);

// "*.png" patterns of the extensions in an allowed-extensions text; media types are left out.
std::vector<std::string> file_type_patterns(std::string_view allowed_extensions);

}  // namespace davi_windows::services
