#pragma once
// The system thread pool and its timers, reached through the Windows Runtime classes
// "Windows.System.Threading.ThreadPool" and "…ThreadPoolTimer". Each runnable travels in an agile
// delegate; the runnables not yet run stay listed in a PendingRuns, so that closing the dispatcher
// drops them (cancelling their tasks) at once instead of when the pool gets to them.
//
// Where a class cannot be activated (wine has the pool but not its timers), the caller keeps
// using its own threads: `available()` answers false and nothing is submitted.

#include "win32.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "scheduler/dispatcher.h"
#include "scheduler/task.h"

namespace davi_windows {

class PendingRuns {
 public:
  // 0 once closed: the runnable is dropped here.
  std::uint64_t add(scheduler::Runnable runnable);
  std::optional<scheduler::Runnable> take(std::uint64_t id);
  // Drops every listed runnable; later adds drop theirs.
  void close();
  bool closed() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, scheduler::Runnable> runs_;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

// The delegate handed to the pool (`timer` false) or to a timer (`timer` true): an agile COM
// object answering IUnknown, IAgileObject, IMarshal (the free-threaded marshaller) and its
// handler interface. Its Invoke takes the runnable out of `pending` and runs it, recording the
// run in the calling thread's task timings; a second Invoke while the dispatcher is open stops
// the program. Returned with one reference.
IUnknown* make_run_delegate(bool timer, std::shared_ptr<PendingRuns> pending, std::uint64_t id);
// The handler interface a delegate answers: the work-item or the timer-elapsed handler.
const GUID& run_delegate_interface(bool timer);
// Calls the delegate's Invoke as the pool would (tests).
HRESULT invoke_run_delegate(IUnknown* delegate);

// WorkItemPriority of a background priority: High 1, Medium 0, Low -1.
int work_item_priority(scheduler::Priority priority);
// A delay in the Runtime's 100-nanosecond ticks, truncated.
std::int64_t time_span_ticks(scheduler::Duration duration);

class SystemPool {
 public:
  // Activates the classes (once per process; a failed activation is not retried).
  SystemPool();

  bool pool_available() const { return pool_ != nullptr; }
  bool timers_available() const { return timers_ != nullptr; }

  // The runnable is listed in `pending` until it runs. A failed submission is logged and the
  // runnable dropped. Callers check availability first.
  void run(scheduler::Runnable runnable, scheduler::Priority priority, const std::shared_ptr<PendingRuns>& pending);
  void run_after(scheduler::Duration delay, scheduler::Runnable runnable, const std::shared_ptr<PendingRuns>& pending);

 private:
  void* pool_ = nullptr;    // the pool's statics, kept for the process
  void* timers_ = nullptr;  // the timers' statics, kept for the process
};

}  // namespace davi_windows
