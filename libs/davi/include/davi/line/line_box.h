#pragma once
// LineBox: one shaped hard line (its shared LineBoxState and its style runs), how it paints
// (glyph sprites, background quads, underlines and strikethroughs, alignment, clipping, segment
// ranges, truncation markers), and the position queries over a list of line boxes.
//
// [Paint] Decorations are painted once per stretch of equal style within one glyph run and
//   segment. Glyphs outside the content mask are culled with the font's bounding box before any
//   raster or atlas work. A raster or atlas error ends the paint and is returned; what was painted
//   stays and the layer opened for the box is closed.
// [Queries] Coordinates relative to the top-left corner of the first box; one byte (the line
//   break) lies between consecutive boxes.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "davi/color.h"
#include "davi/geometry.h"
#include "davi/line/line_box_state.h"
#include "davi/style/text_style.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace davi::window {
class Window;
}

namespace davi::line {

using color::Hsla;

// What painting needs of a stretch of text: colours and decorations.
struct LineStyleRun {
  std::uint64_t len = 0;
  Hsla color;
  std::optional<Hsla> background_color;
  std::optional<style::UnderlineStyle> underline;
  std::optional<style::StrikethroughStyle> strikethrough;
  friend bool operator==(const LineStyleRun&, const LineStyleRun&) = default;
};

struct SegmentRange {
  std::size_t start = 0, end = 0;  // end exclusive
};

struct LineBox {
  std::shared_ptr<const LineBoxState> state;
  std::uint64_t utf8_ix = 0;  // the line's first byte in the span text
  std::vector<LineStyleRun> line_style_runs;

  std::uint64_t len() const { return state->line.len; }
  float height() const { return state->size.height; }

  // Paints the box with its top-left corner at `origin` within `available_width`.
  xstd::Result<void> paint(geometry::Point<geometry::Pixels> origin, geometry::Pixels available_width,
                           style::TextAlign align, const std::optional<xstd::SharedString>& truncation,
                           std::optional<SegmentRange> segments, window::Window& window) const;

  // The point of offset `ix` (relative to the box's start); a soft-wrap offset sits at the end
  // of the upper row. Nothing past the box's length.
  std::optional<geometry::Point<float>> position_for_utf8_ix(std::uint64_t ix) const;
};

void debug_fmt(std::string& out, const LineStyleRun& run);
void debug_fmt(std::string& out, const LineBox& box);

// The box whose range (with its line break) holds `offset`.
const LineBox* find_line_box_for_offset(std::span<const LineBox> boxes, std::uint64_t offset);
std::uint64_t line_boxes_index_for_position(std::span<const LineBox> boxes, float x, float y, float width,
                                            style::TextAlign align);
struct CaretPosition {
  geometry::Point<float> point;
  float height = 0;
};
std::optional<CaretPosition> position_for_offset_in_line_boxes(std::span<const LineBox> boxes, std::uint64_t offset,
                                                               float width, style::TextAlign align,
                                                               bool prefer_next_segment);
bool is_offset_at_soft_wrap(std::span<const LineBox> boxes, std::uint64_t offset, float width,
                            style::TextAlign align);

}  // namespace davi::line
