// Background and delayed work on the system thread pool: the delegates that carry runnables
// there, their interfaces, what closing the dispatcher drops, and the runs themselves.

#include "dispatcher.h"
#include "platform_state.h"
#include "system_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "tests/support.h"

namespace davi_windows {
namespace {

using namespace std::chrono_literals;
using scheduler::Priority;
using testing::runnable_of;

// Counts, through its destructor, when the closure a runnable carries is gone (run or dropped).
struct Gone {
  std::shared_ptr<std::atomic<int>> count;
  Gone(const Gone&) = delete;
  // Moving takes the pointer and leaves the source null, so the emptied temporaries made while a
  // lambda is moved into its runnable add nothing when destroyed. One closure therefore counts
  // once, however often it is moved.
  Gone(Gone&& other) noexcept : count(std::move(other.count)) {}
  explicit Gone(std::shared_ptr<std::atomic<int>> c) : count(std::move(c)) {}
  ~Gone() {
    if (count) ++*count;
  }
};

TEST(SystemPool, DelegatesAnswerTheirHandlerAndAgileInterfacesOnly) {
  const GUID inspectable = {0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};
  const GUID unknown_interface = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (bool timer : {false, true}) {
    SCOPED_TRACE(timer ? "timer delegate" : "work delegate");
    auto pending = std::make_shared<PendingRuns>();
    // The number returned by add links the delegate to the runnable kept in pending. The delegate
    // starts with one reference, owned by this test and given up by the Release that ends the loop
    // body.
    IUnknown* delegate = make_run_delegate(timer, pending, pending->add(runnable_of([] {})));
    struct Case {
      const GUID* iid;
      HRESULT answer;
    };
    // Each delegate must grant its own handler interface and refuse the other kind's, which the
    // negated flag selects.
    const Case cases[] = {{&IID_IUnknown, S_OK},
                          {&IID_IAgileObject, S_OK},
                          {&IID_IMarshal, S_OK},
                          {&run_delegate_interface(timer), S_OK},
                          {&run_delegate_interface(!timer), E_NOINTERFACE},
                          {&inspectable, E_NOINTERFACE},
                          {&unknown_interface, E_NOINTERFACE}};
    for (const Case& c : cases) {
      void* out = nullptr;
      EXPECT_EQ(delegate->QueryInterface(*c.iid, &out), c.answer);
      EXPECT_EQ(out != nullptr, c.answer == S_OK);
      // A granted interface carries a reference of its own. Without this Release the count checked
      // below could not reach zero.
      if (out != nullptr) static_cast<IUnknown*>(out)->Release();
    }
    EXPECT_EQ(delegate->Release(), 0u);
  }
}

TEST(SystemPool, ADelegateRunsItsRunnableOnceAndRecordsTheRun) {
  auto pending = std::make_shared<PendingRuns>();
  int runs = 0;
  IUnknown* delegate = make_run_delegate(false, pending, pending->add(runnable_of([&] { ++runs; })));
  // Earlier runs may already have been recorded, so the test compares against the count before the
  // call instead of a fixed number.
  const std::size_t recorded = scheduler::thread_task_timings().total_pushed;
  EXPECT_EQ(invoke_run_delegate(delegate), S_OK);
  EXPECT_EQ(runs, 1);
  // Running takes the runnable out of pending, so nothing is left for a later close to drop.
  EXPECT_EQ(pending->size(), 0u);
  const auto timings = scheduler::thread_task_timings();
  ASSERT_EQ(timings.total_pushed, recorded + 1);  // started and ended: one entry, completed
  EXPECT_TRUE(timings.entries.back().end.has_value());
  // The recorded location is where the runnable was made, this file, not where the delegate
  // invoked it.
  EXPECT_EQ(timings.entries.back().location.file, std::string_view(__FILE__));
  delegate->Release();
}

TEST(SystemPool, ClosingDropsWhatHasNotRunAndLaterWorkAtOnce) {
  auto pending = std::make_shared<PendingRuns>();
  auto gone = std::make_shared<std::atomic<int>>(0);
  bool ran = false;
  IUnknown* queued = make_run_delegate(false, pending, pending->add(runnable_of([&, g = Gone(gone)] { ran = true; })));
  // A timer that is released without firing takes its runnable with it.
  make_run_delegate(true, pending, pending->add(runnable_of([g = Gone(gone)] {})))->Release();
  // Just the timer's closure is gone. The queued one still waits in pending, because its delegate
  // has been neither invoked nor released.
  EXPECT_EQ(gone->load(), 1);
  // Closing destroys the waiting closure although the test still holds its delegate, which takes
  // the count from 1 to 2.
  pending->close();
  EXPECT_EQ(gone->load(), 2);
  // The pool reaching the closed dispatcher's work later runs nothing.
  EXPECT_EQ(invoke_run_delegate(queued), S_OK);
  EXPECT_FALSE(ran);
  queued->Release();
  // After close, add answers 0 and destroys the closure before returning, so the count is 3 by the
  // next line.
  EXPECT_EQ(pending->add(runnable_of([g = Gone(gone)] {})), 0u);
  EXPECT_EQ(gone->load(), 3);
}

TEST(SystemPool, PrioritiesAndDelaysInTheRuntimesTerms) {
  EXPECT_EQ(work_item_priority(Priority::High), 1);
  EXPECT_EQ(work_item_priority(Priority::Medium), 0);
  EXPECT_EQ(work_item_priority(Priority::Low), -1);
  // One tick is 100 ns: 1500 ms is 1,500,000,000 ns, and divided by 100 that gives 15,000,000.
  EXPECT_EQ(time_span_ticks(1500ms), 15'000'000);
  EXPECT_EQ(time_span_ticks(1ms), 10'000);
  EXPECT_EQ(time_span_ticks(199ns), 1);  // truncated
  EXPECT_EQ(time_span_ticks(0ns), 0);
}

TEST(WindowsDispatcher, BackgroundAndDelayedWorkRunOffTheMainThread) {
  auto platform = WindowsPlatform::create();
  ASSERT_TRUE(platform.is_ok()) << platform.error().to_string();
  auto dispatcher = platform.value()->dispatcher();
  // wine has the system pool; where it has no pool timers, delayed work takes the own threads.
  EXPECT_TRUE(static_cast<WindowsDispatcher&>(*dispatcher).uses_system_pool());
  const auto main_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> done = 0;
  auto note = [&] {
    // The runs may overlap on several threads, so the set needs the lock. The count goes up after
    // the insert, so once it reads 4 all the thread ids are in.
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    ++done;
  };
  for (Priority priority : {Priority::High, Priority::Medium, Priority::Low})
    dispatcher->dispatch(runnable_of(note), priority);
  // Taken before the delayed work is handed over, so the measured span cannot come out shorter
  // than the real delay.
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::duration> delayed_after{};
  dispatcher->dispatch_after(30ms, runnable_of([&] {
    // Stored before note() raises the count, so the value is set by the time the wait below sees
    // 4.
    delayed_after = std::chrono::steady_clock::now() - start;
    note();
  }));
  // Four runs are expected: one for each of the three priorities and the delayed one.
  ASSERT_TRUE(platform.value()->run_until([&] { return done.load() == 4; }, 10s));
  // The pool may reuse a thread, so the number of distinct ids is not fixed. What matters is that
  // the main thread is not among them.
  EXPECT_EQ(threads.count(main_thread), 0u);
  EXPECT_GE(delayed_after.load(), 30ms);
}

}  // namespace
}  // namespace davi_windows
