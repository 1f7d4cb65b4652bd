#pragma once
// The "VSyncProvider" thread: once per composition it invalidates every open window, so each
// draws its next frame; when the GPU device was removed, or a window raised the platform's
// device-lost flag, it recovers: new devices, the platform window and every window switched to
// them, then a forced frame everywhere.
//
// It reaches windows only through SendMessageW, and never while holding the window list's lock:
// a window handling the message may open or destroy windows, which takes that lock to write.

#include "win32.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "directx/devices.h"
#include "window_list.h"
#include "xstd/result.h"

namespace davi_windows {

inline constexpr std::chrono::nanoseconds kDefaultCompositionInterval{16'666'000};

// The composition interval from the DWM's timing (none: the query failed) and the
// performance-counter frequency; see DESIGN.md for the cases the timing leaves open.
std::chrono::nanoseconds composition_interval(const std::optional<DWM_TIMING_INFO>& timing,
                                              std::int64_t counter_frequency);

// What the thread asks of the system. The program's is the real one; tests keep virtual time.
class VSyncSystem {
 public:
  virtual ~VSyncSystem() = default;
  virtual std::chrono::nanoseconds now();
  virtual void sleep(std::chrono::nanoseconds duration);
  // DwmFlush: waits for the next composition; false when it failed.
  virtual bool flush();
  virtual std::optional<DWM_TIMING_INFO> timing();
  virtual std::int64_t counter_frequency();
  virtual void redraw(HWND hwnd);
  virtual LRESULT send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
};

// The GPU side of a recovery: the thread's own device set and the text system's GPU state.
class VSyncGpu {
 public:
  virtual ~VSyncGpu() = default;
  // The device's removal reason, when it was removed.
  virtual std::optional<xstd::Error> removed() = 0;
  // New devices, retried; the program stops when every attempt failed. Answers the address sent
  // with WM_USER+7, valid until the next recovery.
  virtual LPARAM recreate_devices(VSyncSystem& system) = 0;
  // The text system's GPU state on the new devices, when the text system is still alive.
  virtual void rebuild_text_system(VSyncSystem& system) = 0;
};

// The text system's GPU state rebuilt on a new device; none when the text system is gone.
using TextGpuRebuild = std::function<std::optional<xstd::Result<void>>(
    ID3D11Device* device, ID3D11DeviceContext* context)>;

// The program's GPU side: the thread's own clone of the platform's device set.
class DirectXVSyncGpu final : public VSyncGpu {
 public:
  DirectXVSyncGpu(DirectXDevices devices, TextGpuRebuild text)
      : devices_(std::move(devices)), text_(std::move(text)) {}
  std::optional<xstd::Error> removed() override;
  LPARAM recreate_devices(VSyncSystem& system) override;
  void rebuild_text_system(VSyncSystem& system) override;
  const DirectXDevices& devices() const { return devices_; }

 private:
  DirectXDevices devices_;
  TextGpuRebuild text_;
};

// What the thread serves: the platform's windows (the thread ends when the list is gone), the
// device-lost flag and the platform window.
struct VSyncTargets {
  std::weak_ptr<WindowList> windows;
  std::shared_ptr<std::atomic<bool>> device_lost;
  HWND platform_window = nullptr;
  std::uint64_t validation_number = 0;
};

class VSyncProvider {
 public:
  VSyncProvider(VSyncTargets targets, std::unique_ptr<VSyncGpu> gpu,
                std::unique_ptr<VSyncSystem> system);

  std::chrono::nanoseconds interval() const { return interval_; }
  // One composition: wait for it, check the device, redraw every window. False once the
  // platform's window list is gone.
  bool step();
  // The thread body: steps until the platform is gone.
  void wait_for_vsync();

 private:
  void recover();
  void send_to_windows(UINT message, LPARAM lparam);

  VSyncTargets targets_;
  std::unique_ptr<VSyncGpu> gpu_;
  std::unique_ptr<VSyncSystem> system_;
  std::chrono::nanoseconds interval_;
  std::vector<HWND> handles_;  // reused: the steady loop does not allocate
};

// Starts the detached "VSyncProvider" thread; a thread that cannot start stops the program.
void start_vsync_thread(VSyncTargets targets, std::unique_ptr<VSyncGpu> gpu);

}  // namespace davi_windows
