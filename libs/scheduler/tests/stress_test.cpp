// Races between wakes, runs, cancellations and shutdown. Each test runs well under a second; a
// lost wake-up shows as a timeout, a wrong-thread drop as a stop, a double drop as a sanitizer
// report.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scheduler/async.h"
#include "scheduler/combinators.h"
#include "scheduler/executor.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/thread_pool_dispatcher.h"
#include "scheduler/worker_pool.h"
#include "support.h"

namespace scheduler {
namespace {

using namespace std::chrono_literals;
using testing::Counted;
using testing::Gate;
using testing::GateFuture;

// Wakers handed to a few threads that wake them later.
struct WakerQueue {
  // Guards `wakers` and `stop`. Both are read in the wait predicate, so changing either without
  // this lock could let a thread miss the change and sleep through it.
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Waker> wakers;
  bool stop = false;
  void push(Waker w) {
    {
      std::lock_guard lock(mutex);
      wakers.push_back(std::move(w));
    }
    cv.notify_one();
  }
  void loop() {
    for (;;) {
      // Declared outside the locked block so the wake below happens with the mutex free. A wake
      // can get the task polled at once, and that poll pushes into this same queue.
      Waker w;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return stop || !wakers.empty(); });
        // Stopping ends the loop only once the queue is empty. Wakers still queued when `stop` is
        // set are woken first, so none is thrown away.
        if (wakers.empty()) return;
        w = std::move(wakers.front());
        wakers.pop_front();
      }
      std::move(w).wake();
    }
  }
};

// Stays pending until its `rounds`-th poll, and arranges exactly one wake before each pending
// answer. One lost wake therefore leaves the task pending for good. With 40 rounds, polls 3, 6 and
// so on up to 39 wake in place (13 times) and the other 26 go through the queue.
struct NeedsWakes {
  using Output = int;
  WakerQueue* queue;
  int rounds;
  int polls = 0;
  Poll<int> poll(Context& cx) {
    // Needs `rounds` to be at least 1, since the count is raised before it is compared. The
    // equality holds for one poll only, so the future must not be polled again after it completed.
    if (++polls == rounds) return polls;
    if (polls % 3 == 0) cx.waker().wake_by_ref();  // a wake while it runs
    else queue->push(cx.waker());
    return pending;
  }
};

TEST(TaskStress, EveryWakeFromAnotherThreadOrDuringThePollLeadsToAnotherPoll) {
  auto dispatcher = std::make_shared<ThreadPoolDispatcher>(ThreadPoolDispatcherOptions{4, nullptr, nullptr});
  auto sched = std::make_shared<PlatformScheduler>(dispatcher);
  WakerQueue queue;
  std::thread w1([&] { queue.loop(); }), w2([&] { queue.loop(); });
  std::vector<Task<int>> tasks;
  for (int i = 0; i < 500; ++i) tasks.push_back(spawn_task(sched, Priority::Medium, NeedsWakes{&queue, 40}));
  auto all = join_all(std::move(tasks));
  // The result holds the joined outputs at index 0 or the unfinished future at index 1. One task
  // that missed a wake keeps the whole join pending, so it appears here as index 1 after five
  // seconds.
  auto result = block_with_timeout(sched, 0, std::move(all), 5s);
  ASSERT_EQ(result.index(), 0u);
  for (int v : std::get<0>(result)) EXPECT_EQ(v, 40);
  {
    // Set under the lock so that a thread which has just found the predicate false is already
    // waiting when the notification comes.
    std::lock_guard lock(queue.mutex);
    queue.stop = true;
  }
  queue.cv.notify_all();
  w1.join();
  w2.join();
}

// Carries a `Counted`, so the global live count tells how many of these futures still exist,
// whichever thread destroys them.
struct HoldsCounted {
  using Output = int;
  std::shared_ptr<Gate> gate;
  Counted counted{1};
  Poll<int> poll(Context& cx) {
    // The same mutex that `Gate::release` takes. Either this poll sees the gate open, or its waker
    // is stored before the release collects it; no order of the two leaves the task asleep behind
    // an open gate.
    std::lock_guard lock(gate->mutex);
    ++gate->polls;
    if (gate->open) return 1;
    cx.waker().clone_into(gate->waker);
    return pending;
  }
};

TEST(TaskStress, CancellingWhileAWakeArrivesDropsEveryFutureOnce) {
  for (int round = 0; round < 20; ++round) {
    auto dispatcher = std::make_shared<ThreadPoolDispatcher>(ThreadPoolDispatcherOptions{4, nullptr, nullptr});
    auto sched = std::make_shared<PlatformScheduler>(dispatcher);
    std::vector<std::shared_ptr<Gate>> gates;
    std::vector<Task<int>> tasks;
    for (int i = 0; i < 200; ++i) {
      gates.push_back(std::make_shared<Gate>());
      tasks.push_back(spawn_task(sched, Priority::Medium, HoldsCounted{gates.back()}));
    }
    // Opens gates in the same order as the loop below drops handles, so that wake and cancellation
    // tend to meet on the same task.
    std::thread opener([&] {
      for (auto& g : gates) g->release();
    });
    // Seeded with the round number: which handles are dropped early is the same on each run, and
    // only the thread timing varies.
    std::mt19937 rng(round);
    for (auto& t : tasks) {
      // Moving into a local of this small scope destroys the handle right here, while the opener
      // may still be running.
      if (rng() % 2) { Task<int> dropped = std::move(t); }
    }
    opener.join();
    // Futures are dropped by the pool's threads some time after their handles go, so the count has
    // to be waited for.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& t : tasks) {
      Task<int> dropped = std::move(t);
    }
    while (Counted::alive.load() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // A count above zero means a future was leaked, one below zero that a future was destroyed
    // twice.
    EXPECT_EQ(Counted::alive.load(), 0);
  }
}

TEST(TaskStress, LocalTasksCancelledWhileWokenFromElsewhereDropTheirFuturesOnTheMainThread) {
  auto dispatcher = std::make_shared<ThreadPoolDispatcher>(ThreadPoolDispatcherOptions{4, nullptr, nullptr});
  auto sched = std::make_shared<PlatformScheduler>(dispatcher);
  ForegroundExecutor fg = make_foreground_executor(sched);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::shared_ptr<Gate>> gates;
    std::vector<Task<int>> tasks;
    for (int i = 0; i < 100; ++i) {
      gates.push_back(std::make_shared<Gate>());
      tasks.push_back(fg.spawn(GateFuture<int>(gates.back(), 1)));
    }
    (void)dispatcher->run_main_thread_tasks();
    std::thread opener([&] {
      for (auto& g : gates) g->release();
    });
    // Drops the 50 handles with odd index while gates open, and drains the main queue at 15 points
    // in between (0, 7, up to 98). Cancellations thus meet tasks that are idle, queued or already
    // finished.
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      if (i % 2) { Task<int> dropped = std::move(tasks[i]); }
      if (i % 7 == 0) (void)dispatcher->run_main_thread_tasks();
    }
    opener.join();
    tasks.clear();
    // One drain may stop at its time budget with work left, and cancelled local tasks drop their
    // futures only when the main thread runs them. Hence repeated drains until each gate has noted
    // a drop.
    for (int k = 0; k < 100; ++k) {
      (void)dispatcher->run_main_thread_tasks();
      bool all = true;
      for (auto& g : gates) {
        std::lock_guard lock(g->mutex);
        all = all && g->dropped_on.has_value();
      }
      if (all) break;
      std::this_thread::sleep_for(1ms);
    }
    for (auto& g : gates) {
      std::lock_guard lock(g->mutex);
      ASSERT_TRUE(g->dropped_on.has_value());
      EXPECT_EQ(*g->dropped_on, current_thread_id());
    }
  }
}

// The tasks hold the dispatcher; they cannot end before the test has dropped its own handles, so
// the last one to end releases it, on one of the dispatcher's own threads.
TEST(TaskStress, DispatcherIsReleasedByItsOwnThreadsWhenTheLastTaskEnds) {
  for (int round = 0; round < 10; ++round) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto released_on = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::vector<std::shared_ptr<Gate>> gates;
    {
      // The custom deleter runs on whichever thread gives up the last reference, and notes that
      // thread before destroying the dispatcher.
      std::shared_ptr<ThreadPoolDispatcher> dispatcher(
          new ThreadPoolDispatcher(ThreadPoolDispatcherOptions{3, nullptr, nullptr}),
          [released_on](ThreadPoolDispatcher* d) {
            released_on->store(current_thread_id());
            delete d;
          });
      auto sched = std::make_shared<PlatformScheduler>(dispatcher);
      BackgroundExecutor bg(sched);
      for (int i = 0; i < 50; ++i) {
        gates.push_back(std::make_shared<Gate>());
        // Everything the coroutine needs is passed as a parameter, which its frame keeps. The
        // lambda object itself is a temporary gone at the end of this statement, so captures would
        // dangle once the body resumed. The executor copy in the frame is also what keeps the
        // dispatcher alive.
        bg.spawn([](BackgroundExecutor ex, std::shared_ptr<Gate> gate,
                    std::shared_ptr<std::atomic<int>> r) -> Async<void> {
          co_await GateFuture<int>(std::move(gate));
          co_await ex.timer(std::chrono::microseconds(50));
          ++*r;
        }(bg, gates.back(), ran)).detach();
      }
    }
    // Zero stands for not released yet. The gates are still shut, so the 50 pending tasks must be
    // holding the dispatcher although the test's own handles are gone.
    EXPECT_EQ(released_on->load(), 0u);
    for (auto& gate : gates) gate->release();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (released_on->load() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    // The deleter can run only after the last task let go of its executor, so by now each task
    // should have passed both awaits.
    EXPECT_EQ(ran->load(), 50) << "round " << round;
    EXPECT_NE(released_on->load(), 0u) << "round " << round;
    EXPECT_NE(released_on->load(), current_thread_id()) << "round " << round;
  }
}

// A thread's timings go when the thread ends, while other threads allocate: its teardown must
// write only into its own memory. Freed blocks that others take up at once are checked for
// changes while held; a teardown working over freed storage writes into them (or crashes).
TEST(TaskTimingsStress, ThreadsEndingWhileOthersAllocateLeaveTheirMemoryAlone) {
  std::atomic<bool> stop{false};
  std::atomic<int> changed{0};
  auto churn = [&] {
    constexpr std::uint64_t kPattern = 0xA5A5A5A5A5A5A5A5u;
    std::vector<std::vector<std::uint64_t>> held(64);
    for (std::size_t round = 0; !stop.load(); ++round) {
      // Slots are reused in turn, so a block is held for 64 rounds before its words are checked
      // and it is replaced. On the first pass the slots are empty and the check does nothing.
      auto& block = held[round % held.size()];
      for (std::uint64_t word : block) {
        if (word != kPattern) ++changed;
      }
      // A new block each time, of a small object's size.
      block = std::vector<std::uint64_t>(2 + round % 7, kPattern);
    }
  };
  std::vector<std::thread> churners;
  for (int i = 0; i < 3; ++i) churners.emplace_back(churn);
  for (int round = 0; round < 150; ++round) {
    std::vector<std::thread> ending;
    for (int i = 0; i < 4; ++i) {
      ending.emplace_back([i] {
        // A string this long keeps its text on the heap, which gives the ending thread a separate
        // block to free.
        set_current_thread_name("a name too long to be kept in place, number " + std::to_string(i));
        record_task_timing({std::nullopt, {}, std::chrono::steady_clock::now()});
      });
    }
    for (auto& t : ending) t.join();
  }
  // Raised only after all 600 short-lived threads have ended, so allocation goes on during each
  // teardown.
  stop = true;
  for (auto& t : churners) t.join();
  EXPECT_EQ(changed.load(), 0);
}

// Concurrent pushes wake more workers than there is work: a woken worker that finds the queue
// emptied by another must stay visible as a sleeper, or later pushes wake nobody.
TEST(WorkerPoolStress, PushesFromManyThreadsAlwaysFindAWorker) {
  // Finishes on its first poll, so one push leads to one increment and `done` can be compared with
  // the number of pushes.
  struct Count {
    using Output = void;
    std::atomic<int>* done;
    Poll<void> poll(Context&) {
      ++*done;
      return Unit{};
    }
  };
  std::atomic<int> done{0};
  auto pool = WorkerPool::create({3, "stress", nullptr, false}).value();
  int expected = 0;
  std::mt19937 rng(1);
  for (int round = 0; round < 500; ++round) {
    const int n = 1 + static_cast<int>(rng() % 4);
    std::vector<std::thread> pushers;
    for (int i = 0; i < n; ++i) {
      pushers.emplace_back([&] {
        // The schedule callback can be empty because the future never waits and so is never woken.
        // The first runnable is pushed by hand below.
        auto [runnable, task] = spawn_raw(Count{&done}, [](Runnable) {}, SpawnLocation{});
        // Detached before the push: the handle would otherwise be dropped when this thread ends
        // and could cancel the task before a worker ran it.
        std::move(task).detach();
        pool->push(std::move(runnable), Priority::Medium);
      });
    }
    for (auto& p : pushers) p.join();
    expected += n;
    // Waiting for the count to catch up gives the workers time to go idle again, so that the next
    // round's pushes have sleepers to wake.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (done.load() < expected && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(done.load(), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace scheduler
