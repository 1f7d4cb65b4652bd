/*
 * Exercises one runtime from outside: sleep timing, telling which runtime a thread belongs to, the
 * process-wide fallback, join handles, and readiness of a pipe. Apart from the fallback tests,
 * each test builds its own runtime, spawns a coroutine on its workers and collects the result on
 * the test thread with block_on, which gives up after 10 s. The coroutine lambdas capture nothing
 * and take handles and pointers as parameters, because a coroutine frame keeps its parameters but
 * not the closure it was called on.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scheduler/async.h"
#include "scheduler/platform_scheduler.h"
#include "scheduler/virtual_time_dispatcher.h"
#include "support.h"
#include "xruntime/runtime.h"

namespace xruntime::runtime {
namespace {

using namespace std::chrono_literals;
using scheduler::Async;

using testing::block_on;

std::unique_ptr<Runtime> make_runtime(std::size_t workers = 2) {
  auto created = Runtime::create({workers, "test-worker"});
  EXPECT_TRUE(created.is_ok());
  return std::move(created).value();
}

TEST(Runtime, SleepFinishesNoEarlierThanItsDuration) {
  auto rt = make_runtime();
  auto elapsed = [](RuntimeHandle h) -> Async<Duration> {
    // Read before sleep() computes its own deadline from the clock, so the measured span cannot
    // come out below 20 ms.
    const auto start = std::chrono::steady_clock::now();
    co_await h.sleep(20ms);
    co_return std::chrono::steady_clock::now() - start;
  };
  xstd::Result<Duration> result = block_on(rt->spawn(elapsed(rt->handle())));
  ASSERT_TRUE(result.is_ok());
  EXPECT_GE(*result, 20ms);
}

TEST(Runtime, TellsWhetherTheCallerIsOneOfItsWorkers) {
  auto rt = make_runtime();
  // A runtime exists here, but the thread-local core is set only on worker threads, so the test
  // thread still answers no.
  EXPECT_FALSE(on_runtime_thread());
  EXPECT_FALSE(RuntimeHandle::current().has_value());
  auto probe = [](RuntimeHandle expected) -> Async<bool> {
    auto current = RuntimeHandle::current();
    // On a worker, current_or_fallback() returns the current handle before it reaches its static,
    // so no fallback is built here. The order of the && terms keeps an empty `current` from being
    // dereferenced.
    co_return on_runtime_thread() && current && *current == expected &&
        current_or_fallback() == expected;
  };
  EXPECT_TRUE(*block_on(rt->spawn(probe(rt->handle()))));
}

TEST(Runtime, FallbackIsMadeOnceWithOneWorker) {
  RuntimeHandle first = current_or_fallback();
  RuntimeHandle second = current_or_fallback();
  EXPECT_TRUE(first == second);
  EXPECT_EQ(first.worker_threads(), 1u);
  EXPECT_EQ(*block_on(first.spawn(scheduler::Ready<int>(3))), 3);
}

TEST(RuntimeDeathTest, AFallbackThatCannotBeBuiltStopsTheProgramNamingTheRequestRuntime) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: no fallback made yet
  // The statement runs in the child process, so the descriptor limit of zero does not reach the
  // other tests. Runtime::create then fails, and the pattern is matched against what the child
  // writes to stderr.
  EXPECT_DEATH(
      {
        rlimit no_new_descriptors{};  // every new descriptor fails: no poller, no runtime
        setrlimit(RLIMIT_NOFILE, &no_new_descriptors);
        (void)current_or_fallback();
      },
      "Empty request runtime error");
}

TEST(Runtime, DroppedJoinHandleLetsTheTaskFinish) {
  auto rt = make_runtime();
  std::atomic<bool> finished{false};
  auto work = [](RuntimeHandle h, std::atomic<bool>* done) -> Async<void> {
    co_await h.sleep(5ms);
    done->store(true);
  };
  { auto dropped = rt->spawn(work(rt->handle(), &finished)); }
  // With the join handle gone, the flag is the only sign of completion, hence the bounded polling.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!finished && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(finished);
}

Async<int> throws_boom() {
  // The co_return below makes this a coroutine, so the exception is raised inside the task. In a
  // plain function it would escape at the call, on the test thread.
  throw std::runtime_error("boom");
  co_return 0;
}

TEST(Runtime, JoinErrorsNameThePanicOrTheCancellation) {
  {
    auto rt = make_runtime();
    auto joined = block_on(rt->spawn(throws_boom()));
    ASSERT_TRUE(joined.is_err());
    // Ids start at 1 in each core, so the first task of a fresh runtime is task 1. That is why
    // both halves build their own runtime.
    EXPECT_EQ(joined.error().message(), "task 1 panicked with message \"boom\"");
  }
  {
    auto rt = make_runtime();
    auto handle = rt->handle();
    auto never = handle.spawn(handle.sleep(1h));
    std::this_thread::sleep_for(5ms);  // usually asleep on its timer by now; queued is fine too
    // Has to come before block_on: the sleep lasts an hour, and block_on would time out after 10
    // s.
    rt.reset();  // shutting down drops the waiting task
    auto joined = block_on(std::move(never));
    ASSERT_TRUE(joined.is_err());
    EXPECT_EQ(joined.error().message(), "task 1 was cancelled");
  }
}

TEST(Runtime, DescriptorReadinessWakesTheReaderAndIsClearedAfterWouldBlock) {
  auto rt = make_runtime();
  int fds[2];
  // Non-blocking, so that an empty pipe gives EAGAIN instead of holding up a worker inside read().
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  auto source = rt->handle().register_fd(fds[0]);
  ASSERT_TRUE(source.is_ok());

  // Reads until `want` bytes have arrived, awaiting readiness whenever the pipe is empty; counts
  // its waits and the reads that would block.
  struct Progress {
    std::atomic<int> waits{0};
    std::atomic<int> would_block{0};
  } progress;
  auto reader = [](IoSource* src, std::size_t want, Progress* p) -> Async<std::string> {
    std::string got;
    while (got.size() < want) {
      ++p->waits;
      auto ready = co_await src->readable();
      if (ready.is_err()) co_return "error";
      char buf[16];
      const ssize_t n = ::read(src->fd(), buf, sizeof buf);
      if (n > 0) {
        got.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        // Passes back the tick of the wait that led to this read. For example, "abc" arrives with
        // tick 1, the next readable() answers at once with 1 as the bit is still set, read() gives
        // EAGAIN, and clearing with 1 succeeds. The following wait then stays pending until "def"
        // brings tick 2.
        src->clear_ready(Interest::Readable, *ready);
        ++p->would_block;
      } else {
        co_return "eof";
      }
    }
    co_return got;
  };
  auto wait_for = [](const std::atomic<int>& counter) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (counter.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return counter.load() > 0;
  };
  // The job holds plain pointers to `source` and `progress`, so it must be joined before either
  // goes away.
  auto job = rt->spawn(reader(&*source, 6, &progress));
  // The first bytes reach a reader already waiting on the empty pipe; the next ones a reader that
  // has read to EAGAIN and cleared its readiness.
  ASSERT_TRUE(wait_for(progress.waits));
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  ASSERT_TRUE(wait_for(progress.would_block));
  ASSERT_EQ(::write(fds[1], "def", 3), 3);
  auto got = block_on(std::move(job));
  ASSERT_TRUE(got.is_ok());
  EXPECT_EQ(*got, "abcdef");
  {
    // Dropped before the descriptors are closed, because ~IoSource still hands the fd to the
    // driver to remove.
    IoSource dropped = std::move(source).value();
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace xruntime::runtime
