#pragma once
// SectionedScrollArea: a column with an optional fixed header above a vertically scrolling
// area holding the children. The header stays put while the children scroll; it keeps no list
// of sections. To jump to a section, move the inner scroll area's handle (scroll_area()).
//
//   SectionedScrollArea().header(div().child("Models")).child(section_a).child(section_b)

#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "headless/components/scroll_area/scroll_area.h"

namespace headless::components::sectioned_scroll_area::sectioned_scroll_area {

using davi::components::Interactivity;
using davi::components::StyleRefinement;

class SectionedScrollArea : public davi::components::Styled<SectionedScrollArea>,
                            public davi::components::InteractiveBuilders<SectionedScrollArea>,
                            public davi::components::ParentBuilders<SectionedScrollArea> {
 public:
  // The caller's source location names both this component and its scroll area.
  explicit SectionedScrollArea(std::source_location where = std::source_location::current());

  // Shown above the scrolling area; none clears it.
  SectionedScrollArea&& header(std::optional<davi::components::Div> header) &&;
  // The base style and the interactivity (listeners, key context, focus); both stop the
  // program once rendering took them.
  StyleRefinement& style();
  Interactivity& interactivity();
  Interactivity& interactivity_mut() { return interactivity(); }
  // The inner scroll area, for its handle, insets and style; its axis is always vertical.
  scroll_area::ScrollArea& scroll_area() { return scroll_area_; }
  void push_child(davi::element::AnyElement child) { children_.push_back(std::move(child)); }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  std::optional<Interactivity> interactivity_;
  std::optional<davi::element::AnyElement> header_;
  std::vector<davi::element::AnyElement> children_;
  scroll_area::ScrollArea scroll_area_;
};

}  // namespace headless::components::sectioned_scroll_area::sectioned_scroll_area

namespace headless::components::sectioned_scroll_area {
using sectioned_scroll_area::SectionedScrollArea;
}  // namespace headless::components::sectioned_scroll_area
