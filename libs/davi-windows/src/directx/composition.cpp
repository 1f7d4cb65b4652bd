#include "directx/composition.h"

namespace davi_windows {

namespace {

template <typename T>
xstd::Result<void> created(HRESULT hr, const ComRef<T>& object, std::string_view message) {
  if (SUCCEEDED(hr) && !object) hr = E_POINTER;
  return hresult_context(hr, message);
}

}  // namespace

xstd::Result<DirectCompositionState> DirectCompositionState::create(IDXGIDevice* dxgi_device,
                                                                    HWND hwnd) {
  DirectCompositionState out;
  if (auto made = created(DCompositionCreateDevice(dxgi_device, __uuidof(IDCompositionDevice),
                                                   out.device.put_void()),
                          out.device, "Creating DirectComposition device");
      made.is_err())
    return std::move(made).error();
  if (auto made = created(out.device->CreateTargetForHwnd(hwnd, TRUE, out.target.put()), out.target,
                          "Creating DirectComposition target");
      made.is_err())
    return std::move(made).error();
  if (auto made = created(out.device->CreateVisual(out.visual.put()), out.visual,
                          "Creating DirectComposition visual");
      made.is_err())
    return std::move(made).error();
  return out;
}

xstd::Result<void> DirectCompositionState::set_swap_chain(IDXGISwapChain1* swap_chain) {
  if (auto set = hresult_context(visual->SetContent(swap_chain), "Setting visual content");
      set.is_err())
    return set;
  if (auto set = hresult_context(target->SetRoot(visual.get()), "Setting root visual"); set.is_err())
    return set;
  return hresult_context(device->Commit(), "Committing DirectComposition");
}

xstd::Result<void> probe_direct_composition(const DirectXDevices& devices) {
  auto dxgi = query_interface<IDXGIDevice>(devices.device.get(), "Creating DXGI device");
  if (dxgi.is_err()) return std::move(dxgi).error();
  ComRef<IDCompositionDevice> device;
  return created(DCompositionCreateDevice(dxgi->get(), __uuidof(IDCompositionDevice),
                                          device.put_void()),
                 device, "Creating DirectComposition device");
}

}  // namespace davi_windows
