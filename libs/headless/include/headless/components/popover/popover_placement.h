#pragma once
// popover_placement: the element tree of an open popover, a Div holding the backdrop and then
// the content placed by the anchor (see popover_anchor.h for the rules of each anchor type).

#include "davi/element/element.h"
#include "headless/components/popover/popover_anchor.h"
#include "headless/components/popover/popover_backdrop.h"

namespace headless::components::popover::popover_anchor::popover_anchor {

davi::element::AnyElement popover_placement(davi::element::AnyElement content, PopoverBackdrop backdrop,
                                            const PopoverAnchorCell& anchor, davi::window::Window& window,
                                            davi::app::App& app);

}  // namespace headless::components::popover::popover_anchor::popover_anchor

namespace headless::components::popover {
using popover_anchor::popover_anchor::popover_placement;
}  // namespace headless::components::popover
