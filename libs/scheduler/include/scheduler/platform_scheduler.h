#pragma once
// PlatformScheduler: the framework's Scheduler over a PlatformDispatcher.
//
//   block                      polls on the calling thread, parking it between polls
//   schedule_foreground        dispatch_on_main_thread(runnable, Medium); the owner id is ignored
//   schedule_background        dispatch(runnable, priority)
//   schedule_realtime          spawn_realtime(function)
//   schedule_background_default dispatch(runnable, Medium)
//   timer                      a one-shot receiver completed by a task run through dispatch_after
//   clock                      the shared PlatformClock
//
// Holds no lock; callable from any thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "scheduler/dispatcher.h"
#include "scheduler/executor.h"
#include "scheduler/scheduler.h"

namespace scheduler {

class PlatformClock final : public Clock {
 public:
  explicit PlatformClock(std::shared_ptr<PlatformDispatcher> dispatcher)
      : dispatcher_(std::move(dispatcher)) {}
  std::chrono::system_clock::time_point utc_now() override { return std::chrono::system_clock::now(); }
  Instant now() override { return dispatcher_->now(); }

 private:
  std::shared_ptr<PlatformDispatcher> dispatcher_;
};

class PlatformScheduler final : public Scheduler {
 public:
  explicit PlatformScheduler(std::shared_ptr<PlatformDispatcher> dispatcher);

  bool block(std::optional<std::uint16_t> owner_id, PollRef future,
             std::optional<Duration> timeout) override;
  void schedule_foreground(std::uint16_t owner_id, Runnable runnable) override;
  void schedule_background(Runnable runnable, Priority priority) override;
  void schedule_realtime(xstd::UniqueFunction<void()> function) override;
  void schedule_background_default(Runnable runnable) override;
  TimerHandle timer(Duration duration,
                    std::source_location where = std::source_location::current()) override;
  std::shared_ptr<Clock> clock() override { return clock_; }

  // The id of the next foreground executor made over this scheduler: 0, 1, 2…
  std::uint16_t take_executor_id() {
    // relaxed: ids only have to be distinct.
    return next_executor_id_.fetch_add(1, std::memory_order_relaxed);
  }
  const std::shared_ptr<PlatformDispatcher>& dispatcher() const { return dispatcher_; }

 private:
  std::shared_ptr<PlatformDispatcher> dispatcher_;
  std::shared_ptr<PlatformClock> clock_;
  std::atomic<std::uint16_t> next_executor_id_{0};
};

// A foreground executor over `scheduler`, with the scheduler's next executor id.
inline ForegroundExecutor make_foreground_executor(const std::shared_ptr<PlatformScheduler>& scheduler) {
  return ForegroundExecutor(scheduler, scheduler->take_executor_id());
}

}  // namespace scheduler
