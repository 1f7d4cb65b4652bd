#pragma once
// Fire-and-forget closures on the main thread: they run at the next turn of the message loop,
// after the message being handled has returned.

#include "davi/platform/dispatcher.h"
#include "scheduler/future.h"
#include "xstd/unique_function.h"

namespace davi_windows {

namespace detail {
struct RunOnce {
  using Output = scheduler::Unit;
  xstd::UniqueFunction<void()> function;
  scheduler::Poll<scheduler::Unit> poll(scheduler::Context&) {
    if (function) std::exchange(function, nullptr)();
    return scheduler::Unit{};
  }
};
}  // namespace detail

inline void spawn_detached(const scheduler::ForegroundExecutor& executor,
                           xstd::UniqueFunction<void()> function,
                           std::source_location where = std::source_location::current()) {
  executor.spawn(detail::RunOnce{std::move(function)}, where).detach();
}

}  // namespace davi_windows
