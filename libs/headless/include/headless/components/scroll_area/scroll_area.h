#pragma once
// ScrollArea: the library's scroll container. Built like a Div (id, style builders, listeners,
// children) plus a few scroll options; it renders as a full-size div with hidden overflow that
// holds a ScrollElement, which scrolls the children and draws the scrollbars.
//
//   ScrollArea().axis(Axis::Vertical).child(messages)
//   ScrollArea::with_id(ElementId::name("user"_ss)).scroll_handle(handle).child(page)
//
// Two scroll areas made at one source line in one frame need ids of their own (with_id): the
// scroll position is kept under the global id.

#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "headless/components/scroll/scroll.h"

namespace headless::components::scroll_area::scroll_area {

using davi::components::Interactivity;
using davi::components::StyleRefinement;

class ScrollArea : public davi::components::Styled<ScrollArea>,
                   public davi::components::InteractiveBuilders<ScrollArea>,
                   public davi::components::ParentBuilders<ScrollArea> {
 public:
  // Named by the caller's source location.
  explicit ScrollArea(std::source_location where = std::source_location::current());
  static ScrollArea with_id(davi::window::ElementId id);

  // The base style and the interactivity; both stop the program once rendering took them.
  StyleRefinement& style();
  Interactivity& interactivity_mut();
  void push_child(davi::element::AnyElement child) { children_.push_back(std::move(child)); }

  ScrollArea&& style_refinements(std::vector<davi::style::StyleRefiner> refiners) && {
    style_refinements_ = std::move(refiners);
    return std::move(*this);
  }
  ScrollArea&& vertical_scrollbar(scrollbar::ScrollbarInsets insets) && {
    options_.vertical_scrollbar = insets;
    return std::move(*this);
  }
  ScrollArea&& horizontal_scrollbar(scrollbar::ScrollbarInsets insets) && {
    options_.horizontal_scrollbar = insets;
    return std::move(*this);
  }
  // Used only in the first frame without stored state; later frames keep the stored handle.
  ScrollArea&& scroll_handle(davi::components::scroll::ScrollHandle handle) && {
    options_.scroll_handle = std::move(handle);
    return std::move(*this);
  }
  ScrollArea&& content_in_flow(bool in_flow) && {
    options_.content_in_flow = in_flow;
    return std::move(*this);
  }
  ScrollArea&& axis(std::optional<Axis> axis) && {
    options_.axis = axis;
    return std::move(*this);
  }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  std::optional<Interactivity> interactivity_;
  std::optional<std::vector<davi::style::StyleRefiner>> style_refinements_;
  scroll::ScrollElement::Options options_;
  std::vector<davi::element::AnyElement> children_;
};

}  // namespace headless::components::scroll_area::scroll_area

namespace headless::components::scroll_area {
using scroll_area::ScrollArea;
}  // namespace headless::components::scroll_area
