#pragma once
// The selection vocabulary shared by the text owners. Each operation borrows the cell only for
// its own duration; a conflicting borrow stops the program with the cell's message.
//
// extend_selection(h), anchor A = (is_reversed ? end : start):
//   h >= A: when reversed, the anchor moves to start and reversed clears; then end = h.
//   h <  A: when not reversed, the anchor moves to end and reversed sets; then start = h.
// So start never passes end and the anchor keeps its offset and geometry.

#include <cstddef>
#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "text/text_selection/xstate.h"

namespace text::text_selection::text_selection_like {

inline xstd::Ref<TextSelectionState> selection_state(
    const SharedTextSelectionState& cell, std::source_location where = std::source_location::current()) {
  return cell->borrow(where);
}
inline xstd::RefMut<TextSelectionState> selection_state_mut(
    const SharedTextSelectionState& cell, std::source_location where = std::source_location::current()) {
  return cell->borrow_mut(where);
}

bool has_selection(const SharedTextSelectionState& cell);
std::optional<std::pair<std::size_t, std::size_t>> selection_range(const SharedTextSelectionState& cell);
std::optional<TextSelectionRange> selection_ixs(const SharedTextSelectionState& cell);
// a..b with placeholder geometry until the owner's next paint; is_reversed unchanged.
void set_selection(const SharedTextSelectionState& cell, std::size_t a, std::size_t b);
void set_selection_range(const SharedTextSelectionState& cell, TextSelectionRange range);
void extend_selection(const SharedTextSelectionState& cell, TextSelectionIx head);
void set_selection_reversed(const SharedTextSelectionState& cell, bool reversed);
void set_mouse_selecting(const SharedTextSelectionState& cell, bool selecting);
void clear_selection(const SharedTextSelectionState& cell);
void set_selection_lines(const SharedTextSelectionState& cell, std::vector<SelectionLine> lines);

}  // namespace text::text_selection::text_selection_like

namespace text::text_selection {
using text_selection_like::clear_selection;
using text_selection_like::extend_selection;
using text_selection_like::has_selection;
using text_selection_like::selection_ixs;
using text_selection_like::selection_range;
using text_selection_like::selection_state;
using text_selection_like::selection_state_mut;
using text_selection_like::set_mouse_selecting;
using text_selection_like::set_selection;
using text_selection_like::set_selection_lines;
using text_selection_like::set_selection_range;
using text_selection_like::set_selection_reversed;
}  // namespace text::text_selection
