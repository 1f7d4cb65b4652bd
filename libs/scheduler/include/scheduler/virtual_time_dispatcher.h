#pragma once
// VirtualTimeDispatcher: a deterministic PlatformDispatcher for tests.
//
// - Time stands still until the test advances it; now() answers the virtual instant.
// - Nothing runs by itself: main-thread and background runnables wait in FIFO queues (by
//   priority) until the test drains them, on the test's own thread (the main thread: the one that
//   made the dispatcher).
// - Delayed runnables fire in deadline order (ties in the order they were dispatched) when the
//   clock reaches their deadline; each fired runnable joins the background queue.
// - Real-time functions join the background queue too.
// Dispatching is allowed from any thread (a network thread may wake a task); draining and
// advancing only from the main thread.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "scheduler/dispatcher.h"

namespace scheduler {

class VirtualTimeDispatcher final : public PlatformDispatcher {
 public:
  VirtualTimeDispatcher();
  // Closes the dispatcher (see close()).
  ~VirtualTimeDispatcher() override;

  bool is_main_thread() override;
  void dispatch(Runnable runnable, Priority priority) override;
  void dispatch_on_main_thread(Runnable runnable, Priority priority) override;
  void dispatch_after(Duration duration, Runnable runnable) override;
  void spawn_realtime(xstd::UniqueFunction<void()> function) override;
  Instant now() override;
  void close() override;

  // [Test controls] Main thread only.
  // Runs main-thread and background work, and fires the timers already due, until none is left.
  // Answers the number of runs.
  std::size_t run_until_parked();
  // Moves the clock forward by `by`, firing each timer due on the way at its own instant (and
  // running until parked after each), then runs until parked at the new instant.
  void advance_clock(Duration by);
  // Runs the queued main-thread runnables only (those queued meanwhile too); answers the count.
  std::size_t run_main_thread_tasks();
  // Runs the queued background work only; answers the count.
  std::size_t run_background_tasks();

  std::size_t pending_main_thread_tasks();
  std::size_t pending_background_tasks();
  std::size_t pending_timers();
  std::optional<Instant> next_timer_deadline();

 private:
  using Job = xstd::UniqueFunction<void()>;
  struct Timer {
    Instant deadline;
    std::uint64_t sequence;
    std::optional<Runnable> runnable;
  };

  std::optional<Job> pop(std::deque<Job> (&queues)[3]);
  bool fire_one_due_timer();
  void verify_main_thread(const char* operation);

  const std::uint64_t main_thread_id_;
  std::mutex mutex_;
  Instant now_;
  std::deque<Job> main_[3];
  std::deque<Job> background_[3];
  std::vector<Timer> timers_;  // sorted by (deadline, sequence)
  std::uint64_t sequence_ = 0;
  bool closed_ = false;
};

}  // namespace scheduler
