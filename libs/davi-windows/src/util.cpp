/*
 * Converts text between UTF-8 and UTF-16, builds errors from Windows error codes and turns floats
 * into device pixels. Both narrowing functions go through narrow() and differ in the flags they
 * pass: from_wide() refuses malformed input, while from_wide_lossy() replaces it. windows_error()
 * uses the lossy form, so a malformed system message still yields text.
 */
#include "util.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace davi_windows {

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  // The first call only measures, in UTF-16 units; the second fills the buffer. A failed
  // measurement gives an empty string.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

namespace {

std::string narrow(std::wstring_view text, DWORD flags, bool& valid) {
  valid = true;
  // Must come before the call: the API treats a zero length as an error, which would mark empty
  // text invalid.
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    valid = false;
    return {};
  }
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

}  // namespace

std::optional<std::string> from_wide(std::wstring_view text) {
  bool valid = true;
  std::string out = narrow(text, WC_ERR_INVALID_CHARS, valid);
  if (!valid) return std::nullopt;
  return out;
}

std::string from_wide_lossy(std::wstring_view text) {
  bool valid = true;
  return narrow(text, 0, valid);
}

xstd::Error windows_error(DWORD code, std::string_view what) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) {
    text = from_wide_lossy(std::wstring_view(buffer, length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
  }
  // The system allocated this buffer for FormatMessageW, so it is released here, after the text
  // has been copied out.
  if (buffer) LocalFree(buffer);
  if (text.empty()) text = "unknown error";
  std::string message = what.empty() ? fmt::format("{} (os error {})", text, code)
                                     : fmt::format("{}: {} (os error {})", what, text, code);
  return xstd::make_error(std::move(message));
}

// Call this right after the failing function, since another Windows call may overwrite the
// thread's error code.
xstd::Error last_error(std::string_view what) { return windows_error(GetLastError(), what); }

std::int32_t saturate_i32(float value) noexcept {
  if (std::isnan(value)) return 0;
  // The largest float below 2^31.
  if (value >= 2147483520.0f) return std::numeric_limits<std::int32_t>::max();
  // Both bounds are tested before the cast because converting an out-of-range float is undefined
  // behaviour.
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int32_t to_device(float logical, float scale) noexcept {
  // Rounds before the truncating cast: 10.5 at scale 1.5 is 15.75 and gives 16, not 15.
  return saturate_i32(std::round(logical * scale));
}

}  // namespace davi_windows
