#pragma once
// PopoverBackdrop: a window-sized layer under an open popover's content. It keeps the pointer
// from the elements below it and asks the content to close (DismissRequested from the content's
// renderer) when clicked. Styled by the PopoverElements global; `invisible` draws it at opacity
// 0 while it still takes the clicks. With a motion value its opacity is the value's, except
// when the theme reduces motion.

#include <optional>
#include <source_location>

#include "davi/components/div.h"
#include "headless/components/motion/motion_value.h"
#include "headless/components/popover/popover_content.h"

namespace headless::components::popover::popover_backdrop::popover_backdrop {

class PopoverBackdrop {
 public:
  // Keyed by the caller's source location; a click emits DismissRequested from `dismiss`.
  static PopoverBackdrop from_entity(const davi::app::Entity<PopoverContentRenderer>& dismiss,
                                     std::source_location where = std::source_location::current());

  PopoverBackdrop&& invisible(bool invisible) && {
    invisible_ = invisible;
    return std::move(*this);
  }

  PopoverBackdrop&& motion(davi::app::Entity<motion::MotionValue> motion) && {
    motion_ = std::move(motion);
    return std::move(*this);
  }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  davi::components::Interactivity interactivity_;
  std::optional<davi::app::Entity<motion::MotionValue>> motion_;
  std::optional<bool> invisible_;
};

}  // namespace headless::components::popover::popover_backdrop::popover_backdrop

namespace headless::components::popover {
using popover_backdrop::popover_backdrop::PopoverBackdrop;
}  // namespace headless::components::popover
