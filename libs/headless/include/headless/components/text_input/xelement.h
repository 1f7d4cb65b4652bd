#pragma once
// What a text input puts on screen. text_input_div builds the focusable container (key context
// "TextInput", its action and mouse handlers, a full-size Bounded reporting the viewport, a
// ScrollArea for multi-line inputs) around the TextInputElement, which lays the text out,
// keeps the caret in view, paints the visible rows and hands the caret and selection geometry
// to its TextCursor and TextSelection children.
//
// Frame: request layout (children made; one line height tall, or line height times the row
// count for multi-line inputs), prepaint (layout, caret, scroll, visible rows), paint
// (selection, text, caret, focus flags, input handler, drag listener).

#include <optional>
#include <utility>
#include <vector>

#include "davi/components/div.h"
#include "davi/element/element.h"
#include "headless/components/text_input/text_input_state.h"

namespace headless::components::text_input::xelement {

class TextInputElement {
 public:
  struct RequestLayoutState {
    std::vector<davi::element::AnyElement> children;  // selection, cursor
  };
  using PrepaintState = std::monostate;

  explicit TextInputElement(davi::app::Entity<xrenderer::TextInputRenderer> renderer)
      : renderer_(std::move(renderer)) {}

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::xlayout::LayoutId, RequestLayoutState> request_layout(
      const std::optional<davi::window::UniqueElementId>& id, davi::window::Window& window, davi::app::App& app);
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>& id,
                          davi::geometry::Bounds<davi::geometry::Pixels> bounds, RequestLayoutState& state,
                          davi::window::Window& window, davi::app::App& app);
  void paint(const std::optional<davi::window::UniqueElementId>& id,
             davi::geometry::Bounds<davi::geometry::Pixels> bounds, RequestLayoutState& state, std::monostate&,
             davi::window::Window& window, davi::app::App& app);

 private:
  davi::app::Entity<xrenderer::TextInputRenderer> renderer_;
};

}  // namespace headless::components::text_input::xelement

namespace headless::components::text_input::xcomponents {

davi::element::AnyElement text_input_div(const davi::app::Entity<xrenderer::TextInputRenderer>& renderer,
                                         davi::window::Window& window, davi::app::App& app);

}  // namespace headless::components::text_input::xcomponents
