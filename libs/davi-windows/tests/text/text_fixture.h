#pragma once
// A DirectWrite text system over a Direct3D device of its own, with the fonts the program embeds.

#include "win32.h"

#include <d3d11.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "services/win_util.h"
#include "text/direct_write_text_system.h"

namespace davi_windows::testing {

inline const std::filesystem::path kFontsDir = VANTRY_FONTS_DIR;

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every .ttf under the embedded fonts folder.
inline std::vector<davi::platform::Bytes> embedded_fonts() {
  std::vector<davi::platform::Bytes> fonts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kFontsDir))
    if (entry.path().extension() == ".ttf") fonts.emplace_back(read_file(entry.path()));
  return fonts;
}

inline bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct Gpu {
  services::ComRef<ID3D11Device> device;
  services::ComRef<ID3D11DeviceContext> context;
};

// A hardware device (wine's runs on the CPU), else WARP; empty when neither can be made.
inline Gpu make_gpu() {
  Gpu gpu;
  for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                    D3D11_SDK_VERSION, gpu.device.put(), nullptr, gpu.context.put())))
      return gpu;
  }
  return {};
}

inline davi::platform::Font font_of(std::string_view family, float weight = 400,
                                    davi::text_system::FontStyle style = davi::text_system::FontStyle::Normal) {
  davi::platform::Font f = davi::platform::Font::from_static_family(xstd::SharedString::copy_of(family));
  f.weight.value = weight;
  f.style = style;
  return f;
}

}  // namespace davi_windows::testing
