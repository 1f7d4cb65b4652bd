#pragma once
// FramePacer: when the platform ticks the windows that asked for a frame. Frames asked for back
// to back (the frame timer still running from the last tick) come at the refresh cadence. A
// window that asks while the timer is stopped (its content changed while it was idle: a stream
// piece, a finished load) is ticked at once, unless a frame came less than a refresh interval
// ago and the one before it was itself ticked at once: then it waits for the cadence, so a
// source that changes content faster than the display cannot drive more than two frames per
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

  // When a frame asked for now, with the timer stopped, is due: `now` for at once, else the
  // next instant of the cadence.
  Time due(Time now) const noexcept {
    if (!last_tick_ || now >= *last_tick_ + interval_) return now;
    if (!last_at_once_ || now >= *last_at_once_ + interval_) return now;
    return *last_tick_ + interval_;
  }
  // The next instant of the cadence, not before `now`: when the timer's first tick is due.
  Time cadence(Time now) const noexcept {
    return last_tick_ ? std::max(now, *last_tick_ + interval_) : now;
  }
  // Records a tick at `now`; `at_once` when it was not the timer's.
  void ticked(Time now, bool at_once) noexcept {
    last_tick_ = now;
    if (at_once) last_at_once_ = now;
  }

 private:
  Time interval_;
  std::optional<Time> last_tick_;
  std::optional<Time> last_at_once_;
};

}  // namespace davi_linux::x11
