#pragma once
// The bridge between the framework's tasks and the network runtime.
//
// - runtime::AsyncRuntime: the application global holding the network runtime (5 workers,
//   timers and I/O). Dropping it shuts the runtime down.
// - spawn_on_runtime(cx, future): runs the future on the runtime and answers a background Task
//   for its output. The runtime's join handle is awaited by that background task, so awaiting the
//   Task needs no runtime context. A runtime task that panicked stops the program with
//   "xruntime runtime error: " followed by the join error. One cancelled because the runtime shut
//   down (the application is quitting with work in flight) leaves the Task pending for good: its
//   continuation never runs, and the executor drops it at teardown.
// - spawn_runtime_task(cx, future, continuation): the same, then continues on the main thread
//   with continuation(output, cx) in a local task, whose Task it answers. Dropping that Task
//   cancels only the waiting and the continuation: runtime work already started runs to its end.
//   A second form takes a closure of the context that builds the runtime-side future.
//
// The context (`cx`) is what an App hands asynchronous code: the executors and a lookup of the
// runtime global (AsyncContext below). Its foreground executor is the main thread.

#include <concepts>
#include <memory>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "scheduler/executor.h"
#include "scheduler/future.h"
#include "xruntime/runtime.h"
#include "xstd/fatal.h"
#include "xstd/type_name.h"

namespace xruntime {

namespace runtime {

class AsyncRuntime {
 public:
  static constexpr std::size_t kWorkerThreads = 5;

  // Builds the runtime; stops with "runtime should be initialized" when it cannot be built.
  // Writes a debug record saying the runtime is initialized.
  static AsyncRuntime create();

  // The global from the context; stops with "no global of type xruntime::runtime::AsyncRuntime
  // exists" (reported at `where`) when it was never created.
  template <typename Cx>
  static AsyncRuntime& global(Cx& cx, std::source_location where = std::source_location::current()) {
    AsyncRuntime* found = cx.template try_global<AsyncRuntime>();
    if (found == nullptr) [[unlikely]]
      xstd::fatal(std::string("no global of type ") + std::string(xstd::type_name<AsyncRuntime>()) +
                      " exists",
                  where);
    return *found;
  }

  RuntimeHandle handle() const { return runtime_->handle(); }

 private:
  explicit AsyncRuntime(std::unique_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace runtime

// What the bridge needs of an asynchronous context of the application.
template <typename Cx>
concept AsyncContext = std::copy_constructible<Cx> && requires(Cx& cx) {
  { cx.background_executor() } -> std::convertible_to<const scheduler::BackgroundExecutor&>;
  { cx.foreground_executor() } -> std::convertible_to<const scheduler::ForegroundExecutor&>;
  { cx.template try_global<runtime::AsyncRuntime>() } -> std::same_as<runtime::AsyncRuntime*>;
};

namespace detail {

// Stops the program on a join error.
[[noreturn]] void runtime_task_failed(const xstd::Error& error);
// Notes a runtime task that the runtime's shutdown cancelled.
void runtime_task_cancelled(const xstd::Error& error);

template <typename T>
struct AwaitJoin {
  using Output = T;
  runtime::JoinHandle<T> join;
  scheduler::Poll<T> poll(scheduler::Context& cx) {
    auto result = join.poll(cx);
    if (result.is_pending()) return scheduler::pending;
    xstd::Result<T> joined = result.take();
    if (joined.is_err()) {
      if (!join.cancelled()) runtime_task_failed(joined.error());
      // Nothing will ever answer; no waker is kept, so this stays pending until dropped.
      runtime_task_cancelled(joined.error());
      return scheduler::pending;
    }
    if constexpr (std::is_void_v<T>) {
      return scheduler::Unit{};
    } else {
      return std::move(joined).value();
    }
  }
};

template <typename T, typename Cx>
struct ContinuationResultOf {
  template <typename K>
  using type = std::invoke_result_t<K&, T&&, Cx&>;
};
template <typename Cx>
struct ContinuationResultOf<void, Cx> {
  template <typename K>
  using type = std::invoke_result_t<K&, Cx&>;
};

template <typename T, typename K, typename Cx>
struct Continue {
  using Output = typename ContinuationResultOf<T, Cx>::template type<K>;
  scheduler::Task<T> output;
  K continuation;
  Cx cx;
  scheduler::Poll<Output> poll(scheduler::Context& context) {
    auto result = output.poll(context);
    if (result.is_pending()) return scheduler::pending;
    if constexpr (std::is_void_v<T>) {
      if constexpr (std::is_void_v<Output>) {
        continuation(cx);
        return scheduler::Unit{};
      } else {
        return continuation(cx);
      }
    } else {
      if constexpr (std::is_void_v<Output>) {
        continuation(result.take(), cx);
        return scheduler::Unit{};
      } else {
        return continuation(result.take(), cx);
      }
    }
  }
};

}  // namespace detail

template <AsyncContext Cx, scheduler::Future F>
scheduler::Task<scheduler::OutputOf<F>> spawn_on_runtime(
    Cx& cx, F future, std::source_location where = std::source_location::current()) {
  runtime::AsyncRuntime& global = runtime::AsyncRuntime::global(cx, where);
  auto join = global.handle().spawn(std::move(future), where);
  return cx.background_executor().spawn(
      detail::AwaitJoin<scheduler::OutputOf<F>>{std::move(join)}, where);
}

template <AsyncContext Cx, scheduler::Future F, typename K>
auto spawn_runtime_task(Cx& cx, F future, K continuation,
                        std::source_location where = std::source_location::current()) {
  using T = scheduler::OutputOf<F>;
  scheduler::Task<T> output = spawn_on_runtime(cx, std::move(future), where);
  // The local task's spawn location is this line, not the caller's.
  return cx.foreground_executor().spawn(
      detail::Continue<T, K, Cx>{std::move(output), std::move(continuation), cx});
}

// The second form: `make_future(cx)` builds the runtime-side future (called here, at once).
template <AsyncContext Cx, typename Make, typename K>
  requires(!scheduler::Future<Make>) && std::invocable<Make&, Cx&> &&
          scheduler::Future<std::invoke_result_t<Make&, Cx&>>
auto spawn_runtime_task(Cx& cx, Make make_future, K continuation,
                        std::source_location where = std::source_location::current()) {
  return spawn_runtime_task(cx, make_future(cx), std::move(continuation), where);
}

}  // namespace xruntime
