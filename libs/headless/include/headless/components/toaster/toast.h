#pragma once
// Toast: one notification drawn by a Toaster: an optional leading element, a content area, an
// optional close button, and a presence animation (fade plus a 45 px slide) on a MotionValue.
// Everything a toast hears comes through its ToastElementRenderer, a data-less entity that
// emits PopoverContentEvents: the toast records the last one as its phase, the toaster drops
// the toast once it has animated out.
//
//   phase / presence                    next
//   Idle, animating to 1 (entering)     settles at 1 (shown)
//   Idle, 1 (shown)                     DismissRequested: close button, timer or code
//   DismissRequested, animating to 0    first render at 0 emits DismissCompleted
//   DismissCompleted                    the toaster removes every toast with this id
//
// Any event but DismissRequested sets the presence target back to 1. The kits make the state,
// its renderer and motion value, and fill in the look. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "headless/components/button/button.h"
#include "headless/components/motion/motion_value.h"
#include "headless/components/popover/popover_content.h"
#include "headless/defaultable.h"

namespace headless::components::toaster {

using davi::app::App;
using davi::components::Div;
using davi::element::AnyElement;
using davi::window::ElementId;
using davi::window::Window;
using popover::PopoverContentEvent;

// In value order.
enum class ToasterPlacement : std::uint8_t {
  TopLeft = 0,
  TopCenter = 1,
  TopRight = 2,
  BottomRight = 3,
  BottomCenter = 4,
  BottomLeft = 5,
};

namespace toast::xrenderer {
// The toast's event hub; carries no data.
struct ToastElementRenderer {};
}  // namespace toast::xrenderer
using toast::xrenderer::ToastElementRenderer;

namespace toast::toast {

// How far a toast slides in and out.
inline constexpr float kSlideDistance = 45;
// How long a toast with the default duration stays.
inline constexpr std::chrono::seconds kDefaultDuration{3};

struct ToastState {
  // Elements cannot be copied, so the leading element is made anew for each frame.
  std::function<AnyElement(Window&, App&)> leading;
  PopoverContentEvent phase = PopoverContentEvent::idle();
  std::vector<davi::style::StyleRefiner> style_refinements;
  std::optional<std::vector<std::function<Div(Div)>>> element_builders;
  std::optional<std::chrono::nanoseconds> duration;  // none: stays until closed
  ElementId id = ElementId::integer(0);
  Defaultable<davi::app::Entity<ToastElementRenderer>> event_target;
  Defaultable<davi::app::Entity<motion::MotionValue>> presence;  // 0 hidden, 1 shown
  std::function<AnyElement(App&)> content;
  std::function<Div(Div, App&)> decorate;
  std::function<button::Button(App&)> close_button;
  ToasterPlacement placement = ToasterPlacement::TopRight;

  // Toast::with_default_duration: three seconds.
  void with_default_duration() { duration = kDefaultDuration; }
};
using ToastStateCell = davi::components::SharedCell<ToastState>;

struct Toast {
  ToastStateCell state;
  davi::app::Subscription subscription;

  // Toast::new: the view entity, recording every event of the state's event_target as its
  // phase and redrawing. Stops the program when event_target is unset.
  static davi::app::Entity<Toast> create(ToastStateCell state, App& app);

  AnyElement render(Window& window, davi::app::Context<Toast>& cx);
};

}  // namespace toast::toast

using toast::toast::kDefaultDuration;
using toast::toast::kSlideDistance;
using toast::toast::Toast;
using toast::toast::ToastState;
using toast::toast::ToastStateCell;

}  // namespace headless::components::toaster
