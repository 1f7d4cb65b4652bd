#pragma once
// AsyncIcon: an svg icon turned into a loading indicator. It turns the icon without end, one
// turn per 0.8 s cycle eased in and out (slow at the start and end of each turn, fastest half
// way, upright again at each cycle's end). It keeps no state of its own: the spin's start time
// is element state of its animation under the element id "AsyncIcon".
//
//   AsyncIcon{svg().with_path("icons/loader.svg").size(px(16))}
//
// Main thread only.

#include <chrono>
#include <optional>

#include "davi/components/svg.h"
#include "davi/element/element.h"

namespace headless::components::async_icon::async_icon {

using davi::components::svg::Svg;

// One turn.
inline constexpr std::chrono::nanoseconds kSpinDuration{800'000'012};

// Sets the svg's transformation to scale 1, no translation and `progress` turns.
Svg rotate_by_turns(Svg svg, float progress);

struct AsyncIcon {
  std::optional<Svg> svg;

  explicit AsyncIcon(Svg icon) : svg(std::move(icon)) {}
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

}  // namespace headless::components::async_icon::async_icon

namespace headless::components::async_icon {
using async_icon::AsyncIcon;
using async_icon::kSpinDuration;
using async_icon::rotate_by_turns;
}  // namespace headless::components::async_icon
