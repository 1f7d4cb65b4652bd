#pragma once
// Small helpers of the services: wide strings for Win32 and errors carrying the system's codes.

#include "win32.h"
#include <objbase.h>

#include <string>
#include <string_view>

#include "services/portable/utf16.h"
#include "xstd/result.h"

namespace davi_windows::services {

inline std::wstring wide(std::string_view text) {
  const std::u16string units = to_utf16(text);
  return std::wstring(units.begin(), units.end());
}
inline std::u16string_view units_of(std::wstring_view text) {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}
inline std::string narrow_lossy(std::wstring_view text) { return from_utf16_lossy(units_of(text)); }

// "<what>: <system message> (os error N)".
xstd::Error win32_error(std::string_view what, DWORD code = GetLastError());
// "<system message> (os error N)".
std::string win32_description(DWORD code);
// "<what>: <system message> (HRESULT 0x…)".
xstd::Error hresult_error(std::string_view what, HRESULT hr);
// "<system message> (HRESULT 0x…)".
std::string hresult_description(HRESULT hr);

// A COM reference released when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* raw) : raw_(raw) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : raw_(other.raw_) { other.raw_ = nullptr; }
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      raw_ = other.raw_;
      other.raw_ = nullptr;
    }
    return *this;
  }
  ~ComRef() { reset(); }
  // Takes over a reference the caller owns.
  static ComRef attach(T* raw) { return ComRef(raw); }
  // Adds a reference of its own to a borrowed pointer.
  static ComRef retain(T* raw) {
    if (raw != nullptr) raw->AddRef();
    return ComRef(raw);
  }
  // Another reference to the same object.
  ComRef copy() const { return retain(raw_); }
  void reset() {
    if (raw_ != nullptr) raw_->Release();
    raw_ = nullptr;
  }
  T* get() const { return raw_; }
  T* operator->() const { return raw_; }
  T** put() {
    reset();
    return &raw_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  explicit operator bool() const { return raw_ != nullptr; }

 private:
  T* raw_ = nullptr;
};

// COM initialised on the calling thread for the scope; a thread already in an apartment keeps it.
class ComScope {
 public:
  explicit ComScope(DWORD apartment = COINIT_MULTITHREADED)
      : hr_(CoInitializeEx(nullptr, apartment | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  HRESULT hr_;
};

}  // namespace davi_windows::services
