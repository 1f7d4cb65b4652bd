#pragma once
// PopoverElements (global): the look of the backdrop under every open popover. The library's
// initialisation installs one that leaves the backdrop as it is; a styled kit may replace it.
// A backdrop drawn without it stops the program ("no global of type ... exists").

#include <functional>
#include <memory>

#include "davi/components/div.h"

namespace headless::components::popover::popover_elements {

struct PopoverElements {
  using BackdropStyler =
      std::shared_ptr<std::function<davi::components::Div(davi::components::Div, davi::window::Window&,
                                                          davi::app::App&)>>;
  davi::components::SharedCell<BackdropStyler> backdrop;

  // The backdrop unchanged.
  static PopoverElements defaults();
};

}  // namespace headless::components::popover::popover_elements

namespace headless::components::popover {
using popover_elements::PopoverElements;
}  // namespace headless::components::popover
