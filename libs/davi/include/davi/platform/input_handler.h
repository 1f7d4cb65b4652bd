#pragma once
// TextInputHandler: the focused text element's handler for typed characters and input-method
// text. The window core owns it and lends it to the native window.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "davi/geometry.h"

namespace davi::platform {

// A range of UTF-16 code-unit offsets, [start, end).
struct Utf16Range {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct SelectedTextRange {
  Utf16Range range;
  bool reversed = false;  // the caret is at the start
  friend bool operator==(const SelectedTextRange&, const SelectedTextRange&) = default;
};

// Text read back by the input method, with the range actually read (ends moved to character
// boundaries, clamped to the text).
struct TextForRange {
  std::string text;
  Utf16Range range;
};

class TextInputHandler {
 public:
  virtual ~TextInputHandler() = default;
  // Input-method composition. Handlers without one keep these answers.
  virtual std::optional<Utf16Range> marked_text_range() { return std::nullopt; }
  virtual std::optional<TextForRange> text_for_range(Utf16Range) { return std::nullopt; }
  // Keeps the composed text as it stands and ends the composition.
  virtual void unmark_text() {}
  // The text offset under a point of the window, when the handler can tell.
  virtual std::optional<std::size_t> character_index_for_point(geometry::Point<geometry::Pixels>) {
    return std::nullopt;
  }
  // No range: the current selection (or marked text).
  virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) = 0;
  virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                              std::optional<Utf16Range> new_selected_range) = 0;
  virtual std::optional<SelectedTextRange> selected_text_range() = 0;
  // Logical pixels relative to the window.
  virtual std::optional<geometry::Bounds<geometry::Pixels>> bounds_for_range(Utf16Range range) = 0;
  virtual bool accepts_text_input() = 0;
};

}  // namespace davi::platform
