/*
 * Reads monitors from Win32 handles into plain records and gives each a stable identifier. Lookups
 * by handle, by position or by primary status each list the monitors afresh and then go through
 * the same reader, so a display id is only a position in that listing. The identifier comes from
 * hashing the device name with SHA-1 and stamping the UUID bits on the result. Nothing is cached
 * between calls.
 */
#include "display.h"


#include <cstring>

#include <fmt/format.h>

#include "util.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {


// SHA-1 (FIPS 180-4) over one message; only display identifiers use it.
std::array<std::uint8_t, 20> sha1(const std::vector<std::uint8_t>& message) {
  std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::vector<std::uint8_t> data = message;
  // Taken from the message before padding, because the trailer must give the unpadded length.
  const std::uint64_t bit_length = static_cast<std::uint64_t>(message.size()) * 8;
  // Padding fills whole 64-byte blocks. The 80 bytes of a display name message become 81 with the
  // marker, 120 with zeros and 128 with the eight length bytes, so two blocks are hashed.
  data.push_back(0x80);
  while (data.size() % 64 != 56) data.push_back(0);
  for (int i = 7; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(bit_length >> (i * 8)));
  const auto rotl = [](std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
  for (std::size_t block = 0; block < data.size(); block += 64) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t* p = &data[block + static_cast<std::size_t>(i) * 4];
      w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    }
    // Each later word mixes four earlier ones, so the schedule has to be filled in ascending
    // order.
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    // The block's result is added to the running state, which is what chains one block to the
    // next.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  // Bytes are taken by shifting, high byte first, so the digest does not depend on the machine's
  // byte order.
  std::array<std::uint8_t, 20> digest{};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) digest[static_cast<std::size_t>(i * 4 + j)] = static_cast<std::uint8_t>(h[i] >> (24 - j * 8));
  return digest;
}

// The origin is divided by this monitor's own scale as well: a monitor starting at device pixel
// 1920 with scale 1.5 gets logical x 1280. Monitors of different scales therefore need not meet
// edge to edge in logical units.
Bounds<Pixels> logical(const RECT& rect, float scale) {
  return Bounds<Pixels>::from_xywh(Pixels(static_cast<float>(rect.left) / scale),
                                   Pixels(static_cast<float>(rect.top) / scale),
                                   Pixels(static_cast<float>(rect.right - rect.left) / scale),
                                   Pixels(static_cast<float>(rect.bottom - rect.top) / scale));
}

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  // The list pointer travels through the LPARAM; it stays valid because EnumDisplayMonitors
  // returns only after the last callback.
  reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
  // FALSE would end the enumeration at this monitor.
  return TRUE;
}

}  // namespace

davi::platform::DisplayUuid display_uuid(const wchar_t (&device_name)[CCHDEVICENAME]) {
  // 6ba7b810-9dad-11d1-80b4-00c04fd430c8
  std::vector<std::uint8_t> message = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                       0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  for (const wchar_t unit : device_name) {
    const auto u = static_cast<std::uint16_t>(unit);
    message.push_back(static_cast<std::uint8_t>(u >> 8));
    message.push_back(static_cast<std::uint8_t>(u & 0xFF));
  }
  const auto digest = sha1(message);
  davi::platform::DisplayUuid uuid{};
  // The UUID is shorter than the 20-byte digest, so the digest's tail is dropped.
  std::memcpy(uuid.data(), digest.data(), uuid.size());
  // Puts version 5 in the high nibble and keeps the low one: 0xA7 becomes 0x57.
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x50);
  // Sets the top two bits to binary 10, the RFC variant: 0xC5 becomes 0x85.
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

std::vector<HMONITOR> enumerate_monitors() {
  std::vector<HMONITOR> monitors;
  monitors.reserve(4);
  EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

xstd::Result<WindowsDisplay> read_display(HMONITOR monitor, davi::platform::DisplayId index) {
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the extended structure, the one with room for
  // szDevice.
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return last_error("unable to read monitor information");
  UINT dpi_x = 0, dpi_y = 0;
  const HRESULT hr = GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
  // GetDpiForMonitor reports failure through its HRESULT, so the error is built from that and not
  // from the last-error value.
  if (FAILED(hr)) return windows_error(static_cast<DWORD>(hr), "unable to read monitor DPI");
  WindowsDisplay display;
  // 96 DPI is 100 %, so 144 gives 1.5. Windows reports equal DPI on both axes, so x alone is
  // enough.
  display.scale_factor = static_cast<float>(dpi_x) / 96.0f;
  display.bounds = logical(info.rcMonitor, display.scale_factor);
  display.visible_bounds = logical(info.rcWork, display.scale_factor);
  display.physical_bounds = Bounds<std::int32_t>::from_xywh(
      info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right - info.rcMonitor.left,
      info.rcMonitor.bottom - info.rcMonitor.top);
  display.uuid = display_uuid(info.szDevice);
  display.handle = monitor;
  display.display_id = index;
  return display;
}

xstd::Result<WindowsDisplay> display_from_monitor(HMONITOR monitor) {
  const auto monitors = enumerate_monitors();
  // Searching by handle recovers the position that becomes the display id.
  for (std::size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i] == monitor) return read_display(monitor, static_cast<davi::platform::DisplayId>(i));
  // Removed between the caller's lookup and this enumeration: it has no position any more.
  return xstd::make_error("monitor is no longer connected");
}

std::optional<WindowsDisplay> display_from_id(davi::platform::DisplayId id) {
  const auto monitors = enumerate_monitors();
  // An id kept from before a monitor was unplugged can lie past the end of the list.
  if (id >= monitors.size()) return std::nullopt;
  return xlog::log_if_error(read_display(monitors[id], id));
}

std::optional<WindowsDisplay> primary_monitor() {
  // The primary monitor's top-left corner is the origin of the virtual screen.
  HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!monitor) {
    kDisplayLog.error("can not find the primary monitor: {}", last_error().message());
    return std::nullopt;
  }
  return xlog::log_if_error(display_from_monitor(monitor));
}

std::vector<WindowsDisplay> all_displays() {
  std::vector<WindowsDisplay> displays;
  const auto monitors = enumerate_monitors();
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    // Uses the enumeration index, not the output's length: if the second of three monitors cannot
    // be read, the ids are 0 and 2, and both still work with display_from_id.
    auto display = read_display(monitors[i], static_cast<davi::platform::DisplayId>(i));
    if (display.is_ok()) displays.push_back(std::move(display).value());
  }
  return displays;
}

std::string debug_string(const WindowsDisplay& d) {
  const auto bounds = [](const Bounds<Pixels>& b) {
    return fmt::format("Bounds {{ origin: Point {{ x: {}px, y: {}px }}, size: Size {{ {}px × {}px }} }}",
                       b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value);
  };
  std::string uuid;
  for (std::size_t i = 0; i < d.uuid.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 digit groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
    uuid += fmt::format("{:02x}", d.uuid[i]);
  }
  const auto& p = d.physical_bounds;
  return fmt::format(
      "WindowsDisplay {{ handle: HMONITOR({}), display_id: {}, scale_factor: {}, bounds: {}, "
      "visible_bounds: {}, physical_bounds: Bounds {{ origin: Point {{ x: {}, y: {} }}, size: Size "
      "{{ {} × {} }} }}, uuid: {} }}",
      reinterpret_cast<std::uintptr_t>(d.handle), d.display_id, d.scale_factor, bounds(d.bounds),
      bounds(d.visible_bounds), p.origin.x, p.origin.y, p.size.width, p.size.height, uuid);
}

}  // namespace davi_windows
