#pragma once
// The layout engine's own style record: the subset of CSS box, block, flexbox and grid
// properties the engine understands. Lengths are in the engine's units (the caller's pixels,
// already scaled); percentages are fractions (1.0 = the whole reference length).
//
// Every box is sized border-box: `size`, `min_size` and `max_size` include padding and border.
// Not supported: floats, inline formatting, baselines (`Baseline` aligns like `Start`), named
// grid lines and areas, dense grid packing, justify-items/justify-self, writing modes.

#include <cstdint>
#include <optional>
#include <vector>

namespace layout {

template <typename T>
struct Size {
  T width{};
  T height{};
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

template <typename T>
struct Point {
  T x{};
  T y{};
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

// Edges in CSS order.
template <typename T>
struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};
  static constexpr Edges all(T v) noexcept { return {v, v, v, v}; }
  friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

// A length, a percentage of the reference length, or auto.
struct Dimension {
  enum class Kind : std::uint8_t { Length, Percent, Auto };
  Kind kind = Kind::Auto;
  float value = 0;

  static constexpr Dimension length(float v) noexcept { return {Kind::Length, v}; }
  static constexpr Dimension percent(float fraction) noexcept { return {Kind::Percent, fraction}; }
  static constexpr Dimension auto_() noexcept { return {Kind::Auto, 0}; }
  constexpr bool is_auto() const noexcept { return kind == Kind::Auto; }
  // The value in units, or nothing for auto and for a percentage of an unknown reference.
  constexpr std::optional<float> resolve(std::optional<float> reference) const noexcept {
    if (kind == Kind::Length) return value;
    if (kind == Kind::Percent && reference) return value * *reference;
    return std::nullopt;
  }
  // For properties without auto (padding, border, gap): auto and unknown references are 0.
  constexpr float resolve_or_zero(std::optional<float> reference) const noexcept {
    return resolve(reference).value_or(0.0f);
  }
  friend constexpr bool operator==(const Dimension&, const Dimension&) = default;
};

// The space offered to a computation on one axis.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0;  // Definite only

  static constexpr AvailableSpace definite(float v) noexcept { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() noexcept { return {Kind::MinContent, 0}; }
  static constexpr AvailableSpace max_content() noexcept { return {Kind::MaxContent, 0}; }
  constexpr bool is_definite() const noexcept { return kind == Kind::Definite; }
  constexpr std::optional<float> as_definite() const noexcept {
    return kind == Kind::Definite ? std::optional<float>(value) : std::nullopt;
  }
  friend constexpr bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

enum class Display : std::uint8_t { Block, Flex, Grid, None };
enum class Overflow : std::uint8_t { Visible, Clip, Hidden, Scroll };
enum class Position : std::uint8_t { Relative, Absolute };
enum class AlignItems : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
enum class AlignContent : std::uint8_t {
  Start, End, FlexStart, FlexEnd, Center, Stretch, SpaceBetween, SpaceEvenly, SpaceAround
};
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };

// One bound of a grid track's sizing function.
struct TrackBreadth {
  enum class Kind : std::uint8_t { Length, Percent, MinContent, MaxContent, Auto, Fraction };
  Kind kind = Kind::Auto;
  float value = 0;  // Length, Percent (fraction), Fraction (fr)

  static constexpr TrackBreadth length(float v) noexcept { return {Kind::Length, v}; }
  static constexpr TrackBreadth percent(float f) noexcept { return {Kind::Percent, f}; }
  static constexpr TrackBreadth min_content() noexcept { return {Kind::MinContent, 0}; }
  static constexpr TrackBreadth max_content() noexcept { return {Kind::MaxContent, 0}; }
  static constexpr TrackBreadth auto_() noexcept { return {Kind::Auto, 0}; }
  static constexpr TrackBreadth fr(float v) noexcept { return {Kind::Fraction, v}; }
  friend constexpr bool operator==(const TrackBreadth&, const TrackBreadth&) = default;
};

// minmax(min, max). A fraction as minimum is not valid CSS and is read as auto.
struct TrackSize {
  TrackBreadth min = TrackBreadth::auto_();
  TrackBreadth max = TrackBreadth::auto_();
  friend constexpr bool operator==(const TrackSize&, const TrackSize&) = default;
};

// A line number (1-based; negative counts from the end of the explicit grid), a span, or auto.
struct GridPlacement {
  enum class Kind : std::uint8_t { Auto, Line, Span };
  Kind kind = Kind::Auto;
  std::int16_t value = 0;

  static constexpr GridPlacement auto_() noexcept { return {}; }
  static constexpr GridPlacement line(std::int16_t n) noexcept { return {Kind::Line, n}; }
  static constexpr GridPlacement span(std::int16_t n) noexcept { return {Kind::Span, n}; }
  friend constexpr bool operator==(const GridPlacement&, const GridPlacement&) = default;
};

struct GridLine {
  GridPlacement start;
  GridPlacement end;
  friend constexpr bool operator==(const GridLine&, const GridLine&) = default;
};

struct Style {
  Display display = Display::Block;
  Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};
  float scrollbar_width = 0;  // kept for a scrollbar on each Scroll axis
  Position position = Position::Relative;
  Edges<Dimension> inset = Edges<Dimension>::all(Dimension::auto_());
  Size<Dimension> size{Dimension::auto_(), Dimension::auto_()};
  Size<Dimension> min_size{Dimension::auto_(), Dimension::auto_()};
  Size<Dimension> max_size{Dimension::auto_(), Dimension::auto_()};
  std::optional<float> aspect_ratio;  // width / height
  Edges<Dimension> margin = Edges<Dimension>::all(Dimension::length(0));
  Edges<Dimension> padding = Edges<Dimension>::all(Dimension::length(0));
  Edges<Dimension> border = Edges<Dimension>::all(Dimension::length(0));
  std::optional<AlignItems> align_items;
  std::optional<AlignItems> align_self;
  std::optional<AlignItems> justify_items;  // accepted, not used by any algorithm
  std::optional<AlignItems> justify_self;   // accepted, not used by any algorithm
  std::optional<AlignContent> align_content;
  std::optional<AlignContent> justify_content;
  Size<Dimension> gap{Dimension::length(0), Dimension::length(0)};
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  Dimension flex_basis = Dimension::auto_();
  float flex_grow = 0;
  float flex_shrink = 1;
  std::vector<TrackSize> grid_template_rows;     // explicit tracks, repeats expanded
  std::vector<TrackSize> grid_template_columns;
  GridLine grid_row;
  GridLine grid_column;
};

}  // namespace layout
