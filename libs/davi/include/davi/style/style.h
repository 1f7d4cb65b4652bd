#pragma once
// Style: the complete, resolved description of how one element is laid out and painted.
// An element starts from a default Style and applies its refinements (style/refinement.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "davi/color.h"
#include "davi/geometry.h"
#include "davi/style/background.h"
#include "davi/style/text_style.h"

#include "davi/scene/content_mask.h"

namespace davi::window {
class PaintContext;
}

namespace davi::style {

using geometry::Bounds;
using geometry::Corners;
using geometry::Edges;
using geometry::Length;
using geometry::Point;
using geometry::Radians;
using geometry::Size;

enum class Display : std::uint8_t { Block, Flex, Grid, None };
enum class Visibility : std::uint8_t { Visible, Hidden };
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };
enum class Position : std::uint8_t { Relative, Absolute };
enum class AlignItems : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignContent : std::uint8_t {
  Start, End, FlexStart, FlexEnd, Center, Stretch, SpaceBetween, SpaceEvenly, SpaceAround
};
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
enum class BorderStyle : std::uint32_t { Solid, Dashed };
enum class GridMinSize : std::uint8_t { Zero, MinContent, MaxContent };

enum class CursorStyle : std::uint8_t {
  Arrow, IBeam, Crosshair, ClosedHand, OpenHand, PointingHand, ResizeLeft, ResizeRight,
  ResizeLeftRight, ResizeUp, ResizeDown, ResizeUpDown, ResizeUpLeftDownRight,
  ResizeUpRightDownLeft, ResizeColumn, ResizeRow, IBeamCursorForVerticalLayout,
  OperationNotAllowed, DragLink, DragCopy, ContextualMenu, None
};

struct GridPlacement {
  enum class Kind : std::uint8_t { Line, Span, Auto };
  Kind kind = Kind::Auto;
  std::int16_t line = 0;  // Line
  std::uint16_t span = 0;  // Span
  friend bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

struct GridTemplate {
  std::uint16_t repeat = 0;  // number of equal tracks
  GridMinSize min_size = GridMinSize::Zero;
  friend bool operator==(const GridTemplate&, const GridTemplate&) = default;
};

// From a start placement to an end placement.
struct GridRange {
  GridPlacement start;
  GridPlacement end;
  friend bool operator==(const GridRange&, const GridRange&) = default;
};

// A grid area: the rows and the columns it spans.
struct GridLocation {
  GridRange row;
  GridRange column;
  friend bool operator==(const GridLocation&, const GridLocation&) = default;
};

// Fields in alphabetical order, as their text form lists them.
struct BoxShadow {
  Pixels blur_radius;
  Hsla color;
  bool inset = false;
  Point<Pixels> offset;
  Pixels spread_radius;
  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

struct StyleRefinement;

struct Style {
  Display display = Display::Block;
  Visibility visibility = Visibility::Visible;
  Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  AbsoluteLength scrollbar_width = geometry::px(0);
  bool allow_concurrent_scroll = false;
  bool restrict_scroll_to_axis = false;
  Position position = Position::Relative;
  Edges<Length> inset = Edges<Length>::all(Length::auto_());
  Size<Length> size{Length::auto_(), Length::auto_()};
  Size<Length> min_size{Length::auto_(), Length::auto_()};
  Size<Length> max_size{Length::auto_(), Length::auto_()};
  std::optional<float> aspect_ratio;
  Edges<Length> margin = Edges<Length>::all(geometry::px(0));
  Edges<DefiniteLength> padding = Edges<DefiniteLength>::all(geometry::px(0));
  Edges<AbsoluteLength> border_widths = Edges<AbsoluteLength>::all(geometry::px(0));
  std::optional<AbsoluteLength> outline_width;
  std::optional<AbsoluteLength> outline_offset;
  std::optional<AlignItems> align_items;
  std::optional<AlignItems> align_self;
  std::optional<AlignContent> align_content;
  std::optional<AlignContent> justify_content;
  Size<DefiniteLength> gap{geometry::px(0), geometry::px(0)};
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  Length flex_basis = Length::auto_();
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  std::optional<Background> background;
  std::optional<Hsla> border_color;
  BorderStyle border_style = BorderStyle::Solid;
  std::optional<Hsla> outline_color;
  Corners<AbsoluteLength> corner_radii = Corners<AbsoluteLength>::all(geometry::px(0));
  std::vector<BoxShadow> box_shadow;
  TextStyleRefinement text;
  std::optional<CursorStyle> mouse_cursor;
  std::optional<float> opacity;
  std::optional<Radians> rotation;
  std::optional<Size<float>> scale;
  std::optional<Point<Pixels>> translate;
  std::optional<Point<DefiniteLength>> transform_origin;
  std::optional<GridTemplate> grid_cols;
  std::optional<GridTemplate> grid_rows;
  std::optional<GridLocation> grid_location;
  std::optional<float> corner_superellipse;
  std::optional<GlassType> glass_type;
  std::optional<Hsla> glass_tint;
  std::optional<LiquidGlassStyle> glass_liquid_style;
  std::optional<float> glass_background_zoom;

  // Lays a refinement over this style (style/refinement.h has the merge rule).
  void refine(const StyleRefinement& refinement);

  // Paints glass, background, box shadows and border, then runs `content`, then the outline,
  // all under the element transform of the style. The context's stacks are the same after the
  // call as before. Defined in style/paint.cpp.
  void paint(Bounds<Pixels> bounds, window::PaintContext& cx,
             const std::function<void(window::PaintContext&)>& content) const;

  // The clip an element derives from its `overflow`; none when both axes are Visible.
  std::optional<scene::ContentMask<Pixels>> overflow_mask(Bounds<Pixels> bounds, Pixels rem_size) const;

  friend bool operator==(const Style&, const Style&) = default;
};

void debug_fmt(std::string& out, Display v);
void debug_fmt(std::string& out, Visibility v);
void debug_fmt(std::string& out, Overflow v);
void debug_fmt(std::string& out, Position v);
void debug_fmt(std::string& out, AlignItems v);
void debug_fmt(std::string& out, AlignContent v);
void debug_fmt(std::string& out, FlexDirection v);
void debug_fmt(std::string& out, FlexWrap v);
void debug_fmt(std::string& out, BorderStyle v);
void debug_fmt(std::string& out, GridMinSize v);
void debug_fmt(std::string& out, CursorStyle v);
void debug_fmt(std::string& out, const GridPlacement& v);  // Line(1), Span(2), Auto
void debug_fmt(std::string& out, const GridTemplate& v);
void debug_fmt(std::string& out, const GridRange& v);      // Line(1)..Auto
void debug_fmt(std::string& out, const GridLocation& v);
void debug_fmt(std::string& out, const BoxShadow& v);

}  // namespace davi::style
