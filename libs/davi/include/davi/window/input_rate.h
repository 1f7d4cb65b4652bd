#pragma once
// InputRateTracker: the recent input of one window that dirtied it. A burst (at least
// kBoostRate inputs per second over the last kWindow) keeps the window presenting for kSustain
// after its last such input, so that the presentation cadence stays steady while input goes on.
//
// Shared between the window (which records) and its frame callback (which reads); main thread.

#include <chrono>
#include <cstdint>
#include <vector>

#include "scheduler/scheduler.h"

namespace davi::window {

class InputRateTracker {
 public:
  static constexpr std::chrono::milliseconds kWindow{100};
  static constexpr std::chrono::seconds kSustain{1};
  static constexpr std::uint32_t kBoostRate = 60;  // per second
  // Inputs inside kWindow that make a burst: 100 ms at 60 per second is 6.
  static constexpr std::size_t kBurst = static_cast<std::size_t>(kWindow.count() * kBoostRate / 1000);

  explicit InputRateTracker(scheduler::Instant created) : boosted_until_(created) {}

  // One input that dirtied the window, at `now`.
  void record_input(scheduler::Instant now);
  scheduler::Instant boosted_until() const { return boosted_until_; }
  bool is_boosted(scheduler::Instant now) const { return now < boosted_until_; }

 private:
  std::vector<scheduler::Instant> timestamps_;  // oldest first
  scheduler::Instant boosted_until_;
};

}  // namespace davi::window
