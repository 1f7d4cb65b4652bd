#pragma once
// PlatformDispatcher: the operation set that runs task steps on the main thread, on background
// threads, after a delay and on a real-time thread; plus the per-thread task timings that a
// dispatcher records around every run, readable for diagnostics.
//
// Implementations here: ThreadPoolDispatcher (std::thread) and VirtualTimeDispatcher (tests).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scheduler/scheduler.h"
#include "scheduler/task.h"
#include "xstd/unique_function.h"

namespace scheduler {

// One run of a task step: when it started and, once known, when it ended.
struct TaskTiming {
  std::optional<Instant> end;
  SpawnLocation location;
  Instant start;
};

struct ThreadTaskTimings {
  std::vector<TaskTiming> entries;  // oldest first
  std::optional<std::string> thread_name;
  std::uint64_t thread_id = 0;  // current_thread_id() of the thread
  std::uint64_t total_pushed = 0;  // every timing ever recorded, evicted ones included
};

// Each thread keeps at most this many timings; the oldest go first.
inline constexpr std::size_t kTaskTimingCapacity = 524'288;

// Appends `timing` to the calling thread's ring, or completes the last entry when it is the same
// run (same location and start): a run is recorded once when it starts and again when it ends.
void record_task_timing(const TaskTiming& timing);
// Runs the runnable, recording the run in the calling thread's timings at its start and end.
void run_timed(Runnable runnable);
// The calling thread's timings.
ThreadTaskTimings thread_task_timings();
// The timings of every thread that recorded one and is still alive.
std::vector<ThreadTaskTimings> all_task_timings();
// Names the calling thread in its timings (threads are unnamed until then).
void set_current_thread_name(std::string name);

// Held while a finer timer resolution is wanted; releasing it restores the default.
class [[nodiscard]] TimerResolutionGuard {
 public:
  TimerResolutionGuard() = default;
  explicit TimerResolutionGuard(xstd::UniqueFunction<void()> release) : release_(std::move(release)) {}
  TimerResolutionGuard(TimerResolutionGuard&&) noexcept = default;
  TimerResolutionGuard& operator=(TimerResolutionGuard&&) noexcept = default;
  ~TimerResolutionGuard() {
    if (release_) release_();
  }

 private:
  xstd::UniqueFunction<void()> release_;
};

class PlatformDispatcher {
 public:
  virtual ~PlatformDispatcher() = default;

  virtual std::vector<ThreadTaskTimings> all_task_timings() { return scheduler::all_task_timings(); }
  virtual ThreadTaskTimings thread_task_timings() { return scheduler::thread_task_timings(); }
  virtual bool is_main_thread() = 0;
  // Runs the runnable on a background thread. RealtimeAudio stops the program.
  virtual void dispatch(Runnable runnable, Priority priority) = 0;
  // Queues the runnable for the main thread, by priority. RealtimeAudio stops the program.
  virtual void dispatch_on_main_thread(Runnable runnable, Priority priority) = 0;
  // Runs the runnable on a background thread once `duration` has passed.
  virtual void dispatch_after(Duration duration, Runnable runnable) = 0;
  // Runs the function on a new dedicated thread; one that cannot start stops the program with
  // "failed to spawn thread".
  virtual void spawn_realtime(xstd::UniqueFunction<void()> function) = 0;
  virtual Instant now() = 0;
  virtual TimerResolutionGuard increase_timer_resolution() { return {}; }
  // Reserved slot of the operation set; no dispatcher answers anything.
  virtual std::optional<Unit> absent_dispatcher_query() { return std::nullopt; }

  // Ends the dispatcher for good: every queued runnable and pending timer is dropped (cancelling
  // its task) before this returns, and later dispatches drop theirs at once. Idempotent.
  // The owner of the run loop calls it at teardown: a queued runnable keeps its task, whose
  // schedule function keeps the scheduler and so this dispatcher, alive — a cycle that dropping
  // the last outside handle cannot break.
  virtual void close() = 0;
};

namespace detail {
// The stops shared by the dispatchers.
[[noreturn]] void realtime_priority_dispatched();
[[noreturn]] void realtime_priority_queued();
// Keeps main-thread runnables that a closed queue refused off the main thread for the rest of the
// process: a main-thread task may only be dropped on its own thread, which drains nothing any more.
void strand(std::vector<Runnable> runnables);
}  // namespace detail

}  // namespace scheduler
