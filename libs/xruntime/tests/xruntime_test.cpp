/*
 * Tests the bridge between an application's main thread and the runtime: a future handed over runs
 * on the runtime's workers, and its output returns to a continuation or a Task on the main thread.
 * The test thread plays the main thread, so work queued for it moves only while a test pumps the
 * dispatcher or blocks on the foreground executor. ContextOf shows the bridge a world's executors
 * and its runtime, while Gate and WaitGate hold a request at a chosen point so that a test can fix
 * the order of events. The death tests cover a runtime that was never created and a runtime task
 * that throws.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scheduler/async.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/thread_pool_dispatcher.h"
#include "scheduler/virtual_time_dispatcher.h"
#include "xruntime/runtime.h"
#include "xruntime/xruntime.h"
#include "test-support/latch.h"

namespace xruntime {
namespace {

using namespace std::chrono_literals;
using runtime::AsyncRuntime;
using scheduler::Async;
using scheduler::Context;
using scheduler::Poll;

// The main thread (this test's thread) with its queue, the executors and, once created, the
// runtime global: the part of an application the bridge talks to.
struct World {
  // The member order matters: each initializer uses the members above it. Destruction runs the
  // other way, so the runtime goes before the executors and the dispatcher.
  std::shared_ptr<scheduler::ThreadPoolDispatcher> dispatcher =
      std::make_shared<scheduler::ThreadPoolDispatcher>(scheduler::ThreadPoolDispatcherOptions{2, nullptr, nullptr});
  std::shared_ptr<scheduler::PlatformScheduler> platform =
      std::make_shared<scheduler::PlatformScheduler>(dispatcher);
  scheduler::BackgroundExecutor background{platform};
  scheduler::ForegroundExecutor foreground = scheduler::make_foreground_executor(platform);
  std::optional<AsyncRuntime> runtime;

  // Runs main-thread tasks until `done` holds; false after 10 s.
  template <typename Pred>
  bool run_main_until(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Waits in short slices so that the loop returns to `done` and the deadline even when no
      // task arrives.
      dispatcher->wait_for_main_thread_tasks(5ms);
      (void)dispatcher->run_main_thread_tasks();
    }
    return true;
  }
  // Pumps for the whole period whatever happens, which gives an unwanted continuation its chance
  // to run.
  void run_main_for(std::chrono::milliseconds period) {
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
      dispatcher->wait_for_main_thread_tasks(1ms);
      (void)dispatcher->run_main_thread_tasks();
    }
  }
};

// The same on virtual time: nothing runs on the main thread or in the background until the test
// says so.
struct VirtualWorld {
  std::shared_ptr<scheduler::VirtualTimeDispatcher> dispatcher =
      std::make_shared<scheduler::VirtualTimeDispatcher>();
  std::shared_ptr<scheduler::PlatformScheduler> platform =
      std::make_shared<scheduler::PlatformScheduler>(dispatcher);
  scheduler::BackgroundExecutor background{platform};
  scheduler::ForegroundExecutor foreground = scheduler::make_foreground_executor(platform);
  std::optional<AsyncRuntime> runtime;
  ~VirtualWorld() { dispatcher->close(); }  // as an App does at teardown
};

// The least a context must offer the bridge, written once for both worlds. It holds a plain
// pointer, so the world must outlive it and any task that uses it.
template <typename W>
struct ContextOf {
  W* world;
  const scheduler::BackgroundExecutor& background_executor() const { return world->background; }
  const scheduler::ForegroundExecutor& foreground_executor() const { return world->foreground; }
  template <typename G>
    requires std::same_as<G, AsyncRuntime>
  G* try_global() {
    // Null until the runtime is created and again after it is reset. The pointer leads into the
    // optional, so it must not be kept across a reset.
    return world->runtime ? &*world->runtime : nullptr;
  }
};
using TestContext = ContextOf<World>;
// Reports a mismatch with the concept here rather than inside the bridge's templates.
static_assert(AsyncContext<TestContext>);

// A runtime-side future that waits for its gate to open (from any thread).
struct Gate {
  std::atomic<bool> open{false};
  std::mutex mutex;
  // Room for one waiter: a second one polling the same gate would replace the first one's waker.
  scheduler::Waker waker;
  void release() {
    scheduler::Waker w;
    {
      // Opening the gate and taking the waker under one lock leaves no gap: a poll either sees the
      // gate open or has already stored the waker taken here.
      std::lock_guard lock(mutex);
      open = true;
      w = std::move(waker);
    }
    // Outside the lock, because the woken task may poll WaitGate at once and needs the same mutex.
    std::move(w).wake();
  }
};
struct WaitGate {
  using Output = void;
  Gate* gate;
  Poll<void> poll(Context& cx) {
    std::lock_guard lock(gate->mutex);
    if (gate->open) return scheduler::Unit{};
    // Refreshed on every pending poll, so release() wakes whoever polled last.
    cx.waker().clone_into(gate->waker);
    return scheduler::pending;
  }
};

Async<int> request(Gate* gate, std::atomic<bool>* completed, int value) {
  co_await WaitGate{gate};
  // Set before the value is returned, so it shows that the request ran to its end even when nobody
  // takes the value.
  completed->store(true);
  co_return value;
}

TEST(SpawnRuntimeTask, RunsTheFutureOnTheRuntimeAndTheContinuationOnTheMainThread) {
  World world;
  world.runtime.emplace(AsyncRuntime::create());
  TestContext cx{&world};
  struct Where {
    using Output = bool;
    // Answers for the thread that polls it, which is what the test wants to know.
    Poll<bool> poll(Context&) { return runtime::on_runtime_thread(); }
  };
  // Empty until the continuation has run, which keeps "not yet" apart from an answer of false.
  std::optional<bool> on_runtime;
  std::uint64_t continued_on = 0;
  // The task has to be kept: dropping it would cancel the continuation, as the next test shows.
  auto task = spawn_runtime_task(cx, Where{}, [&](bool was_on_runtime, TestContext&) {
    on_runtime = was_on_runtime;
    continued_on = scheduler::current_thread_id();
  });
  ASSERT_TRUE(world.run_main_until([&] { return on_runtime.has_value(); }));
  EXPECT_TRUE(*on_runtime);
  EXPECT_EQ(continued_on, scheduler::current_thread_id());
}

TEST(SpawnRuntimeTask, DroppedTaskSkipsTheContinuationWhileTheRequestStillCompletes) {
  World world;
  world.runtime.emplace(AsyncRuntime::create());
  TestContext cx{&world};
  Gate gate;
  std::atomic<bool> completed{false};
  int continuations = 0;
  {
    auto task = spawn_runtime_task(cx, request(&gate, &completed, 1),
                                   [&](int, TestContext&) { ++continuations; });
    // Gives the request time to start and park at the gate before its task is dropped.
    world.run_main_for(20ms);
  }
  // Opened only after the drop, so the request cannot have completed while its task was still
  // held.
  gate.release();
  // Waits without pumping the main thread, as the request needs only the runtime to complete.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!completed && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(completed);
  // The request is done by now, so a continuation wrongly left in the main queue would run here
  // and be counted.
  world.run_main_for(50ms);
  EXPECT_EQ(continuations, 0);
}

TEST(SpawnRuntimeTask, TwoRequestsRunConcurrentlyAndEachContinuesWhenItsOwnOutputArrives) {
  World world;
  world.runtime.emplace(AsyncRuntime::create());
  TestContext cx{&world};
  // Both must be inside their first poll at once, or neither gets past the latch.
  test_support::Latch both_running(2);
  struct Rendezvous {
    using Output = void;
    test_support::Latch* latch;
    Poll<void> poll(Context&) {
      // Blocks the worker itself instead of returning pending, so two workers must be polling at
      // the same moment for either to go on.
      latch->arrive_and_wait();
      return scheduler::Unit{};
    }
  };
  auto slow_request = [](test_support::Latch* latch, Gate* gate) -> Async<int> {
    co_await Rendezvous{latch};
    co_await WaitGate{gate};
    co_return 1;
  };
  auto fast_request = [](test_support::Latch* latch) -> Async<int> {
    co_await Rendezvous{latch};
    co_return 2;
  };
  Gate slow_gate;
  std::vector<int> continued;
  // Spawned first but held by its gate, so the order {2, 1} comes from when the outputs arrive and
  // not from when the requests were made.
  auto slow = spawn_runtime_task(cx, slow_request(&both_running, &slow_gate),
                                 [&](int v, TestContext&) { continued.push_back(v); });
  auto fast = spawn_runtime_task(cx, fast_request(&both_running),
                                 [&](int v, TestContext&) { continued.push_back(v); });
  ASSERT_TRUE(world.run_main_until([&] { return !continued.empty(); }));
  EXPECT_EQ(continued, std::vector<int>{2});
  slow_gate.release();
  ASSERT_TRUE(world.run_main_until([&] { return continued.size() == 2; }));
  EXPECT_EQ(continued, (std::vector<int>{2, 1}));
}

TEST(SpawnRuntimeTask, SecondFormBuildsTheRuntimeFutureFromAClosureOfTheContext) {
  World world;
  world.runtime.emplace(AsyncRuntime::create());
  TestContext cx{&world};
  std::optional<int> got;
  auto task = spawn_runtime_task(
      cx,
      [](TestContext& c) {
        // The closure fetches the runtime's handle from the context and passes it as a parameter,
        // so the coroutine has its own handle and needs no context while it runs on a worker.
        return [](runtime::RuntimeHandle rt) -> Async<int> {
          co_await rt.sleep(1ms);
          co_return 7;
        }(AsyncRuntime::global(c).handle());
      },
      [&](int v, TestContext&) { got = v; });
  ASSERT_TRUE(world.run_main_until([&] { return got.has_value(); }));
  EXPECT_EQ(*got, 7);
}

TEST(SpawnOnRuntime, TaskCanBeAwaitedFromTheMainThread) {
  World world;
  world.runtime.emplace(AsyncRuntime::create());
  TestContext cx{&world};
  scheduler::Task<int> task = spawn_on_runtime(cx, scheduler::Ready<int>(5));
  // Index 0 means the task finished in time, and only then may std::get<0> be used.
  auto result = world.foreground.block_with_timeout(10s, std::move(task));
  ASSERT_EQ(result.index(), 0u);
  EXPECT_EQ(std::get<0>(result), 5);
}

// Quitting drops the runtime while a request sleeps on its timers and a stream waits on its
// descriptor: both end unanswered, and nothing stops the program.
TEST(SpawnRuntimeTask, QuittingWithARequestAndAStreamInFlightEndsCleanly) {
  // Only the main-thread side runs on virtual time. The runtime's timers use the steady clock, so
  // the hour below is a real one and just the reset can end that sleep.
  VirtualWorld world;
  world.runtime.emplace(AsyncRuntime::create());
  ContextOf<VirtualWorld> cx{&world};
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  auto source = AsyncRuntime::global(cx).handle().register_fd(fds[0]);
  ASSERT_TRUE(source.is_ok());
  auto request = [](runtime::RuntimeHandle rt) -> Async<int> {
    co_await rt.sleep(1h);
    co_return 1;
  };
  auto stream = [](runtime::IoSource* src) -> Async<int> {
    auto ready = co_await src->readable();
    co_return ready.is_ok() ? 2 : 0;
  };
  int continuations = 0;
  // Both tasks get a copy of this lambda, but the copies share one counter, so zero at the end
  // covers both.
  auto count = [&](int, ContextOf<VirtualWorld>&) { ++continuations; };
  auto requested = spawn_runtime_task(cx, request(AsyncRuntime::global(cx).handle()), count);
  auto streamed = spawn_runtime_task(cx, stream(&*source), count);
  // Runs the main-thread side until it has nothing left to do but wait for the two runtime tasks.
  world.dispatcher->run_until_parked();

  world.runtime.reset();  // the quit: the runtime goes with the globals
  world.dispatcher->run_until_parked();  // the waiting tasks see their runtime tasks cancelled
  EXPECT_EQ(continuations, 0);
  // Polls by hand with an empty waker, since only the immediate answer matters. Pending means that
  // a cancelled runtime task leaves its main-thread task without an output and does not stop the
  // program.
  scheduler::Waker none;
  scheduler::Context polled(none);
  EXPECT_TRUE(requested.poll(polled).is_pending());
  EXPECT_TRUE(streamed.poll(polled).is_pending());
  { runtime::IoSource dropped = std::move(source).value(); }
  ::close(fds[0]);
  ::close(fds[1]);
}

class BridgeDeathTest : public ::testing::Test {
 protected:
  // Runs the death statement in a freshly started process. A plain fork copies only the calling
  // thread, which does not go well with tests that start worker threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BridgeDeathTest, SpawningBeforeTheRuntimeWasCreatedStops) {
  EXPECT_DEATH(
      {
        World world;
        TestContext cx{&world};
        auto task = spawn_on_runtime(cx, scheduler::Ready<int>(1));
      },
      "no global of type xruntime::runtime::AsyncRuntime exists");
}

Async<int> fails() {
  // Thrown while a worker runs the coroutine, so it reaches the bridge as a join error and not as
  // an exception at the call.
  throw std::runtime_error("boom");
  co_return 0;
}

TEST_F(BridgeDeathTest, FailedRuntimeTaskStopsWithTheJoinError) {
  // The world is built inside the statement, so its threads exist only in the child. Blocking on
  // the task keeps the child alive until the runtime task has failed, and the pattern leaves the
  // task's id open.
  EXPECT_DEATH(
      {
        World world;
        world.runtime.emplace(AsyncRuntime::create());
        TestContext cx{&world};
        auto task = spawn_on_runtime(cx, fails());
        (void)world.foreground.block_with_timeout(10s, std::move(task));
      },
      "xruntime runtime error: task [0-9]+ panicked with message \"boom\"");
}

}  // namespace
}  // namespace xruntime
