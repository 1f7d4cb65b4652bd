// SectionedScrollArea: the column, its header and the vertical scroll area.
#include "headless/components/sectioned_scroll_area/sectioned_scroll_area.h"

#include "xstd/fatal.h"

namespace headless::components::sectioned_scroll_area::sectioned_scroll_area {

using davi::components::div;

// Builds a full-height column with an optional fixed header above a vertical scroll area. Style
// and interactivity set by the caller belong to the column, while children are handed on to the
// scroll area at render. Rendering uses up the parts, so it happens once.
SectionedScrollArea::SectionedScrollArea(std::source_location where)
    : interactivity_(davi::components::init_interactivity()),
      scroll_area_(scroll_area::ScrollArea::with_id(davi::window::ElementId::code_location(where))) {
  interactivity_->element_id = davi::window::ElementId::code_location(where);
}

SectionedScrollArea&& SectionedScrollArea::header(std::optional<davi::components::Div> header) && {
  if (header) {
    header_ = davi::element::into_any_element(std::move(*header));
  } else {
    // An empty argument removes a header set earlier.
    header_.reset();
  }
  return std::move(*this);
}

Interactivity& SectionedScrollArea::interactivity() {
  if (!interactivity_) xstd::fatal("default option value must be present");
  return *interactivity_;
}

StyleRefinement& SectionedScrollArea::style() { return *interactivity().base_style; }

davi::element::AnyElement SectionedScrollArea::render(davi::window::Window&, davi::app::App&) && {
  davi::components::Div column = div();
  column.interactivity = std::move(interactivity());
  // Later calls to interactivity() or style() end in the fatal error rather than changing a
  // moved-from value.
  interactivity_.reset();
  // Defaults laid under the caller's style: any field the caller set wins.
  StyleRefinement style;
  style.display = davi::style::Display::Flex;
  style.flex_direction = davi::style::FlexDirection::Column;
  style.position = davi::style::Position::Relative;
  style.size.height = davi::geometry::Length(davi::geometry::relative(1.0f));
  // The caller's values are copied out here, before the next line replaces the column's style.
  style.refine(column.style());
  column.style() = std::move(style);

  if (header_) {
    // Pushed before the scroll area and outside it, so the header stays on top and does not scroll
    // with the children.
    column.push_child(davi::element::into_any_element(div().w_full().child(std::move(*header_))));
    header_.reset();
  }
  for (davi::element::AnyElement& child : children_) scroll_area_.push_child(std::move(child));
  children_.clear();
  column.push_child(davi::element::into_any_element(std::move(scroll_area_).axis(Axis::Vertical)));
  return davi::element::into_any_element(std::move(column));
}

}  // namespace headless::components::sectioned_scroll_area::sectioned_scroll_area
