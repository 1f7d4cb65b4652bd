// ScrollArea: the outer div and the ScrollElement inside it.
#include "headless/components/scroll_area/scroll_area.h"

#include "xstd/fatal.h"

namespace headless::components::scroll_area::scroll_area {

using davi::components::div;

ScrollArea::ScrollArea(std::source_location where) : interactivity_(davi::components::init_interactivity()) {
  interactivity_->element_id =
      davi::window::ElementId::code_location(where);
}

ScrollArea ScrollArea::with_id(davi::window::ElementId id) {
  ScrollArea area;
  area.interactivity_->element_id = std::move(id);
  return area;
}

Interactivity& ScrollArea::interactivity_mut() {
  if (!interactivity_) xstd::fatal("default option value must be present");
  return *interactivity_;
}

StyleRefinement& ScrollArea::style() { return *interactivity_mut().base_style; }

davi::element::AnyElement ScrollArea::render(davi::window::Window&, davi::app::App&) && {
  davi::components::Div outer = div();
  outer.interactivity = std::move(interactivity_mut());
  interactivity_.reset();
  if (std::optional<StyleRefinement> folded = davi::style::fold_style_refinements(style_refinements_))
    outer.style().refine(*folded);
  auto content = div().id(davi::window::ElementId::name(xstd::SharedString::from_static("ScrollContent")));
  // Already elements of their own: moved over, not wrapped again.
  for (davi::element::AnyElement& child : children_) content.push_child(std::move(child));
  children_.clear();
  // Whatever the caller set, the area fills its parent and clips.
  return davi::element::into_any_element(
      std::move(outer).size_full().overflow_hidden().child(davi::element::AnyElement::make(scroll::ScrollElement(std::move(content), std::move(options_)))));
}

}  // namespace headless::components::scroll_area::scroll_area
