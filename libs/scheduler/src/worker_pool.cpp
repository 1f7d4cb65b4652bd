#include "scheduler/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "scheduler/dispatcher.h"
#include "queue_index.h"

namespace scheduler {

namespace {

// Rounds of yielding an idle worker looks for work before it sleeps (tens of microseconds).
constexpr int kIdleSpins = 64;

using detail::queue_index;

// Guards a queue for a few instructions at a time: spinning is cheaper than a futex there.
class BackoffSpinLock {
 public:
  bool try_lock() {
    // acquire: the queue's previous writes happen before ours.
    return !flag_.exchange(true, std::memory_order_acquire);
  }
  void lock() {
    for (int tries = 0; !try_lock(); ++tries) {
      // relaxed: only a hint to retry the exchange.
      while (flag_.load(std::memory_order_relaxed)) {
        if (++tries > 64) std::this_thread::yield();
      }
    }
  }
  // release: our writes to the queue happen before the next holder's reads.
  void unlock() { flag_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> flag_{false};
};

struct Slot {
  BackoffSpinLock lock;  // guards `queues`
  std::deque<Runnable> queues[3];  // High, Medium, Low
  std::mutex mutex;  // guards `sleeping`, for the condition variable
  std::condition_variable cv;
  bool sleeping = false;

  std::optional<Runnable> pop_locked() {
    for (auto& queue : queues) {
      if (!queue.empty()) {
        std::optional<Runnable> r(std::move(queue.front()));
        queue.pop_front();
        return r;
      }
    }
    return std::nullopt;
  }
};

}  // namespace

struct WorkerPool::State {
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<std::thread> threads;
  bool record_timings = false;
  // relaxed: which queue a push goes to only spreads the load.
  std::atomic<std::size_t> next_slot{0};
  // seq_cst for both: a pusher raises `queued` then reads `sleepers`, a worker about to sleep
  // raises `sleepers` then reads `queued`; one of them must see the other (no lost wake-up).
  std::atomic<std::size_t> queued{0};
  std::atomic<std::size_t> sleepers{0};
  // acquire/release: workers see the stop and everything before it.
  std::atomic<bool> stopping{false};
  std::mutex shutdown_mutex;  // one shutdown joins at a time

  bool push(Runnable& runnable, Priority priority) {
    Slot& slot = *slots[next_slot.fetch_add(1, std::memory_order_relaxed) % slots.size()];
    {
      std::lock_guard lock(slot.lock);
      if (stopping.load(std::memory_order_acquire)) return false;
      slot.queues[queue_index(priority)].push_back(std::move(runnable));
    }
    queued.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) wake_one();
    return true;
  }

  void wake_one() {
    for (auto& slot : slots) {
      std::lock_guard lock(slot->mutex);
      if (slot->sleeping) {
        slot->sleeping = false;
        slot->cv.notify_one();
        return;
      }
    }
  }

  std::optional<Runnable> take(std::size_t self) {
    // Our own queue first, then the others', each in priority order.
    for (std::size_t k = 0; k < slots.size(); ++k) {
      Slot& slot = *slots[(self + k) % slots.size()];
      std::unique_lock lock(slot.lock, std::defer_lock);
      if (k == 0) {
        lock.lock();
      } else if (!lock.try_lock()) {
        continue;  // busy: try the next; we come back while work is queued
      }
      if (auto r = slot.pop_locked()) {
        queued.fetch_sub(1, std::memory_order_relaxed);  // relaxed: a hint; the queue is locked
        return r;
      }
    }
    return std::nullopt;
  }

  void worker_loop(std::size_t self) {
    Slot& own = *slots[self];
    for (;;) {
      if (stopping.load(std::memory_order_acquire)) return;
      if (auto r = take(self)) {
        if (record_timings) {
          run_timed(std::move(*r));
        } else {
          std::move(*r).run();
        }
        continue;
      }
      // relaxed: hints only; take() locks before it touches a queue.
      for (int spin = 0; spin < kIdleSpins && queued.load(std::memory_order_relaxed) == 0; ++spin) {
        std::this_thread::yield();
      }
      if (queued.load(std::memory_order_relaxed) > 0) continue;
      std::unique_lock lock(own.mutex);
      own.sleeping = true;
      sleepers.fetch_add(1, std::memory_order_seq_cst);
      own.cv.wait(lock, [&] {
        if (stopping.load(std::memory_order_acquire) || queued.load(std::memory_order_seq_cst) > 0)
          return true;
        // Woken (or spuriously) with nothing left: sleep visibly again, or wake_one skips us
        // and a later push finds no sleeper to wake while we all wait.
        own.sleeping = true;
        return false;
      });
      sleepers.fetch_sub(1, std::memory_order_relaxed);  // relaxed: only makes pushers skip a wake
      own.sleeping = false;
    }
  }

  void shutdown() {
    std::lock_guard guard(shutdown_mutex);
    stopping.store(true, std::memory_order_release);
    for (auto& slot : slots) {
      std::lock_guard lock(slot->mutex);
      slot->cv.notify_all();
    }
    for (auto& thread : threads) {
      if (!thread.joinable()) continue;
      if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // our own worker: it ends by itself after this run
      } else {
        thread.join();
      }
    }
    // Dropping a runnable may cancel other tasks, whose pushes are dropped at once: never under
    // a lock.
    for (auto& slot : slots) {
      std::vector<Runnable> dropped;
      {
        std::lock_guard lock(slot->lock);
        for (auto& queue : slot->queues) {
          for (auto& r : queue) dropped.push_back(std::move(r));
          queue.clear();
        }
      }
    }
  }
};

xstd::Result<std::unique_ptr<WorkerPool>> WorkerPool::create(WorkerPoolOptions options) {
  if (options.threads == 0) return xstd::make_error("worker pool: at least one thread is needed");
  auto state = std::make_shared<State>();
  state->record_timings = options.record_timings;
  for (std::size_t i = 0; i < options.threads; ++i) state->slots.push_back(std::make_unique<Slot>());
  try {
    for (std::size_t i = 0; i < options.threads; ++i) {
      // Each thread holds the state: it may outlive the pool (see shutdown).
      state->threads.emplace_back([state, i, name = options.name, start = options.on_thread_start] {
        set_current_thread_name(fmt::format("{}-{}", name, i));
        if (start) start();
        state->worker_loop(i);
      });
    }
  } catch (const std::system_error& e) {
    state->shutdown();
    return xstd::make_error(std::string("worker pool: cannot start a thread: ") + e.what());
  }
  return std::unique_ptr<WorkerPool>(new WorkerPool(std::move(state)));
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::push(Runnable runnable, Priority priority) {
  (void)state_->push(runnable, priority);  // refused after shutdown: dropped on return
}

void WorkerPool::shutdown() {
  // Idempotent: the stop flag is only raised, threads already joined are not joinable.
  state_->shutdown();
}

std::size_t WorkerPool::threads() const { return state_->slots.size(); }

}  // namespace scheduler
