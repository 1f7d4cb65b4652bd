#pragma once
// DirectComposition: a window's composition target whose root visual shows the swap chain, so
// that a transparent or blurred background composes with per-pixel alpha.

#include "win32.h"
#include <dcomp.h>

#include "directx/devices.h"

namespace davi_windows {

struct DirectCompositionState {
  ComRef<IDCompositionDevice> device;
  ComRef<IDCompositionTarget> target;
  ComRef<IDCompositionVisual> visual;

  static xstd::Result<DirectCompositionState> create(IDXGIDevice* dxgi_device, HWND hwnd);
  xstd::Result<void> set_swap_chain(IDXGISwapChain1* swap_chain);
};

// Whether this system composes through DirectComposition at all: creates (and drops) a
// composition device over the set's device. Systems without it (wine) present through the
// window's own swap chain instead.
xstd::Result<void> probe_direct_composition(const DirectXDevices& devices);

}  // namespace davi_windows
