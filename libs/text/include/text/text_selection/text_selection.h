#pragma once
// TextSelection: the selection highlight a text owner adds as a child of its text element. A
// component (laid out under the id named after this type) rendering into TextSelectionElement.

#include <utility>

#include "davi/element/element.h"
#include "text/text_selection/text_selection_like.h"
#include "text/text_selection/xelement.h"
#include "text/text_selection/xstate.h"

namespace text::text_selection::text_selection {

struct TextSelection {
  SharedTextSelectionState state;

  explicit TextSelection(SharedTextSelectionState cell) : state(std::move(cell)) {}
  davi::element::AnyElement render(davi::window::Window&, davi::app::App&) && {
    return davi::element::AnyElement::make(xelement::TextSelectionElement(std::move(state)));
  }
};

}  // namespace text::text_selection::text_selection

namespace text::text_selection {
using text_selection::TextSelection;
}  // namespace text::text_selection
