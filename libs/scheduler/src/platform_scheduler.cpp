/*
 * Adapts a PlatformDispatcher to the scheduler's interface. Scheduling calls pass straight through
 * to the dispatcher, while blocking polls a future on the calling thread and sleeps between polls
 * until its waker fires. A timer is a small task whose schedule function is a delayed dispatch;
 * when it runs, it completes the channel that the returned handle holds.
 */
#include "scheduler/platform_scheduler.h"

#include <condition_variable>
#include <mutex>

namespace scheduler {

namespace {

// Parks one thread until its waker is woken. Counted: the waker and the blocking call share it.
class Parker {
 public:
  Waker waker() {
    // relaxed: the caller holds a reference.
    refs_.fetch_add(1, std::memory_order_relaxed);
    return Waker(this, &kVTable);
  }
  void park() {
    std::unique_lock lock(mutex_);
    // A wake that came before this call left notified_ set, so the wait returns at once and the
    // wake isn't lost.
    cv_.wait(lock, [&] { return notified_; });
    notified_ = false;
  }
  // True when woken before the deadline.
  bool park_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const bool woken = cv_.wait_until(lock, deadline, [&] { return notified_; });
    notified_ = false;
    return woken;
  }
  void unpark() {
    {
      std::lock_guard lock(mutex_);
      notified_ = true;
    }
    cv_.notify_one();
  }
  void release() {
    // acq_rel: every use happens before the delete.
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  static void* clone(void* p) {
    static_cast<Parker*>(p)->refs_.fetch_add(1, std::memory_order_relaxed);  // relaxed: as above
    return p;
  }
  static void wake(void* p) {
    static_cast<Parker*>(p)->unpark();
    // Must follow unpark(), since giving up this waker's reference may delete the Parker.
    static_cast<Parker*>(p)->release();
  }
  static void wake_by_ref(void* p) { static_cast<Parker*>(p)->unpark(); }
  static void drop(void* p) { static_cast<Parker*>(p)->release(); }
  static constexpr WakerVTable kVTable = {&clone, &wake, &wake_by_ref, &drop};

  // Starts at 1 for block() itself; its waker makes 2, and a clone kept by the future makes 3.
  std::atomic<std::uint32_t> refs_{1};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool notified_ = false;
};

// The timer's completion task: one run sends the completion.
struct SendCompletion {
  using Output = void;
  std::optional<OneshotSender<Unit>> sender;
  Poll<void> poll(Context&) {
    if (sender) {
      (void)std::move(*sender).send(Unit{});  // a receiver that is gone just drops it
      sender.reset();
    }
    return Unit{};
  }
};

struct AfterDelay {
  std::shared_ptr<PlatformDispatcher> dispatcher;
  Duration duration;
  void operator()(Runnable runnable) const { dispatcher->dispatch_after(duration, std::move(runnable)); }
};

}  // namespace

// clock_ is built from the member because the parameter is already moved from, so dispatcher_ must
// be declared before clock_.
PlatformScheduler::PlatformScheduler(std::shared_ptr<PlatformDispatcher> dispatcher)
    : dispatcher_(std::move(dispatcher)), clock_(std::make_shared<PlatformClock>(dispatcher_)) {}

// Answers true once the future is ready, false on timeout. The future is polled before the
// deadline is checked, so a zero timeout still gets one poll. The timeout follows the real steady
// clock, not the dispatcher's now().
bool PlatformScheduler::block(std::optional<std::uint16_t>, PollRef future,
                              std::optional<Duration> timeout) {
  using SteadyClock = std::chrono::steady_clock;
  std::optional<SteadyClock::time_point> deadline;
  if (timeout) deadline = SteadyClock::now() + *timeout;

  // On the heap because the future may keep a waker clone that outlives this call.
  auto* parker = new Parker;
  Waker waker = parker->waker();
  Context cx(waker);
  bool done = false;
  for (;;) {
    if (future.poll(cx)) {
      done = true;
      break;
    }
    if (!deadline) {
      parker->park();
    } else if (!parker->park_until(*deadline) && *deadline <= SteadyClock::now()) {
      break;
    }
  }
  parker->release();
  return done;
}

// The first argument is ignored: all foreground work shares the dispatcher's main-thread queue.
void PlatformScheduler::schedule_foreground(std::uint16_t, Runnable runnable) {
  dispatcher_->dispatch_on_main_thread(std::move(runnable), Priority::Medium);
}

void PlatformScheduler::schedule_background(Runnable runnable, Priority priority) {
  dispatcher_->dispatch(std::move(runnable), priority);
}

void PlatformScheduler::schedule_realtime(xstd::UniqueFunction<void()> function) {
  dispatcher_->spawn_realtime(std::move(function));
}

void PlatformScheduler::schedule_background_default(Runnable runnable) {
  dispatcher_->dispatch(std::move(runnable), Priority::Medium);
}

TimerHandle PlatformScheduler::timer(Duration duration, std::source_location where) {
  auto [sender, receiver] = oneshot_channel<Unit>();
  auto [runnable, task] = spawn_raw(SendCompletion{std::move(sender)},
                                    AfterDelay{dispatcher_, duration}, SpawnLocation::from(where));
  // Calls AfterDelay at once, which starts the delay.
  detail::RunnableAccess::schedule(std::move(runnable));
  std::move(task).detach();
  return TimerHandle(std::move(receiver));
}

}  // namespace scheduler
