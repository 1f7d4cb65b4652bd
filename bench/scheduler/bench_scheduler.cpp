// Throughput and latency of the task layer over the std::thread dispatcher:
//   spawn+complete of 1,000,000 background tasks, of 100,000 main-thread tasks, the latency
//   from a wake to the task's run (pool thread, main thread), and runtime spawn+join.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "scheduler/executor.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/thread_pool_dispatcher.h"
#include "xruntime/runtime.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Members are initialised in the order declared, and each one is built from those above it: the
// platform from the dispatcher, both executors from the platform. Reordering them would pass on a
// pointer that is not yet constructed.
struct Pool {
  std::shared_ptr<scheduler::ThreadPoolDispatcher> dispatcher =
      std::make_shared<scheduler::ThreadPoolDispatcher>();
  std::shared_ptr<scheduler::PlatformScheduler> platform =
      std::make_shared<scheduler::PlatformScheduler>(dispatcher);
  scheduler::BackgroundExecutor background{platform};
  scheduler::ForegroundExecutor foreground = scheduler::make_foreground_executor(platform);
};

// Ready on its first poll, so a spawned task costs one poll and one decrement. It holds only a raw
// pointer, so the counter must outlive the task; nothing here touches it after the decrement.
struct CountDown {
  using Output = void;
  std::atomic<int>* left;
  scheduler::Poll<void> poll(scheduler::Context&) {
    // release: the waiting loop's acquire load sees the task's work done.
    left->fetch_sub(1, std::memory_order_release);
    return scheduler::Unit{};
  }
};

void BM_SpawnCompleteBackground(benchmark::State& state) {
  Pool pool;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> left = count;
    // The detached tasks leave no handle to wait on, so the counter alone tells when they are
    // done. It has to reach zero before `left` goes out of scope.
    for (int i = 0; i < count; ++i) pool.background.spawn(CountDown{&left}).detach();
    while (left.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
// Wall time, because the work runs on pool threads, which this thread's CPU time would not
// include.
BENCHMARK(BM_SpawnCompleteBackground)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnCompleteMainThread(benchmark::State& state) {
  Pool pool;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> left = count;
    // This thread both queues the tasks and runs them in the loop below, so spawning and draining
    // are timed together.
    for (int i = 0; i < count; ++i) pool.foreground.spawn(CountDown{&left}).detach();
    while (left.load(std::memory_order_acquire) != 0) (void)pool.dispatcher->run_main_thread_tasks();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SpawnCompleteMainThread)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pending until opened; records when it ran after the opening.
struct Signal {
  // Guards `waker`, `open` and `ran_at`; `polls` and `done` are atomics so that waiting loops can
  // read them without the lock.
  std::mutex mutex;
  scheduler::Waker waker;
  bool open = false;
  std::atomic<int> polls{0};
  std::atomic<bool> done{false};
  Clock::time_point ran_at;
};
struct AwaitSignal {
  using Output = void;
  Signal* signal;
  scheduler::Poll<void> poll(scheduler::Context& cx) {
    // Checking `open` and storing the waker under one lock keeps the opening from falling between
    // them, which would leave the task pending with nobody to wake it.
    std::unique_lock lock(signal->mutex);
    if (signal->open) {
      signal->ran_at = Clock::now();
      signal->done.store(true, std::memory_order_release);
      return scheduler::Unit{};
    }
    cx.waker().clone_into(signal->waker);
    // Counted only once the waker is stored, so a nonzero count means there is one to take.
    signal->polls.fetch_add(1, std::memory_order_release);
    return scheduler::pending;
  }
};

// Waits for the first poll, opens the signal, wakes the task and waits for its second poll,
// calling `drive` between checks.
Clock::duration wake_and_wait(Signal& signal, auto&& drive) {
  while (signal.polls.load(std::memory_order_acquire) == 0) drive();
  scheduler::Waker waker;
  Clock::time_point woken_at;
  {
    std::lock_guard lock(signal.mutex);
    signal.open = true;
    waker = std::move(signal.waker);
    woken_at = Clock::now();
  }
  // Woken after the lock is released, since the task's poll needs the same mutex.
  std::move(waker).wake();
  while (!signal.done.load(std::memory_order_acquire)) drive();
  // `done` is set while poll still holds the mutex. Locking here waits for poll to let go, so the
  // caller may then destroy the signal.
  std::lock_guard lock(signal.mutex);
  return signal.ran_at - woken_at;
}

void BM_WakeToRunBackground(benchmark::State& state) {
  Pool pool;
  for (auto _ : state) {
    Signal signal;
    auto task = pool.background.spawn(AwaitSignal{&signal});
    const auto latency = wake_and_wait(signal, [] { std::this_thread::yield(); });
    // Only the span from wake to run counts, given in seconds; spawning and the first poll are
    // left out.
    state.SetIterationTime(std::chrono::duration<double>(latency).count());
  }
}
BENCHMARK(BM_WakeToRunBackground)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WakeToRunMainThread(benchmark::State& state) {
  Pool pool;
  for (auto _ : state) {
    Signal signal;
    auto task = pool.foreground.spawn(AwaitSignal{&signal});
    Clock::duration latency{};
    // The wake comes from another thread; the main thread waits in its loop for work.
    std::thread waker_thread([&] {
      latency = wake_and_wait(signal, [] { std::this_thread::yield(); });
    });
    // This loop also runs the first poll, which the waker thread is waiting for.
    while (!signal.done.load(std::memory_order_acquire)) {
      pool.dispatcher->wait_for_main_thread_tasks(1ms);
      (void)pool.dispatcher->run_main_thread_tasks();
    }
    // The join makes `latency` readable here and ends the thread's use of `signal`.
    waker_thread.join();
    state.SetIterationTime(std::chrono::duration<double>(latency).count());
  }
}
BENCHMARK(BM_WakeToRunMainThread)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RuntimeSpawnJoin(benchmark::State& state) {
  auto rt = xruntime::runtime::Runtime::create().value();
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> left = count;
    // The returned handle is dropped; the counter stands in for joining.
    for (int i = 0; i < count; ++i) (void)rt->spawn(CountDown{&left});
    while (left.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RuntimeSpawnJoin)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
