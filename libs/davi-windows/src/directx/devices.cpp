/*
 * Creates the Direct3D 11 objects that rendering rests on and retries work after a device loss.
 * create_directx_devices makes the factory, then walks its adapters until create_device accepts
 * one. From that set, DirectXRendererDevices::create takes further references for a renderer, and
 * DirectXGlobalElements::create builds the shared buffers and sampler on a device. Failures travel
 * back as errors with the failed step as context, except in recover_from_device_loss, which ends
 * the process once its attempts are used up.
 */
#include "directx/devices.h"

#include <cfloat>
#include <cwchar>
#include <optional>
#include <source_location>
#include <thread>

#include "logs.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace davi_windows {

namespace {


// Direct3D tries these in order and takes the first level the adapter supports, so the highest
// must come first. An adapter with none of them fails device creation.
constexpr D3D_FEATURE_LEVEL kFeatureLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                                D3D_FEATURE_LEVEL_10_1};

struct CreatedDevice {
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> device_context;
  D3D_FEATURE_LEVEL level{};
};

xstd::Result<CreatedDevice> create_device(IDXGIAdapter1* adapter) {
  CreatedDevice created;
  // An explicit adapter requires the UNKNOWN driver type; naming a hardware type together with an
  // adapter is an invalid argument.
  HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                 D3D11_CREATE_DEVICE_BGRA_SUPPORT, kFeatureLevels,
                                 std::size(kFeatureLevels), D3D11_SDK_VERSION,
                                 created.device.put(), &created.level,
                                 created.device_context.put());
  if (SUCCEEDED(hr) && (!created.device || !created.device_context)) hr = E_POINTER;
  if (auto checked = hresult_context(hr, "Creating Direct3D 11 device"); checked.is_err())
    return std::move(checked).error();

  D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS options{};
  hr = created.device->CheckFeatureSupport(D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS, &options,
                                           sizeof(options));
  if (auto checked = hresult_context(hr, "Checking GPU device feature support"); checked.is_err())
    return std::move(checked).error();
  // This matters at level 10.1, where structured buffers are optional. The error makes the walk
  // reject this adapter and try the next.
  if (options.ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x == 0)
    return xstd::make_error("Required feature StructuredBuffer is not supported by GPU/driver");
  return created;
}

std::string_view level_message(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_11_1: return "Created device with Direct3D 11.1 feature level.";
    case D3D_FEATURE_LEVEL_11_0: return "Created device with Direct3D 11.0 feature level.";
    // Only 10.1 can arrive here, since it is the one other level in kFeatureLevels.
    default: return "Created device with Direct3D 10.1 feature level.";
  }
}

xstd::Result<ComRef<ID3D11Buffer>> create_constant_buffer(ID3D11Device* device, UINT size) {
  D3D11_BUFFER_DESC desc{};
  // Direct3D 11 requires constant buffer sizes to be multiples of 16 bytes; the callers here pass
  // 32 and 16.
  desc.ByteWidth = size;
  // Dynamic usage with CPU write access lets the buffer be rewritten through Map. No initial data
  // is given, so the contents are undefined until the first write.
  desc.Usage = D3D11_USAGE_DYNAMIC;
  desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
  ComRef<ID3D11Buffer> buffer;
  if (auto checked = made(device->CreateBuffer(&desc, nullptr, buffer.put()), buffer,
                          "Creating constant buffer");
      checked.is_err())
    return std::move(checked).error();
  return buffer;
}

}  // namespace

xstd::Result<void> hresult_context(HRESULT hr, std::string_view message) {
  if (SUCCEEDED(hr)) return {};
  return xstd::make_error(services::hresult_description(hr)).context(std::string(message));
}

xstd::Result<DirectXDevices> create_directx_devices() {
  DirectXDevices devices;
  if (auto created = hresult_context(
          CreateDXGIFactory2(0, __uuidof(IDXGIFactory6), devices.dxgi_factory.put_void()),
          "Creating DXGI factory");
      created.is_err())
    return std::move(created).error();
  // The lambda below dereferences the factory, so a success that returned none has to stop here.
  if (!devices.dxgi_factory) return hresult_context(E_POINTER, "Creating DXGI factory").error();

  IDXGIFactory6* factory = devices.dxgi_factory.get();
  // Suppose two adapters are both rejected: indexes 0 and 1 are logged, then EnumAdapters fails
  // for index 2 and that error is what the caller receives. The reasons for the rejections are
  // found only in the log.
  auto chosen = walk_adapters<ComRef<IDXGIAdapter1>, CreatedDevice>(
      [factory](UINT index) -> xstd::Result<ComRef<IDXGIAdapter1>> {
        ComRef<IDXGIAdapter> plain;
        HRESULT hr = factory->EnumAdapters(index, plain.put());
        if (SUCCEEDED(hr) && !plain) hr = E_POINTER;
        if (FAILED(hr)) return xstd::make_error(services::hresult_description(hr));
        return query_interface<IDXGIAdapter1>(plain.get(), "Querying IDXGIAdapter1");
      },
      [](ComRef<IDXGIAdapter1>& adapter) -> xstd::Result<CreatedDevice> {
        DXGI_ADAPTER_DESC1 desc{};
        // The description serves the log line alone, so failing to get it does not rule the
        // adapter out.
        if (SUCCEEDED(adapter->GetDesc1(&desc))) {
          // The description is a fixed array; the bounded length keeps the read inside it even
          // without a terminator.
          const std::size_t length = wcsnlen(desc.Description, std::size(desc.Description));
          kDevicesLog.debug("Using GPU: {}",
                     services::narrow_lossy(std::wstring_view(desc.Description, length)));
        }
        return create_device(adapter.get());
      },
      [](const xstd::Error& rejection) {
        xlog::log_error_at_location(rejection, std::source_location::current());
      });
  if (chosen.is_err()) return std::move(chosen).error();
  kDevicesLog.debug(xlog::Message(level_message(chosen->device.level)));
  devices.adapter = std::move(chosen->adapter);
  devices.device = std::move(chosen->device.device);
  devices.device_context = std::move(chosen->device.device_context);
  return devices;
}

xstd::Result<DirectXRendererDevices> DirectXRendererDevices::create(const DirectXDevices& devices,
                                                                    bool disable_direct_composition) {
  DirectXRendererDevices out{devices.adapter.copy(), devices.dxgi_factory.copy(),
                             devices.device.copy(), devices.device_context.copy(), {}};
  // With DirectComposition disabled dxgi_device stays empty, so code that uses it must first know
  // which mode was chosen.
  if (!disable_direct_composition) {
    auto dxgi = query_interface<IDXGIDevice>(out.device.get(), "Creating DXGI device");
    if (dxgi.is_err()) return std::move(dxgi).error();
    out.dxgi_device = std::move(*dxgi);
  }
  return out;
}

xstd::Result<DirectXGlobalElements> DirectXGlobalElements::create(ID3D11Device* device) {
  DirectXGlobalElements out;
  auto global = create_constant_buffer(device, 32);
  if (global.is_err()) return std::move(global).error();
  out.global_params_buffer = std::move(*global);

  D3D11_SAMPLER_DESC desc{};
  desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  desc.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
  desc.AddressV = D3D11_TEXTURE_ADDRESS_WRAP;
  desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
  desc.MipLODBias = 0.0f;
  // Anisotropy and the comparison function have no influence under this plain linear filter.
  desc.MaxAnisotropy = 1;
  desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  desc.MinLOD = 0.0f;
  // FLT_MAX leaves the mip range without an upper clamp.
  desc.MaxLOD = FLT_MAX;
  if (auto checked = made(device->CreateSamplerState(&desc, out.sampler.put()), out.sampler,
                          "Creating sampler state");
      checked.is_err())
    return std::move(checked).error();

  auto blur = create_constant_buffer(device, 16);
  if (blur.is_err()) return std::move(blur).error();
  out.blur_params_buffer = std::move(*blur);
  return out;
}

void recover_from_device_loss(const std::function<xstd::Result<void>()>& step,
                              std::string_view stop_prefix) {
  // Blocks the calling thread: if every attempt fails, the pauses are 110, 120, 130 and 140 ms,
  // 500 ms in total plus the time spent in the step itself.
  recover_from_device_loss(
      step, [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
      stop_prefix);
}

void recover_from_device_loss(const std::function<xstd::Result<void>()>& step,
                              const std::function<void(std::chrono::milliseconds)>& sleep,
                              std::string_view stop_prefix) {
  std::optional<xstd::Error> last;
  for (int attempt = 1; attempt <= kDeviceLossAttempts; ++attempt) {
    if (attempt > 1) sleep(device_loss_retry_delay(attempt));
    // The step may run again after failing partway, so it has to cope with whatever an earlier
    // attempt left behind.
    auto result = step();
    if (result.is_ok()) return;
    // Each failure is logged at once, because last keeps just the newest error. Logging must
    // precede the move below, which empties the result.
    xlog::log_error_at_location(result.error(), std::source_location::current());
    last = std::move(result).error();
  }
  // Reached only when no attempt succeeded. The attempt count is above zero, so the loop has run
  // and last holds an error to dereference.
  xstd::fatal(fmt::format(
      "{}{}", stop_prefix,
      std::move(*last)
          .context("DirectXRenderer failed to recover from lost device after multiple attempts")
          .to_string()));
}

}  // namespace davi_windows
