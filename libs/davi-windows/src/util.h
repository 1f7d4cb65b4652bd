#pragma once
// Small helpers shared by the Windows platform: UTF-16 text, Windows errors, the logical to device
// pixel conversion and the take-call-put-back rule of callback slots.

#include "win32.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "xstd/result.h"
#include "xstd/unique_function.h"

namespace davi_windows {

// Private window messages. To the platform window they carry the validation number as wParam.
inline constexpr UINT kCursorChanged = WM_USER + 1;
inline constexpr UINT kWindowDestroyed = WM_USER + 2;
inline constexpr UINT kRunMainThreadTasks = WM_USER + 3;
inline constexpr UINT kDockMenuAction = WM_USER + 4;
inline constexpr UINT kForcedFrame = WM_USER + 5;
inline constexpr UINT kKeyboardLayoutChanged = WM_USER + 6;
inline constexpr UINT kDevicesRecreated = WM_USER + 7;
inline constexpr UINT kKeyDownPreCheck = WM_USER + 8;

std::wstring to_wide(std::string_view text);
// None when the text is not valid UTF-16.
std::optional<std::string> from_wide(std::wstring_view text);
// Unpaired surrogates become U+FFFD.
std::string from_wide_lossy(std::wstring_view text);

// "<what>: <system message> (os error N)"; `what` may be empty.
xstd::Error windows_error(DWORD code, std::string_view what = {});
xstd::Error last_error(std::string_view what = {});

// f32 to i32: NaN gives 0, the range's ends saturate, the rest truncates toward zero.
std::int32_t saturate_i32(float value) noexcept;
// Logical to device pixels: the nearest integer (halves away from zero), saturated.
std::int32_t to_device(float logical, float scale) noexcept;

// Calls the callback in `slot` with the slot emptied, then puts it back; whatever was stored in
// the slot meanwhile is released. Answers the callback's answer, or none when the slot was empty.
template <typename R, typename... Params, typename... Args>
auto call_slot(xstd::UniqueFunction<R(Params...)>& slot, Args&&... args)
    -> std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> {
  if (!slot) return {};
  auto callback = std::move(slot);
  slot = nullptr;
  if constexpr (std::is_void_v<R>) {
    callback(std::forward<Args>(args)...);
    slot = std::move(callback);
    return true;
  } else {
    std::optional<R> answer(callback(std::forward<Args>(args)...));
    slot = std::move(callback);
    return answer;
  }
}

}  // namespace davi_windows
