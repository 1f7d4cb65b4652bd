/*
 * Reads and edits a selection held in a shared cell, each call taking its own borrow. The flag
 * is_reversed tells which end stays fixed while extending: the start when false, the end when
 * true. Only extend_selection reorders the ends; the setters store what they are given.
 */
#include "text/text_selection/text_selection_like.h"

#include "davi/text_form.h"
#include "xlog/log.h"

namespace text::text_selection::text_selection_like {

namespace {
inline constexpr xlog::Target kLog{"text::text_selection::text_selection_like"};
}

bool has_selection(const SharedTextSelectionState& cell) { return selection_state(cell)->range.has_value(); }

std::optional<std::pair<std::size_t, std::size_t>> selection_range(const SharedTextSelectionState& cell) {
  const xstd::Ref<TextSelectionState> s = selection_state(cell);
  if (!s->range) return std::nullopt;
  return std::pair{s->range->start.utf8_ix, s->range->end.utf8_ix};
}

std::optional<TextSelectionRange> selection_ixs(const SharedTextSelectionState& cell) {
  return selection_state(cell)->range;
}

// Only the offsets carry meaning; the two ends sit 16 px apart even when a == b. The direction
// flag keeps its earlier value.
void set_selection(const SharedTextSelectionState& cell, std::size_t a, std::size_t b) {
  using davi::geometry::px;
  selection_state_mut(cell)->range =
      TextSelectionRange{{a, {px(0), px(0)}, 16.0f}, {b, {px(16.0f), px(0)}, 16.0f}};
}

void set_selection_range(const SharedTextSelectionState& cell, TextSelectionRange range) {
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("range={}..{}", range.start.utf8_ix, range.end.utf8_ix);
  selection_state_mut(cell)->range = range;
}

void extend_selection(const SharedTextSelectionState& cell, TextSelectionIx head) {
  xstd::RefMut<TextSelectionState> s = selection_state_mut(cell);
  if (!s->range) return;
  TextSelectionRange& r = *s->range;
  const std::size_t anchor = s->is_reversed ? r.end.utf8_ix : r.start.utf8_ix;
  // With 5..8 forward and head 2, the anchor is 5, so the end becomes the old start and the range
  // is 2..5, reversed. A head equal to the anchor counts as forward and gives an empty range.
  if (head.utf8_ix >= anchor) {
    if (s->is_reversed) {
      // The whole anchor is copied, geometry included, and this must happen before head overwrites
      // the other end.
      r.start = r.end;
      s->is_reversed = false;
    }
    r.end = head;
  } else {
    if (!s->is_reversed) {
      r.end = r.start;
      s->is_reversed = true;
    }
    r.start = head;
  }
}

void set_selection_reversed(const SharedTextSelectionState& cell, bool reversed) {
  selection_state_mut(cell)->is_reversed = reversed;
}

void set_mouse_selecting(const SharedTextSelectionState& cell, bool selecting) {
  selection_state_mut(cell)->is_mouse_selecting = selecting;
}

void clear_selection(const SharedTextSelectionState& cell) {
  xstd::RefMut<TextSelectionState> s = selection_state_mut(cell);
  s->range.reset();
  s->is_reversed = false;
}

void set_selection_lines(const SharedTextSelectionState& cell, std::vector<SelectionLine> lines) {
  // The old lines are destroyed when the function returns, after the mutable borrow has ended.
  std::vector<SelectionLine> old = std::exchange(selection_state_mut(cell)->lines, std::move(lines));
}

}  // namespace text::text_selection::text_selection_like
