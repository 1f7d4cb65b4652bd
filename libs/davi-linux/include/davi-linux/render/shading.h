#pragma once
// The per-pixel maths shared by every primitive of the CPU rasteriser: colour conversion, the
// rounded/superellipse corner distance, gradients, the shadow integral, glyph gamma correction
// and the blend states. The formulas are those of the Direct3D programs, evaluated in 32-bit
// float without contraction, so a scene looks the same here as on the GPU.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "davi/color.h"
#include "davi/geometry.h"
#include "davi/scene/content_mask.h"
#include "davi/scene/primitives.h"

namespace davi_linux::render {

using davi::geometry::ScaledPixels;

struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct Vec2 {
  float x = 0;
  float y = 0;
};

// HSLA (hue as a fraction of a turn) to straight RGBA.
Rgba hsla_to_rgba(const davi::color::Hsla& color) noexcept;

// How far `p` lies past the rectangle's half extents on each axis, and the radius of the
// corner whose quadrant holds it.
struct CornerOffsets {
  float qx = 0, qy = 0, r = 0;
};
inline CornerOffsets corner_offsets(Vec2 p, const davi::geometry::Bounds<ScaledPixels>& bounds,
                                    const davi::geometry::Corners<ScaledPixels>& radii) noexcept {
  const float ex = bounds.size.width.value / 2.0f;
  const float ey = bounds.size.height.value / 2.0f;
  const float dx = p.x - (bounds.origin.x.value + ex);
  const float dy = p.y - (bounds.origin.y.value + ey);
  float r = 0;
  if (dy < 0) {
    r = dx < 0 ? radii.top_left.value : radii.top_right.value;
  } else {
    r = dx < 0 ? radii.bottom_left.value : radii.bottom_right.value;
  }
  return {std::fabs(dx) - ex, std::fabs(dy) - ey, r};
}

// corner_distance for round corners (no superellipse), inline for the rasteriser's loops.
inline float rounded_corner_distance(Vec2 p, const davi::geometry::Bounds<ScaledPixels>& bounds,
                                     const davi::geometry::Corners<ScaledPixels>& radii) noexcept {
  const CornerOffsets o = corner_offsets(p, bounds, radii);
  const float ux = o.qx + o.r;
  const float uy = o.qy + o.r;
  const float mx = std::max(ux, 0.0f);
  const float my = std::max(uy, 0.0f);
  return std::sqrt(mx * mx + my * my) + std::min(std::max(ux, uy), 0.0f) - o.r;
}

// corner_distance with a positive superellipse exponent.
float superellipse_corner_distance(Vec2 p, const davi::geometry::Bounds<ScaledPixels>& bounds,
                                   const davi::geometry::Corners<ScaledPixels>& radii,
                                   float superellipse) noexcept;

// Signed distance from `p` to the rectangle `bounds` with `radii` (negative inside). A positive
// `superellipse` exponent s turns the corners into superellipses of power 2^(2s + 1).
inline float corner_distance(Vec2 p, const davi::geometry::Bounds<ScaledPixels>& bounds,
                             const davi::geometry::Corners<ScaledPixels>& radii,
                             float superellipse) noexcept {
  return superellipse > 0 ? superellipse_corner_distance(p, bounds, radii, superellipse)
                          : rounded_corner_distance(p, bounds, radii);
}

// Coverage of the content mask's rounded clip at local position `p`: 1 when no radius is
// positive (the rectangle clip cuts the rest), else saturate(0.5 - distance).
inline float content_mask_coverage(Vec2 p,
                                   const davi::scene::ContentMask<ScaledPixels>& mask) noexcept {
  const auto& radii = mask.corner_radii;
  if (!(radii.top_left.value > 0 || radii.top_right.value > 0 || radii.bottom_right.value > 0 ||
        radii.bottom_left.value > 0)) {
    return 1.0f;
  }
  return std::clamp(0.5f - corner_distance(p, mask.sdf_bounds, radii, mask.corner_superellipse),
                    0.0f, 1.0f);
}

// The rectangle a shadow shades: its element's bounds (inset) or its shape grown by 3σ (outer).
davi::geometry::Bounds<ScaledPixels> shadow_area(const davi::scene::Shadow& shadow) noexcept;

// erf(x) ≈ 1 - 1/(1 + 0.278393|x| + 0.230389x² + 0.000972|x|³ + 0.078108x⁴)⁴, signed.
float erf_approx(float x) noexcept;

// x²(3 - 2x)
float smooth_step_unit(float x) noexcept;

// The fill's straight colour at local position `p` inside `bounds`, dithered as the programs
// dither gradients.
Rgba evaluate_fill(const davi::scene::Fill& fill, Vec2 p,
                   const davi::geometry::Bounds<ScaledPixels>& bounds) noexcept;

// The process-wide glyph contrast and gamma parameters.
struct TextGamma {
  std::array<float, 4> gamma_ratios{};
  float grayscale_enhanced_contrast = 0;
  float subpixel_enhanced_contrast = 0;
};

// Ratios from the gamma table row nearest `gamma` (clamped to 1.0..2.2).
TextGamma text_gamma(float gamma, float grayscale_enhanced_contrast,
                     float subpixel_enhanced_contrast) noexcept;
// No system rendering parameters exist on Linux: the values Windows ships as its defaults.
TextGamma default_text_gamma() noexcept;

// Coverage after enhanced contrast k and the gamma ratios, for a colour of brightness `b`.
float apply_contrast_and_gamma(float coverage, float brightness, float contrast,
                               const std::array<float, 4>& gamma_ratios) noexcept;

// Premultiplied float pixel.
using Pixel = Rgba;

// A resolved glyph-path texel (premultiplied) in the glyph's straight colour `glyph`, with the
// coverage it holds corrected as a glyph sprite's; a transparent `glyph` keeps the texel as is.
Pixel glyph_path_texel(const Pixel& texel, const Rgba& glyph, const TextGamma& gamma) noexcept;

// The blend states of the pipelines, on premultiplied destination values in 0..1.
// Default: colour SRC_ALPHA/INV_SRC_ALPHA, alpha ONE/ONE (saturating).
inline void blend_default(Pixel& dst, const Rgba& src) noexcept {
  const float inv = 1.0f - src.a;
  dst.r = src.r * src.a + dst.r * inv;
  dst.g = src.g * src.a + dst.g * inv;
  dst.b = src.b * src.a + dst.b * inv;
  dst.a = src.a + dst.a;
}
// Premultiplied over for colour and alpha: the path rasterisation blend.
inline void blend_premultiplied_over(Pixel& dst, const Rgba& src) noexcept {
  const float inv = 1.0f - src.a;
  dst.r = src.r + dst.r * inv;
  dst.g = src.g + dst.g * inv;
  dst.b = src.b + dst.b * inv;
  dst.a = src.a + dst.a * inv;
}
// Path sprite: premultiplied colour over, alpha added.
inline void blend_path_sprite(Pixel& dst, const Rgba& src) noexcept {
  const float inv = 1.0f - src.a;
  dst.r = src.r + dst.r * inv;
  dst.g = src.g + dst.g * inv;
  dst.b = src.b + dst.b * inv;
  dst.a = src.a + dst.a;
}
// Dual-source subpixel blend: colour src0 * src1 + dst * (1 - src1) per channel; alpha kept.
inline void blend_subpixel(Pixel& dst, const Rgba& src0, const Rgba& src1) noexcept {
  dst.r = src0.r * src1.r + dst.r * (1.0f - src1.r);
  dst.g = src0.g * src1.g + dst.g * (1.0f - src1.g);
  dst.b = src0.b * src1.b + dst.b * (1.0f - src1.b);
}

// UNORM conversions of the 8-bit target.
inline float unorm_to_float(std::uint8_t v) noexcept { return static_cast<float>(v) / 255.0f; }
// Clamped to 0..1 (NaN to 0), then rounded to the nearest step.
inline std::uint8_t float_to_unorm(float v) noexcept {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace davi_linux::render
