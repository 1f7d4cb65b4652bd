#pragma once
// The rich text's selection is the text library's selection state (ends as rich text indices,
// with their caret geometry, and the rows for the highlight), painted by its TextSelection
// element.

#include "text/text_selection/text_selection.h"
#include "text/text_selection/text_selection_like.h"
#include "text/text_selection/xstate.h"

namespace headless::components::rich_text {

using text::text_selection::SelectionLine;
using text::text_selection::SharedTextSelectionState;
using text::text_selection::TextSelectionIx;
using text::text_selection::TextSelectionRange;
using text::text_selection::TextSelectionState;

}  // namespace headless::components::rich_text
