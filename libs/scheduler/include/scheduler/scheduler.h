#pragma once
// Scheduler: the operation set through which every task step is handed to the platform for
// running. Executors hold one through a counted handle; the framework's implementation is
// PlatformScheduler (over a PlatformDispatcher). This library calls block, schedule_foreground
// and schedule_background; timer serves the executors' timers.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>

#include "scheduler/future.h"
#include "scheduler/oneshot.h"
#include "scheduler/task.h"
#include "xstd/unique_function.h"

namespace scheduler {

using Duration = std::chrono::nanoseconds;
// Monotonic time. A virtual-time dispatcher answers its own instants on the same scale.
using Instant = std::chrono::steady_clock::time_point;

// Background priorities; RealtimeAudio is never queued (it has spawn_realtime).
enum class Priority : std::uint8_t { RealtimeAudio = 0, High = 1, Medium = 2, Low = 3 };

// The auxiliary object a scheduler hands out through clock().
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point utc_now() = 0;
  virtual Instant now() = 0;
};

// Finishes when its duration has passed: when the completion arrives or the sending side is
// dropped (a dispatcher that drops the timer's task ends the wait too).
class [[nodiscard]] TimerHandle {
 public:
  using Output = void;
  explicit TimerHandle(OneshotReceiver<Unit> receiver) : receiver_(std::move(receiver)) {}
  Poll<void> poll(Context& cx) {
    if (receiver_.poll(cx).is_pending()) return pending;
    return Unit{};
  }

 private:
  OneshotReceiver<Unit> receiver_;
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;

  // Drives `future` on the calling thread, parking it between polls. True when the future
  // finished; false when `timeout` passed first.
  virtual bool block(std::optional<std::uint16_t> owner_id, PollRef future,
                     std::optional<Duration> timeout) = 0;
  // Runs the runnable later on the main thread.
  virtual void schedule_foreground(std::uint16_t owner_id, Runnable runnable) = 0;
  // Runs the runnable later on a background thread.
  virtual void schedule_background(Runnable runnable, Priority priority) = 0;
  // Runs the function on a new dedicated thread.
  virtual void schedule_realtime(xstd::UniqueFunction<void()> function) = 0;
  // schedule_background with Priority::Medium.
  virtual void schedule_background_default(Runnable runnable) = 0;
  // A handle that finishes after `duration`.
  virtual TimerHandle timer(Duration duration,
                            std::source_location where = std::source_location::current()) = 0;
  virtual std::shared_ptr<Clock> clock() = 0;
};

}  // namespace scheduler
