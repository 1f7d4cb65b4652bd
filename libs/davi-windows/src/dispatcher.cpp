/*
 * Routes background and delayed work to the system pool or the portable pool, asking anew on each
 * call what the system offers. Work given to the system pool carries the shared pending-runs
 * object, so closing has to reach both that object and the portable pool. Main-thread wakeups
 * leave as posted window messages, and a failed post is logged.
 */
#include "dispatcher.h"

#include "util.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {


scheduler::ThreadPoolDispatcherOptions options_for(HWND platform_window, std::uint64_t validation) {
  scheduler::ThreadPoolDispatcherOptions options;
  // Captures copies, not the dispatcher, which is still under construction when these options are
  // built.
  options.main_thread_wakeup = [platform_window, validation] {
    if (!PostMessageW(platform_window, kRunMainThreadTasks, static_cast<WPARAM>(validation), 0))
      kDispatcherLog.error("unable to post main-thread tasks: {}", last_error().message());
  };
  return options;
}

}  // namespace

WindowsDispatcher::WindowsDispatcher(HWND platform_window, std::uint64_t validation_number)
    : pool_(options_for(platform_window, validation_number)) {}

// The class is final, so this virtual call cannot miss an override.
WindowsDispatcher::~WindowsDispatcher() { close(); }

void WindowsDispatcher::dispatch(scheduler::Runnable runnable, scheduler::Priority priority) {
  if (system_.pool_available())
    system_.run(std::move(runnable), priority, pending_);
  else
    pool_.dispatch(std::move(runnable), priority);
}

void WindowsDispatcher::dispatch_after(scheduler::Duration duration, scheduler::Runnable runnable) {
  if (system_.timers_available())
    system_.run_after(duration, std::move(runnable), pending_);
  else
    pool_.dispatch_after(duration, std::move(runnable));
}

void WindowsDispatcher::close() {
  pending_->close();
  pool_.close();
}

void WindowsDispatcher::spawn_realtime(xstd::UniqueFunction<void()> function) {
  // GetCurrentThread names the calling thread, so the priority is set inside the new thread. A
  // refusal is logged and the function still runs.
  pool_.spawn_realtime([function = std::move(function)]() mutable {
    // The priority class belongs to the process, so it is given the process's handle.
    if (!SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS))
      xlog::log_error_at_location(last_error().context("thread priority class"),
                                  std::source_location::current());
    if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
      xlog::log_error_at_location(last_error().context("thread priority"),
                                  std::source_location::current());
    function();
  });
}

scheduler::TimerResolutionGuard WindowsDispatcher::increase_timer_resolution() {
  // Each timeBeginPeriod needs a timeEndPeriod with the same value; the guard carries it.
  timeBeginPeriod(1);
  return scheduler::TimerResolutionGuard([] { timeEndPeriod(1); });
}

}  // namespace davi_windows
