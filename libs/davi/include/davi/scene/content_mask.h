#pragma once
// ContentMask (the clip that follows painting down the element tree) and TransformationMatrix
// (the 2-D affine transform of painted primitives). Both are also sub-records of the GPU
// primitive records, so their layouts are fixed (scene/primitives.h asserts them).

#include <cmath>
#include <string>

#include "davi/geometry.h"

namespace davi::scene {

using davi::debug_fmt;

using geometry::Bounds;
using geometry::Corners;
using geometry::Pixels;
using geometry::Point;
using geometry::ScaledPixels;

// In logical pixels on the window's stack, in scaled pixels inside primitives.
template <typename T>
struct ContentMask {
  Bounds<T> bounds;          // nothing outside is drawn
  Bounds<T> sdf_bounds;      // the rectangle whose corners `corner_radii` round
  Corners<T> corner_radii;   // all zero: no rounding
  float corner_superellipse = 0;

  bool is_rounded() const noexcept {
    const T zero{};
    return geometry::total_compare(corner_radii.top_left, zero) > 0 ||
           geometry::total_compare(corner_radii.top_right, zero) > 0 ||
           geometry::total_compare(corner_radii.bottom_right, zero) > 0 ||
           geometry::total_compare(corner_radii.bottom_left, zero) > 0;
  }

  // Intersected bounds; the rounded clip of the rounded mask (of the one with the larger
  // largest radius when both are, `this` on a tie); radii and superellipse the larger of the
  // two per value (a NaN superellipse loses to a number).
  ContentMask intersect(const ContentMask& other) const noexcept {
    ContentMask out;
    out.bounds = bounds.intersect(other.bounds);
    const bool self_rounded = is_rounded();
    const bool other_rounded = other.is_rounded();
    if (self_rounded && other_rounded) {
      out.sdf_bounds = geometry::total_compare(corner_radii.max(), other.corner_radii.max()) < 0
                           ? other.sdf_bounds
                           : sdf_bounds;
    } else if (self_rounded) {
      out.sdf_bounds = sdf_bounds;
    } else if (other_rounded) {
      out.sdf_bounds = other.sdf_bounds;
    } else {
      out.sdf_bounds = out.bounds;
    }
    out.corner_radii = {
        geometry::total_max(corner_radii.top_left, other.corner_radii.top_left),
        geometry::total_max(corner_radii.top_right, other.corner_radii.top_right),
        geometry::total_max(corner_radii.bottom_right, other.corner_radii.bottom_right),
        geometry::total_max(corner_radii.bottom_left, other.corner_radii.bottom_left)};
    out.corner_superellipse =
        xstd::max_ignoring_nan(corner_superellipse, other.corner_superellipse);
    return out;
  }

  friend bool operator==(const ContentMask&, const ContentMask&) = default;
};

// Bounds, sdf bounds and radii times the scale factor; the superellipse copied.
ContentMask<ScaledPixels> scale_content_mask(const ContentMask<Pixels>& mask, float scale_factor);

// A point (x, y) maps to (m00 x + m01 y + tx, m10 x + m11 y + ty). In scaled pixels.
struct TransformationMatrix {
  float rotation_scale[2][2] = {{1, 0}, {0, 1}};
  float translation[2] = {0, 0};

  static TransformationMatrix unit() noexcept { return {}; }

  // Applies `other` first, then this. Returns this unchanged when other is the identity.
  TransformationMatrix compose(const TransformationMatrix& other) const noexcept;
  TransformationMatrix translate(Point<ScaledPixels> by) const noexcept;
  TransformationMatrix scale(geometry::Size<float> by) const noexcept;
  TransformationMatrix rotate(geometry::Radians angle) const noexcept;

  // The six numbers compared as floats: -0 equals 0, a NaN makes two matrices unequal.
  friend bool operator==(const TransformationMatrix& a, const TransformationMatrix& b) noexcept {
    return a.rotation_scale[0][0] == b.rotation_scale[0][0] &&
           a.rotation_scale[0][1] == b.rotation_scale[0][1] &&
           a.rotation_scale[1][0] == b.rotation_scale[1][0] &&
           a.rotation_scale[1][1] == b.rotation_scale[1][1] &&
           a.translation[0] == b.translation[0] && a.translation[1] == b.translation[1];
  }
};

template <typename T>
void debug_fmt(std::string& out, const ContentMask<T>& m) {
  DebugStruct(out, "ContentMask")
      .field("bounds", m.bounds)
      .field("sdf_bounds", m.sdf_bounds)
      .field("corner_radii", m.corner_radii)
      .field("corner_superellipse", m.corner_superellipse)
      .finish();
}
void debug_fmt(std::string& out, const TransformationMatrix& m);

}  // namespace davi::scene
