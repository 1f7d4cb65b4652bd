#pragma once
// WindowsDispatcher: the platform's dispatcher. Background work goes to the system thread pool by
// priority and delayed work to its timers (system_pool.h); where the system lacks either (wine has
// no pool timers), to the portable thread-pool dispatcher's own threads. Main-thread work waits in
// the portable dispatcher's priority queue, and the first dispatch of a burst posts one "run
// main-thread tasks" message to the hidden platform window, whose procedure drains the queue (at
// most 10 ms per message).
//
// Real-time threads run at THREAD_PRIORITY_TIME_CRITICAL in a HIGH_PRIORITY_CLASS process; the
// timer-resolution guard holds timeBeginPeriod(1).

#include "win32.h"

#include <cstdint>
#include <memory>

#include "davi/platform/dispatcher.h"
#include "system_pool.h"

namespace davi_windows {

class WindowsDispatcher final : public scheduler::PlatformDispatcher {
 public:
  // On the main thread: the thread that will drain the queue.
  WindowsDispatcher(HWND platform_window, std::uint64_t validation_number);
  ~WindowsDispatcher() override;

  bool is_main_thread() override { return pool_.is_main_thread(); }
  void dispatch(scheduler::Runnable runnable, scheduler::Priority priority) override;
  void dispatch_on_main_thread(scheduler::Runnable runnable, scheduler::Priority priority) override {
    pool_.dispatch_on_main_thread(std::move(runnable), priority);
  }
  void dispatch_after(scheduler::Duration duration, scheduler::Runnable runnable) override;
  void spawn_realtime(xstd::UniqueFunction<void()> function) override;
  scheduler::Instant now() override { return pool_.now(); }
  scheduler::TimerResolutionGuard increase_timer_resolution() override;
  void close() override;

  // [Main thread]
  scheduler::MainThreadRun run_main_thread_tasks() { return pool_.run_main_thread_tasks(); }

  // Whether background and delayed work go to the system's pool (tests).
  bool uses_system_pool() const { return system_.pool_available(); }
  bool uses_system_timers() const { return system_.timers_available(); }

 private:
  scheduler::ThreadPoolDispatcher pool_;
  SystemPool system_;
  std::shared_ptr<PendingRuns> pending_ = std::make_shared<PendingRuns>();
};

}  // namespace davi_windows
