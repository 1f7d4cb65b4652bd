/*
 * Shows a swap chain in a window through DirectComposition. DirectCompositionState::create builds
 * the device, the window's target and one visual; set_swap_chain then uses all three without
 * checking them, so it needs a state from a successful create. Each function stops at its first
 * failing step and returns an error naming it.
 */
#include "directx/composition.h"

namespace davi_windows {

xstd::Result<DirectCompositionState> DirectCompositionState::create(IDXGIDevice* dxgi_device,
                                                                    HWND hwnd) {
  DirectCompositionState out;
  if (auto r = made(DCompositionCreateDevice(dxgi_device, __uuidof(IDCompositionDevice),
                                                   out.device.put_void()),
                          out.device, "Creating DirectComposition device");
      r.is_err())
    return std::move(r).error();
  // TRUE places the visual tree above the window's child windows.
  if (auto r = made(out.device->CreateTargetForHwnd(hwnd, TRUE, out.target.put()), out.target,
                          "Creating DirectComposition target");
      r.is_err())
    return std::move(r).error();
  if (auto r = made(out.device->CreateVisual(out.visual.put()), out.visual,
                          "Creating DirectComposition visual");
      r.is_err())
    return std::move(r).error();
  return out;
}

xstd::Result<void> DirectCompositionState::set_swap_chain(IDXGISwapChain1* swap_chain) {
  if (auto set = hresult_context(visual->SetContent(swap_chain), "Setting visual content");
      set.is_err())
    return set;
  if (auto set = hresult_context(target->SetRoot(visual.get()), "Setting root visual"); set.is_err())
    return set;
  // Content and root set above are only batched on the device; nothing reaches the screen until
  // this commit, which applies both together.
  return hresult_context(device->Commit(), "Committing DirectComposition");
}

xstd::Result<void> probe_direct_composition(const DirectXDevices& devices) {
  auto dxgi = query_interface<IDXGIDevice>(devices.device.get(), "Creating DXGI device");
  if (dxgi.is_err()) return std::move(dxgi).error();
  // Only the outcome counts: this device is released on return.
  ComRef<IDCompositionDevice> device;
  return made(DCompositionCreateDevice(dxgi->get(), __uuidof(IDCompositionDevice),
                                          device.put_void()),
                 device, "Creating DirectComposition device");
}

}  // namespace davi_windows
