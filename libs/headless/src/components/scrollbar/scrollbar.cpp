// Scrollbar: finds its renderer, hands it this frame's props and renders its element.
#include "headless/components/scrollbar/scrollbar.h"

#include "davi/window/element_state_entity.h"

namespace headless::components::scrollbar::scrollbar {

// Gets the scrollbar's renderer, fills it with the current props and returns an element built
// around it. Without a renderer supplied, one is kept in element state under a child of this id.
// Handle and insets are moved out.
davi::element::AnyElement Scrollbar::render(davi::window::Window& window, davi::app::App& app) && {
  if (!renderer_) {
    window.push_element_id(davi::window::ElementId::named_child(id_, xstd::SharedString::from_static("renderer")));
    const davi::window::UniqueElementId uid = window.unique_element_id();
    window.pop_element_id();
    renderer_ = davi::window::element_state_entity<ScrollbarRenderer>(
        window, uid, app, [](davi::app::Context<ScrollbarRenderer>&) { return ScrollbarRenderer{}; });
  }
  // The props go in before the element is made, because its layout and painting read them from the
  // renderer.
  renderer_->update(app, [&](ScrollbarRenderer& r, davi::app::Context<ScrollbarRenderer>&) {
    r.props.replace(ScrollbarProps{std::move(handle_), std::move(insets_), axis_});
  });
  return davi::element::AnyElement::make(ScrollbarElement(std::move(*renderer_)));
}

}  // namespace headless::components::scrollbar::scrollbar
