/*
 * Maps between byte offsets in an input's text and points in its laid-out lines, in both
 * directions. Offsets going to the line boxes first pass through the masking conversion, and
 * offsets coming back are converted in reverse, so callers deal in offsets of the real text. The
 * renderer's line boxes, bounds and scroll offset are read and not refreshed here, so answers are
 * only as current as that layout.
 */
#include "headless/components/text_input/xtext.h"

#include "davi/line/line_box.h"
#include "davi/text_form.h"
#include "headless/components/text_input/xhelper.h"

namespace headless::components::text_input::xrenderer {

using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;

namespace {
// Only a masked input's shown text differs from its text, offset by offset.
bool masked_shown(const TextInputRenderer& r) {
  const TextInputProps& props = r.props.get();
  return props.masked && !r.show_placeholder() && !(props.disabled && props.disabled_text);
}
}  // namespace

std::size_t to_layout_offset(const TextInputRenderer& r, std::size_t offset) {
  // Unmasked offsets pass through unchanged; under a mask the line boxes hold bullets, whose byte
  // offsets differ from the text's.
  if (!masked_shown(r)) return offset;
  return xhelper::to_display_offset(r.text().view(), offset);
}

std::size_t from_layout_offset(const TextInputRenderer& r, std::size_t offset) {
  if (!masked_shown(r)) return offset;
  return xhelper::from_display_offset(r.text().view(), offset);
}

float available_width(const TextInputRenderer& r) {
  // A set wrap width takes precedence over the width of the bounds, and the caret and hit-test
  // lookups share this choice so that aligned text resolves alike in both.
  return r.wrap_width ? *r.wrap_width : r.text_bounds.size.width.value;
}

Point<Pixels> text_origin(const TextInputRenderer& r) {
  const Point<Pixels> scroll = r.scroll_handle.offset();
  return {r.text_bounds.origin.x + scroll.x, r.text_bounds.origin.y + scroll.y};
}

std::optional<TextPosition> text_position(const TextInputRenderer& r, std::size_t offset, bool prefer_next_line) {
  // The result is relative to the text's own origin, without scroll; text_origin gives the offset
  // to window coordinates.
  const auto caret = davi::line::position_for_offset_in_line_boxes(
      r.line_boxes, to_layout_offset(r, offset), available_width(r), r.props.get().text_align, prefer_next_line);
  if (!caret) return std::nullopt;
  return TextPosition{caret->point.x, caret->point.y, caret->height};
}

std::pair<std::size_t, Bias> index_for_text_point(const TextInputRenderer& r, Point<float> point) {
  const std::vector<davi::line::LineBox>& boxes = r.line_boxes;
  if (boxes.empty()) return {0, Bias::Left};
  float y = point.y;
  // The last box is the default, so a point below all lines resolves in it. With boxes 20 and 40
  // high, y 50 becomes 30 in the second box, and y 90 becomes 70 in that same box.
  const davi::line::LineBox* box = &boxes.back();
  for (const davi::line::LineBox& b : boxes) {
    if (y < b.height()) {
      box = &b;
      break;
    }
    // Leaves before subtracting the last height, which keeps y relative to the top of the box that
    // is used.
    if (&b == &boxes.back()) break;
    y -= b.height();
  }
  const auto found =
      box->state->index_with_affinity_for_position(point.x, y, available_width(r), r.props.get().text_align);
  // Without a hit the start of the chosen line is used.
  if (!found) return {from_layout_offset(r, box->utf8_ix), Bias::Left};
  // The line's start and the index within it are both layout offsets, so they are added first and
  // converted once.
  return {from_layout_offset(r, box->utf8_ix + found->first), found->second ? Bias::Right : Bias::Left};
}

std::pair<std::size_t, Bias> index_for_window_point(const TextInputRenderer& r, Point<Pixels> point) {
  const Point<Pixels> origin = text_origin(r);
  // Removing the scrolled origin turns window coordinates into the text coordinates that the line
  // boxes use.
  return index_for_text_point(r, {point.x.value - origin.x.value, point.y.value - origin.y.value});
}

bool is_soft_wrap_offset(const TextInputRenderer& r, std::size_t offset) {
  return davi::line::is_offset_at_soft_wrap(r.line_boxes, to_layout_offset(r, offset), r.text_bounds.size.width.value,
                                            r.props.get().text_align);
}

}  // namespace headless::components::text_input::xrenderer
