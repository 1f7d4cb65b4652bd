#include "davi/window/input_rate.h"

#include <algorithm>

namespace davi::window {

void InputRateTracker::record_input(scheduler::Instant now) {
  timestamps_.push_back(now);
  // Timestamps further back than the window go; one exactly at its edge stays.
  const auto stale = std::find_if(timestamps_.begin(), timestamps_.end(),
                                  [&](scheduler::Instant t) { return !(now - t > kWindow); });
  timestamps_.erase(timestamps_.begin(), stale);
  if (timestamps_.size() >= kBurst) boosted_until_ = now + kSustain;
}

}  // namespace davi::window
