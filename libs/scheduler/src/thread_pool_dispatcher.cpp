#include "scheduler/thread_pool_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <optional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "queue_index.h"
#include "scheduler/worker_pool.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace scheduler {

namespace {

constexpr xlog::Target kLog{"scheduler::thread_pool_dispatcher"};

using detail::queue_index;

std::thread start_thread(auto&& body) {
  try {
    return std::thread(std::forward<decltype(body)>(body));
  } catch (const std::system_error&) {
    xstd::fatal("failed to spawn thread");
  }
}

// Three FIFO queues, taken High before Medium before Low.
struct Queues {
  std::deque<Runnable> by_priority[3];

  bool empty() const {
    return by_priority[0].empty() && by_priority[1].empty() && by_priority[2].empty();
  }

  std::optional<Runnable> pop() {
    for (auto& queue : by_priority) {
      if (!queue.empty()) {
        std::optional<Runnable> runnable(std::move(queue.front()));
        queue.pop_front();
        return runnable;
      }
    }
    return std::nullopt;
  }
  void push(Runnable runnable, Priority priority) {
    by_priority[queue_index(priority)].push_back(std::move(runnable));
  }
  void clear_into(std::vector<Runnable>& out) {
    for (auto& queue : by_priority) {
      for (auto& runnable : queue) out.push_back(std::move(runnable));
      queue.clear();
    }
  }
};

struct Timer {
  Instant deadline;
  std::uint64_t sequence;
  std::optional<Runnable> runnable;
};

// std::push_heap keeps the greatest first; "greater" here means due earlier.
bool due_later(const Timer& a, const Timer& b) {
  return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
}

}  // namespace

struct ThreadPoolDispatcher::State {
  std::uint64_t main_thread_id = current_thread_id();
  xstd::UniqueFunction<void()> main_thread_wakeup;
  std::function<Instant()> budget_clock;

  std::unique_ptr<WorkerPool> pool;

  std::mutex timer_mutex;
  std::condition_variable timer_cv;
  std::vector<Timer> timers;  // a heap by (deadline, sequence)
  std::uint64_t timer_sequence = 0;
  bool timers_stopping = false;

  std::mutex main_mutex;
  std::condition_variable main_cv;
  Queues main_queues;
  bool main_closed = false;
  std::atomic<bool> posted{false};

  std::thread timer_thread;

  void dispatch(Runnable runnable, Priority priority) { pool->push(std::move(runnable), priority); }

  static void timer_loop(const std::shared_ptr<State>& self) {
    set_current_thread_name("scheduler-timer");
    std::unique_lock lock(self->timer_mutex);
    for (;;) {
      if (self->timers_stopping) return;
      if (self->timers.empty()) {
        self->timer_cv.wait(lock);
        continue;
      }
      const Instant deadline = self->timers.front().deadline;
      if (std::chrono::steady_clock::now() < deadline) {
        self->timer_cv.wait_until(lock, deadline);
        continue;
      }
      std::pop_heap(self->timers.begin(), self->timers.end(), due_later);
      Runnable due = std::move(*self->timers.back().runnable);
      self->timers.pop_back();
      lock.unlock();
      self->dispatch(std::move(due), Priority::Medium);
      lock.lock();
    }
  }

  std::optional<Runnable> pop_main() {
    std::lock_guard lock(main_mutex);
    return main_queues.pop();
  }

  void close_main_queue() {
    std::vector<Runnable> dropped;
    {
      std::lock_guard lock(main_mutex);
      main_closed = true;
      main_queues.clear_into(dropped);
    }
    main_cv.notify_all();
    let_go_of_main(std::move(dropped));
  }

  // Drops main-thread runnables that can no longer run: here on the main thread, else stranded.
  void let_go_of_main(std::vector<Runnable> runnables) {
    if (current_thread_id() != main_thread_id) detail::strand(std::move(runnables));
  }
};

ThreadPoolDispatcher::ThreadPoolDispatcher(ThreadPoolDispatcherOptions options)
    : state_(std::make_shared<State>()) {
  state_->main_thread_wakeup = std::move(options.main_thread_wakeup);
  state_->budget_clock = std::move(options.budget_clock);
  if (!state_->budget_clock) state_->budget_clock = [] { return std::chrono::steady_clock::now(); };
  std::size_t count = options.background_threads;
  if (count == 0) count = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 16);
  auto pool = WorkerPool::create({count, "scheduler-pool", nullptr, true});
  if (!pool) xstd::fatal("failed to spawn thread");
  state_->pool = std::move(pool).value();
  state_->timer_thread = start_thread([self = state_] { State::timer_loop(self); });
}

ThreadPoolDispatcher::~ThreadPoolDispatcher() { close(); }

void ThreadPoolDispatcher::close() {
  State& s = *state_;
  {
    std::lock_guard lock(s.timer_mutex);
    s.timers_stopping = true;
  }
  s.timer_cv.notify_all();
  // The last task of one of our threads may be what releases us: that thread ends by itself.
  // (Not joinable: closed before.)
  if (s.timer_thread.joinable()) {
    if (s.timer_thread.get_id() == std::this_thread::get_id()) {
      s.timer_thread.detach();
    } else {
      s.timer_thread.join();
    }
  }
  s.pool->shutdown();
  s.close_main_queue();
  // Dropping a runnable may drop a future that cancels other tasks, which dispatch again (and
  // are dropped at once, since everything is stopping): drain until nothing is left, never
  // under a lock.
  for (;;) {
    std::vector<Runnable> dropped;
    {
      std::lock_guard lock(s.timer_mutex);
      for (auto& timer : s.timers) dropped.push_back(std::move(*timer.runnable));
      s.timers.clear();
    }
    if (dropped.empty()) break;
  }
}

bool ThreadPoolDispatcher::is_main_thread() { return current_thread_id() == state_->main_thread_id; }

void ThreadPoolDispatcher::dispatch(Runnable runnable, Priority priority) {
  if (priority == Priority::RealtimeAudio) detail::realtime_priority_dispatched();
  state_->pool->push(std::move(runnable), priority);
}

void ThreadPoolDispatcher::dispatch_on_main_thread(Runnable runnable, Priority priority) {
  State& s = *state_;
  {
    std::unique_lock lock(s.main_mutex);
    if (s.main_closed) {
      lock.unlock();
      std::vector<Runnable> late;
      late.push_back(std::move(runnable));
      s.let_go_of_main(std::move(late));
      return;
    }
    if (priority == Priority::RealtimeAudio) detail::realtime_priority_queued();
    s.main_queues.push(std::move(runnable), priority);
  }
  s.main_cv.notify_one();
  // acq_rel: pairs with the runner's clearing store, so one dispatcher per burst sees false.
  if (!s.posted.exchange(true, std::memory_order_acq_rel) && s.main_thread_wakeup) {
    s.main_thread_wakeup();
  }
}

void ThreadPoolDispatcher::dispatch_after(Duration duration, Runnable runnable) {
  if (duration <= Duration::zero()) {
    state_->pool->push(std::move(runnable), Priority::Medium);
    return;
  }
  State& s = *state_;
  const Instant deadline = now() + duration;
  bool earliest;
  {
    std::lock_guard lock(s.timer_mutex);
    if (s.timers_stopping) return;  // the runnable is dropped after the lock is released
    const std::uint64_t sequence = s.timer_sequence++;
    s.timers.push_back({deadline, sequence, std::move(runnable)});
    std::push_heap(s.timers.begin(), s.timers.end(), due_later);
    earliest = s.timers.front().sequence == sequence;
  }
  if (earliest) s.timer_cv.notify_one();
}

void ThreadPoolDispatcher::spawn_realtime(xstd::UniqueFunction<void()> function) {
  start_thread([f = std::move(function)]() mutable { f(); }).detach();
}

MainThreadRun ThreadPoolDispatcher::run_main_thread_tasks() {
  XSTD_VERIFY(is_main_thread(), "main-thread tasks must run on the main thread");
  State& s = *state_;
  const Instant start = s.budget_clock();
  for (;;) {
    if (s.budget_clock() - start >= kMainThreadBudget) {
      // a view: a literal trips nonnull-compare in the facade at -O1
      kLog.debug(std::string_view("foreground task timeout reached"));
      // Still posted: tell the loop to come back after it has handled its input.
      if (s.main_thread_wakeup) s.main_thread_wakeup();
      return MainThreadRun::BudgetSpent;
    }
    std::optional<Runnable> runnable = s.pop_main();
    if (!runnable) {
      // release: pairs with the dispatchers' exchange. Then look once more, so that a runnable
      // queued between the failed pop and the clearing is not stranded.
      s.posted.store(false, std::memory_order_release);
      runnable = s.pop_main();
      if (!runnable) return MainThreadRun::Drained;
      // relaxed: only this thread clears the flag, and it goes on draining.
      s.posted.store(true, std::memory_order_relaxed);
    }
    run_timed(std::move(*runnable));
  }
}

bool ThreadPoolDispatcher::wait_for_main_thread_tasks(std::optional<Duration> timeout) {
  State& s = *state_;
  std::unique_lock lock(s.main_mutex);
  auto ready = [&] { return s.main_closed || !s.main_queues.empty(); };
  if (!timeout) {
    s.main_cv.wait(lock, ready);
  } else {
    s.main_cv.wait_for(lock, *timeout, ready);
  }
  return !s.main_queues.empty();
}

void ThreadPoolDispatcher::close_main_thread_queue() { state_->close_main_queue(); }

}  // namespace scheduler
