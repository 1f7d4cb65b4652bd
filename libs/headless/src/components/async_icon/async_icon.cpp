// AsyncIcon and the repeating animation element that turns it.
#include "headless/components/async_icon/async_icon.h"

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "headless/components/motion/animation_driver.h"
#include "xstd/fatal.h"

namespace headless::components::async_icon::async_icon {

namespace {

using davi::app::App;
using davi::element::AnyElement;
using davi::window::Window;

// The least of an animation element the spin needs: a repeating, eased progress applied to the
// wrapped element before its layout, its start time kept as element state.
struct RepeatingAnimation {
  // Divides the elapsed time in request_layout, so it must not be zero.
  std::chrono::nanoseconds duration;
  motion::animation_driver::Easing easing;
};

// An element that rebuilds its content each time it is laid out. request_layout applies the step
// to the wrapped element and returns the result as layout state, and prepaint and paint then work
// on that same inner element, so they depend on request_layout having run first.
template <typename E>
class AnimatedElement {
 public:
  using RequestLayoutState = AnyElement;
  using PrepaintState = std::monostate;
  using Step = E (*)(E, float);

  AnimatedElement(davi::window::ElementId id, E element, RepeatingAnimation animation, Step step)
      : id_(std::move(id)), element_(std::move(element)), animation_(std::move(animation)), step_(step) {}

  std::optional<davi::window::ElementId> id() const { return id_; }

  std::pair<davi::element::LayoutId, AnyElement> request_layout(const std::optional<davi::window::UniqueElementId>& uid,
                                                               Window& window, App& app) {
    // The start time is stored under this id; without one there is nowhere to keep it between
    // frames.
    if (!uid) xstd::fatal("element id should be set for animation element");
    const scheduler::Instant now = app.now();
    // The first frame stores its own time as the start. Later frames get that stored time back, so
    // the phase carries on although the element itself is new.
    const scheduler::Instant start = window.with_element_state<scheduler::Instant>(
        *uid, [&](std::optional<scheduler::Instant> previous, Window&) {
          const scheduler::Instant s = previous.value_or(now);
          return std::pair(s, s);
        });
    const double elapsed = std::chrono::duration<double, std::nano>(now - start).count();
    // Counts cycles, fraction included: with a duration of 1 s, 2.25 s elapsed gives 2.25, and
    // dropping the whole part leaves 0.25.
    double t = elapsed / static_cast<double>(animation_.duration.count());
    t -= std::floor(t);  // repeating: each cycle starts again at 0
    const float p = animation_.easing ? (*animation_.easing)(static_cast<float>(t)) : static_cast<float>(t);
    // The step consumes the wrapped element, so this object can be laid out once; the reset leaves
    // the slot visibly empty.
    AnyElement inner = davi::element::into_any_element(step_(std::move(*element_), p));
    element_.reset();
    // Keeps the animation running: each layout asks for the next frame.
    window.request_animation_frame();
    const davi::element::LayoutId layout = inner.request_layout(window, app);
    return {layout, std::move(inner)};
  }
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<davi::geometry::Pixels>,
                          AnyElement& inner, Window& window, App& app) {
    (void)inner.prepaint(window, app);
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<davi::geometry::Pixels>,
             AnyElement& inner, std::monostate&, Window& window, App& app) {
    inner.paint(window, app);
  }

 private:
  davi::window::ElementId id_;
  std::optional<E> element_;
  RepeatingAnimation animation_;
  Step step_;
};

}  // namespace

// Progress 1 is a full turn of 2 pi, so 0.25 gives about 1.57 radians. Any transformation the svg
// already had is replaced.
Svg rotate_by_turns(Svg svg, float progress) {
  constexpr float kPi = 3.1415927f;
  svg.transformation = davi::svg::Transformation{{1.0f, 1.0f}, {}, davi::geometry::Radians{progress * 2 * kPi}};
  return svg;
}

// Consumes the icon, so a second render ends in the fatal error. The easing makes each turn start
// and end slowly: a quarter of the way through the cycle, eased progress is 0.125, or 45 degrees.
AnyElement AsyncIcon::render(Window&, App&) && {
  if (!svg) xstd::fatal("called `Option::unwrap()` on a `None` value");
  Svg icon = std::move(*svg);
  svg.reset();
  return AnyElement::make(AnimatedElement<Svg>(davi::window::ElementId::name(xstd::SharedString::from_static("AsyncIcon")),
                                               std::move(icon),
                                               {kSpinDuration, motion::animation_driver::ease_in_out_quad_easing()},
                                               &rotate_by_turns));
}

}  // namespace headless::components::async_icon::async_icon
