#pragma once
// FramePacer: when the platform ticks the windows that asked for a frame. Frames asked for back
// to back (during a frame, so that the frame timer still runs) come at the refresh cadence. A
// window that asks while the timer is stopped (its content changed while it was idle: a stream
// piece, a finished load) is ticked at once, even just after a frame, unless that would make
// three ticks within one refresh interval: then it waits until the older of the last two is an
// interval old. Content that changes faster than the display thus drives at most two frames per
// interval. Times are CLOCK_MONOTONIC instants; the caller reads the clock.

#include <algorithm>
#include <chrono>
#include <optional>

namespace davi_linux::x11 {

class FramePacer {
 public:
  using Time = std::chrono::nanoseconds;

  explicit FramePacer(Time interval) : interval_(interval) {}
  void set_interval(Time interval) noexcept { interval_ = interval; }
  Time interval() const noexcept { return interval_; }

  // When a frame asked for at `now`, with the timer stopped, is due: `now` for at once.
  Time due(Time now) const noexcept {
    return before_last_ ? std::max(now, *before_last_ + interval_) : now;
  }
  // The next instant of the cadence, not before `now`: when the timer's first tick is due.
  Time cadence(Time now) const noexcept {
    return last_ ? std::max(now, *last_ + interval_) : now;
  }
  void ticked(Time now) noexcept {
    before_last_ = last_;
    last_ = now;
  }

 private:
  Time interval_;
  std::optional<Time> last_;
  std::optional<Time> before_last_;
};

}  // namespace davi_linux::x11
