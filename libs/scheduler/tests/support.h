#pragma once
// Small fixtures shared by the scheduler tests.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scheduler/executor.h"
#include "scheduler/future.h"
#include "scheduler/scheduler.h"

namespace scheduler::testing {

// Counts live instances, to prove values are dropped (and dropped once).
struct Counted {
  static inline std::atomic<int> alive{0};
  int value = 0;
  explicit Counted(int v) : value(v) { ++alive; }
  Counted(const Counted& o) : value(o.value) { ++alive; }
  Counted(Counted&& o) noexcept : value(o.value) { ++alive; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) = default;
  ~Counted() { --alive; }
};

// A Scheduler that keeps every runnable for the test to run, and counts every call.
class ManualScheduler final : public Scheduler {
 public:
  bool block(std::optional<std::uint16_t>, PollRef future, std::optional<Duration>) override {
    ++calls;
    Waker none;
    Context cx(none);
    return future.poll(cx);
  }
  void schedule_foreground(std::uint16_t, Runnable runnable) override {
    std::lock_guard lock(mutex);
    ++calls;
    foreground.push_back(std::move(runnable));
  }
  void schedule_background(Runnable runnable, Priority) override {
    std::lock_guard lock(mutex);
    ++calls;
    background.push_back(std::move(runnable));
  }
  void schedule_realtime(xstd::UniqueFunction<void()>) override { ++calls; }
  void schedule_background_default(Runnable runnable) override {
    schedule_background(std::move(runnable), Priority::Medium);
  }
  TimerHandle timer(Duration, std::source_location) override {
    ++calls;
    auto [tx, rx] = oneshot_channel<Unit>();
    timer_senders.push_back(std::move(tx));
    return TimerHandle(std::move(rx));
  }
  std::shared_ptr<Clock> clock() override { return nullptr; }

  // Runs queued runnables (those queued meanwhile too) until none is left; answers the count.
  int run_all() {
    int runs = 0;
    for (;;) {
      std::optional<Runnable> next;
      {
        std::lock_guard lock(mutex);
        auto& queue = !foreground.empty() ? foreground : background;
        if (queue.empty()) return runs;
        next.emplace(std::move(queue.front()));
        queue.erase(queue.begin());
      }
      std::move(*next).run();
      ++runs;
    }
  }
  std::optional<Runnable> take_one() {
    std::lock_guard lock(mutex);
    auto& queue = !foreground.empty() ? foreground : background;
    if (queue.empty()) return std::nullopt;
    std::optional<Runnable> r(std::move(queue.front()));
    queue.erase(queue.begin());
    return r;
  }

  std::mutex mutex;
  std::vector<Runnable> foreground;
  std::vector<Runnable> background;
  std::vector<OneshotSender<Unit>> timer_senders;
  std::atomic<int> calls{0};
};

// A future that stays pending until opened; counts polls and remembers where it was dropped.
struct Gate {
  std::mutex mutex;
  bool open = false;
  Waker waker;
  int polls = 0;
  std::optional<std::uint64_t> dropped_on;

  void release() {
    Waker w;
    {
      std::lock_guard lock(mutex);
      open = true;
      w = std::move(waker);
    }
    std::move(w).wake();
  }
};

template <typename T = int>
struct GateFuture {
  using Output = T;
  std::shared_ptr<Gate> gate;
  T value{};
  GateFuture(std::shared_ptr<Gate> g, T v = T{}) : gate(std::move(g)), value(std::move(v)) {}
  GateFuture(GateFuture&& o) noexcept = default;
  ~GateFuture() {
    if (gate) gate->dropped_on = current_thread_id();
  }
  Poll<T> poll(Context& cx) {
    std::lock_guard lock(gate->mutex);
    ++gate->polls;
    if (gate->open) return std::move(value);
    cx.waker().clone_into(gate->waker);
    return pending;
  }
};

// Polls `future` once with a waker that does nothing.
template <typename F>
auto poll_once(F& future) {
  Waker none;
  Context cx(none);
  return future.poll(cx);
}

// Escapes a text for a death-test regular expression.
inline std::string escape_regex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace scheduler::testing
