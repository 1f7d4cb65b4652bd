#pragma once
// Small helpers of the test-platform tests.

#include <optional>
#include <string>
#include <string_view>

#include "davi/platform/action.h"
#include "scheduler/future.h"

namespace davi::test::testing {

// Polls a future once with a waker that wakes nothing: its value when ready, none when pending.
template <typename F>
std::optional<scheduler::ValueOf<typename F::Output>> poll_once(F& future) {
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  auto poll = future.poll(cx);
  if (poll.is_pending()) return std::nullopt;
  return poll.take();
}

// An action that counts its live copies, to prove deep copies and releases.
class CountedAction final : public action::Action {
 public:
  explicit CountedAction(std::string name, int* live) : name_(std::move(name)), live_(live) { ++*live_; }
  ~CountedAction() override { --*live_; }
  CountedAction(const CountedAction&) = delete;
  CountedAction& operator=(const CountedAction&) = delete;

  std::string_view name() const override { return name_; }
  app::TypeId type_id() const override { return app::type_id<CountedAction>(); }
  bool partial_eq(const action::Action& other) const override {
    return other.type_id() == type_id() && other.name() == name_;
  }
  std::unique_ptr<action::Action> boxed_clone() const override {
    return std::make_unique<CountedAction>(name_, live_);
  }

 private:
  std::string name_;
  int* live_;
};

}  // namespace davi::test::testing
