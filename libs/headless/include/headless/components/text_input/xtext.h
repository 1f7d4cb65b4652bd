#pragma once
// The text input's line layout and the position queries over it. The line boxes hold the text
// as shown (the placeholder, the disabled text, a masked input's bullets, else the text); these
// functions take and give offsets of the real text and convert where the two differ.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "davi/geometry.h"
#include "davi/window/window.h"
#include "headless/components/text_input/text_input_state.h"

namespace headless::components::text_input::xrenderer {

// Which side of a soft wrap a point fell on.
enum class Bias : std::uint8_t { Left = 0, Right = 1 };

struct TextPosition {
  float x = 0, y = 0, height = 0;
};

// Real text offset <-> offset in the shown text (they differ for a masked input only).
std::size_t to_layout_offset(const TextInputRenderer& r, std::size_t offset);
std::size_t from_layout_offset(const TextInputRenderer& r, std::size_t offset);

// The width lines are aligned in: the wrap width, else the text's width at the last paint.
float available_width(const TextInputRenderer& r);
// Where the text's (0, 0) lies in the window: the text bounds' origin plus the scroll offset.
davi::geometry::Point<davi::geometry::Pixels> text_origin(const TextInputRenderer& r);
// The caret-like position of a real offset, relative to the text; none past the line boxes.
std::optional<TextPosition> text_position(const TextInputRenderer& r, std::size_t offset, bool prefer_next_line);
// The real offset under a point relative to the text, with the soft-wrap side (the mouse rule:
// walk the boxes by height, the last box for points below them all).
std::pair<std::size_t, Bias> index_for_text_point(const TextInputRenderer& r, davi::geometry::Point<float> point);
std::pair<std::size_t, Bias> index_for_window_point(const TextInputRenderer& r,
                                                    davi::geometry::Point<davi::geometry::Pixels> point);
// The offset's position differs between the two line preferences.
bool is_soft_wrap_offset(const TextInputRenderer& r, std::size_t offset);

}  // namespace headless::components::text_input::xrenderer
