#pragma once
// A laid-out page: the output of the typesetter and the input of the frame painter and of the
// math element's measuring. Lengths are raw units, 127 to the point (the math element makes one
// point one pixel); glyph advances and offsets are in ems of their run's text size.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "xtypst/math_font.h"

namespace xtypst {

inline constexpr double kRawPerPoint = 127.0;

struct RawPoint {
  double x = 0, y = 0;
};

struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

struct Paint {
  enum class Kind : std::uint8_t { Solid, Gradient, Tiling };
  Kind kind = Kind::Solid;
  Rgba8 color;  // Solid
};

struct FixedStroke {
  Paint paint;
  double thickness = 0;  // raw
};

struct Glyph {
  std::uint32_t id = 0;
  double x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;  // ems
};

struct TextItem {
  std::shared_ptr<const MathFont> font;
  double size = 0;  // raw
  Paint fill;
  std::vector<Glyph> glyphs;
};

struct CurveItem {
  enum class Kind : std::uint8_t { Move, Line, Cubic, Close };
  Kind kind = Kind::Move;
  std::array<RawPoint, 3> points{};  // Move, Line: [0]; Cubic: controls [0] [1], end [2]
};

struct Shape {
  struct Line { RawPoint to; };
  struct Rect { double width = 0, height = 0; };
  struct Curve { std::vector<CurveItem> items; };
  std::variant<Line, Rect, Curve> geometry;
  std::optional<Paint> fill;
  std::optional<FixedStroke> stroke;
};

struct Transform {
  double sx = 1, ky = 0, kx = 0, sy = 1;
  double tx = 0, ty = 0;  // raw
};

struct Frame;

struct GroupItem {
  std::shared_ptr<const Frame> frame;
  Transform transform;
};

struct ImageItem {};
struct LinkItem {};
struct TagItem {};

using FrameItem = std::variant<GroupItem, TextItem, Shape, ImageItem, LinkItem, TagItem>;

struct Frame {
  double width = 0, height = 0;  // raw
  std::optional<double> baseline;  // raw, from the top: an equation's page has one
  std::vector<std::pair<RawPoint, FrameItem>> items;
};

struct PagedDocument {
  std::vector<Frame> pages;
  // The painter's tessellated paths of the pages, at the origin, made on first paint and reused by
  // every later frame (a page never changes); opaque here, owned by xwindow.
  mutable std::shared_ptr<void> painted;
};

}  // namespace xtypst
