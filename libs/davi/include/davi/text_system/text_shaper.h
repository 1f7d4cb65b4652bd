#pragma once
// TextShaper: one span's text and resolved runs into line boxes, one per hard line (split at
// line feeds). Runs of one font, size and line height merge into one layout run; runs of one
// colour and decoration into one style run. Lines come from the window's line-box cache; empty
// lines are built directly at the base line height. A line clamp is a budget of wrapped rows
// shared by the hard lines: lines past it produce no box.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "davi/line/line_box.h"
#include "davi/text_system/text_system.h"
#include "xstd/shared_string.h"

namespace davi::text_system {

struct ShapeInput {
  std::span<const LineRun> runs;
  // Byte indices into the whole text; each hard line gets the elements within it, rebased.
  std::span<const SpanElementLayout> span_element_layouts;
  float base_line_height = 0;
  std::optional<float> wrap_width;
  std::optional<std::size_t> line_clamp;
  std::optional<style::OverflowWrap> overflow_wrap;
};

std::vector<line::LineBox> shape_text(WindowTextSystem& text_system, std::string_view text, const ShapeInput& input);

}  // namespace davi::text_system
