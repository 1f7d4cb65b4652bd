#pragma once
// Scrollbar: an overlay thumb for a scrolling region that the user drags, clicks beside or
// wheels over. It owns no scroll position: it reads and moves its ScrollbarHandle. Built anew
// every frame; its renderer entity (kept under the child id "renderer" of the scrollbar's id,
// unless one is handed in) outlives the frames.
//
//   Scrollbar(ElementId::name("v"_ss), scroll_handle).axis(Axis::Vertical)

#include <optional>
#include <utility>

#include "davi/element/element.h"
#include "headless/components/scrollbar/xelement.h"

namespace headless::components::scrollbar::scrollbar {

class Scrollbar {
 public:
  Scrollbar(davi::window::ElementId id, ScrollbarHandle handle)
      : id_(std::move(id)), handle_(std::move(handle)) {}

  Scrollbar&& insets(std::optional<ScrollbarInsets> insets) && {
    insets_ = std::move(insets);
    return std::move(*this);
  }
  Scrollbar&& axis(Axis axis) && {
    axis_ = axis;
    return std::move(*this);
  }
  Scrollbar&& renderer(davi::app::Entity<ScrollbarRenderer> renderer) && {
    renderer_ = std::move(renderer);
    return std::move(*this);
  }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  davi::window::ElementId id_;
  ScrollbarHandle handle_;
  std::optional<ScrollbarInsets> insets_;
  Axis axis_ = Axis::Vertical;
  std::optional<davi::app::Entity<ScrollbarRenderer>> renderer_;
};

}  // namespace headless::components::scrollbar::scrollbar

namespace headless::components::scrollbar {
using scrollbar::Scrollbar;
}  // namespace headless::components::scrollbar
