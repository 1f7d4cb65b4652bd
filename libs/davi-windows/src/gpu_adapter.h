#pragma once
// A description of the graphics adapter a window renders with (diagnostics only): its name and
// vendor, whether it is a software adapter, and its driver version, which comes from the vendor's
// own library for NVIDIA and AMD (loaded by name at run time, never linked) and from the adapter's
// user-mode driver version otherwise.

#include "win32.h"
#include <dxgi1_6.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "davi/platform/native_window.h"
#include "xstd/result.h"

namespace davi_windows {

inline constexpr UINT kVendorNvidia = 0x10DE;
inline constexpr UINT kVendorAmd = 0x1002;
inline constexpr UINT kVendorIntel = 0x8086;

std::string gpu_vendor_name(UINT vendor_id);
// "major.minor.build.revision" of a 64-bit user-mode driver version.
std::string umd_driver_version(std::uint64_t version);
// NVIDIA's driver version (hundredths) and its branch string, NUL-terminated within 64 bytes.
std::string nvidia_driver_version(std::uint32_t version, const char (&branch)[64]);
// "<software version> (<driver version>)"; absent texts read as unknown.
std::string amd_driver_version(const char* software_version, const char* driver_version);
// The description up to its first NUL (at most 128 units), lossy UTF-8.
std::string adapter_name(const DXGI_ADAPTER_DESC1& description);

// How the vendor libraries are reached; tests hand in their own.
class DriverLibraries {
 public:
  virtual ~DriverLibraries() = default;
  // The module, or the system error code of LoadLibraryA.
  virtual xstd::Result<HMODULE> load(const char* name);
  virtual void* symbol(HMODULE module, const char* name);
  // The system error code of FreeLibrary on failure.
  virtual xstd::Result<void> free(HMODULE module);
};

// The driver version for the adapter's vendor, or the error that left it unknown.
xstd::Result<std::string> gpu_driver_version(UINT vendor_id, IDXGIAdapter1* adapter,
                                             DriverLibraries& libraries);

// The adapter's description; none (logged) when it cannot be read.
std::optional<davi::platform::GpuSpecs> describe_gpu_adapter(IDXGIAdapter1* adapter,
                                                             DriverLibraries& libraries);

}  // namespace davi_windows
