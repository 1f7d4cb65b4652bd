#pragma once
// What a window asks of the desktop window manager for its background: an accent policy through
// user32's undocumented SetWindowCompositionAttribute (looked up by name), or a system backdrop
// attribute. Each is asked only from the Windows build that has it; older builds get nothing.

#include "win32.h"

#include <cstdint>
#include <optional>

#include "davi/platform/window_options.h"

namespace davi_windows {

struct AccentPolicy {
  std::uint32_t accent_state = 0;
  std::uint32_t accent_flags = 0;
  std::uint32_t gradient_color = 0;
  std::uint32_t animation_id = 0;
  friend bool operator==(const AccentPolicy&, const AccentPolicy&) = default;
};
static_assert(sizeof(AccentPolicy) == 16);

// The argument of SetWindowCompositionAttribute (x64: attribute, 4 bytes of padding, pointer,
// size).
struct CompositionAttributeData {
  std::uint32_t attribute = 0;
  void* data = nullptr;
  std::uint64_t size = 0;
};
static_assert(sizeof(CompositionAttributeData) == 24);

inline constexpr std::uint32_t kAccentDisabled = 0;
inline constexpr std::uint32_t kAccentTransparentGradient = 2;
inline constexpr std::uint32_t kAccentAcrylicBlurBehind = 4;
inline constexpr std::uint32_t kCompositionAttributeAccentPolicy = 19;
inline constexpr std::uint32_t kBackdropMica = 2;
inline constexpr std::uint32_t kBackdropTabbed = 4;
// DWMWA_SYSTEMBACKDROP_TYPE (this toolchain's dwmapi.h predates it).
inline constexpr DWORD kDwmSystemBackdropType = 38;
inline constexpr DWORD kFirstBuildWithAccentPolicy = 17763;
inline constexpr DWORD kFirstBuildWithSystemBackdrop = 22621;

AccentPolicy accent_policy(std::uint32_t accent_state);

// One request per background value: an accent state or a system backdrop type, never both.
struct BackgroundRequest {
  enum class Kind : std::uint8_t { Accent, Backdrop };
  Kind kind = Kind::Accent;
  std::uint32_t value = 0;
  friend bool operator==(const BackgroundRequest&, const BackgroundRequest&) = default;
};
BackgroundRequest background_request(davi::platform::WindowBackground background);

using SetWindowCompositionAttributeFn = BOOL(WINAPI*)(HWND, CompositionAttributeData*);
using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

// The system's side of a request; tests hand in their own.
struct BackgroundSystem {
  std::optional<DWORD> build;  // none: the version could not be read
  // None: user32 has no such export, or user32 could not be reached (then its error code).
  SetWindowCompositionAttributeFn set_composition_attribute = nullptr;
  std::optional<DWORD> user32_error;
  DwmSetWindowAttributeFn set_dwm_attribute = nullptr;

  static BackgroundSystem current();
};

// The OS build number through RtlGetVersion; none when the call fails.
std::optional<DWORD> os_build_number();

// Asks for the effect of `background`; the results of the calls are ignored (see DESIGN.md).
void apply_background(HWND hwnd, davi::platform::WindowBackground background,
                      const BackgroundSystem& system);

}  // namespace davi_windows
