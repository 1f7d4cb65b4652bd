#pragma once
// TextCursor: the caret element a text owner adds as a child of its text element. A component
// (laid out under the id named after this type) that renders into TextCursorElement.

#include <utility>

#include "davi/element/element.h"
#include "text/text_cursor/text_cursor_like.h"
#include "text/text_cursor/xelement.h"
#include "text/text_cursor/xstate.h"

namespace text::text_cursor::text_cursor {

struct TextCursor {
  SharedTextCursorState state;

  explicit TextCursor(SharedTextCursorState cell) : state(std::move(cell)) {}
  davi::element::AnyElement render(davi::window::Window&, davi::app::App&) && {
    return davi::element::AnyElement::make(xelement::TextCursorElement(std::move(state)));
  }
};

}  // namespace text::text_cursor::text_cursor

namespace text::text_cursor {
using text_cursor::TextCursor;
}  // namespace text::text_cursor
