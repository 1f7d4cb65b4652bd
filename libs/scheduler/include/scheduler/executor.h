#pragma once
// The task layer under the framework's executors: spawning futures as tasks handed to a
// Scheduler, binding main-thread (local) tasks to the thread that spawned them, and running one
// future on the current thread with a time limit.
//
// - spawn_local_task: the task runs through schedule_foreground and may only be polled and
//   dropped on the spawning thread; anything else stops the program with "local task polled by a
//   thread that didn't spawn it. Task spawned at FILE:LINE:COLUMN" (or "dropped by").
// - spawn_task: the task runs through schedule_background with the given priority; its future
//   must be safe to move to and run on another thread.
// - Both are scheduled at once: the first Runnable goes to the scheduler before they return.

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>
#include <variant>

#include "scheduler/future.h"
#include "scheduler/scheduler.h"
#include "scheduler/task.h"

namespace scheduler {

namespace detail {

struct ForegroundSchedule {
  std::shared_ptr<Scheduler> scheduler;
  std::uint16_t owner_id;
  void operator()(Runnable runnable) const {
    scheduler->schedule_foreground(owner_id, std::move(runnable));
  }
};

struct BackgroundSchedule {
  std::shared_ptr<Scheduler> scheduler;
  Priority priority;
  void operator()(Runnable runnable) const {
    scheduler->schedule_background(std::move(runnable), priority);
  }
};

// Awaits a borrowed future and stores its output in the caller's slot.
template <typename F>
struct StoreOutput {
  F* future;
  std::optional<ValueOf<OutputOf<F>>>* slot;
  Poll<void> poll(Context& cx) {
    auto result = future->poll(cx);
    if (result.is_pending()) return pending;
    slot->emplace(result.take());
    return Unit{};
  }
};

}  // namespace detail

template <Future F>
Task<OutputOf<F>> spawn_local_task(std::shared_ptr<Scheduler> scheduler, std::uint16_t owner_id,
                                   F future,
                                   std::source_location where = std::source_location::current()) {
  const SpawnLocation location = SpawnLocation::from(where);
  auto [runnable, task] =
      spawn_raw(ThreadBound<F>(std::move(future), location),
                detail::ForegroundSchedule{std::move(scheduler), owner_id}, location);
  detail::RunnableAccess::schedule(std::move(runnable));
  return std::move(task);
}

template <Future F>
Task<OutputOf<F>> spawn_task(std::shared_ptr<Scheduler> scheduler, Priority priority, F future,
                             std::source_location where = std::source_location::current()) {
  const SpawnLocation location = SpawnLocation::from(where);
  auto [runnable, task] = spawn_raw(
      std::move(future), detail::BackgroundSchedule{std::move(scheduler), priority}, location);
  detail::RunnableAccess::schedule(std::move(runnable));
  return std::move(task);
}

// Runs `future` on the calling thread (through the scheduler's block) for at most `timeout`.
// Answers its output, or the unfinished future, which can still be polled later.
template <Future F>
std::variant<ValueOf<OutputOf<F>>, F> block_with_timeout(const std::shared_ptr<Scheduler>& scheduler,
                                                         std::uint16_t owner_id, F future,
                                                         Duration timeout) {
  std::optional<ValueOf<OutputOf<F>>> slot;
  detail::StoreOutput<F> adapter{&future, &slot};
  scheduler->block(owner_id, PollRef(adapter), timeout);
  if (slot) return std::move(*slot);
  return future;  // implicitly moved
}

// Thread-bound tasks on the main thread.
class ForegroundExecutor {
 public:
  ForegroundExecutor(std::shared_ptr<Scheduler> scheduler, std::uint16_t owner_id)
      : scheduler_(std::move(scheduler)), owner_id_(owner_id) {}

  template <Future F>
  Task<OutputOf<F>> spawn(F future, std::source_location where = std::source_location::current()) const {
    return spawn_local_task(scheduler_, owner_id_, std::move(future), where);
  }
  template <Future F>
  std::variant<ValueOf<OutputOf<F>>, F> block_with_timeout(Duration timeout, F future) const {
    return scheduler::block_with_timeout(scheduler_, owner_id_, std::move(future), timeout);
  }

  const std::shared_ptr<Scheduler>& scheduler() const { return scheduler_; }
  std::uint16_t owner_id() const { return owner_id_; }

 private:
  std::shared_ptr<Scheduler> scheduler_;
  std::uint16_t owner_id_;
};

// Tasks on background threads.
class BackgroundExecutor {
 public:
  explicit BackgroundExecutor(std::shared_ptr<Scheduler> scheduler)
      : scheduler_(std::move(scheduler)) {}

  // At Priority::Medium, as every background spawn of the framework.
  template <Future F>
  Task<OutputOf<F>> spawn(F future, std::source_location where = std::source_location::current()) const {
    return spawn_task(scheduler_, Priority::Medium, std::move(future), where);
  }
  template <Future F>
  Task<OutputOf<F>> spawn_with_priority(Priority priority, F future,
                                        std::source_location where = std::source_location::current()) const {
    return spawn_task(scheduler_, priority, std::move(future), where);
  }

  // Finishes after `duration`; a zero duration gives a finished task and calls no scheduler.
  Task<void> timer(Duration duration,
                   std::source_location where = std::source_location::current()) const {
    if (duration == Duration::zero()) return Task<void>::ready();
    return spawn(scheduler_->timer(duration, where), where);
  }

  const std::shared_ptr<Scheduler>& scheduler() const { return scheduler_; }

 private:
  std::shared_ptr<Scheduler> scheduler_;
};

}  // namespace scheduler
