/*
 * Puts the runtime's concurrent paths under load: simultaneous requests for the fallback, 200
 * overlapping timers, shutdown among sleeping and spawning tasks, and a pipe reader that keeps
 * clearing its readiness while bytes arrive. Thread interleavings differ from run to run, so the
 * assertions accept every legal outcome and reject only lost wake-ups, early timers or join
 * handles that never answer.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "scheduler/async.h"
#include "scheduler/combinators.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/virtual_time_dispatcher.h"
#include "support.h"
#include "xruntime/runtime.h"

namespace xruntime::runtime {
namespace {

using namespace std::chrono_literals;
using scheduler::Async;

using testing::block_on;

TEST(RuntimeStress, ThreadsAskingForTheFallbackAtOnceGetOneRuntime) {
  std::vector<std::optional<RuntimeHandle>> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot and the vector is not resized, so no lock is needed. The
  // joins come before the slots are read.
  for (auto& s : seen) threads.emplace_back([&s] { s = current_or_fallback(); });
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_TRUE(*s == *seen[0]);
}

TEST(RuntimeStress, SleepsFinishAfterTheirDeadlines) {
  auto rt = Runtime::create({3, "stress"}).value();
  std::vector<JoinHandle<Duration>> jobs;
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    // Between 0 and 4999 µs, so deadlines often fall in another order than the spawns and the
    // timer heap has to reorder them. The fixed seed repeats the same durations in each run.
    const Duration d = std::chrono::microseconds(rng() % 5000);
    jobs.push_back(rt->spawn([](RuntimeHandle h, Duration d) -> Async<Duration> {
      const Instant deadline = std::chrono::steady_clock::now() + d;
      co_await h.sleep_until(deadline);
      co_return std::chrono::steady_clock::now() - deadline;
    }(rt->handle(), d)));
  }
  for (auto& j : jobs) {
    auto late = block_on(std::move(j));
    ASSERT_TRUE(late.is_ok());
    EXPECT_GE(*late, Duration::zero());
  }
}

TEST(RuntimeStress, ShutdownWhileTasksSleepAndSpawnEndsEveryJoinHandle) {
  for (int round = 0; round < 20; ++round) {
    // Declared outside the runtime's scope: the handles must still answer after the runtime is
    // gone.
    std::vector<JoinHandle<int>> jobs;
    {
      auto rt = Runtime::create({2, "stress"}).value();
      for (int i = 0; i < 50; ++i) {
        jobs.push_back(rt->spawn([](RuntimeHandle h, int i) -> Async<int> {
          co_await h.sleep(std::chrono::microseconds(i * 20));
          auto inner = h.spawn([](RuntimeHandle h2) -> Async<int> {
            co_await h2.sleep(100us);
            co_return 1;
          }(h));
          auto r = co_await inner;
          co_return r.is_ok() ? 1 : 0;
        }(rt->handle(), i)));
      }
      // Moves the shutdown across the tasks' lives. The outer sleeps last 0 to 980 µs (i * 20) and
      // this pause 0 to 1140 µs (round * 60), so early rounds stop tasks in their first sleep and
      // later ones tend to catch inner tasks being spawned or awaited.
      std::this_thread::sleep_for(std::chrono::microseconds(round * 60));
    }
    // Each ends: finished (its inner task answered or was cancelled), or cancelled itself.
    for (auto& j : jobs) {
      // Read first, because the handle is moved into block_on on the next line.
      const std::uint64_t id = j.id();
      xstd::Result<int> outcome = block_on(std::move(j));
      if (outcome.is_ok()) {
        EXPECT_TRUE(*outcome == 0 || *outcome == 1) << *outcome;
      } else {
        EXPECT_EQ(outcome.error().message(), fmt::format("task {} was cancelled", id));
      }
    }
  }
}

TEST(RuntimeStress, EdgesAreNeverLostBetweenWouldBlockAndClearing) {
  auto rt = Runtime::create({2, "stress"}).value();
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  auto source = rt->handle().register_fd(fds[0]);
  ASSERT_TRUE(source.is_ok());
  constexpr std::size_t kBytes = 20000;
  auto job = rt->spawn([](IoSource* src) -> Async<std::size_t> {
    std::size_t got = 0;
    while (got < kBytes) {
      auto ready = co_await src->readable();
      if (ready.is_err()) co_return 0;
      char buf[7];
      const ssize_t n = ::read(src->fd(), buf, sizeof buf);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        // A byte may arrive between the EAGAIN and this call. If the driver has already counted
        // it, say tick 5 became 6, clearing with 5 does nothing and the next readable() answers at
        // once. If it has not, its event comes later and sets the bit again.
        src->clear_ready(Interest::Readable, *ready);
      } else {
        co_return 0;
      }
    }
    co_return got;
  }(&*source));
  std::thread writer([&] {
    // One byte per write makes many separate events. A full pipe refuses the write, which is
    // repeated until the reader has made room.
    for (std::size_t i = 0; i < kBytes; ++i) {
      while (::write(fds[1], "x", 1) != 1) std::this_thread::yield();
      // Gives the reader a chance to empty the pipe and reach the clearing path often.
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  auto got = block_on(std::move(job));
  writer.join();
  ASSERT_TRUE(got.is_ok());
  EXPECT_EQ(*got, kBytes);
  { IoSource dropped = std::move(source).value(); }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace xruntime::runtime
