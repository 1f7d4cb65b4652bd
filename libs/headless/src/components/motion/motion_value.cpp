// MotionValue: starting, stepping and ending animations, and the view that drives them.
#include "headless/components/motion/motion_value.h"

#include <cmath>
#include <utility>

#include "theme/theme_global.h"

namespace headless::components::motion::motion_value {

using animation_driver::kEps;
using animation_driver::seconds_since;

// Value and target both start at initial, so there is no distance to cover until another target is
// set.
MotionValue::MotionValue(float initial, MotionAnimation animation_,
                         std::optional<std::vector<MotionListener>> listeners_)
    : listeners(std::move(listeners_)), animation(std::move(animation_)), value(initial), target(initial) {}

// Hands the driver the current value, target and velocity. Since animate_to leaves velocity alone,
// a change of target in mid-flight passes on the speed reached so far.
std::unique_ptr<animation_driver::AnimationDriver> MotionValue::build_driver(Instant now) const {
  return animation_driver::build_driver(animation, {value, target, velocity}, now);
}

void MotionValue::start_driver(Instant now) {
  auto driver = std::make_shared<xstd::RefCell<std::unique_ptr<animation_driver::AnimationDriver>>>(build_driver(now));
  active = ActiveDriver{std::move(driver), now, now};
}

void MotionValue::animate_to(float x, Instant now) {
  // A new driver for the same target would begin its timing again, so repeated calls with one
  // target leave the running driver alone.
  if (std::abs(target - x) < kEps && !settled) return;  // already heading there
  // This also covers a value caught in passing: at 0.5 on its way to 1, animate_to(0.5) drops the
  // driver and stops there at once.
  if (std::abs(value - x) < kEps) {
    jump_to(x);
    return;
  }
  // Has to be set before start_driver, which builds the driver from target.
  target = x;
  settled = false;
  active.reset();
  start_driver(now);
}

void MotionValue::jump_to(float x) {
  value = x;
  target = x;
  velocity = 0;
  settled = true;
  active.reset();
  previous_value = x;
  last_update.reset();
}

void MotionValue::call_listeners(davi::app::App& app) const {
  if (!listeners) return;
  // A snapshot: a listener may change the list.
  const std::vector<MotionListener> snapshot = *listeners;
  for (const MotionListener& listener : snapshot) (*listener)(*this, app);
}

void MotionValue::set_value(float x, davi::app::App& app) {
  const Instant now = app.now();
  if (last_update) {
    const float dt = seconds_since(*last_update, now);
    // Two updates at practically the same instant would divide by almost zero; the earlier
    // velocity is kept instead.
    if (dt > 1e-6f) velocity = (x - previous_value) / dt;
  }
  previous_value = value;
  last_update = now;
  value = x;
  call_listeners(app);
}

bool MotionValue::tick(davi::app::App& app) {
  const Instant now = app.now();
  if (!active) {
    if (settled) return false;
    if (std::abs(value - target) < kEps) return false;
    start_driver(now);
  }
  DriverStep step;
  {
    // The mutable borrow ends with this block, before the listeners run.
    auto driver = active->driver->borrow_mut();
    step = (*driver)->step(now, value);
  }
  active->last_tick = now;
  previous_value = value;
  last_update = now;
  value = step.value;
  velocity = step.velocity;
  call_listeners(app);
  // Distance and speed must both be near zero, so a value that crosses its target at speed keeps
  // going until the driver reports the end.
  if (!step.finished && !(std::abs(value - target) < kEps && std::abs(velocity) < kEps)) {
    settled = false;
    return true;
  }
  // Inertia decides where it stops; every other kind ends exactly on its target.
  if (std::holds_alternative<animation_driver::Inertia>(animation)) {
    target = value;
  } else {
    value = target;
  }
  velocity = 0;
  settled = true;
  active.reset();
  previous_value = value;
  // Keeps the next set_value from measuring a velocity across the idle time since this animation.
  last_update.reset();
  return false;
}

davi::element::AnyElement MotionValue::render(davi::window::Window& window,
                                              davi::app::Context<MotionValue>& cx) {
  if (!paused) {
    if (instant || theme::global_theme(cx.app()).reduce_motion) {
      // After jump_to both tests fail, so the extra frame is requested once and not on every
      // render.
      if (std::abs(value - target) >= kEps || !settled) {
        jump_to(target);
        window.request_animation_frame();
      }
    } else {
      // Has to be read before tick, which may change settled.
      const bool was_settled = settled;
      tick(cx.app());
      // One more frame follows the frame in which an animation ends.
      if (!(was_settled && settled)) window.request_animation_frame();
    }
  }
  return davi::element::AnyElement::make(davi::element::Empty{});
}

std::optional<davi::element::AnyElement> motion_value_view(
    const std::optional<davi::app::Entity<MotionValue>>& entity) {
  if (!entity) return std::nullopt;
  return davi::element::into_any_element(davi::element::view_of(*entity));
}

}  // namespace headless::components::motion::motion_value
