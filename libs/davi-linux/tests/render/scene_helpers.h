#pragma once
// Shorthands the render tests build their scenes with.

#include "davi/geometry.h"
#include "davi/scene/content_mask.h"

namespace render_test {

using davi::geometry::Bounds;
using davi::geometry::ScaledPixels;

inline ScaledPixels sp(float v) { return ScaledPixels(v); }
inline Bounds<ScaledPixels> rect(float x, float y, float w, float h) {
  return Bounds<ScaledPixels>::from_xywh(sp(x), sp(y), sp(w), sp(h));
}
// A rectangular mask, not rounded.
inline davi::scene::ContentMask<ScaledPixels> mask_of(Bounds<ScaledPixels> bounds) {
  davi::scene::ContentMask<ScaledPixels> mask;
  mask.bounds = mask.sdf_bounds = bounds;
  return mask;
}

}  // namespace render_test
