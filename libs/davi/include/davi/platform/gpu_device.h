#pragma once
// gpu_device: the device a window renders with, for producers of Surface planes outside the
// framework (a video decoder creates its textures on it). On Windows it is the window
// renderer's ID3D11Device, one reference held by the returned pointer; null on platforms whose
// surfaces are made on the CPU, and before the platform installed its query.
//
// The platform installs its query once, when it is created; main thread only.

#include <memory>

namespace davi::platform {

class NativeWindow;

using GpuDeviceQuery = std::shared_ptr<void> (*)(const NativeWindow& window);

void set_gpu_device_query(GpuDeviceQuery query);
std::shared_ptr<void> gpu_device(const NativeWindow& window);

}  // namespace davi::platform
