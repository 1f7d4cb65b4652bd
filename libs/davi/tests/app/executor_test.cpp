/*
 * Drives timers and spawned coroutines by hand on virtual time, and checks what happens when a
 * task, a window or the App goes away first. A test usually spawns inside an update, calls
 * `run_until_parked` to bring the task to its timer, then moves the clock to fire it. The returned
 * task has to be kept meanwhile, because dropping it cancels the work. Contexts that outlive their
 * App or window answer with an error, which the coroutines turn into text for the test to compare.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app_test_support.h"
#include "davi/app/app.h"
#include "davi/test/test_platform.h"
#include "scheduler/async.h"
#include "xruntime/xruntime.h"

namespace davi::app {
namespace {

using namespace std::chrono_literals;
using testing::Headless;

// The network bridge accepts both task contexts.
static_assert(xruntime::AsyncContext<AsyncApp>);
static_assert(xruntime::AsyncContext<AsyncWindowContext>);

// Both parameters are taken by value, so they live in the coroutine's frame across the wait.
// Dropping the coroutine drops its timer too.
scheduler::Async<void> wait_then_set(scheduler::Task<void> timer, std::shared_ptr<bool> done) {
  co_await std::move(timer);
  *done = true;
}

TEST(Executors, ZeroTimerIsFinishedAtOnceAndHalfASecondTimerAfterHalfASecond) {
  Headless h;
  auto zero = h.app.update([](App& app) { return app.background_executor().timer(0ns); });
  // Nothing may be queued for a zero delay; the single poll below must find the task ready without
  // any run of the dispatcher.
  EXPECT_EQ(h.dispatcher->pending_timers(), 0u);
  EXPECT_EQ(h.dispatcher->pending_background_tasks(), 0u);
  auto cx = scheduler::Context{scheduler::Waker()};
  EXPECT_TRUE(zero.poll(cx).is_ready());

  auto done = std::make_shared<bool>(false);
  auto task = h.app.update([&](App& app) {
    return app.spawn([&](AsyncApp cx) {
      // The two parts add up to 500 ms, so the task is still waiting at 499 ms and finishes with
      // the next one.
      return wait_then_set(cx.background_executor().timer(std::chrono::seconds(0) + 500'000'000ns), done);
    });
  });
  h.dispatcher->run_until_parked();
  h.dispatcher->advance_clock(499ms);
  EXPECT_FALSE(*done);
  h.dispatcher->advance_clock(1ms);
  EXPECT_TRUE(*done);
}

TEST(Executors, DroppingATimerTaskBeforeItFiresCancelsItWithoutEffect) {
  Headless h;
  auto done = std::make_shared<bool>(false);
  {
    auto task = h.app.update([&](App& app) {
      return app.spawn([&](AsyncApp cx) { return wait_then_set(cx.background_executor().timer(1s), done); });
    });
    h.dispatcher->run_until_parked();
  }
  // Goes well past the 1 s deadline, so a timer that survived the drop would have set `done` by
  // now.
  h.dispatcher->advance_clock(2s);
  EXPECT_FALSE(*done);
  EXPECT_EQ(h.dispatcher->pending_timers(), 0u);
}

TEST(Executors, MovedFromTaskDoesNothingWhenDestroyed) {
  Headless h;
  auto done = std::make_shared<bool>(false);
  auto task = h.app.update([&](App& app) {
    return app.spawn(
        [&](AsyncApp cx) { return wait_then_set(cx.background_executor().timer(1ms), done); });
  });
  {
    auto moved = std::move(task);
    task = std::move(moved);
  }  // `moved` is destroyed moved-from: the task must keep running
  h.dispatcher->run_until_parked();
  h.dispatcher->advance_clock(1ms);
  EXPECT_TRUE(*done);
}

// The coroutine holds its own handle to the entity, which keeps the entity alive until the update
// after the wait.
scheduler::Async<std::string> set_value(AsyncApp cx, Entity<int> entity) {
  co_await cx.background_executor().timer(1ms);
  auto result = cx.update([&](App& app) { app.update(entity, [](int& v, Context<int>&) { v = 5; }); });
  co_return result.is_ok() ? "ok" : result.error().message();
}

TEST(Executors, SpawnDuringQuittingLogsOnceAndStillRuns) {
  Headless h;
  // Throws away lines left by earlier tests, so that the count below covers this test alone.
  testing::captured_logs().take();
  std::optional<Entity<int>> entity;
  auto task = h.app.update([&](App& app) {
    entity = app.new_entity_value(0);
    // The flag is up only around the spawn, which ties the one expected line to the spawn itself.
    app.set_quitting(true);
    auto t = app.spawn([&](AsyncApp cx) { return set_value(cx, *entity); });
    app.set_quitting(false);
    return t;
  });
  h.dispatcher->run_until_parked();
  h.dispatcher->advance_clock(1ms);
  EXPECT_EQ(h.app.update([&](App& app) { return entity->read(app); }), 5);
  auto logs = testing::captured_logs().take();
  ASSERT_EQ(logs.size(), 1u);
  // `rfind` with position 0 matches only at the start, so whatever follows the line break is left
  // open.
  EXPECT_EQ(logs[0].rfind("davi::app::app::executor|Can't spawn on main thread after on_app_quit\n", 0), 0u)
      << logs[0];
}

scheduler::Async<std::string> touch_window(AsyncWindowContext cx) {
  co_await cx.background_executor().timer(1ms);
  auto result = cx.update([](Window& w, App&) { w.refresh(); });
  co_return result.is_ok() ? "ok" : result.error().message();
}

TEST(Executors, WindowTaskWhoseWindowClosedYieldsWindowIsReleasedAndTouchesNoOtherWindow) {
  Headless h;
  std::optional<scheduler::Task<std::string>> task;
  WindowHandle doomed, other;
  h.app.update([&](App& app) {
    doomed = app.attach_window(type_id<int>(), nullptr);
    other = app.attach_window(type_id<int>(), nullptr);
    task = app.window(doomed.id)->spawn(app, [](AsyncWindowContext cx) { return touch_window(cx); });
  });
  // The task must be waiting on its timer before its window is removed; it then resumes with the
  // window already gone.
  h.dispatcher->run_until_parked();
  h.app.update([&](App& app) { app.window(doomed.id)->remove_window(); });
  h.dispatcher->advance_clock(1ms);
  auto cx = scheduler::Context{scheduler::Waker()};
  auto output = task->poll(cx);
  ASSERT_TRUE(output.is_ready());
  EXPECT_EQ(output.value(), "window is released");
  // A refresh that landed on this window would have led to a second frame.
  h.app.update([&](App& app) { EXPECT_EQ(app.window(other.id)->frames_drawn(), 1u); });
}

TEST(Executors, UpdateFromATaskAfterTheAppIsGoneYieldsAppWasReleased) {
  std::optional<AsyncApp> cx;
  {
    Headless h;
    cx = h.app.to_async();
  }
  // The context does not keep the App alive: the callback is not run and the result is an error.
  auto result = cx->update([](App&) { return 1; });
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().message(), "app was released");
}

// `held` lives in the coroutine's frame, so `Counted::alive` tells how many of these frames still
// exist.
scheduler::Async<void> hold_across(scheduler::Task<void> timer, AsyncApp cx, testing::Counted held) {
  co_await std::move(timer);
  (void)cx;
  (void)held;
}

// Each future holds the App's executors, and so the dispatcher whose queue holds the future.
TEST(Executors, DroppingTheAppDropsItsQueuedTasksAndPendingTimers) {
  {
    auto platform = test::TestPlatform::create();
    Application app = Application::create(platform);
    app.update([](App& app) {
      app.spawn([](AsyncApp cx) {
        return hold_across(cx.background_executor().timer(1h), cx, testing::Counted(1));
      }).detach();
    });
    // Brings the first task to its one-hour timer. The second is spawned afterwards and not run,
    // so one future waits on a timer and the other sits in the main thread's queue.
    platform->run_until_parked();
    app.update([](App& app) {
      app.spawn([](AsyncApp cx) { return hold_across(scheduler::Task<void>::ready(), cx, testing::Counted(2)); })
          .detach();
    });
    ASSERT_EQ(platform->dispatcher_impl().pending_timers(), 1u);
    ASSERT_EQ(platform->dispatcher_impl().pending_main_thread_tasks(), 1u);
    ASSERT_EQ(testing::Counted::alive, 2);
  }
  // Both frames must be gone with the App and its platform; a cycle left unbroken would keep the
  // count at 2.
  EXPECT_EQ(testing::Counted::alive, 0);
}

}  // namespace
}  // namespace davi::app
