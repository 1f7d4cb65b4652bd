#pragma once
// What the platform text system answers: font metrics and one unwrapped laid-out line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "davi/geometry.h"
#include "davi/text_system/font.h"

namespace davi::text_system {

// Font units; `descent` is negative below the baseline.
struct FontMetrics {
  geometry::Bounds<float> bounding_box;
  std::uint32_t units_per_em = 0;
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
  float underline_position = 0;
  float underline_thickness = 0;
  float cap_height = 0;
  float x_height = 0;
  friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};

// 0 ask the platform, 1 subpixel, 2 grayscale.
enum class TextRenderingMode : std::uint8_t { PlatformDefault = 0, Subpixel = 1, Grayscale = 2 };

// One run of a line to lay out: `len` bytes of text in one font and size.
struct LineLayoutRun {
  std::uint64_t len = 0;
  FontId font_id;
  float font_size = 0;    // pixels
  float line_height = 0;  // pixels
  friend bool operator==(const LineLayoutRun&, const LineLayoutRun&) = default;
};

struct Glyph {
  GlyphId id;
  geometry::Point<float> position;  // pixels; y grows downwards from the baseline
  std::uint64_t utf8_ix = 0;        // first byte of the glyph's cluster within the line
  bool is_emoji = false;
  friend bool operator==(const Glyph&, const Glyph&) = default;
};

struct GlyphRun {
  std::vector<Glyph> glyphs;  // visual order
  std::uint64_t index = 0;    // ordinal within the line
  FontId font_id;
  std::uint64_t utf8_len = 0;
  std::uint64_t utf8_start = 0;
  float font_size = 0;
  float ascent = 0;
  float descent = 0;
  float line_height = 0;
  float x = 0;      // pen position where the run starts
  float width = 0;  // sum of the glyph advances; the run ends at x + width
  friend bool operator==(const GlyphRun&, const GlyphRun&) = default;
};

// An inline element's place in a line: its bounds (pixels), the byte index it sits at, and its
// baseline from its top when it has one (a formula): the line sets that on the text's baseline.
struct SpanElementLayout {
  geometry::Bounds<float> bounds;
  std::uint64_t utf8_ix = 0;
  std::optional<float> baseline = std::nullopt;
  friend bool operator==(const SpanElementLayout&, const SpanElementLayout&) = default;
};

void debug_fmt(std::string& out, const Glyph& glyph);

// An item of a line: a glyph run, or an inline element the line layer inserted.
using LineItem = std::variant<GlyphRun, SpanElementLayout>;

// One unwrapped laid-out line.
struct Line {

  std::uint64_t len = 0;  // bytes
  geometry::Size<float> size;
  std::vector<LineItem> items;
  float line_height = 0;  // that of the last glyph run
  friend bool operator==(const Line&, const Line&) = default;
};

}  // namespace davi::text_system
