#pragma once
// Units and geometry records of the framework.
//
// [Units]       Pixels, Rems, ScaledPixels (32-bit float), DevicePixels (i32), Radians,
//               AbsoluteLength, DefiniteLength, Length
// [Records]     Point, Size, Bounds, Edges, Corners (generic over the unit), Corner
// [Operations]  intersect/union_/intersects, corner, Corners::max/clamp_radii/grow,
//               optional_length_lerp, conversion to layout lengths
// [Text forms]  debug_fmt overloads (davi::debug_string gives the text)
//
// Every maximum and minimum compares floats in IEEE total order (-0 < +0, a positive NaN above
// every number) and returns one of its operands unchanged.

#include <cmath>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "davi/text_form.h"
#include "xstd/float.h"

namespace davi::geometry {

using davi::debug_fmt;

// [Units]

// A 32-bit float quantity of one unit. Arithmetic is plain float arithmetic.
template <typename Tag>
struct Unit {
  float value = 0;

  constexpr Unit() noexcept = default;
  constexpr explicit Unit(float v) noexcept : value(v) {}

  friend constexpr Unit operator+(Unit a, Unit b) noexcept { return Unit(a.value + b.value); }
  friend constexpr Unit operator-(Unit a, Unit b) noexcept { return Unit(a.value - b.value); }
  friend constexpr Unit operator-(Unit a) noexcept { return Unit(-a.value); }
  friend constexpr Unit operator*(Unit a, float k) noexcept { return Unit(a.value * k); }
  friend constexpr Unit operator*(float k, Unit a) noexcept { return Unit(k * a.value); }
  friend constexpr Unit operator/(Unit a, float k) noexcept { return Unit(a.value / k); }
  constexpr Unit& operator+=(Unit b) noexcept { return value += b.value, *this; }
  constexpr Unit& operator-=(Unit b) noexcept { return value -= b.value, *this; }
  friend constexpr bool operator==(Unit a, Unit b) noexcept { return a.value == b.value; }
  friend constexpr std::partial_ordering operator<=>(Unit a, Unit b) noexcept {
    return a.value <=> b.value;
  }
};

struct PixelsTag {};
struct RemsTag {};
struct ScaledPixelsTag {};

using Pixels = Unit<PixelsTag>;              // logical pixels
using Rems = Unit<RemsTag>;                  // multiples of the window's rem size
using ScaledPixels = Unit<ScaledPixelsTag>;  // logical pixels times the scale factor

constexpr Pixels px(float v) noexcept { return Pixels(v); }
constexpr Rems rems(float v) noexcept { return Rems(v); }

// Whole physical pixels.
struct DevicePixels {
  std::int32_t value = 0;
  friend constexpr bool operator==(DevicePixels, DevicePixels) = default;
  friend constexpr auto operator<=>(DevicePixels, DevicePixels) = default;
  friend constexpr DevicePixels operator+(DevicePixels a, DevicePixels b) noexcept {
    return {a.value + b.value};
  }
  friend constexpr DevicePixels operator-(DevicePixels a, DevicePixels b) noexcept {
    return {a.value - b.value};
  }
};

struct Radians {
  float value = 0;
  friend constexpr bool operator==(Radians, Radians) = default;
};

struct AbsoluteLength {
  enum class Kind : std::uint8_t { Pixels, Rems };
  Kind kind = Kind::Pixels;
  float value = 0;

  constexpr AbsoluteLength() noexcept = default;
  constexpr AbsoluteLength(Pixels p) noexcept : kind(Kind::Pixels), value(p.value) {}  // NOLINT
  constexpr AbsoluteLength(Rems r) noexcept : kind(Kind::Rems), value(r.value) {}      // NOLINT

  constexpr bool is_pixels() const noexcept { return kind == Kind::Pixels; }
  // Pixels as they are; rems times the rem size.
  constexpr Pixels to_pixels(Pixels rem_size) const noexcept {
    return kind == Kind::Pixels ? Pixels(value) : Pixels(value * rem_size.value);
  }
  friend constexpr bool operator==(const AbsoluteLength&, const AbsoluteLength&) = default;
};

// What the layout engine receives: a length in scaled pixels, a percentage (1.0 = all), or auto.
struct LayoutLength {
  enum class Kind : std::uint8_t { Length, Percent, Auto };
  Kind kind = Kind::Auto;
  float value = 0;
  friend constexpr bool operator==(const LayoutLength&, const LayoutLength&) = default;
};

struct DefiniteLength {
  enum class Kind : std::uint8_t { Absolute, Fraction };
  Kind kind = Kind::Absolute;
  AbsoluteLength absolute;  // when kind is Absolute
  float fraction = 0;       // when kind is Fraction; 1.0 is the whole reference length

  constexpr DefiniteLength() noexcept = default;
  constexpr DefiniteLength(AbsoluteLength a) noexcept : absolute(a) {}          // NOLINT
  constexpr DefiniteLength(Pixels p) noexcept : absolute(p) {}                  // NOLINT
  constexpr DefiniteLength(Rems r) noexcept : absolute(r) {}                    // NOLINT
  static constexpr DefiniteLength from_fraction(float f) noexcept {
    DefiniteLength d;
    d.kind = Kind::Fraction;
    d.fraction = f;
    return d;
  }

  constexpr bool is_fraction() const noexcept { return kind == Kind::Fraction; }
  // An absolute length as AbsoluteLength::to_pixels; a fraction times `base`.
  constexpr Pixels to_pixels(Pixels base, Pixels rem_size) const noexcept {
    return kind == Kind::Absolute ? absolute.to_pixels(rem_size) : Pixels(fraction * base.value);
  }
  LayoutLength to_layout(float rem_size, float scale_factor) const noexcept;

  friend constexpr bool operator==(const DefiniteLength& a, const DefiniteLength& b) noexcept {
    if (a.kind != b.kind) return false;
    return a.kind == Kind::Absolute ? a.absolute == b.absolute : a.fraction == b.fraction;
  }
};

constexpr DefiniteLength relative(float fraction) noexcept {
  return DefiniteLength::from_fraction(fraction);
}

struct Length {
  enum class Kind : std::uint8_t { Definite, Auto };
  Kind kind = Kind::Definite;
  DefiniteLength definite;

  constexpr Length() noexcept = default;
  constexpr Length(DefiniteLength d) noexcept : definite(d) {}  // NOLINT
  constexpr Length(AbsoluteLength a) noexcept : definite(a) {}  // NOLINT
  constexpr Length(Pixels p) noexcept : definite(p) {}          // NOLINT
  constexpr Length(Rems r) noexcept : definite(r) {}            // NOLINT
  static constexpr Length auto_() noexcept {
    Length l;
    l.kind = Kind::Auto;
    return l;
  }

  constexpr bool is_auto() const noexcept { return kind == Kind::Auto; }
  LayoutLength to_layout(float rem_size, float scale_factor) const noexcept;

  // Blends two lengths of style animation (nullopt: unset). An unset start gives unset; an
  // unset end, auto or a fraction on either side gives the start (neither is blended);
  // otherwise start + progress * (end - start) in the end's unit, the start converted at a
  // fixed 16 px per rem.
  static std::optional<Length> lerp(const std::optional<Length>& start,
                                    const std::optional<Length>& end, float progress);

  friend constexpr bool operator==(const Length& a, const Length& b) noexcept {
    if (a.kind != b.kind) return false;
    return a.kind == Kind::Auto || a.definite == b.definite;
  }
};

// Blends two optional absolute lengths for style animation: unset when either is unset (then
// the start is returned unchanged); otherwise in the end's unit, converting the start at a fixed
// 16 px per rem, computed as start + t * (end - start) in 32-bit floats. t is not clamped.
std::optional<AbsoluteLength> optional_length_lerp(const std::optional<AbsoluteLength>& start,
                                                   const std::optional<AbsoluteLength>& end,
                                                   float t);

// [Scalars] Total-order helpers shared by the generic records.

constexpr float scalar_value(float v) noexcept { return v; }
template <typename Tag>
constexpr float scalar_value(Unit<Tag> v) noexcept {
  return v.value;
}

template <typename T>
constexpr int total_compare(T a, T b) noexcept {
  if constexpr (std::is_same_v<T, DevicePixels>) {
    return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
  } else {
    const auto c = xstd::total_order_compare(scalar_value(a), scalar_value(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
}
template <typename T>
constexpr T total_max(T a, T b) noexcept {
  return total_compare(b, a) > 0 ? b : a;
}
template <typename T>
constexpr T total_min(T a, T b) noexcept {
  return total_compare(b, a) < 0 ? b : a;
}

// [Records]

template <typename T>
struct Point {
  T x{};
  T y{};

  constexpr Point max(const Point& o) const noexcept {
    return {total_max(x, o.x), total_max(y, o.y)};
  }
  constexpr Point min(const Point& o) const noexcept {
    return {total_min(x, o.x), total_min(y, o.y)};
  }
  friend constexpr Point operator+(const Point& a, const Point& b) noexcept {
    return {a.x + b.x, a.y + b.y};
  }
  friend constexpr Point operator-(const Point& a, const Point& b) noexcept {
    return {a.x - b.x, a.y - b.y};
  }
  friend constexpr Point operator*(const Point& a, float k) noexcept { return {a.x * k, a.y * k}; }
  friend constexpr bool operator==(const Point&, const Point&) = default;
};

template <typename T>
struct Size {
  T width{};
  T height{};

  // True when the width or the height is at most zero in total order (-0 counts as zero).
  constexpr bool is_empty() const noexcept {
    return total_compare(width, T{}) <= 0 || total_compare(height, T{}) <= 0;
  }
  friend constexpr Size operator*(const Size& a, float k) noexcept {
    return {a.width * k, a.height * k};
  }
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// Corner of a Bounds. Note the order differs from the field order of Corners.
enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

template <typename T>
struct Bounds {
  Point<T> origin;
  Size<T> size;

  static constexpr Bounds from_xywh(T x, T y, T w, T h) noexcept { return {{x, y}, {w, h}}; }

  constexpr Point<T> bottom_right() const noexcept {
    return {origin.x + size.width, origin.y + size.height};
  }
  constexpr Point<T> corner(Corner c) const noexcept {
    switch (c) {
      case Corner::TopLeft: return origin;
      case Corner::TopRight: return {origin.x + size.width, origin.y};
      case Corner::BottomLeft: return {origin.x, origin.y + size.height};
      case Corner::BottomRight: break;
    }
    return bottom_right();
  }
  // Origin plus half the size.
  constexpr Point<T> center() const noexcept {
    return {origin.x + size.width / 2, origin.y + size.height / 2};
  }
  // Overlap; never a negative size: disjoint bounds give a zero width or height at the nearer
  // corner of the overlap, not an empty marker.
  constexpr Bounds intersect(const Bounds& other) const noexcept {
    const Point<T> near = origin.max(other.origin);
    Point<T> far = bottom_right().min(other.bottom_right());
    far = far.max(near);
    return {near, {far.x - near.x, far.y - near.y}};
  }
  constexpr Bounds union_(const Bounds& other) const noexcept {
    const Point<T> top_left = origin.min(other.origin);
    const Point<T> far = bottom_right().max(other.bottom_right());
    return {top_left, {far.x - top_left.x, far.y - top_left.y}};
  }
  // Positive-area overlap, strict comparisons in total order.
  constexpr bool intersects(const Bounds& o) const noexcept {
    return total_compare(origin.x, o.origin.x + o.size.width) < 0 &&
           total_compare(o.origin.x, origin.x + size.width) < 0 &&
           total_compare(origin.y, o.origin.y + o.size.height) < 0 &&
           total_compare(o.origin.y, origin.y + size.height) < 0;
  }
  friend constexpr Bounds operator*(const Bounds& b, float k) noexcept {
    return {b.origin * k, b.size * k};
  }
  friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

template <typename T>
struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};

  static constexpr Edges all(T v) noexcept { return {v, v, v, v}; }
  // Each edge blended on its own by T::lerp (lengths of style animation).
  static Edges lerp(const Edges& start, const Edges& end, float progress)
    requires requires(const T& v) { *T::lerp(v, v, 0.0f); }
  {
    return {*T::lerp(start.top, end.top, progress), *T::lerp(start.right, end.right, progress),
            *T::lerp(start.bottom, end.bottom, progress), *T::lerp(start.left, end.left, progress)};
  }
  friend constexpr Edges operator*(const Edges& e, float k) noexcept {
    return {e.top * k, e.right * k, e.bottom * k, e.left * k};
  }
  friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

template <typename T>
struct Corners {
  T top_left{};
  T top_right{};
  T bottom_right{};
  T bottom_left{};

  static constexpr Corners all(T v) noexcept { return {v, v, v, v}; }

  // The greatest of the four, total order (a positive NaN wins).
  constexpr T max() const noexcept {
    return total_max(total_max(top_left, top_right), total_max(bottom_right, bottom_left));
  }
  // Each radius limited to half the smaller side. Negative radii stay negative.
  constexpr Corners clamp_radii(T width, T height) const noexcept {
    const T limit = total_min(width, height) * 0.5f;
    return {total_min(top_left, limit), total_min(top_right, limit),
            total_min(bottom_right, limit), total_min(bottom_left, limit)};
  }
  // Each radius plus `amount`; a result with its sign bit set (negative or -0) becomes 0.
  constexpr Corners grow(T amount) const noexcept {
    return {grow_one(top_left, amount), grow_one(top_right, amount),
            grow_one(bottom_right, amount), grow_one(bottom_left, amount)};
  }
  // Negative radii (and -0) as 0: what the records receive.
  constexpr Corners non_negative() const noexcept {
    return {non_negative_one(top_left), non_negative_one(top_right),
            non_negative_one(bottom_right), non_negative_one(bottom_left)};
  }
  friend constexpr Corners operator*(const Corners& c, float k) noexcept {
    return {c.top_left * k, c.top_right * k, c.bottom_right * k, c.bottom_left * k};
  }
  friend constexpr bool operator==(const Corners&, const Corners&) = default;

 private:
  static constexpr T grow_one(T r, T amount) noexcept {
    const T sum = r + amount;
    return std::signbit(scalar_value(sum)) ? T{} : sum;
  }
  static constexpr T non_negative_one(T r) noexcept {
    return total_compare(r, T{}) <= 0 ? T{} : r;
  }
};

// [Text forms]

void debug_fmt(std::string& out, Pixels v);        // "12 px"
void debug_fmt(std::string& out, Rems v);          // "2 rem"
void debug_fmt(std::string& out, ScaledPixels v);  // "3 px (scaled)"
void debug_fmt(std::string& out, DevicePixels v);  // "4 px (device)"
void debug_fmt(std::string& out, Radians v);       // "Radians(1.0)"
void debug_fmt(std::string& out, const AbsoluteLength& v);  // "12px", "1rem"
void debug_fmt(std::string& out, const DefiniteLength& v);  // as absolute, or "25%"
void debug_fmt(std::string& out, const Length& v);          // as definite, or "auto"

template <typename T>
void debug_fmt(std::string& out, const Point<T>& p) {
  DebugStruct(out, "Point").field("x", p.x).field("y", p.y).finish();
}
// "Size { 100.0 × 50.0 }"
template <typename T>
void debug_fmt(std::string& out, const Size<T>& s) {
  out += "Size { ";
  debug_fmt(out, s.width);
  out += " × ";
  debug_fmt(out, s.height);
  out += " }";
}
template <typename T>
void debug_fmt(std::string& out, const Bounds<T>& b) {
  DebugStruct(out, "Bounds").field("origin", b.origin).field("size", b.size).finish();
}
template <typename T>
void debug_fmt(std::string& out, const Edges<T>& e) {
  DebugStruct(out, "Edges")
      .field("top", e.top)
      .field("right", e.right)
      .field("bottom", e.bottom)
      .field("left", e.left)
      .finish();
}
template <typename T>
void debug_fmt(std::string& out, const Corners<T>& c) {
  DebugStruct(out, "Corners")
      .field("top_left", c.top_left)
      .field("top_right", c.top_right)
      .field("bottom_right", c.bottom_right)
      .field("bottom_left", c.bottom_left)
      .finish();
}

}  // namespace davi::geometry

