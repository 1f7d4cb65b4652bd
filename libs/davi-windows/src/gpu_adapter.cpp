/*
 * Builds a diagnostic description of a graphics adapter. A window takes the adapter from its
 * renderer's devices and passes it down, and the vendor id in the DXGI description then picks the
 * route to the driver version. For NVIDIA and AMD the vendor's library is loaded, questioned and
 * freed within one call, through the replaceable DriverLibraries; for other vendors DXGI itself
 * answers. Failures travel up as Result errors and are logged near the top, where an unknown
 * driver version costs one field but an unreadable description costs the whole answer.
 */
#include "gpu_adapter.h"

#include <cstring>
#include <source_location>

#include "services/win_util.h"
#include "util.h"
#include "window.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace davi_windows {

namespace {

constexpr const char* kUnknownDriver = "Unknown Driver";
constexpr std::uint32_t kNvapiDriverAndBranchVersion = 0x2926AAAD;
// The layout of AgsGpuInfo belongs with this version, so change the two together.
constexpr int kAgsVersion_6_3_0 = 0x1803000;

// NVIDIA's entry point hands out its functions by interface id.
using NvapiQueryInterface = void* (*)(std::uint32_t id);
using NvapiDriverAndBranchVersion = int (*)(std::uint32_t* version, char (*branch)[64]);

// The first members of AMD's GPU information record (its published layout).
struct AgsGpuInfo {
  const char* driver_version;
  const char* radeon_software_version;
  // This and devices are not read here, but they must stay so that what the library writes lands
  // inside the struct.
  int device_count;
  void* devices;
};
using AgsInitialize = int (*)(int version, const void* config, void** context, AgsGpuInfo* info);
using AgsDeinitialize = int (*)(void* context);

// Re-encodes the bytes one decoded character at a time. The loop advances by the length each
// decode reports, so it ends only if that is at least one, for malformed bytes too.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const xstd::Utf8Char c = xstd::decode_utf8(bytes, at);
    xstd::append_utf8(out, c.code_point);
    at += c.length;
  }
  return out;
}

// A missing export stays null through the cast, so callers test the result before calling it.
// Nothing checks that Fn matches the real signature.
template <typename Fn>
Fn symbol_as(DriverLibraries& libraries, HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(libraries.symbol(module, name));
}

xstd::Result<std::string> nvidia_version(DriverLibraries& libraries, HMODULE module) {
  const auto query = symbol_as<NvapiQueryInterface>(libraries, module, "nvapi_QueryInterface");
  if (!query) return xstd::make_error("Failed to get nvapi_QueryInterface address");
  const auto get_version =
      reinterpret_cast<NvapiDriverAndBranchVersion>(query(kNvapiDriverAndBranchVersion));
  if (!get_version) return xstd::make_error("Failed to get NVIDIA driver version function pointer");
  std::uint32_t version = 0;
  char branch[64] = {};
  if (const int status = get_version(&version, &branch); status != 0)
    return xstd::make_error(
        fmt::format("Failed to get NVIDIA driver version, error code: {}", status));
  return nvidia_driver_version(version, branch);
}

xstd::Result<std::string> amd_version(DriverLibraries& libraries, HMODULE module) {
  const auto initialize = symbol_as<AgsInitialize>(libraries, module, "agsInitialize");
  if (!initialize) return xstd::make_error("Failed to get agsInitialize address");
  // Looked up before initializing, so that a library without it is refused while there is no
  // context to release.
  const auto deinitialize = symbol_as<AgsDeinitialize>(libraries, module, "agsDeInitialize");
  if (!deinitialize) return xstd::make_error("Failed to get agsDeInitialize address");
  void* context = nullptr;
  // Zeroed so that a text the library leaves unset is null, which amd_driver_version replaces with
  // a placeholder.
  AgsGpuInfo info{};
  if (const int result = initialize(kAgsVersion_6_3_0, nullptr, &context, &info); result != 0)
    return xstd::make_error(fmt::format("Failed to initialize AMD AGS, error code: {}", result));
  // Copied before the context, which owns the texts, goes.
  std::string version = amd_driver_version(info.radeon_software_version, info.driver_version);
  deinitialize(context);
  return version;
}

// Loads the vendor's library, asks it, frees it again whatever the answer was.
xstd::Result<std::string> from_library(DriverLibraries& libraries, const char* name,
                                       xstd::Result<std::string> (*ask)(DriverLibraries&,
                                                                        HMODULE)) {
  auto module = libraries.load(name);
  if (module.is_err())
    return std::move(module).error().context(fmt::format("Loading dll: {}", name));
  // Held rather than returned at once, so that the library is freed on the error path too. A
  // version is an owned string by now and does not point into the module.
  auto version = ask(libraries, module.value());
  if (auto freed = libraries.free(module.value()); freed.is_err())
    xlog::log_error_at_location(
        std::move(freed).error().context(fmt::format("Freeing dll: {}", name)),
        std::source_location::current());
  return version;
}

}  // namespace

std::string gpu_vendor_name(UINT vendor_id) {
  switch (vendor_id) {
    case kVendorNvidia:
      return "NVIDIA Corporation";
    case kVendorAmd:
      return "AMD Corporation";
    case kVendorIntel:
      return "Intel Corporation";
    default:
      return fmt::format("Unknown Vendor (ID: 0x{:X})", vendor_id);
  }
}

// Splits the value into four 16-bit fields, highest first: 0x001F00000065109F reads as
// 31.0.101.4255.
std::string umd_driver_version(std::uint64_t v) {
  return fmt::format("{}.{}.{}.{}", v >> 48, (v >> 32) & 0xFFFF, (v >> 16) & 0xFFFF, v & 0xFFFF);
}

std::string nvidia_driver_version(std::uint32_t version, const char (&branch)[64]) {
  // The search is bounded because a branch that fills all 64 bytes has no NUL to find.
  const std::string_view text(branch, strnlen(branch, sizeof branch));
  return fmt::format("{}.{} {}", version / 100, version % 100, utf8_lossy(text));
}

std::string amd_driver_version(const char* software_version, const char* driver_version) {
  return fmt::format("{} ({})",
                     software_version ? software_version : "Unknown Radeon Software Version",
                     driver_version ? driver_version : "Unknown Radeon Driver Version");
}

std::string adapter_name(const DXGI_ADAPTER_DESC1& description) {
  // Counted in wide units, not bytes: 256 / 2 = 128.
  const std::size_t capacity = sizeof description.Description / sizeof description.Description[0];
  return from_wide_lossy(
      std::wstring_view(description.Description, wcsnlen(description.Description, capacity)));
}

xstd::Result<HMODULE> DriverLibraries::load(const char* name) {
  HMODULE module = LoadLibraryA(name);
  // The last error is read straight away, before another system call can replace it.
  if (!module) return windows_error(GetLastError());
  return module;
}

void* DriverLibraries::symbol(HMODULE module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(module, name));
}

xstd::Result<void> DriverLibraries::free(HMODULE module) {
  if (!FreeLibrary(module)) return windows_error(GetLastError());
  return {};
}

xstd::Result<std::string> gpu_driver_version(UINT vendor_id, IDXGIAdapter1* adapter,
                                             DriverLibraries& libraries) {
  switch (vendor_id) {
    case kVendorNvidia:
      return from_library(libraries, "nvapi64.dll", nvidia_version);
    case kVendorAmd:
      return from_library(libraries, "amd_ags_x64.dll", amd_version);
    // Intel lands here as well, although it has a name of its own above. Only this branch uses the
    // adapter.
    default: {
      LARGE_INTEGER umd{};
      if (const HRESULT hr = adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &umd);
          FAILED(hr))
        return services::hresult_error("Checking the user-mode driver version", hr);
      // The cast to unsigned keeps the shift by 48 from dragging the sign bit into the first
      // field.
      return umd_driver_version(static_cast<std::uint64_t>(umd.QuadPart));
    }
  }
}

std::optional<davi::platform::GpuSpecs> describe_gpu_adapter(IDXGIAdapter1* adapter,
                                                             DriverLibraries& libraries) {
  DXGI_ADAPTER_DESC1 description{};
  if (const HRESULT hr = adapter->GetDesc1(&description); FAILED(hr)) {
    xlog::log_error_at_location(services::hresult_error("Reading the adapter's description", hr),
                                std::source_location::current());
    return std::nullopt;
  }
  davi::platform::GpuSpecs info;
  info.adapter_name = adapter_name(description);
  info.vendor_name = gpu_vendor_name(description.VendorId);
  info.is_software_adapter = (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
  auto driver = gpu_driver_version(description.VendorId, adapter, libraries);
  // From here on nothing empties the result: a missing driver version is logged and replaced by a
  // fixed text.
  if (driver.is_ok()) {
    info.driver_version = std::move(driver).value();
  } else {
    xlog::log_error_at_location(std::move(driver).error().context("Failed to get gpu driver info"),
                                std::source_location::current());
    info.driver_version = kUnknownDriver;
  }
  return info;
}

std::optional<davi::platform::GpuSpecs> WindowsWindow::gpu_specs() const {
  ComRef<IDXGIAdapter1> adapter;
  {
    // The borrow ends with this block, before any library is loaded or the driver is asked; the
    // rest works on the copied reference.
    auto renderer = state_->renderer.borrow();
    if (renderer->devices()) adapter = renderer->devices()->adapter.copy();
  }
  if (!adapter) {
    xlog::log_error_at_location(xstd::make_error("devices missing"),
                                std::source_location::current());
    return std::nullopt;
  }
  DriverLibraries libraries;
  return describe_gpu_adapter(adapter.get(), libraries);
}

}  // namespace davi_windows
