#pragma once
// Animation drivers: how a motion value travels toward its target. One driver is built from
// the motion value's animation configuration each time an animation starts and stepped with
// the current instant until it reports finished; a driver is never reused.
//
// [Kinds]   Spring (damped spring integrated step by step, reads the motion value's present
//           value), Tween (a duration with an easing, a delay, repeats and reversal), Keyframes
//           (values at fractions of one cycle, an easing per segment), Inertia (exponential
//           decay that springs back into [min, max]).
// [Time]    Seconds between two instants saturate at 0 (never negative). The first step after
//           a start sees zero elapsed time.
// [Cycles]  Tween and keyframes share one timing: `repeat` extra cycles of `duration`, with
//           `repeat_delay` between two cycles; with `reverse` every odd cycle runs backwards.
//
// Main thread only; a driver lives in a single-threaded shared cell of its motion value.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "scheduler/scheduler.h"
#include "xstd/cell.h"

namespace headless::components::motion::animation_driver {

using scheduler::Instant;

// 2^-23: the tolerance for "at" a value and "at rest".
inline constexpr float kEps = 1.1920929e-7f;

// Maps progress in 0..1 to eased progress.
using Easing = std::shared_ptr<const std::function<float(float)>>;

// e(t) = 2t² below one half, else 1 − (2 − 2t)² / 2.
float ease_in_out_quad(float t);
Easing ease_in_out_quad_easing();
Easing linear_easing();

// Seconds from `since` to `now` as a 32-bit float; 0 when `now` is earlier.
float seconds_since(Instant since, Instant now);

struct Spring {
  float stiffness = 0;
  float damping = 0;
  float mass = 0;
  float rest_delta = 0;
  float rest_speed = 0;
};
struct Tween {
  Easing easing;  // absent: linear
  float duration = 0;
  float delay = 0;
  std::uint32_t repeat = 0;  // extra cycles
  float repeat_delay = 0;
  bool reverse = false;
};
struct Keyframes {
  std::vector<float> values;
  std::vector<float> times;      // fractions of one cycle
  std::vector<Easing> easings;   // one per segment; a segment without an entry is linear
  float duration = 0;
  std::uint32_t repeat = 0;
  float repeat_delay = 0;
  bool reverse = false;
};
// Invariant: min <= max when both are given (a broken one stops the program at build).
struct Inertia {
  std::optional<float> min;
  std::optional<float> max;
  float power = 0;
  float time_constant = 0;
  float bounce_stiffness = 0;
  float bounce_damping = 0;
  float rest_delta = 0;
};
using MotionAnimation = std::variant<Spring, Tween, Keyframes, Inertia>;

struct DriverStep {
  float value = 0;
  float velocity = 0;  // per second
  float progress = 0;  // 0..1
  bool finished = false;
  friend bool operator==(const DriverStep&, const DriverStep&) = default;
};

class AnimationDriver {
 public:
  virtual ~AnimationDriver() = default;
  // Advances to `now`; `present` is the motion value's value (only the spring reads it).
  virtual DriverStep step(Instant now, float present) = 0;
  // Ends at once.
  virtual void finish() = 0;
  virtual bool is_finished() const = 0;
  // Where the animation ends.
  virtual float final_value() const = 0;
};

// What a driver starts from: the motion value's present state.
struct DriverStart {
  float value = 0;
  float target = 0;
  float velocity = 0;
};

std::unique_ptr<AnimationDriver> build_spring(const Spring& config, DriverStart start, Instant now);
std::unique_ptr<AnimationDriver> build_tween(const Tween& config, DriverStart start, Instant now);
std::unique_ptr<AnimationDriver> build_keyframes(const Keyframes& config, DriverStart start, Instant now);
std::unique_ptr<AnimationDriver> build_inertia(const Inertia& config, DriverStart start, Instant now);
std::unique_ptr<AnimationDriver> build_driver(const MotionAnimation& animation, DriverStart start,
                                              Instant now);

namespace active_driver {
// The running animation of a motion value.
struct ActiveDriver {
  std::shared_ptr<xstd::RefCell<std::unique_ptr<AnimationDriver>>> driver;
  Instant started_at;
  Instant last_tick;
};
}  // namespace active_driver
using active_driver::ActiveDriver;

}  // namespace headless::components::motion::animation_driver

namespace headless::components::motion {
using animation_driver::AnimationDriver;
using animation_driver::DriverStep;
using animation_driver::Easing;
using animation_driver::ease_in_out_quad;
using animation_driver::ease_in_out_quad_easing;
using animation_driver::Inertia;
using animation_driver::Keyframes;
using animation_driver::MotionAnimation;
using animation_driver::Spring;
using animation_driver::Tween;
}  // namespace headless::components::motion
