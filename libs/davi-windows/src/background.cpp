/*
 * A background value becomes a single request, which `apply_background` sends either to user32 as
 * an accent policy or to the desktop window manager as a backdrop attribute. The functions to call
 * and the build number come in through `BackgroundSystem`, which `current` fills from the running
 * system. Where the build or the function is lacking, the window is left as it is.
 */
#include "background.h"

#include <source_location>

#include "util.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {


using RtlGetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);

// An unknown build counts as too old. The build is tested first, so an older system returns
// without logging anything about user32: 17762 stops here, 17763 goes on.
void apply_accent_policy(HWND hwnd, std::uint32_t accent_state, const BackgroundSystem& system) {
  if (!system.build || *system.build < kFirstBuildWithAccentPolicy) return;
  if (system.user32_error) {
    xlog::log_error_at_location(
        windows_error(*system.user32_error, "Unable to get user32.dll handle"),
        std::source_location::current());
    return;
  }
  if (!system.set_composition_attribute) {
    kWindowLog.debug(std::string_view(
        "user32 has no SetWindowCompositionAttribute: the accent policy is not applied"));
    return;
  }
  AccentPolicy policy = accent_policy(accent_state);
  // `data` only points at `policy`, so both must live until the call returns.
  CompositionAttributeData data{kCompositionAttributeAccentPolicy, &policy, sizeof policy};
  system.set_composition_attribute(hwnd, &data);
}

// This threshold is higher than the accent one: build 22000 takes accent policies but gets no
// backdrop.
void apply_system_backdrop(HWND hwnd, std::uint32_t backdrop_type, const BackgroundSystem& system) {
  if (!system.build || *system.build < kFirstBuildWithSystemBackdrop || !system.set_dwm_attribute)
    return;
  const std::uint32_t value = backdrop_type;
  system.set_dwm_attribute(hwnd, kDwmSystemBackdropType, &value, sizeof value);
}

}  // namespace

// Acrylic blur (4) gives {4, 0, 0x01000000, 0}; the transparent gradient (2) gives {2, 2, 0, 0}.
AccentPolicy accent_policy(std::uint32_t accent_state) {
  const bool blur = accent_state == kAccentAcrylicBlurBehind;
  return AccentPolicy{accent_state, blur ? 0u : 2u, blur ? 0x01000000u : 0u, 0};
}

BackgroundRequest background_request(davi::platform::WindowBackground background) {
  using davi::platform::WindowBackground;
  using Kind = BackgroundRequest::Kind;
  switch (background) {
    case WindowBackground::Opaque:
      return {Kind::Accent, kAccentDisabled};
    case WindowBackground::Transparent:
      return {Kind::Accent, kAccentTransparentGradient};
    case WindowBackground::Blurred:
      return {Kind::Accent, kAccentAcrylicBlurBehind};
    case WindowBackground::MicaBackdrop:
      return {Kind::Backdrop, kBackdropMica};
    case WindowBackground::MicaAltBackdrop:
      return {Kind::Backdrop, kBackdropTabbed};
  }
  // Reached only by a value outside the enumerators, which is treated as opaque.
  return {Kind::Accent, kAccentDisabled};
}

// RtlGetVersion reports the real version, whereas GetVersionEx depends on the program's manifest.
// The module handle adds no reference, so there is nothing to release.
std::optional<DWORD> os_build_number() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return std::nullopt;
  const auto get_version = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!get_version) return std::nullopt;
  RTL_OSVERSIONINFOW info{};
  // The size must be set before the call, as it tells the function which structure it was given.
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version(&info) != 0) return std::nullopt;
  return info.dwBuildNumber;
}

BackgroundSystem BackgroundSystem::current() {
  BackgroundSystem system;
  system.build = os_build_number();
  if (HMODULE user32 = GetModuleHandleA("user32.dll")) {
    system.set_composition_attribute = reinterpret_cast<SetWindowCompositionAttributeFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetWindowCompositionAttribute")));
  } else {
    // Read straight after the failed call, before another call can overwrite it. A missing export
    // leaves the pointer null without an error, which keeps the two cases apart.
    system.user32_error = GetLastError();
  }
  system.set_dwm_attribute = DwmSetWindowAttribute;
  return system;
}

void apply_background(HWND hwnd, davi::platform::WindowBackground background,
                      const BackgroundSystem& system) {
  const BackgroundRequest request = background_request(background);
  if (request.kind == BackgroundRequest::Kind::Accent)
    apply_accent_policy(hwnd, request.value, system);
  else
    apply_system_backdrop(hwnd, request.value, system);
}

}  // namespace davi_windows
