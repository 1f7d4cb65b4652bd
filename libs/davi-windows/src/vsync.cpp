/*
 * Runs a background loop that waits for the desktop compositor and then invalidates the listed
 * windows, so that repainting follows its pace. Each pass of step() also checks for a lost DirectX
 * device; recover() then recreates the devices, rebuilds the text system and notifies the windows
 * in a fixed order. The provider reaches the clock, the compositor and window messages through
 * VSyncSystem, and the devices through VSyncGpu. The loop ends once the weakly held window list is
 * gone.
 */
#include "vsync.h"

#include <system_error>
#include <thread>

#include "services/win_util.h"
#include "util.h"
#include "logs.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace davi_windows {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Serves both as the least interval accepted from the refresh period and as the time below which a
// flush counts as not having waited.
constexpr nanoseconds kShortestWait = milliseconds(1);
constexpr nanoseconds kBeforeRecovery = milliseconds(350);
constexpr nanoseconds kBetweenRecoveryPasses = milliseconds(200);

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Looks the function up at run time because older Windows versions lack it; the thread then simply
// stays unnamed.
void name_this_thread(const wchar_t* name) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return;
  if (const auto set = reinterpret_cast<SetThreadDescriptionFn>(
          reinterpret_cast<void*>(GetProcAddress(kernel32, "SetThreadDescription"))))
    set(GetCurrentThread(), name);
}

}  // namespace

// Tries the refresh period in counter ticks, then the refresh rate, then the default. At 10 MHz,
// 166,667 ticks are divided by 10 ticks per microsecond, giving 16,666 microseconds; a rate of
// 60/1 gives 16,666,666 ns.
nanoseconds composition_interval(const std::optional<DWM_TIMING_INFO>& timing,
                                 std::int64_t counter_frequency) {
  if (!timing) return kDefaultCompositionInterval;
  const std::uint64_t ticks = timing->qpcRefreshPeriod;
  nanoseconds interval{0};
  if (counter_frequency >= 1'000'000) {
    const std::uint64_t micros =
        ticks / (static_cast<std::uint64_t>(counter_frequency) / 1'000'000);
    interval = nanoseconds(static_cast<std::int64_t>(micros * 1'000));
  } else if (counter_frequency > 0) {
    // A counter slower than a megahertz: the exact conversion, since microseconds per tick
    // would divide by zero.
    const auto frequency = static_cast<std::uint64_t>(counter_frequency);
    // Whole seconds and the remainder are converted apart to keep precision without overflow: the
    // remainder is below a million, so its product with 10^9 fits in 64 bits. 50 ticks at 1000 Hz
    // give 50 ms.
    interval = nanoseconds(static_cast<std::int64_t>(
        ticks / frequency * 1'000'000'000u + ticks % frequency * 1'000'000'000u / frequency));
  }
  if (interval >= kShortestWait) return interval;
  const UNSIGNED_RATIO rate = timing->rateRefresh;
  // No usable rate either: the default, so the loop never spins.
  if (rate.uiNumerator == 0 || rate.uiDenominator == 0) return kDefaultCompositionInterval;
  return nanoseconds(static_cast<std::int64_t>(std::uint64_t{rate.uiDenominator} * 1'000'000'000u /
                                               rate.uiNumerator));
}

// [System]

nanoseconds VSyncSystem::now() {
  // A steady clock, because step() subtracts two readings and a wall-clock adjustment would
  // distort the difference.
  return std::chrono::steady_clock::now().time_since_epoch();
}
void VSyncSystem::sleep(nanoseconds duration) {
  std::this_thread::sleep_for(duration);
}
bool VSyncSystem::flush() {
  return SUCCEEDED(DwmFlush());
}

std::optional<DWM_TIMING_INFO> VSyncSystem::timing() {
  DWM_TIMING_INFO info{};
  // DWM checks the structure's size, so it must be set before the call.
  info.cbSize = sizeof info;
  if (const HRESULT hr = DwmGetCompositionTimingInfo(nullptr, &info); FAILED(hr)) {
    xlog::log_error_at_location(services::hresult_error("Failed to get DWM interval", hr),
                                std::source_location::current());
    return std::nullopt;
  }
  return info;
}

std::int64_t VSyncSystem::counter_frequency() {
  // The frequency is fixed while the system runs, so one query is enough. Zero marks a failure and
  // makes composition_interval() fall back to the refresh rate.
  static const std::int64_t frequency = [] {
    LARGE_INTEGER value{};
    return QueryPerformanceFrequency(&value) ? static_cast<std::int64_t>(value.QuadPart)
                                             : std::int64_t{0};
  }();
  return frequency;
}

void VSyncSystem::redraw(HWND hwnd) {
  // Marks the whole client area for repainting without painting now; the window's own thread does
  // that when it handles WM_PAINT.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE);
}

LRESULT VSyncSystem::send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Blocks until the window has handled the message; recover() relies on this to keep its steps in
  // order.
  return SendMessageW(hwnd, message, wparam, lparam);
}

// [GPU]

std::optional<xstd::Error> DirectXVSyncGpu::removed() {
  if (!devices_.device) return std::nullopt;
  const HRESULT hr = devices_.device->GetDeviceRemovedReason();
  if (SUCCEEDED(hr)) return std::nullopt;
  return services::hresult_error("the device was removed", hr);
}

// The result is the address of the devices_ member, not of a copy, so it is valid only while this
// object lives, and the next recovery replaces what it points to.
LPARAM DirectXVSyncGpu::recreate_devices(VSyncSystem& system) {
  recover_from_device_loss(
      [&]() -> xstd::Result<void> {
        // The new set is assigned only after the error check, so a failed attempt leaves devices_
        // as it was.
        auto devices = create_directx_devices();
        if (devices.is_err())
          return std::move(devices).error().context(
              "Failed to recreate new DirectX devices after device lost");
        devices_ = std::move(devices).value();  // the old set is released here
        return {};
      },
      [&](milliseconds pause) { system.sleep(pause); });
  return reinterpret_cast<LPARAM>(&devices_);
}

// Must run after recreate_devices(), since it hands over the device and context that devices_
// holds at that moment.
void DirectXVSyncGpu::rebuild_text_system(VSyncSystem& system) {
  if (!text_) return;
  recover_from_device_loss(
      [&]() -> xstd::Result<void> {
        auto rebuilt = text_(devices_.device.get(), devices_.device_context.get());
        if (!rebuilt) return {};  // the text system is gone: nothing to rebuild
        return std::move(*rebuilt);
      },
      [&](milliseconds pause) { system.sleep(pause); });
}

// [Provider]

VSyncProvider::VSyncProvider(VSyncTargets targets, std::unique_ptr<VSyncGpu> gpu,
                             std::unique_ptr<VSyncSystem> system)
    : targets_(std::move(targets)), gpu_(std::move(gpu)), system_(std::move(system)) {
  // Measured once, and used only as the substitute sleep in step().
  interval_ = composition_interval(system_->timing(), system_->counter_frequency());
  handles_.reserve(4);
}

bool VSyncProvider::step() {
  const nanoseconds start = system_->now();
  const bool flushed = system_->flush();
  // A flush that failed or returned within a millisecond did not pace the loop, so one interval is
  // slept instead; otherwise the loop would spin.
  if (!flushed || system_->now() - start < kShortestWait) {
    kVsyncLog.trace(std::string_view("VSyncProvider::wait_for_vsync() took less time than expected"));
    system_->sleep(interval_);
  }
  if (auto removed = gpu_->removed()) {
    kVsyncLog.error("DirectX device lost detected: {}", removed->to_string());
    recover();
  } else if (targets_.device_lost->exchange(false)) {
    // The exchange reads and clears the flag in one step before recovery starts, so a loss flagged
    // during recovery is kept for the next pass.
    recover();
  }
  const auto windows = targets_.windows.lock();
  if (!windows) return false;
  windows->copy_into(handles_);
  for (HWND hwnd : handles_) system_->redraw(hwnd);
  return true;
}

void VSyncProvider::wait_for_vsync() {
  while (step()) {
  }
}

// The platform window receives the new devices before the text system is rebuilt, and the listed
// windows receive them after it.
void VSyncProvider::recover() {
  system_->sleep(kBeforeRecovery);
  const LPARAM devices = gpu_->recreate_devices(*system_);
  kPlatformLog.debug(std::string_view("DirectX devices successfully recreated."));
  system_->send(targets_.platform_window, kDevicesRecreated,
                static_cast<WPARAM>(targets_.validation_number), devices);
  gpu_->rebuild_text_system(*system_);
  // With the window list gone there is nobody left to notify, so the pause below is skipped too.
  if (targets_.windows.expired()) return;
  send_to_windows(kDevicesRecreated, devices);
  system_->sleep(kBetweenRecoveryPasses);
  // A second pass, sent only after the first has gone through the whole list and the pause has
  // elapsed.
  send_to_windows(kForcedFrame, 0);
}

void VSyncProvider::send_to_windows(UINT message, LPARAM lparam) {
  const auto windows = targets_.windows.lock();
  if (!windows) return;
  // Copied under the read lock and sent after it is released: the handlers may open or destroy
  // windows, which writes the list on the main thread this thread is waiting for.
  std::vector<HWND> handles = windows->snapshot();
  // A window destroyed since the copy makes its send fail, and the result is ignored.
  for (HWND hwnd : handles)
    system_->send(hwnd, message, static_cast<WPARAM>(targets_.validation_number), lparam);
}

void start_vsync_thread(VSyncTargets targets, std::unique_ptr<VSyncGpu> gpu) {
  try {
    // Detached, so nothing joins it: the thread owns the targets and the GPU object and ends by
    // itself when step() returns false. The lambda is mutable so that it can move them on into the
    // provider.
    std::thread([targets = std::move(targets), gpu = std::move(gpu)]() mutable {
      name_this_thread(L"VSyncProvider");
      VSyncProvider provider(std::move(targets), std::move(gpu), std::make_unique<VSyncSystem>());
      provider.wait_for_vsync();
    }).detach();
  } catch (const std::system_error& error) {
    // Reached when the thread cannot be created; exceptions thrown inside the lambda occur on the
    // new thread and do not arrive here.
    xstd::fatal(fmt::format("unable to start the VSyncProvider thread: {}", error.what()));
  }
}

}  // namespace davi_windows
