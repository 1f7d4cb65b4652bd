#pragma once
// The Direct3D 11 device set: the platform's (`DirectXDevices`), a renderer's own references to it
// (`DirectXRendererDevices`), the GPU objects every renderer shares across its pipelines
// (`DirectXGlobalElements`) and the retry of GPU rebuilds after a device loss.

#include "win32.h"
#include <d3d11.h>
#include <dxgi1_6.h>

#include <chrono>
#include <functional>
#include <string_view>

#include "services/win_util.h"
#include "xstd/result.h"

namespace davi_windows {

using services::ComRef;

// A failed HRESULT becomes an error whose cause is the system's description of the code and whose
// message is `message`; success passes through.
xstd::Result<void> hresult_context(HRESULT hr, std::string_view message);

// The result of a call that creates `object`: a success that hands back no object is E_POINTER.
template <typename T>
xstd::Result<void> made(HRESULT hr, const ComRef<T>& object, std::string_view message) {
  if (SUCCEEDED(hr) && !object) hr = E_POINTER;
  return hresult_context(hr, message);
}

// Queries `U` from `from`.
template <typename U, typename T>
xstd::Result<ComRef<U>> query_interface(T* from, std::string_view message) {
  ComRef<U> out;
  if (auto checked = made(from->QueryInterface(__uuidof(U), out.put_void()), out, message);
      checked.is_err())
    return std::move(checked).error();
  return out;
}

struct DirectXDevices {
  ComRef<IDXGIAdapter1> adapter;
  ComRef<IDXGIFactory6> dxgi_factory;
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> device_context;

  // One more reference to each of the four.
  DirectXDevices clone() const {
    return {adapter.copy(), dxgi_factory.copy(), device.copy(), device_context.copy()};
  }
};

// Walks the adapters in the factory's order and creates the device on the first that offers
// feature level 10.1 or above with structured buffers; rejected adapters are logged.
xstd::Result<DirectXDevices> create_directx_devices();

// The walk itself: adapters by index until one takes a device. An adapter that cannot be had
// ends the walk (past the last one, too); one that takes no device is logged and passed over.
template <typename Adapter, typename Device>
struct AdapterChoice {
  Adapter adapter;
  Device device;
};
template <typename Adapter, typename Device>
xstd::Result<AdapterChoice<Adapter, Device>> walk_adapters(
    const std::function<xstd::Result<Adapter>(UINT index)>& adapter_at,
    const std::function<xstd::Result<Device>(Adapter& adapter)>& create_device_on,
    const std::function<void(const xstd::Error& rejection)>& log_rejection) {
  for (UINT index = 0;; ++index) {
    auto adapter = adapter_at(index);
    if (adapter.is_err()) return std::move(adapter).error().context("Getting DXGI adapter");
    auto device = create_device_on(*adapter);
    if (device.is_err()) {
      log_rejection(device.error());
      continue;
    }
    return AdapterChoice<Adapter, Device>{std::move(*adapter), std::move(*device)};
  }
}

// A renderer's references to the platform's set, plus the DXGI device DirectComposition needs.
struct DirectXRendererDevices {
  ComRef<IDXGIAdapter1> adapter;
  ComRef<IDXGIFactory6> dxgi_factory;
  ComRef<ID3D11Device> device;
  ComRef<ID3D11DeviceContext> device_context;
  ComRef<IDXGIDevice> dxgi_device;  // only when composing through DirectComposition

  static xstd::Result<DirectXRendererDevices> create(const DirectXDevices& devices,
                                                     bool disable_direct_composition);
};

// Constant buffers of `GlobalParams` (32 bytes) and `BlurComputeParams` (16 bytes), both written
// by the CPU once per use, and the one linear wrapping sampler.
struct DirectXGlobalElements {
  ComRef<ID3D11Buffer> global_params_buffer;
  ComRef<ID3D11SamplerState> sampler;
  ComRef<ID3D11Buffer> blur_params_buffer;

  static xstd::Result<DirectXGlobalElements> create(ID3D11Device* device);
};

inline constexpr int kDeviceLossAttempts = 5;

// Runs `step` until it succeeds, at most five times; before attempt k (k >= 2) sleeps
// 100 ms + 10 ms × (k - 1). Five failures stop the process with "DirectXRenderer failed to
// recover from lost device after multiple attempts" and the last error, after `stop_prefix`.
// `sleep` lets tests keep virtual time.
void recover_from_device_loss(const std::function<xstd::Result<void>()>& step,
                              std::string_view stop_prefix = {});
void recover_from_device_loss(const std::function<xstd::Result<void>()>& step,
                              const std::function<void(std::chrono::milliseconds)>& sleep,
                              std::string_view stop_prefix = {});

// The pause before attempt `attempt` (1-based); zero before the first.
constexpr std::chrono::milliseconds device_loss_retry_delay(int attempt) {
  return attempt <= 1 ? std::chrono::milliseconds(0)
                      : std::chrono::milliseconds(100 + 10 * (attempt - 1));
}

}  // namespace davi_windows
