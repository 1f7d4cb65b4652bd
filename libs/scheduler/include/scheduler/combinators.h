#pragma once
// Combinators over futures.
//
//   join_all(futures)   one future for many: polls each unfinished one on every poll and answers
//                       their outputs in the given order once all have finished.
//   shared(future)      a copyable handle on one future: the first poller drives it, every copy
//                       answers a copy of its output. The future is polled by one caller at a
//                       time; each waiting caller's waker is woken when it makes progress.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "scheduler/future.h"

namespace scheduler {

template <Future F>
class [[nodiscard]] JoinAll {
 public:
  using Output = std::vector<ValueOf<OutputOf<F>>>;

  explicit JoinAll(std::vector<F> futures) {
    for (auto& f : futures) futures_.emplace_back(std::move(f));
    outputs_.resize(futures_.size());
  }

  Poll<Output> poll(Context& cx) {
    bool all_done = true;
    for (std::size_t i = 0; i < futures_.size(); ++i) {
      if (!futures_[i]) continue;
      auto result = futures_[i]->poll(cx);
      if (result.is_pending()) {
        all_done = false;
        continue;
      }
      outputs_[i].emplace(result.take());
      futures_[i].reset();
    }
    if (!all_done) return pending;
    Output out;
    out.reserve(outputs_.size());
    for (auto& o : outputs_) out.push_back(std::move(*o));
    return out;
  }

 private:
  std::vector<std::optional<F>> futures_;
  std::vector<std::optional<ValueOf<OutputOf<F>>>> outputs_;
};

template <Future F>
JoinAll<F> join_all(std::vector<F> futures) {
  return JoinAll<F>(std::move(futures));
}

template <Future F>
class Shared {
 public:
  using Output = ValueOf<OutputOf<F>>;

  explicit Shared(F future) : state_(std::make_shared<State>(std::move(future))) {}

  Poll<Output> poll(Context& cx) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->output) return Output(*state_->output);
      bool known = false;
      for (auto& w : state_->waiters) known = known || w.will_wake(cx.waker());
      if (!known) state_->waiters.push_back(cx.waker());
      if (state_->polling) return pending;  // the poller wakes everyone on progress
      state_->polling = true;
    }
    // Poll outside the lock: the future may wake us synchronously.
    Waker notifier = state_->notifier();
    Context inner(notifier);
    auto result = state_->future->poll(inner);
    std::vector<Waker> to_wake;
    std::optional<Output> answer;
    {
      std::lock_guard lock(state_->mutex);
      state_->polling = false;
      if (result.is_ready()) {
        state_->output.emplace(result.take());
        state_->future.reset();
        answer.emplace(*state_->output);
        to_wake.swap(state_->waiters);
      } else if (state_->woken_while_polling) {
        to_wake.swap(state_->waiters);
      }
      state_->woken_while_polling = false;
    }
    for (auto& w : to_wake) std::move(w).wake();
    if (answer) return std::move(*answer);
    return pending;
  }

 private:
  struct State : std::enable_shared_from_this<State> {
    explicit State(F f) : future(std::move(f)) {}
    std::mutex mutex;
    std::optional<F> future;
    std::optional<Output> output;
    std::vector<Waker> waiters;
    bool polling = false;
    bool woken_while_polling = false;

    // A waker that wakes every waiting caller (and remembers a wake during a poll). It holds
    // the state weakly: the future keeps it, so a strong hold would keep the future alive (and
    // uncancelled) after every copy of the Shared is gone.
    Waker notifier() {
      auto* self = new std::weak_ptr<State>(this->weak_from_this());
      return Waker(self, &kVTable);
    }
    static void wake_all(void* data) {
      std::shared_ptr<State> alive = static_cast<std::weak_ptr<State>*>(data)->lock();
      if (!alive) return;
      State& s = *alive;
      std::vector<Waker> to_wake;
      {
        std::lock_guard lock(s.mutex);
        if (s.polling) s.woken_while_polling = true;
        to_wake.swap(s.waiters);
      }
      for (auto& w : to_wake) std::move(w).wake();
    }
    static constexpr WakerVTable kVTable = {
        [](void* data) -> void* {
          return new std::weak_ptr<State>(*static_cast<std::weak_ptr<State>*>(data));
        },
        [](void* data) {
          wake_all(data);
          delete static_cast<std::weak_ptr<State>*>(data);
        },
        [](void* data) { wake_all(data); },
        [](void* data) { delete static_cast<std::weak_ptr<State>*>(data); },
    };
  };
  std::shared_ptr<State> state_;
};

template <Future F>
Shared<F> shared(F future) {
  return Shared<F>(std::move(future));
}

}  // namespace scheduler
