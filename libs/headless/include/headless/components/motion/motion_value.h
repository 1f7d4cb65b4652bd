#pragma once
// MotionValue: one animated 32-bit number in an entity of its own, and at the same time a view.
// Drawing the view advances the running animation to the current instant and asks for another
// frame while the value moves; it draws nothing. A component that animates with a motion value
// adds `motion_value_view(entity)` among its children and reads `value` while it builds its
// styles, so the value advances in every frame the component is drawn.
//
//   state       entered by                               each render of the view
//   settled     making, jump_to, the end of an animation  nothing (one more frame after an end)
//   animating   animate_to away from the value            steps the driver, asks for a frame
//   paused      `paused` set                              nothing; resumes where it stood
//   instant     `instant` or the theme's reduce_motion    jumps to the target, asks for a frame
//
// The driver is rebuilt on every start and released at every end. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "davi/app/app.h"
#include "davi/element/element.h"
#include "headless/components/motion/animation_driver.h"

namespace headless::components::motion::motion_value {

using animation_driver::ActiveDriver;
using animation_driver::MotionAnimation;
using scheduler::Instant;

struct MotionValue;
using MotionListener = std::shared_ptr<std::function<void(const MotionValue&, davi::app::App&)>>;

struct MotionValue {
  std::optional<std::vector<MotionListener>> listeners;
  MotionAnimation animation;
  std::optional<Instant> last_update;
  std::optional<ActiveDriver> active;
  float value = 0;
  float target = 0;
  float velocity = 0;
  float previous_value = 0;
  bool settled = true;
  bool paused = false;
  bool instant = false;

  // At rest at `initial`.
  MotionValue(float initial, MotionAnimation animation,
              std::optional<std::vector<MotionListener>> listeners = std::nullopt);

  // Starts animating toward `x` from where the value stands; a target within EPS of the value
  // jumps there. Asks for no frame: the next render of the view advances it.
  void animate_to(float x, Instant now);
  void animate_to(float x, davi::app::App& app) { animate_to(x, app.now()); }
  // Moves to `x` at once and stops any animation.
  void jump_to(float x);
  // Drives the value directly (a drag), deriving the velocity from the last change.
  void set_value(float x, davi::app::App& app);
  // Advances the running animation to now; true while it still moves.
  bool tick(davi::app::App& app);
  // The driver for the configured animation from the present value, target and velocity.
  std::unique_ptr<animation_driver::AnimationDriver> build_driver(Instant now) const;

  // The view: advances as the table above says and draws nothing.
  davi::element::AnyElement render(davi::window::Window& window, davi::app::Context<MotionValue>& cx);

 private:
  void start_driver(Instant now);
  void call_listeners(davi::app::App& app) const;
};

// The element that renders the motion value's view, for a component's children.
std::optional<davi::element::AnyElement> motion_value_view(
    const std::optional<davi::app::Entity<MotionValue>>& entity);

}  // namespace headless::components::motion::motion_value

namespace headless::components::motion {
using motion_value::motion_value_view;
using motion_value::MotionListener;
using motion_value::MotionValue;
}  // namespace headless::components::motion
