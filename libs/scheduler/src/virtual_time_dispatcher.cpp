/*
 * Runs scheduler work deterministically on a virtual clock that moves only in advance_clock.
 * Dispatched runnables are wrapped as jobs in priority queues, one set for the main thread and one
 * for background work, and delayed ones wait in a list sorted by deadline. Nothing runs by itself:
 * the thread that built the dispatcher drains the queues through the run methods, and a due timer
 * first becomes a background job. mutex_ guards the queues, the timers, the clock and the closed
 * flag, and is released before a job runs, because jobs dispatch again.
 */
#include "scheduler/virtual_time_dispatcher.h"

#include <algorithm>
#include <string>

#include "queue_index.h"
#include "xstd/fatal.h"

namespace scheduler {

namespace {

using detail::queue_index;

// Running consumes the runnable, so the lambda is mutable and a job may be called only once.
xstd::UniqueFunction<void()> job_of(Runnable runnable) {
  return [r = std::optional<Runnable>(std::move(runnable))]() mutable { std::move(*r).run(); };
}

}  // namespace

// Virtual time starts one hour after the steady clock's epoch, so that instants before "now"
// stay representable.
VirtualTimeDispatcher::VirtualTimeDispatcher()
    : main_thread_id_(current_thread_id()), now_(Instant{} + std::chrono::hours(1)) {}

VirtualTimeDispatcher::~VirtualTimeDispatcher() { close(); }

void VirtualTimeDispatcher::close() {
  // Dropping a runnable may drop a future that cancels other tasks, which dispatch again (and
  // are refused): drain until nothing is left, never under the lock.
  for (;;) {
    // Declared outside the locked block, so their contents are destroyed at the end of the round,
    // when mutex_ is free for dispatches made by destructors.
    std::vector<Job> dropped;
    std::vector<Timer> timers;
    {
      std::lock_guard lock(mutex_);
      // Set under the same lock that empties the queues, so no dispatch can slip in between.
      closed_ = true;
      for (auto* queues : {&main_, &background_}) {
        for (auto& queue : *queues) {
          for (auto& job : queue) dropped.push_back(std::move(job));
          queue.clear();
        }
      }
      timers.swap(timers_);
    }
    if (dropped.empty() && timers.empty()) return;
  }
}

bool VirtualTimeDispatcher::is_main_thread() { return current_thread_id() == main_thread_id_; }

void VirtualTimeDispatcher::dispatch(Runnable runnable, Priority priority) {
  if (priority == Priority::RealtimeAudio) detail::realtime_priority_dispatched();
  std::lock_guard lock(mutex_);
  if (closed_) return;  // the runnable is dropped after the lock is released
  background_[queue_index(priority)].push_back(job_of(std::move(runnable)));
}

void VirtualTimeDispatcher::dispatch_on_main_thread(Runnable runnable, Priority priority) {
  if (priority == Priority::RealtimeAudio) detail::realtime_priority_queued();
  {
    std::lock_guard lock(mutex_);
    // The runnable is moved from only when it is accepted; after a refusal it is still whole for
    // the choice below.
    if (!closed_) {
      main_[queue_index(priority)].push_back(job_of(std::move(runnable)));
      return;
    }
  }
  // Refused: a reply that wakes a main-thread task as the test ends must not drop it here.
  if (!is_main_thread()) {
    std::vector<Runnable> late;
    late.push_back(std::move(runnable));
    detail::strand(std::move(late));
  }
}

void VirtualTimeDispatcher::dispatch_after(Duration duration, Runnable runnable) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // A negative duration counts as zero: the timer is due at once, but still waits for a run to
  // fire it.
  Timer timer{now_ + std::max(duration, Duration::zero()), sequence_++, std::move(runnable)};
  // upper_bound places a new timer after those with the same deadline, so ties fire in dispatch
  // order: a new 20 joins 10, 20, 30 behind the first 20.
  auto at = std::upper_bound(timers_.begin(), timers_.end(), timer, [](const Timer& a, const Timer& b) {
    return a.deadline < b.deadline;
  });
  timers_.insert(at, std::move(timer));
}

void VirtualTimeDispatcher::spawn_realtime(xstd::UniqueFunction<void()> function) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // No thread is started: the function joins the background queue that pop looks at first.
  background_[0].push_back(std::move(function));
}

Instant VirtualTimeDispatcher::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void VirtualTimeDispatcher::verify_main_thread(const char* operation) {
  if (!is_main_thread()) [[unlikely]]
    xstd::fatal(std::string("VirtualTimeDispatcher::") + operation + " called off the main thread");
}

// Takes the oldest job of the first non-empty queue, and hands it out so that the caller runs it
// without the lock.
std::optional<VirtualTimeDispatcher::Job> VirtualTimeDispatcher::pop(std::deque<Job> (&queues)[3]) {
  std::lock_guard lock(mutex_);
  for (auto& queue : queues) {
    if (!queue.empty()) {
      std::optional<Job> job(std::move(queue.front()));
      queue.pop_front();
      return job;
    }
  }
  return std::nullopt;
}

bool VirtualTimeDispatcher::fire_one_due_timer() {
  std::lock_guard lock(mutex_);
  if (timers_.empty() || timers_.front().deadline > now_) return false;
  // Firing only queues the runnable; the caller's next pop runs it.
  background_[queue_index(Priority::Medium)].push_back(job_of(std::move(*timers_.front().runnable)));
  timers_.erase(timers_.begin());
  return true;
}

std::size_t VirtualTimeDispatcher::run_main_thread_tasks() {
  verify_main_thread("run_main_thread_tasks");
  std::size_t runs = 0;
  // Jobs that these jobs add to the same queues run and count too; timers do not fire here.
  while (auto job = pop(main_)) {
    (*job)();
    ++runs;
  }
  return runs;
}

std::size_t VirtualTimeDispatcher::run_background_tasks() {
  verify_main_thread("run_background_tasks");
  std::size_t runs = 0;
  while (auto job = pop(background_)) {
    (*job)();
    ++runs;
  }
  return runs;
}

std::size_t VirtualTimeDispatcher::run_until_parked() {
  verify_main_thread("run_until_parked");
  std::size_t runs = 0;
  for (;;) {
    if (auto job = pop(main_)) {
      (*job)();
      ++runs;
    } else if (auto job = pop(background_)) {
      (*job)();
      // Reached only with both queues empty, so all the work one timer leads to is done before the
      // next timer fires.
      ++runs;
    } else if (!fire_one_due_timer()) {
      return runs;
    }
  }
}

// Steps from deadline to deadline, so each timer's work sees the time it was due. With timers at
// 10 and 30 ms, advancing by 20 ms runs the first at 10, then sets the clock to 20 and leaves the
// second waiting.
void VirtualTimeDispatcher::advance_clock(Duration by) {
  verify_main_thread("advance_clock");
  Instant target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + by;
  }
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (timers_.empty() || timers_.front().deadline > target) break;
      // A timer already overdue has a deadline before now_; max keeps the clock from going back to
      // it.
      now_ = std::max(now_, timers_.front().deadline);
    }
    run_until_parked();
  }
  {
    std::lock_guard lock(mutex_);
    now_ = target;
  }
  // Runs what was queued without a timer; if no timer was due, this is the only drain.
  run_until_parked();
}

std::size_t VirtualTimeDispatcher::pending_main_thread_tasks() {
  std::lock_guard lock(mutex_);
  return main_[0].size() + main_[1].size() + main_[2].size();
}

std::size_t VirtualTimeDispatcher::pending_background_tasks() {
  std::lock_guard lock(mutex_);
  return background_[0].size() + background_[1].size() + background_[2].size();
}

std::size_t VirtualTimeDispatcher::pending_timers() {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

std::optional<Instant> VirtualTimeDispatcher::next_timer_deadline() {
  std::lock_guard lock(mutex_);
  if (timers_.empty()) return std::nullopt;
  return timers_.front().deadline;
}

}  // namespace scheduler
