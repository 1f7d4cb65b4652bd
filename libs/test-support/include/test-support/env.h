#pragma once
// Environment variables set and cleared by tests, on POSIX and Windows alike; names and values
// are UTF-8.

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <filesystem>
#endif

namespace test_support {

#ifdef _WIN32
// UTF-8 to UTF-16 without windows.h (whose near/far macros break other headers).
inline std::wstring wide(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}
#endif

inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  // The C runtime's copy (getenv) and the process's (children); an empty value removes it:
  // Windows has no set-but-empty variables for the C runtime.
  _wputenv_s(wide(name).c_str(), wide(value).c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(const std::string& name) {
#ifdef _WIN32
  _wputenv_s(wide(name).c_str(), L"");
#else
  ::unsetenv(name.c_str());
#endif
}

}  // namespace test_support
