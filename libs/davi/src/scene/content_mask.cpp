/*
 * Scales content masks from logical to scaled pixels and builds 2D affine transforms. A transform
 * is a 2x2 matrix plus a translation. The translate, scale and rotate methods each make a small
 * matrix and pass it to compose, so the multiplication order is decided in one place.
 */
#include "davi/scene/content_mask.h"

#include <cmath>

namespace davi::scene {

namespace {

ScaledPixels scaled(Pixels v, float k) {
  return ScaledPixels(v.value * k);
}

Bounds<ScaledPixels> scaled(const Bounds<Pixels>& b, float k) {
  return {{scaled(b.origin.x, k), scaled(b.origin.y, k)},
          {scaled(b.size.width, k), scaled(b.size.height, k)}};
}

}  // namespace

ContentMask<ScaledPixels> scale_content_mask(const ContentMask<Pixels>& mask, float k) {
  ContentMask<ScaledPixels> out;
  out.bounds = scaled(mask.bounds, k);
  out.sdf_bounds = scaled(mask.sdf_bounds, k);
  out.corner_radii = {scaled(mask.corner_radii.top_left, k),
                      scaled(mask.corner_radii.top_right, k),
                      scaled(mask.corner_radii.bottom_right, k),
                      scaled(mask.corner_radii.bottom_left, k)};
  // Copied unscaled, unlike the bounds and radii, which are lengths and grow with k.
  out.corner_superellipse = mask.corner_superellipse;
  return out;
}

// The result applies other to a point first and this matrix second. Chained calls therefore act in
// this matrix's own coordinates, and swapping the operands changes the outcome.
TransformationMatrix TransformationMatrix::compose(const TransformationMatrix& other) const noexcept {
  // Composing with the identity returns this matrix bit for bit, without any arithmetic.
  if (other == unit()) return *this;
  const auto& a = rotation_scale;
  const auto& b = other.rotation_scale;
  TransformationMatrix out;
  out.rotation_scale[0][0] = a[0][0] * b[0][0] + a[0][1] * b[1][0];
  out.rotation_scale[0][1] = a[0][0] * b[0][1] + a[0][1] * b[1][1];
  out.rotation_scale[1][0] = a[1][0] * b[0][0] + a[1][1] * b[1][0];
  out.rotation_scale[1][1] = a[1][0] * b[0][1] + a[1][1] * b[1][1];
  const float tx = other.translation[0];
  const float ty = other.translation[1];
  // The other translation passes through this matrix before its own is added: if this scales by 2
  // without moving and other moves by (3, 0), the result moves by (6, 0).
  out.translation[0] = a[0][0] * tx + a[0][1] * ty + translation[0];
  out.translation[1] = a[1][0] * tx + a[1][1] * ty + translation[1];
  return out;
}

TransformationMatrix TransformationMatrix::translate(Point<ScaledPixels> by) const noexcept {
  TransformationMatrix m;
  m.translation[0] = by.x.value;
  m.translation[1] = by.y.value;
  return compose(m);
}

TransformationMatrix TransformationMatrix::scale(geometry::Size<float> by) const noexcept {
  TransformationMatrix m;
  // Off-diagonal entries stay at their defaults, so each axis scales on its own.
  m.rotation_scale[0][0] = by.width;
  m.rotation_scale[1][1] = by.height;
  return compose(m);
}

TransformationMatrix TransformationMatrix::rotate(geometry::Radians angle) const noexcept {
  const float c = std::cos(angle.value);
  const float s = std::sin(angle.value);
  TransformationMatrix m;
  m.rotation_scale[0][0] = c;
  // The minus sign sits in the top row, so (1, 0) maps to (c, s): a quarter turn takes it to (0,
  // 1).
  m.rotation_scale[0][1] = -s;
  m.rotation_scale[1][0] = s;
  m.rotation_scale[1][1] = c;
  return compose(m);
}

void debug_fmt(std::string& out, const TransformationMatrix& m) {
  DebugStruct(out, "TransformationMatrix")
      .field_text("rotation_scale",
                  "[[" + debug_f32(m.rotation_scale[0][0]) + ", " +
                      debug_f32(m.rotation_scale[0][1]) + "], [" +
                      debug_f32(m.rotation_scale[1][0]) + ", " +
                      debug_f32(m.rotation_scale[1][1]) + "]]")
      .field_text("translation",
                  "[" + debug_f32(m.translation[0]) + ", " + debug_f32(m.translation[1]) + "]")
      .finish();
}

}  // namespace davi::scene
