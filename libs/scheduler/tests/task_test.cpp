/*
 * Checks what tasks, coroutines, shared futures and one-shot channels promise about polling,
 * waking, cancelling and dropping. Most tests use a scheduler that merely queues runnables:
 * spawning or waking queues one, `run_all` runs the queue until it is empty, and `poll_once` looks
 * at a handle with a waker that does nothing. The run counts are thus exact and part of what is
 * tested. Gates keep a future pending and note its polls and the thread that dropped it. Tests
 * that need real threads or timeouts use a thread pool dispatcher, with the test's thread as the
 * main thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "scheduler/async.h"
#include "scheduler/combinators.h"
#include "scheduler/executor.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/task.h"
#include "scheduler/thread_pool_dispatcher.h"
#include "support.h"

namespace scheduler {
namespace {

using testing::Counted;
using testing::Gate;
using testing::GateFuture;
using testing::ManualScheduler;
using testing::poll_once;

TEST(Task, SpawnedTaskYieldsItsFuturesOutputAfterItRan) {
  auto sched = std::make_shared<ManualScheduler>();
  Task<int> task = spawn_task(sched, Priority::Medium, Ready<int>(7));
  // Spawning only queues the runnable; the future is not polled until the queue is run, even
  // though its value is ready.
  EXPECT_TRUE(poll_once(task).is_pending());
  EXPECT_EQ(sched->run_all(), 1);
  auto result = poll_once(task);
  ASSERT_TRUE(result.is_ready());
  EXPECT_EQ(result.value(), 7);
}

TEST(Task, ZeroLengthTimerIsReadyOnFirstPollWithoutTouchingTheScheduler) {
  auto sched = std::make_shared<ManualScheduler>();
  BackgroundExecutor executor(sched);
  Task<void> timer = executor.timer(Duration::zero());
  EXPECT_TRUE(poll_once(timer).is_ready());
  // The zero case must be answered by the executor itself: even asking the scheduler for a timer
  // would raise this count.
  EXPECT_EQ(sched->calls, 0);
}

TEST(Task, WakeRunsThePendingTaskAgainAndItsAwaiterIsWoken) {
  auto sched = std::make_shared<ManualScheduler>();
  auto gate = std::make_shared<Gate>();
  Task<int> task = spawn_task(sched, Priority::Medium, GateFuture<int>(gate, 3));
  // The first poll finds the gate shut and leaves the task's waker in it.
  sched->run_all();
  EXPECT_EQ(gate->polls, 1);

  auto awaiter_gate = std::make_shared<Gate>();
  GateFuture<int> awaiter_probe(awaiter_gate);
  // Register a waker of a real task as the handle's awaiter by polling from inside a task.
  struct AwaitTask {
    using Output = int;
    Task<int>* inner;
    // Passes on the outer task's own context, so the inner handle registers a waker that can
    // reschedule the outer task. `poll_once` could not show this, as its waker does nothing.
    Poll<int> poll(Context& cx) { return inner->poll(cx); }
  };
  Task<int> outer = spawn_task(sched, Priority::Medium, AwaitTask{&task});
  // One run, not two: the inner task is idle and being polled through its handle does not queue
  // it.
  EXPECT_EQ(sched->run_all(), 1);  // outer polls the inner task: pending

  gate->release();  // schedules the inner task
  // The outer task is queued while the first of these runs is in progress, and `run_all` picks up
  // what is added meanwhile.
  EXPECT_EQ(sched->run_all(), 2);  // inner completes and wakes outer, which completes
  EXPECT_EQ(gate->polls, 2);
  auto result = poll_once(outer);
  ASSERT_TRUE(result.is_ready());
  EXPECT_EQ(result.value(), 3);
}

TEST(Task, WakeDuringItsOwnPollSchedulesTheTaskOnceMore) {
  struct WakesItselfOnce {
    using Output = int;
    int polls = 0;
    Poll<int> poll(Context& cx) {
      // Both wakes come while the task is still running, before it has answered pending. They must
      // be remembered and merged into a single further run.
      if (++polls == 1) {
        cx.waker().wake_by_ref();
        cx.waker().wake_by_ref();  // a second wake while queued adds nothing
        return pending;
      }
      return polls;
    }
  };
  auto sched = std::make_shared<ManualScheduler>();
  Task<int> task = spawn_task(sched, Priority::Medium, WakesItselfOnce{});
  // A forgotten wake would give 1 run here, and a wake queued twice would give 3.
  EXPECT_EQ(sched->run_all(), 2);
  EXPECT_EQ(poll_once(task).value(), 2);
}

TEST(Task, DetachedTaskRunsToCompletionAndItsOutputIsDropped) {
  auto sched = std::make_shared<ManualScheduler>();
  auto gate = std::make_shared<Gate>();
  // The count is one static shared by all tests in the program, so it must start from zero for the
  // checks below to mean anything.
  ASSERT_EQ(Counted::alive, 0);
  {
    Task<Counted> task = spawn_task(sched, Priority::Medium, GateFuture<Counted>(gate, Counted(5)));
    // Without the detach, the end of this scope would cancel the task, and the second poll
    // expected below would not happen.
    std::move(task).detach();
  }
  sched->run_all();
  EXPECT_EQ(Counted::alive, 1);  // still held by the pending future
  gate->release();
  sched->run_all();
  EXPECT_EQ(gate->polls, 2);
  // The second poll moved the value out of the future as the task's output. With no handle left to
  // take it, the task itself has to destroy it.
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Task, OutputNobodyTookIsDroppedWithTheHandle) {
  auto sched = std::make_shared<ManualScheduler>();
  {
    Task<Counted> task = spawn_task(sched, Priority::Medium, Ready<Counted>(Counted(1)));
    sched->run_all();
    // The finished task keeps its output for the handle. The temporaries made on the way are gone,
    // so exactly one instance is left.
    EXPECT_EQ(Counted::alive, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(Task, DroppingAnIdleTaskDropsItsFutureOnItsExecutor) {
  auto sched = std::make_shared<ManualScheduler>();
  auto gate = std::make_shared<Gate>();
  {
    Task<int> task = spawn_task(sched, Priority::Medium, GateFuture<int>(gate));
    sched->run_all();  // now idle, waiting on the gate
  }
  EXPECT_FALSE(gate->dropped_on.has_value());  // the executor drops it, not the handle
  // Dropping the handle queued the idle task once more. That run only destroys the future, which
  // is why the poll count below stays at 1.
  EXPECT_EQ(sched->run_all(), 1);
  EXPECT_EQ(gate->polls, 1);
  EXPECT_TRUE(gate->dropped_on.has_value());
}

TEST(Task, LocalTaskDroppedBeforeItRanNeverPollsAndDropsItsFutureOnTheMainThread) {
  auto sched = std::make_shared<ManualScheduler>();
  auto gate = std::make_shared<Gate>();
  {
    Task<int> task = spawn_local_task(sched, 0, GateFuture<int>(gate));
  }
  // The runnable queued at spawn is still waiting and does the cleanup itself, so the cancellation
  // must not queue a second one.
  EXPECT_EQ(sched->run_all(), 1);
  EXPECT_EQ(gate->polls, 0);
  EXPECT_EQ(gate->dropped_on, current_thread_id());
}

TEST(Task, RunnableDroppedUnrunCancelsTheTask) {
  auto sched = std::make_shared<ManualScheduler>();
  auto gate = std::make_shared<Gate>();
  Task<int> task = spawn_task(sched, Priority::Medium, GateFuture<int>(gate));
  // A plain handle stops the program when its task was cancelled; the fallible one answers an
  // empty optional, which lets the test look at the outcome.
  auto fallible = std::move(task).fallible();
  // Takes the only runnable out of the queue and destroys it without running it. The future goes
  // with it at once, on this thread.
  sched->take_one().reset();
  EXPECT_TRUE(gate->dropped_on.has_value());
  auto result = poll_once(fallible);
  ASSERT_TRUE(result.is_ready());
  EXPECT_FALSE(result.value().has_value());
}

TEST(Task, WakingALocalTaskFromABackgroundThreadRunsItOnTheMainThread) {
  // The budget's clock stands still: each drain runs what is queued, however slow the machine.
  auto dispatcher = std::make_shared<ThreadPoolDispatcher>(
      ThreadPoolDispatcherOptions{2, nullptr, [] { return Instant{}; }});
  auto platform = std::make_shared<PlatformScheduler>(dispatcher);
  // Made on the test's thread, which therefore counts as the main thread that has to run the local
  // task.
  ForegroundExecutor foreground = make_foreground_executor(platform);

  auto [tx, rx] = oneshot_channel<int>();
  struct RecordThread {
    using Output = std::uint64_t;
    OneshotReceiver<int> rx;
    Poll<std::uint64_t> poll(Context& cx) {
      // The received value does not matter, only which thread made the poll that found it.
      if (rx.poll(cx).is_pending()) return pending;
      return current_thread_id();
    }
  };
  Task<std::uint64_t> task = foreground.spawn(RecordThread{std::move(rx)});
  dispatcher->run_main_thread_tasks();  // first poll: pending

  std::uint64_t waker_thread = 0;
  // The sender is moved into the closure, which must be mutable because sending consumes it. The
  // join below makes `waker_thread` readable without a lock.
  std::thread background([&, tx = std::move(tx)]() mutable {
    waker_thread = current_thread_id();
    (void)std::move(tx).send(1);
  });
  background.join();

  EXPECT_TRUE(poll_once(task).is_pending());  // woken, but only the main thread runs it
  // Waits for the wake to have put the task in the main queue, so that the drain after it has
  // something to run.
  ASSERT_TRUE(dispatcher->wait_for_main_thread_tasks(std::chrono::seconds(60)));
  dispatcher->run_main_thread_tasks();
  auto ran_on = poll_once(task);
  ASSERT_TRUE(ran_on.is_ready());
  EXPECT_EQ(ran_on.value(), current_thread_id());
  EXPECT_NE(ran_on.value(), waker_thread);
}

// [Stops]

class TaskDeathTest : public ::testing::Test {
 protected:
  // In this style the child process runs the test binary again up to the death statement, rather
  // than going on from a fork of a process that may have other threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The first poll takes the value out of the ready task, leaving nothing for the second. The
// parentheses in the message are escaped because it is matched as a regular expression.
TEST_F(TaskDeathTest, PollingATakenReadyTaskStops) {
  EXPECT_DEATH(
      {
        Task<int> task = Task<int>::ready(1);
        (void)poll_once(task);
        (void)poll_once(task);
      },
      "called `Option::unwrap\\(\\)` on a `None` value");
}

TEST_F(TaskDeathTest, PollingASpawnedTaskAfterCompletionOrCancellationStops) {
  struct Case {
    const char* name;
    bool cancel;
  };
  // Two ways for a handle to have no output left: it was already handed over, or the runnable was
  // dropped and the output never came. Both end in the same message.
  for (const Case& c : {Case{"output taken", false}, Case{"cancelled by its executor", true}}) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          auto sched = std::make_shared<ManualScheduler>();
          Task<int> task = spawn_task(sched, Priority::Medium, Ready<int>(1));
          if (c.cancel) {
            sched->take_one().reset();
          } else {
            sched->run_all();
            (void)poll_once(task);
          }
          (void)poll_once(task);
        },
        "Task polled after completion");
  }
}

TEST_F(TaskDeathTest, LocalTaskUsedByAnotherThreadStopsNamingItsSpawnSite) {
  struct Case {
    const char* verb;
    bool run_it;  // else drop the runnable there
  };
  for (const Case& c : {Case{"polled", true}, Case{"dropped", false}}) {
    SCOPED_TRACE(c.verb);
    auto sched = std::make_shared<ManualScheduler>();
    // Taken once and passed on explicitly, so that the expected message can be built from the very
    // location the task was spawned with.
    const auto site = std::source_location::current();
    Task<int> task = spawn_local_task(sched, 0, Ready<int>(1), site);
    std::string expected = std::string("local task ") + c.verb +
                           " by a thread that didn't spawn it. Task spawned at " +
                           SpawnLocation::from(site).to_string();
    EXPECT_DEATH(
        {
          std::thread other([&] {
            // When `run_it` is false, the runnable is simply destroyed at the end of this lambda,
            // which is still on the wrong thread.
            std::optional<Runnable> r = sched->take_one();
            if (c.run_it) std::move(*r).run();
          });
          other.join();
        },
        testing::escape_regex(expected) + "\n");
    // The death statement ran only in the child, so here the runnable is still queued. It is run
    // on the thread that spawned it, since dropping it elsewhere would stop the test itself.
    std::move(task).detach();
    sched->run_all();
  }
}

// [Blocking]

TEST(BlockWithTimeout, AnswersTheOutputOfAFutureThatCompletesInTime) {
  auto dispatcher = std::make_shared<ThreadPoolDispatcher>(ThreadPoolDispatcherOptions{2, nullptr, nullptr});
  auto platform = std::make_shared<PlatformScheduler>(dispatcher);
  BackgroundExecutor background(platform);
  Task<int> task = background.spawn(Ready<int>(9));
  auto result = block_with_timeout(platform, 0, std::move(task), std::chrono::seconds(5));
  // Index 0 is the output; index 1 would be the future handed back after a timeout.
  ASSERT_EQ(result.index(), 0u);
  EXPECT_EQ(std::get<0>(result), 9);
}

TEST(BlockWithTimeout, AnswersTheUnfinishedFutureWhichCanStillBePolledLater) {
  auto dispatcher = std::make_shared<ThreadPoolDispatcher>(ThreadPoolDispatcherOptions{2, nullptr, nullptr});
  auto platform = std::make_shared<PlatformScheduler>(dispatcher);
  auto gate = std::make_shared<Gate>();
  auto result = block_with_timeout(platform, 0, GateFuture<int>(gate, 4), std::chrono::milliseconds(10));
  ASSERT_EQ(result.index(), 1u);
  // The future is moved out of the result, not copied. Its gate is shared, so the waker left there
  // by the first call does not depend on where the future lives.
  GateFuture<int> unfinished = std::get<1>(std::move(result));
  // Opens the gate before the second wait, whose first poll can then complete at once with the
  // value 4.
  gate->release();
  auto later = block_with_timeout(platform, 0, std::move(unfinished), std::chrono::seconds(5));
  ASSERT_EQ(later.index(), 0u);
  EXPECT_EQ(std::get<0>(later), 4);
}

// [Coroutines]

Async<int> add_after(Task<int> a, Task<int> b) {
  // The first task is awaited as a temporary and the second as a named variable, so both forms of
  // `co_await` are covered.
  int x = co_await std::move(a);
  int y = co_await b;
  co_return x + y;
}

TEST(Async, IsLazyAndAwaitsTasksUntilTheyFinish) {
  auto sched = std::make_shared<ManualScheduler>();
  auto gate = std::make_shared<Gate>();
  Task<int> a = spawn_task(sched, Priority::Medium, Ready<int>(2));
  Task<int> b = spawn_task(sched, Priority::Medium, GateFuture<int>(gate, 5));
  Task<int> sum = spawn_task(sched, Priority::Medium, add_after(std::move(a), std::move(b)));
  // Runs three tasks in spawn order: `a` finishes with 2, `b` waits at the gate, and the sum gets
  // past `a` and then waits on `b`.
  sched->run_all();
  EXPECT_TRUE(poll_once(sum).is_pending());
  gate->release();
  // `b` completes with 5 and wakes the sum, which resumes after its second await and answers 2 + 5
  // = 7.
  sched->run_all();
  EXPECT_EQ(poll_once(sum).value(), 7);
}

Async<void> note_around_a_yield(std::shared_ptr<std::vector<std::string>> seen) {
  seen->push_back("before");
  // Yielding queues the task again behind whatever is already waiting, so the other note is
  // written before this body resumes.
  co_await yield_now();
  seen->push_back("after");
}

Async<void> note(std::shared_ptr<std::vector<std::string>> seen, std::string what) {
  seen->push_back(std::move(what));
  co_return;
}

TEST(Async, YieldNowLetsWhatIsQueuedRunFirst) {
  auto sched = std::make_shared<ManualScheduler>();
  auto seen = std::make_shared<std::vector<std::string>>();
  Task<void> yielding = spawn_task(sched, Priority::Medium, note_around_a_yield(seen));
  // The handle is kept although it is never polled, because dropping it would cancel the task
  // before it ran.
  Task<void> queued = spawn_task(sched, Priority::Medium, note(seen, "other"));
  EXPECT_EQ(sched->run_all(), 3);  // the yielding task runs twice
  EXPECT_EQ(*seen, (std::vector<std::string>{"before", "other", "after"}));
  EXPECT_TRUE(poll_once(yielding).is_ready());
}

Async<void> await_forever(std::shared_ptr<Gate> gate, Task<int> inner) {
  (void)co_await GateFuture<int>(gate);
  (void)co_await std::move(inner);
}

TEST(Async, DestroyingItCancelsWhatItAwaits) {
  auto sched = std::make_shared<ManualScheduler>();
  auto gate = std::make_shared<Gate>();
  auto inner_gate = std::make_shared<Gate>();
  Task<int> inner = spawn_task(sched, Priority::Medium, GateFuture<int>(inner_gate));
  sched->run_all();
  {
    // The inner task is moved into the coroutine's frame as a parameter. The body never gets as
    // far as awaiting it, yet destroying the frame must still drop the handle and so cancel it.
    Async<void> body = await_forever(gate, std::move(inner));
    EXPECT_EQ(gate->polls, 0);  // lazy
    EXPECT_TRUE(poll_once(body).is_pending());
    EXPECT_EQ(gate->polls, 1);
  }
  // The gate's future lived in the frame itself, so it is destroyed together with it and needs no
  // run of the scheduler.
  EXPECT_TRUE(gate->dropped_on.has_value());
  sched->run_all();  // the cancelled inner task drops its future on its executor
  EXPECT_TRUE(inner_gate->dropped_on.has_value());
}

Async<int> throws_at_first_poll() {
  throw std::runtime_error("boom");
  // Never reached, but its presence makes this function a coroutine. Without it the exception
  // would leave at the call and not at the first poll.
  co_return 0;
}

TEST(Async, ExceptionLeavesThroughThePollThatRanTheBody) {
  Async<int> body = throws_at_first_poll();
  EXPECT_THROW((void)poll_once(body), std::runtime_error);
}

Async<int> throws_after_a_wake(std::shared_ptr<Gate> gate) {
  (void)co_await GateFuture<int>(gate);
  throw std::runtime_error("late");
}

Async<int> catches_what_it_awaits(std::shared_ptr<Gate> gate) {
  try {
    // The awaited coroutine suspends once before it throws, so the exception arrives in a later
    // poll than the one that entered this block. The handler has to be in force again after
    // resuming.
    co_return co_await throws_after_a_wake(gate);
  } catch (const std::runtime_error&) {
    co_return -1;
  }
}

TEST(Async, TryBlockCatchesAnExceptionOfAnAwaitedCoroutineThatSuspendedFirst) {
  auto gate = std::make_shared<Gate>();
  Async<int> body = catches_what_it_awaits(gate);
  EXPECT_TRUE(poll_once(body).is_pending());
  // The stored waker does nothing, so opening the gate schedules no one; the next poll is made by
  // hand.
  gate->release();
  auto result = poll_once(body);
  ASSERT_TRUE(result.is_ready());
  EXPECT_EQ(result.value(), -1);
}

// [Shared futures]

TEST(Shared, DroppingEveryCopyWhileTheTaskIsPendingCancelsIt) {
  auto sched = std::make_shared<ManualScheduler>();
  auto gate = std::make_shared<Gate>();
  {
    auto first = shared(spawn_task(sched, Priority::Medium, GateFuture<int>(gate, 1)));
    sched->run_all();
    // Both copies stand for the same task, and only the loss of the last one may cancel it.
    auto copy = first;
    EXPECT_TRUE(poll_once(copy).is_pending());
  }
  // As with a plain handle, the cancelled task needs one more run to drop its future.
  sched->run_all();
  EXPECT_TRUE(gate->dropped_on.has_value());
}

// [One-shot channel]

TEST(Oneshot, ReceiverAnswersTheValueOrNothingWhenTheSenderWentAway) {
  {
    auto [tx, rx] = oneshot_channel<int>();
    EXPECT_TRUE(poll_once(rx).is_pending());
    // Sending answers true because the receiver still exists; the value then waits for the next
    // poll.
    EXPECT_TRUE(std::move(tx).send(3));
    EXPECT_EQ(poll_once(rx).value(), std::optional<int>(3));
  }
  {
    auto [tx, rx] = oneshot_channel<int>();
    { auto dropped = std::move(tx); }
    // A sender gone without sending makes the receiver ready with an empty optional. Staying
    // pending would leave an awaiter waiting forever.
    EXPECT_EQ(poll_once(rx).value(), std::nullopt);
  }
}

TEST(Oneshot, SendingAfterTheReceiverIsGoneDropsTheValue) {
  auto [tx, rx] = oneshot_channel<Counted>();
  { auto dropped = std::move(rx); }
  // False tells the sender that nobody can receive the value. The refused value must be destroyed
  // too, which the live count confirms.
  EXPECT_FALSE(std::move(tx).send(Counted(1)));
  EXPECT_EQ(Counted::alive, 0);
}

}  // namespace
}  // namespace scheduler
