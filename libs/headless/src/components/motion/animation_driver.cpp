// The four animation drivers and their shared cycle timing.
#include "headless/components/motion/animation_driver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "xstd/fatal.h"

namespace headless::components::motion::animation_driver {

namespace {

float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }

// A null easing means linear.
float ease(const Easing& easing, float t) { return easing ? (*easing)(t) : t; }

// The float-to-u32 conversion of a cycle count: NaN and negatives give 0, anything past the
// last float below 2^32 gives the largest count.
std::uint32_t saturating_count(float x) {
  // Written as a negated comparison because NaN fails every comparison and so lands here too. Both
  // bounds matter: casting a float outside the integer's range is undefined.
  if (!(x > 0)) return 0;
  if (x > 4294967040.0f) return 4294967295u;
  return static_cast<std::uint32_t>(x);
}

// Times are in seconds. repeat counts the extra cycles, so 2 plays three in all.
struct CycleTiming {
  float duration = 0;
  float delay = 0;              // tween only
  float repeat_delay = 0;       // as configured
  std::uint32_t repeat = 0;
  bool reverse = false;
  bool tween = false;           // a tween counts its total running time with the configured delay
};

// Position within the cycle from 0 to 1, before easing and with reversed cycles already turned
// round.
struct CyclePoint {
  float progress = 0;
  bool finished = false;
};

// Finds the cycle that t falls in and the position inside it. With duration 1, repeat delay 0.5,
// one repeat and reverse, the total is 2.5: t = 0.25 gives 0.25, t = 1.2 lies in the gap and holds
// 1, t = 1.75 is 0.25 into the backward cycle and gives 0.75, and from 2.5 on it is finished at 0.
CyclePoint cycle_point(const CycleTiming& c, float t) {
  const float d = std::max(c.duration, 0.0f);
  const float w = c.tween ? std::max(c.delay, 0.0f) : 0.0f;
  const float g = std::max(c.repeat_delay, 0.0f);
  const float r = static_cast<float>(c.repeat);
  // Must come before the division by d + g, which could otherwise be zero.
  if (d <= 0) return {1, true};
  if (t < w) return {0, false};
  const float u = t - w;
  // The tween's quirk: its total uses the repeat delay as configured, even when negative.
  const float total = (c.tween ? r * c.repeat_delay : r * g) + (r + 1) * d;
  const bool odd_repeats = c.repeat % 2 == 1;
  // With reverse and an odd repeat count the last cycle runs backwards, so progress ends at 0.
  if (u >= total) return {(c.reverse && odd_repeats) ? 0.0f : 1.0f, true};
  const std::uint32_t k = saturating_count(std::floor(u / (d + g)));
  const float rest = u - static_cast<float>(k) * (d + g);
  const bool backwards = c.reverse && k % 2 == 1;
  // Inside the gap between cycles progress rests where the cycle ended.
  if (rest >= d) return {backwards ? 0.0f : 1.0f, false};
  float p = clampf(rest / d, 0, 1);
  if (backwards) p = 1 - p;
  return {p, false};
}

// A damped spring integrated step by step. Each step starts from the value the caller passes in,
// not from current_, so a value changed outside is taken up, while the velocity is carried over
// from the previous step.
class SpringDriver final : public AnimationDriver {
 public:
  SpringDriver(const Spring& c, DriverStart s, Instant now)
      : last_step_(now), config_(c), from_(s.value), to_(s.target), current_(s.value), velocity_(s.velocity) {
    // A start already at rest finishes at once, so the first step returns the target.
    if (std::abs(s.target - s.value) <= c.rest_delta && std::abs(s.velocity) <= c.rest_speed) {
      finished_ = true;
      current_ = s.target;
      velocity_ = 0;
    }
  }
  DriverStep step(Instant now, float x) override {
    if (finished_) return {to_, 0, 1, true};
    const float dt = seconds_since(last_step_, now);
    // No time has passed: nothing is integrated, and x serves only to work out progress.
    if (dt <= 0) {
      const float p = std::abs(to_ - from_) <= kEps ? 1.0f : std::min(std::abs((x - from_) / (to_ - from_)), 1.0f);
      return {current_, velocity_, p, false};
    }
    // Velocity is updated first and the new velocity moves the value. With stiffness 100, damping
    // 10, mass 1, x 0, target 1, no initial speed and dt 0.01, acceleration is 100, velocity
    // becomes 1 and the value 0.01.
    const float acceleration =
        (-config_.damping * velocity_ - config_.stiffness * (x - to_)) / std::max(config_.mass, kEps);
    velocity_ += acceleration * dt;
    current_ = x + velocity_ * dt;
    last_step_ = now;
    // Both limits must hold; on distance alone, a spring swinging quickly through its target would
    // stop there.
    if (std::abs(to_ - current_) <= config_.rest_delta && std::abs(velocity_) <= config_.rest_speed) {
      current_ = to_;
      velocity_ = 0;
      finished_ = true;
    }
    // Measures the remaining distance, so an overshoot lowers it: at 1.2 on the way from 0 to 1,
    // progress is 0.8. Equal ends give 1 and avoid dividing by zero.
    const float progress =
        std::abs(to_ - from_) <= kEps ? 1.0f : clampf(1 - std::abs((to_ - current_) / (to_ - from_)), 0, 1);
    return {current_, velocity_, progress, finished_};
  }
  void finish() override {
    finished_ = true;
    current_ = to_;
    velocity_ = 0;
  }
  bool is_finished() const override { return finished_; }
  float final_value() const override { return to_; }

 private:
  Instant last_step_;
  Spring config_;
  float from_, to_, current_, velocity_;
  bool finished_ = false;
};

// Works out the value from the time since the start, so late or skipped frames do not shift its
// course, and the value passed to step is ignored.
class TweenDriver final : public AnimationDriver {
 public:
  TweenDriver(const Tween& c, DriverStart s, Instant now)
      : started_at_(now), config_(c), from_(s.value), to_(s.target),
        finished_(c.repeat == 0 && c.duration <= 0 && c.delay <= 0) {}
  DriverStep step(Instant now, float) override {
    if (finished_) return {to_, 0, 1, true};
    const CycleTiming timing{config_.duration, config_.delay, config_.repeat_delay, config_.repeat,
                             config_.reverse, true};
    const CyclePoint at = cycle_point(timing, seconds_since(started_at_, now));
    const float d = std::max(config_.duration, 0.0f);
    const float e = ease(config_.easing, clampf(at.progress, 0, 1));
    float velocity = 0;
    if (!at.finished && d > 0) {
      // Easing curves have no known derivative, so the slope is measured between two nearby
      // points. The offset is 1 ms, or a quarter of a shorter duration but at least 0.1 ms, as a
      // fraction of the duration: 0.5 s gives 0.002. Dividing by d below turns the slope into
      // units per second.
      const float h = std::max(std::min(0.25f * d, 0.001f), 0.0001f) / d;
      const float p0 = clampf(at.progress - h, 0, 1);
      const float p1 = clampf(at.progress + h, 0, 1);
      velocity = (ease(config_.easing, p1) - ease(config_.easing, p0)) / std::max(p1 - p0, kEps) *
                 (to_ - from_) / d;
    }
    finished_ = at.finished;
    // Ends exactly on the target, whatever the easing returns for 1.
    const float value = finished_ ? to_ : from_ + e * (to_ - from_);
    return {value, velocity, at.progress, finished_};
  }
  void finish() override { finished_ = true; }
  bool is_finished() const override { return finished_; }
  float final_value() const override { return to_; }

 private:
  Instant started_at_;
  Tween config_;
  float from_, to_;
  bool finished_;
};

// Moves through a list of values, one segment at a time. The constructor makes sure there are at
// least two values and as many times, which the n - 1 and n - 2 below rely on.
class KeyframesDriver final : public AnimationDriver {
 public:
  KeyframesDriver(const Keyframes& c, DriverStart s, Instant now)
      : started_at_(now), config_(c), from_(s.value),
        finished_(c.repeat == 0 && c.duration <= 0 && c.repeat_delay <= 0) {
    values_ = c.values;
    // An empty list becomes start and target; a single value is reached from the start value.
    if (values_.empty()) {
      values_ = {s.value, s.target};
    } else if (values_.size() == 1) {
      values_.insert(values_.begin(), s.value);
    }
    final_ = values_.back();
    const std::size_t n = values_.size();
    // The given times count only if they match the completed list, including a start value
    // inserted above. Otherwise the values are spread evenly: three get 0, 0.5 and 1.
    if (c.times.size() == n) {
      for (float t : c.times) times_.push_back(clampf(t, 0, 1));
    } else {
      for (std::size_t i = 0; i < n; ++i) times_.push_back(static_cast<float>(i) / static_cast<float>(n - 1));
    }
  }
  DriverStep step(Instant now, float) override {
    if (finished_) return {final_, 0, 1, true};
    const CycleTiming timing{config_.duration, 0, config_.repeat_delay, config_.repeat, config_.reverse, false};
    const CyclePoint at = cycle_point(timing, seconds_since(started_at_, now));
    const float d = std::max(config_.duration, 0.0f);
    const std::size_t n = values_.size();
    const float q = clampf(at.progress, 0, 1);
    // The last segment is the default because the intervals leave out their upper end, so progress
    // 1 matches none of them. With times 0, 0.5 and 1, progress 0.75 picks segment 1 and is
    // halfway through it.
    std::size_t s = n - 2;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (times_[i] <= q && q < times_[i + 1]) {
        s = i;
        break;
      }
    }
    const float t0 = times_[s];
    const float t1 = times_[s + 1];
    // A segment of no width counts as completed, which avoids dividing by zero.
    const float l = t0 < t1 ? (q - t0) / (t1 - t0) : 1.0f;
    // Easings belong to segments, not values; a segment without an entry runs linearly.
    const Easing* easing = s < config_.easings.size() ? &config_.easings[s] : nullptr;
    const auto eased = [&](float x) { return easing ? ease(*easing, x) : x; };
    float value = values_[s] + eased(l) * (values_[s + 1] - values_[s]);
    float velocity = 0;
    if (d > 0) {
      // Measures the eased slope just around l, then scales it by the segment's share of the
      // duration. A linear move from 0 to 10 over half of 2 s gives 10 per second.
      const float a = clampf(l - 0.001f, 0, 1);
      const float b = clampf(l + 0.001f, 0, 1);
      const float slope = (eased(b) - eased(a)) / std::max(b - a, kEps);
      velocity = (values_[s + 1] - values_[s]) * slope / std::max(d * std::max(t1 - t0, kEps), kEps);
    }
    finished_ = at.finished;
    if (finished_) {
      value = final_;
      velocity = 0;
    }
    return {value, velocity, at.progress, finished_};
  }
  void finish() override { finished_ = true; }
  bool is_finished() const override { return finished_; }
  float final_value() const override { return final_; }

 private:
  Instant started_at_;
  Keyframes config_;
  float from_;
  std::vector<float> values_;
  std::vector<float> times_;
  float final_ = 0;
  bool finished_;
};

// Coasts with decaying velocity and, on crossing a bound, springs back to it. target_ is a
// forecast until the motion settles and then becomes the place where it stopped.
class InertiaDriver final : public AnimationDriver {
 public:
  enum class Phase : std::uint8_t { Decay = 0, Bounce = 1, Done = 2 };

  InertiaDriver(const Inertia& c, DriverStart s, Instant now)
      : last_step_(now), config_(c), start_(s.value), current_(s.value), velocity_(s.velocity) {
    // The negated comparison rejects NaN bounds as well.
    if (c.min && c.max && !(*c.min <= *c.max)) xstd::fatal("inertia animation needs min <= max");
    // Start 100, velocity 500 and power 0.8 forecast 500; a maximum of 300 lowers that to 300.
    target_ = s.value + std::max(c.power, 0.0f) * s.velocity;
    if (c.min) target_ = std::max(target_, *c.min);
    if (c.max) target_ = std::min(target_, *c.max);
    if (c.rest_delta >= std::abs(s.velocity) && c.rest_delta >= std::abs(target_ - s.value)) {
      phase_ = Phase::Done;
      finished_ = true;
      target_ = s.value;
      velocity_ = 0;
    }
  }
  DriverStep step(Instant now, float) override {
    if (finished_) return {target_, 0, 1, true};
    const float dt = seconds_since(last_step_, now);
    if (dt <= 0) return {current_, velocity_, progress(), false};
    last_step_ = now;
    switch (phase_) {
      case Phase::Decay:
        // Velocity falls by a factor of e per time constant, however that time is divided into
        // steps. The floor keeps a zero constant from dividing by zero.
        velocity_ *= std::exp(-dt / std::max(config_.time_constant, 0.0001f));
        current_ += velocity_ * dt;
        // Crossing a bound keeps the velocity: it carries into the bounce.
        if (config_.min && current_ < *config_.min) {
          current_ = *config_.min;
          phase_ = Phase::Bounce;
          bounce_target_ = *config_.min;
        } else if (config_.max && current_ > *config_.max) {
          current_ = *config_.max;
          phase_ = Phase::Bounce;
          bounce_target_ = *config_.max;
        } else if (std::abs(velocity_) <= config_.rest_delta) {
          velocity_ = 0;
          phase_ = Phase::Done;
          finished_ = true;
          // Replaces the forecast with the actual resting place, so final_value() can change on
          // this step.
          target_ = current_;
        }
        break;
      case Phase::Bounce:
        // A damped spring of unit mass pulling towards the crossed bound. The bounds are not
        // checked in this phase, so the value may swing past the bound before it settles.
        velocity_ += (-config_.bounce_damping * velocity_ - config_.bounce_stiffness * (current_ - bounce_target_)) * dt;
        current_ += velocity_ * dt;
        if (std::abs(velocity_) <= config_.rest_delta && std::abs(current_ - bounce_target_) <= config_.rest_delta) {
          current_ = bounce_target_;
          velocity_ = 0;
          phase_ = Phase::Done;
          finished_ = true;
          target_ = bounce_target_;
        }
        break;
      case Phase::Done:
        finished_ = true;
        break;
    }
    if (finished_) return {target_, 0, 1, true};
    return {current_, velocity_, progress(), false};
  }
  // Jumps to target_, which may still be the forecast, rather than stopping at the current value.
  void finish() override {
    finished_ = true;
    current_ = target_;
    velocity_ = 0;
    phase_ = Phase::Done;
  }
  bool is_finished() const override { return finished_; }
  float final_value() const override { return target_; }

 private:
  // Share of the distance to the target, capped at 1 because the motion can pass the forecast.
  float progress() const {
    if (std::abs(target_ - start_) <= kEps) return 1;
    return std::min(std::abs((current_ - start_) / (target_ - start_)), 1.0f);
  }

  Instant last_step_;
  Inertia config_;
  Phase phase_ = Phase::Decay;
  float bounce_target_ = 0;
  float start_;
  float target_ = 0;
  float current_;
  float velocity_;
  bool finished_ = false;
};

}  // namespace

// Two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875.
float ease_in_out_quad(float t) {
  if (t < 0.5f) return 2 * t * t;
  const float u = 2 - 2 * t;
  return 1 - u * u / 2;
}

// The function object is made once, on first use, and each caller shares it through the pointer.
Easing ease_in_out_quad_easing() {
  static const Easing easing = std::make_shared<const std::function<float(float)>>(&ease_in_out_quad);
  return easing;
}

Easing linear_easing() {
  static const Easing easing = std::make_shared<const std::function<float(float)>>([](float t) { return t; });
  return easing;
}

// Gives 0 when now is not later than since; the spring and inertia drivers take that as nothing to
// integrate. Whole seconds and the rest are converted separately, so 2.5 s becomes 2 plus
// 500000000 / 1e9.
float seconds_since(Instant since, Instant now) {
  if (now <= since) return 0;
  const auto elapsed = now - since;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

std::unique_ptr<AnimationDriver> build_spring(const Spring& config, DriverStart start, Instant now) {
  return std::make_unique<SpringDriver>(config, start, now);
}
std::unique_ptr<AnimationDriver> build_tween(const Tween& config, DriverStart start, Instant now) {
  return std::make_unique<TweenDriver>(config, start, now);
}
std::unique_ptr<AnimationDriver> build_keyframes(const Keyframes& config, DriverStart start, Instant now) {
  return std::make_unique<KeyframesDriver>(config, start, now);
}
std::unique_ptr<AnimationDriver> build_inertia(const Inertia& config, DriverStart start, Instant now) {
  return std::make_unique<InertiaDriver>(config, start, now);
}

// Picks the builder at compile time from the type the variant holds. A new alternative in
// MotionAnimation needs a branch here, or the lambda would end without returning a driver.
std::unique_ptr<AnimationDriver> build_driver(const MotionAnimation& animation, DriverStart start,
                                              Instant now) {
  return std::visit(
      [&](const auto& config) -> std::unique_ptr<AnimationDriver> {
        using C = std::decay_t<decltype(config)>;
        if constexpr (std::is_same_v<C, Spring>) return build_spring(config, start, now);
        if constexpr (std::is_same_v<C, Tween>) return build_tween(config, start, now);
        if constexpr (std::is_same_v<C, Keyframes>) return build_keyframes(config, start, now);
        if constexpr (std::is_same_v<C, Inertia>) return build_inertia(config, start, now);
      },
      animation);
}

}  // namespace headless::components::motion::animation_driver
