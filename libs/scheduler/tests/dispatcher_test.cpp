/*
 * Checks the platform scheduler, the virtual-time and thread-pool dispatchers, their teardown and
 * the per-thread task timings. The virtual-time tests act as the main loop themselves: they queue
 * work, drain it and move the clock, so their order of events is fixed. The thread-pool tests run
 * real threads and wait on latches or blocking calls before they read results. Gates hold a future
 * pending until a test releases it, which lets a test choose the moment and the thread of a
 * wake-up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scheduler/async.h"
#include "scheduler/combinators.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/thread_pool_dispatcher.h"
#include "scheduler/virtual_time_dispatcher.h"
#include "support.h"
#include "test-support/latch.h"

namespace scheduler {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::GateFuture;
using testing::poll_once;

// A future that calls f on its first poll and is ready at once, so a runnable made from it
// finishes in a single run.
template <typename Fn>
struct Call {
  using Output = void;
  Fn f;
  Poll<void> poll(Context&) {
    f();
    return Unit{};
  }
};

// A runnable that runs `f`, made the way executors make them.
template <typename Fn>
Runnable runnable_of(Fn f, std::source_location where = std::source_location::current()) {
  // The schedule function may do nothing, because a Call never stays pending and so never needs a
  // second run.
  auto [runnable, task] = spawn_raw(Call<Fn>{std::move(f)}, [](Runnable) {}, SpawnLocation::from(where));
  // Dropping the task handle would cancel the work; detaching leaves the runnable as its only
  // driver.
  std::move(task).detach();
  // The move must be written out: a structured binding is not moved implicitly on return.
  return std::move(runnable);
}

// [Platform scheduler]

struct VirtualWorld {
  // Members are initialised in this order, and each later one is built from an earlier one.
  std::shared_ptr<VirtualTimeDispatcher> dispatcher = std::make_shared<VirtualTimeDispatcher>();
  std::shared_ptr<PlatformScheduler> scheduler = std::make_shared<PlatformScheduler>(dispatcher);
  BackgroundExecutor background{scheduler};
  ForegroundExecutor foreground = make_foreground_executor(scheduler);
};

struct CountPolls {
  using Output = void;
  // Points at the test's own counter, which must outlive the future.
  int* polls;
  Poll<void> poll(Context&) {
    ++*polls;
    return Unit{};
  }
};

TEST(PlatformScheduler, BlockOnAReadyFutureAnswersTrueAfterOnePoll) {
  VirtualWorld world;
  int polls = 0;
  CountPolls future{&polls};
  EXPECT_TRUE(world.scheduler->block(std::nullopt, PollRef(future), 10ms));
  EXPECT_EQ(polls, 1);
}

// The gate is never released, so only the timeout can end the call. The time is measured on the
// real clock, as nobody advances the virtual one; the wide upper bound leaves room for a loaded
// machine.
TEST(PlatformScheduler, BlockOnAFutureThatNeverCompletesAnswersFalseAfterTheTimeout) {
  VirtualWorld world;
  auto gate = std::make_shared<Gate>();
  GateFuture<int> never(gate);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(world.scheduler->block(std::nullopt, PollRef(never), 10ms));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 10ms);
  EXPECT_LT(elapsed, 5s);
}

TEST(PlatformScheduler, BlockWakesUpWhenTheFutureIsWokenFromAnotherThread) {
  VirtualWorld world;
  auto gate = std::make_shared<Gate>();
  GateFuture<int> future(gate);
  std::thread opener([&] {
    // Makes it likely that block is already waiting when the gate opens.
    std::this_thread::sleep_for(5ms);
    gate->release();
  });
  // With no timeout, only the release on the other thread can end this wait.
  EXPECT_TRUE(world.scheduler->block(std::nullopt, PollRef(future), std::nullopt));
  opener.join();
}

TEST(PlatformScheduler, ForegroundExecutorsTakeExecutorIdsFromZero) {
  VirtualWorld world;  // made one already
  EXPECT_EQ(world.foreground.owner_id(), 0);
  EXPECT_EQ(make_foreground_executor(world.scheduler).owner_id(), 1);
}

// A zero duration takes a path without the dispatcher: the task is ready on its first poll, though
// nothing was drained and the clock stood still.
TEST(PlatformScheduler, ZeroDurationTimerIsFinishedAndQueuesNothing) {
  VirtualWorld world;
  Task<void> timer = world.background.timer(0ns);
  EXPECT_TRUE(poll_once(timer).is_ready());
  EXPECT_EQ(world.dispatcher->pending_timers(), 0u);
  EXPECT_EQ(world.dispatcher->pending_background_tasks(), 0u);
}

TEST(PlatformScheduler, TimerFinishesWhenVirtualTimeReachesItsDuration) {
  VirtualWorld world;
  Task<void> timer = world.background.timer(500'000'000ns);
  world.dispatcher->run_until_parked();
  // One millisecond short of the 500 ms asked for; the next step lands exactly on the deadline,
  // which counts as due.
  world.dispatcher->advance_clock(499ms);
  EXPECT_TRUE(poll_once(timer).is_pending());
  world.dispatcher->advance_clock(1ms);
  EXPECT_TRUE(poll_once(timer).is_ready());
}

TEST(PlatformScheduler, DroppingATimersTaskCancelsItAndItsCompletionLaterDoesNothing) {
  VirtualWorld world;
  {
    Task<void> timer = world.background.timer(1s);
    world.dispatcher->run_until_parked();
  }
  world.dispatcher->run_until_parked();  // the cancelled background task drops its receiver
  // Cancelling the task does not take its timer out of the dispatcher; the entry stays until its
  // deadline.
  EXPECT_EQ(world.dispatcher->pending_timers(), 1u);
  // Fires the orphaned timer and drains the job it queued, so both counts below return to zero.
  world.dispatcher->advance_clock(1s);
  EXPECT_EQ(world.dispatcher->pending_timers(), 0u);
  EXPECT_EQ(world.dispatcher->pending_background_tasks(), 0u);
}

TEST(PlatformScheduler, ClockAnswersTheDispatchersNow) {
  VirtualWorld world;
  auto clock = world.scheduler->clock();
  const Instant before = clock->now();
  world.dispatcher->advance_clock(3s);
  // Compares a difference, because virtual time does not start at zero.
  EXPECT_EQ(clock->now() - before, 3s);
}

// [Virtual time]

Async<int> sleep_then(BackgroundExecutor ex, Duration d, int value, std::vector<int>* order) {
  // The lines below run only once the timer has fired and the task is polled again, so order
  // records the sequence of wake-ups.
  co_await ex.timer(d);
  order->push_back(value);
  co_return value;
}

TEST(VirtualTimeDispatcher, TimersFireInDeadlineOrderOnlyWhenTimeIsAdvanced) {
  VirtualWorld world;
  std::vector<int> order;
  std::vector<Task<int>> tasks;
  tasks.push_back(world.foreground.spawn(sleep_then(world.background, 30ms, 3, &order)));
  tasks.push_back(world.foreground.spawn(sleep_then(world.background, 10ms, 1, &order)));
  tasks.push_back(world.foreground.spawn(sleep_then(world.background, 20ms, 2, &order)));
  // Shares its deadline with the task before it; the values 2 and 22 show that ties keep their
  // spawn order.
  tasks.push_back(world.foreground.spawn(sleep_then(world.background, 20ms, 22, &order)));
  // Lets all four coroutines reach their timers while the clock stands still, so their deadlines
  // lie 10, 20, 20 and 30 ms from the same instant.
  world.dispatcher->run_until_parked();
  EXPECT_TRUE(order.empty());
  // Reaches the deadlines at 10 and 20 ms but not the one at 30, which needs the further 10 ms
  // below.
  world.dispatcher->advance_clock(20ms);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 22}));
  world.dispatcher->advance_clock(10ms);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 22, 3}));
  EXPECT_EQ(world.dispatcher->pending_timers(), 0u);
}

TEST(VirtualTimeDispatcher, MainThreadQueueWaitsForTheTestAndRunsByPriority) {
  VirtualTimeDispatcher dispatcher;
  std::vector<int> order;
  // Queued in the reverse of the expected order, so running them in order of arrival would give 3,
  // 2, 1 and fail.
  dispatcher.dispatch_on_main_thread(runnable_of([&] { order.push_back(3); }), Priority::Low);
  dispatcher.dispatch_on_main_thread(runnable_of([&] { order.push_back(2); }), Priority::Medium);
  dispatcher.dispatch_on_main_thread(runnable_of([&] { order.push_back(1); }), Priority::High);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(dispatcher.pending_main_thread_tasks(), 3u);
  EXPECT_EQ(dispatcher.run_main_thread_tasks(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A test that ends while a reply is on its way: the reply wakes a main-thread task after the
// queue closed, off the main thread, which must neither run it nor drop it there.
TEST(VirtualTimeDispatcher, AMainThreadTaskWokenAfterTheQueueClosedIsLetGoOfSafely) {
  auto dispatcher = std::make_shared<VirtualTimeDispatcher>();
  auto scheduler = std::make_shared<PlatformScheduler>(dispatcher);
  auto gate = std::make_shared<Gate>();
  auto task = spawn_local_task(scheduler, 1, GateFuture<int>(gate, 7));
  std::move(task).detach();
  // The first poll parks the task on the gate; without it there would be no waker for the release
  // to call.
  EXPECT_EQ(dispatcher->run_main_thread_tasks(), 1u);
  EXPECT_EQ(gate->polls, 1);
  dispatcher->close();
  // The join makes sure the wake-up has been handled before the gate is read below.
  std::thread([&] { gate->release(); }).join();
  // Still one poll: the refused runnable did not run. An empty dropped_on shows that its future
  // was not destroyed either.
  EXPECT_EQ(gate->polls, 1);
  EXPECT_FALSE(gate->dropped_on.has_value());
}

// [Thread pool]

TEST(ThreadPoolDispatcher, MainThreadRunsHighBeforeLowAndPostsOncePerBurst) {
  std::atomic<int> posts = 0;
  // The second option is called to ask the main loop for a drain; counting the calls shows how
  // often the dispatcher posts.
  ThreadPoolDispatcher dispatcher({2, [&] { ++posts; }, nullptr});
  std::vector<int> order;
  // No real count is negative, so the check below also fails if the High runnable never ran.
  int posts_while_draining = -1;
  dispatcher.dispatch_on_main_thread(runnable_of([&] { order.push_back(3); }), Priority::Low);
  dispatcher.dispatch_on_main_thread(runnable_of([&] {
    order.push_back(1);
    // Joins the Low queue behind the runnable that pushes 3, which gives the order 1, 3, 4.
    dispatcher.dispatch_on_main_thread(runnable_of([&] { order.push_back(4); }), Priority::Low);
    posts_while_draining = posts;
  }), Priority::High);
  EXPECT_EQ(posts, 1);
  // A call may stop on its time budget with work left, so it is repeated until the queue is
  // drained.
  while (dispatcher.run_main_thread_tasks() != MainThreadRun::Drained) {
  }
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(posts_while_draining, 1);  // queued while the runner drained: no second post
  // Read after the drain, because each spent budget may have added a post of its own.
  const int before = posts;
  dispatcher.dispatch_on_main_thread(runnable_of([] {}), Priority::Medium);
  EXPECT_EQ(posts, before + 1);  // the drain found the queue empty, so the next burst posts again
  (void)dispatcher.run_main_thread_tasks();
}

TEST(ThreadPoolDispatcher, BudgetIsCheckedOnlyBetweenRuns) {
  std::atomic<int> posts = 0;
  Instant now{};
  // The third option is the clock the budget is measured with; here it moves only when a runnable
  // adds to now.
  ThreadPoolDispatcher dispatcher({2, [&] { ++posts; }, [&] { return now; }});
  int runs = 0;
  auto slow = [&] {
    ++runs;
    // Each run appears to take 15 ms, which is enough to spend the budget.
    now += 15ms;
  };
  dispatcher.dispatch_on_main_thread(runnable_of(slow), Priority::Medium);
  dispatcher.dispatch_on_main_thread(runnable_of(slow), Priority::Medium);
  EXPECT_EQ(dispatcher.run_main_thread_tasks(), MainThreadRun::BudgetSpent);
  EXPECT_EQ(runs, 1);  // the first ran to its end; the second waits for the next call
  EXPECT_EQ(posts, 2);  // the spent budget asked the loop to come back
  // The second run spends the budget again, so this call reports that even though the queue is now
  // empty; only the next call finds nothing and answers Drained.
  EXPECT_EQ(dispatcher.run_main_thread_tasks(), MainThreadRun::BudgetSpent);
  EXPECT_EQ(dispatcher.run_main_thread_tasks(), MainThreadRun::Drained);
  EXPECT_EQ(runs, 2);
}

// A reply that wakes a main-thread task while the program quits: the task can run no more, and
// dropping it off its thread would stop the program.
TEST(ThreadPoolDispatcher, AMainThreadTaskWokenAfterTheQueueClosedIsLetGoOfSafely) {
  // The budget's clock stands still: a drain that a loaded machine slows down still drains.
  auto dispatcher = std::make_shared<ThreadPoolDispatcher>(
      ThreadPoolDispatcherOptions{2, nullptr, [] { return Instant{}; }});
  auto scheduler = std::make_shared<PlatformScheduler>(dispatcher);
  auto gate = std::make_shared<Gate>();
  auto task = spawn_local_task(scheduler, 1, GateFuture<int>(gate, 7));
  std::move(task).detach();
  // Polls the task once, so that the gate holds a waker when it is released after the close.
  EXPECT_EQ(dispatcher->run_main_thread_tasks(), MainThreadRun::Drained);
  EXPECT_EQ(gate->polls, 1);
  dispatcher->close_main_thread_queue();
  std::thread([&] { gate->release(); }).join();  // the wake-up reaches the closed queue off the main thread
  EXPECT_EQ(gate->polls, 1);
  EXPECT_FALSE(gate->dropped_on.has_value());
  // On the main thread it is simply dropped.
  auto second = std::make_shared<Gate>();
  auto other = spawn_local_task(scheduler, 1, GateFuture<int>(second, 8));
  std::move(other).detach();
  // The queue is already closed when this task is spawned, so its future is destroyed without
  // waiting for a drain, and on this thread, where that is allowed.
  EXPECT_EQ(second->dropped_on, std::optional<std::uint64_t>(current_thread_id()));
  dispatcher->close();
}

TEST(ThreadPoolDispatcher, ClosedMainThreadQueueDropsWhatIsDispatched) {
  std::atomic<int> posts = 0;
  ThreadPoolDispatcher dispatcher({2, [&] { ++posts; }, [] { return Instant{}; }});
  dispatcher.close_main_thread_queue();
  bool ran = false;
  dispatcher.dispatch_on_main_thread(runnable_of([&] { ran = true; }), Priority::High);
  EXPECT_EQ(dispatcher.run_main_thread_tasks(), MainThreadRun::Drained);
  EXPECT_FALSE(ran);
  // A refused runnable must not ask the loop for a drain either.
  EXPECT_EQ(posts, 0);
}

TEST(ThreadPoolDispatcher, BackgroundAndDelayedWorkRunOnPoolThreads) {
  auto dispatcher = std::make_shared<ThreadPoolDispatcher>(ThreadPoolDispatcherOptions{2, nullptr, nullptr});
  // Counts both runnables. They capture locals by reference, so the test must not go on before
  // each has stored its results.
  test_support::Latch done(2);
  std::atomic<std::uint64_t> background_thread = 0, delayed_thread = 0;
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> delay_ns = 0;
  dispatcher->dispatch(runnable_of([&] {
    background_thread = current_thread_id();
    done.count_down();
  }), Priority::Low);
  dispatcher->dispatch_after(20ms, runnable_of([&] {
    delayed_thread = current_thread_id();
    // Stored before the count down, so the value is there once the wait returns.
    delay_ns = (std::chrono::steady_clock::now() - start).count();
    done.count_down();
  }));
  done.wait();
  EXPECT_NE(background_thread, current_thread_id());
  EXPECT_NE(delayed_thread, current_thread_id());
  // Only a lower bound is checked: a busy machine may run the delayed work late, but it must never
  // run early.
  EXPECT_GE(delay_ns, std::chrono::nanoseconds(20ms).count());
}

TEST(ThreadPoolDispatcher, RealtimeFunctionRunsOnADedicatedThread) {
  ThreadPoolDispatcher dispatcher({2, nullptr, nullptr});
  test_support::Latch done(1);
  std::atomic<std::uint64_t> thread = 0;
  dispatcher.spawn_realtime([&] {
    thread = current_thread_id();
    done.count_down();
  });
  // The function stores its thread id before it counts down, so the id is set once this returns.
  done.wait();
  EXPECT_NE(thread, current_thread_id());
}

TEST(ThreadPoolDispatcher, SharedFutureAndJoinAllFinishAcrossThreads) {
  auto dispatcher = std::make_shared<ThreadPoolDispatcher>(ThreadPoolDispatcherOptions{2, nullptr, nullptr});
  auto platform = std::make_shared<PlatformScheduler>(dispatcher);
  BackgroundExecutor background(platform);
  auto gate = std::make_shared<Gate>();
  auto source = shared(GateFuture<int>(gate, 6));
  std::vector<Task<int>> readers;
  // The three tasks read copies of one shared future, so a single source has to deliver its value
  // to each of them.
  for (int i = 0; i < 3; ++i) readers.push_back(background.spawn(source));
  auto all = join_all(std::move(readers));
  // The pool may or may not have polled the readers by now; the result must be the same in both
  // cases.
  gate->release();
  auto result = block_with_timeout(platform, 0, std::move(all), 5s);
  // Index 0 holds the finished value; stopping here keeps std::get from throwing after a timeout.
  ASSERT_EQ(result.index(), 0u);
  EXPECT_EQ(std::get<0>(result), (std::vector<int>{6, 6, 6}));
  // How many polls the source gets depends on thread timing, so only the minimum is fixed.
  EXPECT_EQ(gate->polls >= 1, true);
}

// [Teardown]

struct HoldsTimer {
  using Output = void;
  TimerHandle timer;
  // Lives and dies with the future, so the global count of live objects shows whether the task's
  // future has been freed.
  testing::Counted held;
  Poll<void> poll(Context& cx) { return timer.poll(cx); }
};

// Queued runnables keep their tasks, whose schedule functions keep the scheduler and so the
// dispatcher: closing is what lets the last outside handle free it all.
TEST(Dispatchers, ClosingDropsEveryQueuedTaskAndPendingTimerAndFreesTheDispatcher) {
  struct Case {
    const char* name;
    // A function rather than a finished object, so that the dispatcher is made inside the inner
    // scope and no handle to it remains in the table.
    std::shared_ptr<PlatformDispatcher> (*make)();
  };
  const Case cases[] = {
      {"virtual time", []() -> std::shared_ptr<PlatformDispatcher> { return std::make_shared<VirtualTimeDispatcher>(); }},
      {"thread pool", []() -> std::shared_ptr<PlatformDispatcher> {
         return std::make_shared<ThreadPoolDispatcher>(ThreadPoolDispatcherOptions{2, nullptr, nullptr});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Outlives the inner scope without owning the dispatcher, so it can tell whether something
    // still holds it afterwards.
    std::weak_ptr<PlatformDispatcher> weak;
    {
      std::shared_ptr<PlatformDispatcher> dispatcher = c.make();
      weak = dispatcher;
      auto platform = std::make_shared<PlatformScheduler>(dispatcher);
      BackgroundExecutor background(platform);
      ForegroundExecutor foreground = make_foreground_executor(platform);
      // The timers run for an hour, so neither future can finish by itself during the test. The
      // foreground task is never polled; on the thread pool the background one may already be
      // waiting on its timer.
      foreground.spawn(HoldsTimer{platform->timer(1h), testing::Counted(1)}).detach();
      background.spawn(HoldsTimer{platform->timer(1h), testing::Counted(2)}).detach();
      ASSERT_EQ(testing::Counted::alive.load(), 2);
      dispatcher->close();
      // Both futures must be gone when close returns, while the executors and the scheduler are
      // still alive.
      EXPECT_EQ(testing::Counted::alive.load(), 0);
      dispatcher->close();  // again: nothing left, nothing breaks
    }
    // All outside handles are gone here; a live dispatcher would mean that a leftover task or
    // timer still refers back to it.
    EXPECT_TRUE(weak.expired());
  }
}

class DispatcherDeathTest : public ::testing::Test {
 protected:
  // This style runs the test program anew for the child process instead of continuing from a bare
  // fork, which would copy only the calling thread of a process where other tests have started
  // threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DispatcherDeathTest, RealtimeAudioPriorityIsNeverQueued) {
  struct Case {
    bool main_thread;
    const char* message;
  };
  for (const Case& c : {Case{false, "RealtimeAudio priority should use spawn_realtime, not dispatch"},
                        Case{true, "internal error: entered unreachable code: Realtime audio "
                                   "priority runs on a dedicated thread and is never queued"}}) {
    // The statement runs in the child, so the dispatcher is built there and its end leaves this
    // process untouched. The message is matched as a pattern against what the child writes to
    // standard error.
    EXPECT_DEATH(
        {
          VirtualTimeDispatcher dispatcher;
          auto r = runnable_of([] {});
          if (c.main_thread) {
            dispatcher.dispatch_on_main_thread(std::move(r), Priority::RealtimeAudio);
          } else {
            dispatcher.dispatch(std::move(r), Priority::RealtimeAudio);
          }
        },
        c.message);
  }
}

// [Task timings]

TEST(TaskTimings, StartAndEndOfOneRunMakeOneEntry) {
  // A new thread starts with an empty ring; the test runner's own thread may already have entries
  // from tasks it ran.
  std::thread([] {
    const Instant start = std::chrono::steady_clock::now();
    const SpawnLocation where = SpawnLocation::from(std::source_location::current());
    record_task_timing({std::nullopt, where, start});
    // The same location and start as the newest entry, so this sets that entry's end instead of
    // adding another, and the total stays at 1.
    record_task_timing({start + 5ms, where, start});
    ThreadTaskTimings timings = thread_task_timings();
    // Returns from the lambda if the size is wrong, before entries[0] is read.
    ASSERT_EQ(timings.entries.size(), 1u);
    EXPECT_EQ(timings.entries[0].end, start + 5ms);
    EXPECT_EQ(timings.total_pushed, 1u);
    EXPECT_EQ(timings.thread_id, current_thread_id());
  }).join();
}

TEST(TaskTimings, RingKeepsTheNewestEntriesAndCountsEveryOne) {
  std::thread([] {
    const SpawnLocation where = SpawnLocation::from(std::source_location::current());
    const Instant base = std::chrono::steady_clock::now();
    // Records one entry more than the ring holds, so exactly the first is pushed out and the
    // oldest one left starts at base + 1 ns.
    for (std::size_t i = 0; i <= kTaskTimingCapacity; ++i) {
      // Each start differs by a nanosecond; equal ones would be merged into the newest entry and
      // the ring would never fill.
      record_task_timing({std::nullopt, where, base + std::chrono::nanoseconds(i)});
    }
    ThreadTaskTimings timings = thread_task_timings();
    ASSERT_EQ(timings.entries.size(), kTaskTimingCapacity);
    EXPECT_EQ(timings.entries.front().start, base + 1ns);
    EXPECT_EQ(timings.entries.back().start, base + std::chrono::nanoseconds(kTaskTimingCapacity));
    EXPECT_EQ(timings.total_pushed, kTaskTimingCapacity + 1);
  }).join();
}

TEST(TaskTimings, AllTimingsOmitThreadsThatHaveEnded) {
  std::atomic<std::uint64_t> ended = 0;
  std::thread([&] {
    ended = current_thread_id();
    // Creates the thread's buffer and registers it; the thread's end releases it, so it has left
    // the registry when the join returns.
    record_task_timing({std::nullopt, {}, std::chrono::steady_clock::now()});
  }).join();
  // The first latch holds the snapshot back until the entry exists, the second keeps the thread,
  // and so its buffer, alive until the snapshot has been read.
  test_support::Latch recorded(1), checked(1);
  std::atomic<std::uint64_t> alive = 0;
  std::thread running([&] {
    alive = current_thread_id();
    // Must come before the first record: the buffer copies the name when it is created, and a
    // later change would not reach it.
    set_current_thread_name("timing-probe");
    record_task_timing({std::nullopt, {}, std::chrono::steady_clock::now()});
    recorded.count_down();
    checked.wait();
  });
  recorded.wait();
  bool saw_alive = false, saw_ended = false;
  // Other live threads may have buffers too, so the loop looks for the two ids and does not check
  // how many entries there are.
  for (const auto& t : all_task_timings()) {
    if (t.thread_id == alive) {
      saw_alive = true;
      EXPECT_EQ(t.thread_name, std::optional<std::string>("timing-probe"));
    }
    saw_ended = saw_ended || t.thread_id == ended;
  }
  checked.count_down();
  running.join();
  // Checked only after the join, from flags gathered earlier, so the waiting thread is let go
  // whatever the outcome.
  EXPECT_TRUE(saw_alive);
  EXPECT_FALSE(saw_ended);
}

}  // namespace
}  // namespace scheduler
