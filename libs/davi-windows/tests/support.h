#pragma once
// Helpers of the Windows platform tests.

#include <optional>
#include <source_location>
#include <utility>

#include "scheduler/future.h"
#include "scheduler/task.h"

namespace davi_windows::testing {

// Polls a future once with a waker that wakes nothing: its value when ready, none when pending.
template <typename F>
std::optional<scheduler::ValueOf<typename F::Output>> poll_once(F& future) {
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  auto poll = future.poll(cx);
  if (poll.is_pending()) return std::nullopt;
  return poll.take();
}

template <typename Fn>
struct Call {
  using Output = scheduler::Unit;
  Fn fn;
  scheduler::Poll<scheduler::Unit> poll(scheduler::Context&) {
    fn();
    return scheduler::Unit{};
  }
};

// A runnable that runs `f`, made the way executors make them.
template <typename Fn>
scheduler::Runnable runnable_of(Fn f, std::source_location where = std::source_location::current()) {
  auto [runnable, task] = scheduler::spawn_raw(Call<Fn>{std::move(f)}, [](scheduler::Runnable) {},
                                               scheduler::SpawnLocation::from(where));
  std::move(task).detach();
  return std::move(runnable);
}

}  // namespace davi_windows::testing
