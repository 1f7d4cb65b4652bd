/*
 * Gives each service one named constant for its log target, so that its sources write records
 * under the same string.
 */
#pragma once
// The log targets of the Windows platform; the parts of one service share its target.

#include "xlog/log.h"

namespace davi_windows {

inline constexpr xlog::Target kClipboardLog{"davi_windows::clipboard"};
inline constexpr xlog::Target kDevicesLog{"davi_windows::directx_devices"};
inline constexpr xlog::Target kDispatcherLog{"davi_windows::dispatcher"};
inline constexpr xlog::Target kDisplayLog{"davi_windows::display"};
inline constexpr xlog::Target kEventsLog{"davi_windows::events"};
inline constexpr xlog::Target kKeyboardLog{"davi_windows::keyboard"};
// platform_services.cpp builds its own target from this same string, so a change here has to be
// made there too to keep the platform's records together.
inline constexpr xlog::Target kPlatformLog{"davi_windows::platform"};
inline constexpr xlog::Target kRendererLog{"davi_windows::directx_renderer"};
inline constexpr xlog::Target kSystemPoolLog{"davi_windows::system_pool"};
inline constexpr xlog::Target kTextLog{"davi_windows::direct_write"};
inline constexpr xlog::Target kVsyncLog{"davi_windows::vsync"};
inline constexpr xlog::Target kWindowLog{"davi_windows::window"};

}  // namespace davi_windows
