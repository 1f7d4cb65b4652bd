/*
 * Turns Win32 error codes and HRESULTs into readable errors and descriptions: each public function
 * looks up the system's text through system_message and appends the number.
 */
#include "services/win_util.h"

#include <fmt/core.h>

namespace davi_windows::services {

namespace {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
  // through the cast pointer. Inserts are ignored because none are supplied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view text(buffer != nullptr ? buffer : L"", length);
  // Trimmed so that the code can follow on the same line: "Access is denied.\r\n" becomes "Access
  // is denied".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.remove_suffix(1);
  // The view points into buffer, so it is converted before the buffer is freed.
  std::string out = text.empty() ? std::string("unknown error") : narrow_lossy(text);
  if (buffer != nullptr) LocalFree(buffer);
  return out;
}

}  // namespace

xstd::Error win32_error(std::string_view what, DWORD code) {
  return xstd::make_error(fmt::format("{}: {} (os error {})", what, system_message(code), code));
}

std::string win32_description(DWORD code) {
  return fmt::format("{} (os error {})", system_message(code), code);
}

std::string hresult_description(HRESULT hr) {
  return fmt::format("{} (HRESULT 0x{:08X})", system_message(static_cast<DWORD>(hr)),
                     static_cast<std::uint32_t>(hr));
}

xstd::Error hresult_error(std::string_view what, HRESULT hr) {
  return xstd::make_error(fmt::format("{}: {} (HRESULT 0x{:08X})", what,
                                 system_message(static_cast<DWORD>(hr)),
                                 static_cast<std::uint32_t>(hr)));
}

}  // namespace davi_windows::services
