#pragma once
// WorkerPool: threads that run Runnables, shared by the thread-pool dispatcher and the network
// runtime.
//
// - Each worker has its own queue (three FIFOs, High before Medium before Low); pushes go round
//   the workers, and an idle worker takes work from the others' queues before it sleeps. So a
//   lock is shared by two threads at a time, not by all of them; priority holds per queue.
// - An idle worker looks for work for a few tens of microseconds before it sleeps: under a
//   stream of work the pushing thread never pays for a wake-up.
// - shutdown() (or the destructor) stops and joins the workers, from any thread: a worker that
//   shuts its own pool down ends by itself once its run returns. Runnables still queued are
//   dropped (which cancels their tasks), as are those pushed afterwards.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "scheduler/scheduler.h"
#include "scheduler/task.h"
#include "xstd/result.h"

namespace scheduler {

struct WorkerPoolOptions {
  std::size_t threads = 1;
  std::string name = "worker";  // threads are named NAME-INDEX in the task timings
  std::function<void()> on_thread_start;  // runs first on every worker
  bool record_timings = false;  // record each run in the thread's task timings
};

class WorkerPool {
 public:
  static xstd::Result<std::unique_ptr<WorkerPool>> create(WorkerPoolOptions options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void push(Runnable runnable, Priority priority);
  void shutdown();
  std::size_t threads() const;

 private:
  struct State;
  explicit WorkerPool(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace scheduler
