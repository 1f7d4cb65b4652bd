#pragma once
// ThreadPoolDispatcher: a PlatformDispatcher over std::thread.
//
// - Background: a pool of threads taking runnables from three FIFO queues, High before Medium
//   before Low.
// - Delayed: one timer thread keeps the deadlines in a heap and hands each due runnable to the
//   pool (at Medium).
// - Main thread: the thread that constructs the dispatcher. Its runnables wait in three FIFO
//   queues; the owner's loop drains them with run_main_thread_tasks(), at most 10 ms of runs per
//   call (checked between runs). The first dispatch after the queue was seen empty calls the
//   wake-up function once ("posts"): one post per burst of dispatches, not per runnable.
// - Real-time: each call starts a detached thread of its own (the default priority: raising it
//   is the platform's business).
// - Every run on a pool thread or by run_main_thread_tasks() is recorded in that thread's task
//   timings.
//
// close() (and the destructor) stops the threads, from any thread, one of its own included;
// runnables still queued and pending timers are dropped (which cancels their tasks). Dispatches
// after close_main_thread_queue() or close() (or from a task dropped meanwhile) drop their
// runnable at once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "scheduler/dispatcher.h"

namespace scheduler {

struct ThreadPoolDispatcherOptions {
  // 0: the machine's hardware threads, at least 2 and at most 16.
  std::size_t background_threads = 0;
  // Called from any thread when main-thread work arrives after the queue was seen empty, and
  // when a drain stopped at its budget with work left. Typically wakes the main loop.
  xstd::UniqueFunction<void()> main_thread_wakeup;
  // Reads the time the main-thread budget is measured in (empty: the steady clock). Tests pass a
  // clock of their own; timers and task timings always use the steady clock.
  std::function<Instant()> budget_clock;
};

enum class MainThreadRun {
  Drained,      // the queue was empty at the end
  BudgetSpent,  // 10 ms passed with work left; the wake-up was called again
};

class ThreadPoolDispatcher final : public PlatformDispatcher {
 public:
  static constexpr Duration kMainThreadBudget = std::chrono::milliseconds(10);

  explicit ThreadPoolDispatcher(ThreadPoolDispatcherOptions options = {});
  ~ThreadPoolDispatcher() override;
  ThreadPoolDispatcher(const ThreadPoolDispatcher&) = delete;
  ThreadPoolDispatcher& operator=(const ThreadPoolDispatcher&) = delete;

  bool is_main_thread() override;
  void dispatch(Runnable runnable, Priority priority) override;
  void dispatch_on_main_thread(Runnable runnable, Priority priority) override;
  void dispatch_after(Duration duration, Runnable runnable) override;
  void spawn_realtime(xstd::UniqueFunction<void()> function) override;
  Instant now() override { return std::chrono::steady_clock::now(); }
  // Not concurrently with itself: the owner calls it once at teardown, the destructor again.
  void close() override;

  // [Main thread] Call on the main thread only.
  // Runs queued main-thread runnables, by priority, until the queue is empty or 10 ms have
  // passed on the budget clock since the call began (a long run is never interrupted).
  MainThreadRun run_main_thread_tasks();
  // Waits until main-thread work is queued or `timeout` passed; true when work is queued.
  bool wait_for_main_thread_tasks(std::optional<Duration> timeout);
  // Ends the main-thread queue: what is queued is dropped, later dispatches queue nothing.
  void close_main_thread_queue();

 private:
  // Shared with the threads: the last task record may release the dispatcher on one of its own
  // threads, which then ends on its own after the destructor returns.
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace scheduler
