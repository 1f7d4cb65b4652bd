#pragma once
// TextCursorState: the caret of editable text, shared between the text's owner (which writes
// its geometry and focus flags), the TextCursor element (which paints it) and the blink tasks.
// Held in a SharedTextCursorState: a counted cell whose borrows are checked at run time.
//
// Fields marked (owner) belong to the owner alone; the element and the blink never touch them.

#include <cstddef>
#include <memory>
#include <optional>

#include "davi/color.h"
#include "davi/geometry.h"
#include "davi/style/text_style.h"
#include "scheduler/task.h"
#include "xstd/cell.h"

namespace text {

using TextAlign = davi::style::TextAlign;

// A colour from 0xRRGGBBAA, each byte over 255, in hue/saturation/lightness form.
davi::color::Hsla hsla_from_rgba_u32(std::uint32_t rgba) noexcept;

// A caret-like position in laid-out text: its top-left point and its height.
struct PositionHeight {
  davi::geometry::Point<davi::geometry::Pixels> position;
  float height = 0;
  friend bool operator==(const PositionHeight&, const PositionHeight&) = default;
};

}  // namespace text

namespace text::text_cursor::xstate {

struct TextCursorState {
  davi::color::Hsla color = hsla_from_rgba_u32(0x2196F3FF);
  // The pending resume or blink step; replacing or dropping it cancels that task.
  std::optional<scheduler::Task<void>> blink_task;
  // Blink generation: every restart and step adds one; a task acts only on its own copy.
  std::size_t epoch = 0;
  // Window position of the owner's text origin (element origin plus scroll offset).
  davi::geometry::Point<davi::geometry::Pixels> parent_position;
  std::size_t offset = 0;  // (owner) caret byte offset
  PositionHeight position_height;  // relative to parent_position
  float preferred_x = 0;  // (owner) kept for vertical moves
  TextAlign text_align = TextAlign::Left;
  bool is_visible = false;
  bool is_solid = false;  // blinking paused, caret shown
  bool is_parent_focused = false;
  bool is_parent_disabled = false;
  bool keep_preferred_x = false;                 // (owner)
  bool is_parent_scroll_offset_updated = false;  // (owner)
  bool prefers_next_line = false;                // (owner) caret side at a soft wrap
};

using SharedTextCursorState = std::shared_ptr<xstd::RefCell<TextCursorState>>;

inline SharedTextCursorState new_text_cursor_state() {
  return std::make_shared<xstd::RefCell<TextCursorState>>();
}

}  // namespace text::text_cursor::xstate

namespace text::text_cursor {
using xstate::new_text_cursor_state;
using xstate::SharedTextCursorState;
using xstate::TextCursorState;
}  // namespace text::text_cursor
