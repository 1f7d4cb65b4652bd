#pragma once
// TextSelectionState: a selection in a text owner's UTF-8 text and the geometry its painter
// needs, shared between the owner and the TextSelection element through a counted cell whose
// borrows are checked at run time. The owner keeps start at or before end and rewrites the
// ends' geometry and the lines before every paint.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "davi/color.h"
#include "davi/geometry.h"
#include "text/text_cursor/xstate.h"
#include "xstd/cell.h"

namespace text::text_selection::xstate {

using davi::geometry::Pixels;
using davi::geometry::Point;

// One end of a selection.
struct TextSelectionIx {
  std::size_t utf8_ix = 0;
  Point<Pixels> position;  // top of the caret-like position, window pixels
  float height = 0;
  friend bool operator==(const TextSelectionIx&, const TextSelectionIx&) = default;
};

struct TextSelectionRange {
  TextSelectionIx start;
  TextSelectionIx end;
  friend bool operator==(const TextSelectionRange&, const TextSelectionRange&) = default;
};

// One visual line the selection touches: its size and its top-left corner in window pixels
// (alignment offset included).
struct SelectionLine {
  float width = 0;
  float height = 0;
  float x = 0;
  float y = 0;
  friend bool operator==(const SelectionLine&, const SelectionLine&) = default;
};

// The highlight of an owner whose look names no selection colour.
inline davi::color::Hsla default_selection_color() { return hsla_from_rgba_u32(0x0044FF2D); }

struct TextSelectionState {
  std::optional<TextSelectionRange> range;
  std::vector<SelectionLine> lines;  // top to bottom
  davi::color::Hsla color = default_selection_color();
  // The head (the end that moves when extending) is start when set, else end.
  bool is_reversed = false;
  bool is_mouse_selecting = false;
  TextAlign text_align = TextAlign::Left;
};

using SharedTextSelectionState = std::shared_ptr<xstd::RefCell<TextSelectionState>>;

inline SharedTextSelectionState new_text_selection_state() {
  return std::make_shared<xstd::RefCell<TextSelectionState>>();
}

}  // namespace text::text_selection::xstate

namespace text::text_selection {
using xstate::default_selection_color;
using xstate::new_text_selection_state;
using xstate::SelectionLine;
using xstate::SharedTextSelectionState;
using xstate::TextSelectionIx;
using xstate::TextSelectionRange;
using xstate::TextSelectionState;
}  // namespace text::text_selection
