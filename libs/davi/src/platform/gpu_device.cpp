// gpu_device: the platform's query, installed at its creation.
#include "davi/platform/gpu_device.h"

#include <atomic>

namespace davi::platform {

namespace {
// Written once at start-up, read on the main thread: relaxed order suffices.
std::atomic<GpuDeviceQuery> installed{nullptr};
}  // namespace

void set_gpu_device_query(GpuDeviceQuery query) { installed.store(query, std::memory_order_relaxed); }

std::shared_ptr<void> gpu_device(const NativeWindow& window) {
  const GpuDeviceQuery query = installed.load(std::memory_order_relaxed);
  return query ? query(window) : nullptr;
}

}  // namespace davi::platform
