/*
 * Works out colour, coverage and distance values for single pixels. evaluate_fill chooses a
 * pattern by fill_type; its gradients turn the pixel into a position t, gradient_color mixes the
 * two stops around t, and dither adds noise last. Stop and pattern colours go through hsla_to_rgba
 * first and stay unpremultiplied. Text takes its own path: text_gamma builds ratios that
 * glyph_path_texel hands to apply_contrast_and_gamma, and that result is premultiplied. No state
 * is kept between calls, so a result depends on the arguments alone.
 */
#include "davi-linux/render/shading.h"

#include <algorithm>
#include <cmath>

namespace davi_linux::render {

namespace {

float clamp_unit(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }
// HLSL frac: x - floor(x).
float frac(float v) noexcept { return v - std::floor(v); }

// Alpha is mixed apart from the colour channels, so a fully transparent stop still pulls the mix
// toward its own colour.
Rgba lerp(const Rgba& a, const Rgba& b, float t) noexcept {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// Holds no alpha: opacity is mixed outside this space and handed to from_oklab separately.
struct Lab {
  float l, a, b;
};

// Ottosson's published matrices, applied to the already gamma-adjusted channels.
Lab to_oklab(const Rgba& c) noexcept {
  // Each row sums to about 1, so a grey gives three equal values and ends with a and b near 0.
  const float l = 0.4122214708f * c.r + 0.5363325363f * c.g + 0.0514459929f * c.b;
  const float m = 0.2119034982f * c.r + 0.6806995451f * c.g + 0.1073969566f * c.b;
  const float s = 0.0883024619f * c.r + 0.2817188376f * c.g + 0.6299787005f * c.b;
  const float l_ = std::cbrt(l);
  const float m_ = std::cbrt(m);
  const float s_ = std::cbrt(s);
  return {0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
          1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
          0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_};
}

// Cubing undoes the cube roots of to_oklab. A mix can come back with channels outside 0..1:
// safe_pow lifts the negative ones to 0, and dither later clamps those above 1.
Rgba from_oklab(const Lab& lab, float alpha) noexcept {
  const float l_ = lab.l + 0.3963377774f * lab.a + 0.2158037573f * lab.b;
  const float m_ = lab.l - 0.1055613458f * lab.a - 0.0638541728f * lab.b;
  const float s_ = lab.l - 0.0894841775f * lab.a - 1.2914855480f * lab.b;
  const float l = l_ * l_ * l_;
  const float m = m_ * m_ * m_;
  const float s = s_ * s_ * s_;
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s, alpha};
}

// A negative base with a fractional exponent would give NaN, which would then spread through the
// mix.
float safe_pow(float v, float e) noexcept { return std::pow(std::max(v, 0.0f), e); }

// Oklab works on linear light: stop colours are decoded with gamma 2.2 before the conversion and
// the mix encoded again after it. (Encoding first and decoding after, the other way round,
// darkens every mix toward black: red to blue would pass through near-black.)
Rgba mix_in_space(const Rgba& a, const Rgba& b, float t, davi::style::ColorSpace space) noexcept {
  if (space != davi::style::ColorSpace::Oklab) return lerp(a, b, t);
  constexpr float kDecode = 2.2f;
  constexpr float kEncode = 1.0f / 2.2f;
  const Lab la = to_oklab({safe_pow(a.r, kDecode), safe_pow(a.g, kDecode), safe_pow(a.b, kDecode), a.a});
  const Lab lb = to_oklab({safe_pow(b.r, kDecode), safe_pow(b.g, kDecode), safe_pow(b.b, kDecode), b.a});
  const Lab mixed{la.l + (lb.l - la.l) * t, la.a + (lb.a - la.a) * t, la.b + (lb.b - la.b) * t};
  const Rgba back = from_oklab(mixed, a.a + (b.a - a.a) * t);
  return {safe_pow(back.r, kEncode), safe_pow(back.g, kEncode), safe_pow(back.b, kEncode), back.a};
}

template <typename Gradient>
Rgba gradient_color(const Gradient& gradient, float t) noexcept {
  // Bounds the index by the array's capacity, whatever stop_count says.
  const std::uint32_t count =
      std::min<std::uint32_t>(gradient.stop_count, davi::style::kMaxColorStops);
  if (count == 0) return {};
  const auto& stops = gradient.color_stops;
  // Written as a negated comparison so that a NaN t also takes the first stop.
  if (count == 1 || !(t > stops[0].position)) return hsla_to_rgba(stops[0].color);
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    const float p0 = stops[i].position;
    const float p1 = stops[i + 1].position;
    // Reaching pair i means t is past stop i, so two stops at one position form a hard edge. With
    // stops at 0, 0.5, 0.5 and 1, t = 0.5 ends the first pair, while t = 0.51 skips the empty pair
    // and starts the last one at local 0.02.
    if (t <= p1) {
      const float span = p1 - p0;
      const float local = span > 0 ? clamp_unit((t - p0) / span) : 1.0f;
      return mix_in_space(hsla_to_rgba(stops[i].color), hsla_to_rgba(stops[i + 1].color), local,
                          gradient.color_space);
    }
  }
  return hsla_to_rgba(stops[count - 1].color);
}

// The noise is a function of position only, so a pixel gets the same offset on every draw and a
// still gradient doesn't flicker.
Rgba dither(Rgba c, Vec2 p) noexcept {
  const float vx = p.x * 0.618034f;
  const float vy = p.y * 0.618034f;
  // Two fractions in 0..1 minus 1 give a value from -1 to just under 1, centred on 0, so the
  // average colour is kept.
  const float noise = frac(std::sin(vx * 12.9898f + vy * 78.233f) * 43758.5f) +
                      frac(std::sin(vx * 39.346f + vy * 11.135f) * 24634.6f) - 1.0f;
  c.r = clamp_unit(c.r + noise * (2.0f / 255.0f));
  c.g = clamp_unit(c.g + noise * (2.0f / 255.0f));
  c.b = clamp_unit(c.b + noise * (2.0f / 255.0f));
  c.a = clamp_unit(c.a + noise * (3.0f / 255.0f));
  return c;
}

constexpr float kPi = 3.14159265358979f;

}  // namespace

// Hue is a fraction of a turn. For h = 0.25, s = 1, l = 0.5: c = 1, f = 0.75, x = 0.5, and the
// second sector gives (0.5, 1, 0).
Rgba hsla_to_rgba(const davi::color::Hsla& color) noexcept {
  const float h = color.h;
  const float c = (1.0f - std::fabs(2.0f * color.l - 1.0f)) * color.s;
  const float f = std::fmod(3.0f * h, 1.0f);
  const float x = c * (1.0f - std::fabs(2.0f * f - 1.0f));
  float r = 0, g = 0, b = 0;
  if (h >= 0.0f && h < 1.0f / 6.0f) {
    r = c, g = x;
  } else if (h >= 1.0f / 6.0f && h < 2.0f / 6.0f) {
    r = x, g = c;
  } else if (h >= 2.0f / 6.0f && h < 3.0f / 6.0f) {
    g = c, b = x;
  } else if (h >= 3.0f / 6.0f && h < 4.0f / 6.0f) {
    g = x, b = c;
  } else if (h >= 4.0f / 6.0f && h < 5.0f / 6.0f) {
    r = x, b = c;
  } else {
    // Also takes h = 1, where x is 0, so a full turn gives the same red as h = 0.
    r = c, b = x;
  }
  const float m = color.l - c / 2.0f;
  return {r + m, g + m, b + m, color.a};
}

float superellipse_corner_distance(Vec2 p, const davi::geometry::Bounds<ScaledPixels>& bounds,
                                   const davi::geometry::Corners<ScaledPixels>& radii,
                                   float superellipse) noexcept {
  const auto [qx, qy, r] = corner_offsets(p, bounds, radii);
  // A square corner needs no curve, and returning here skips the powers.
  if (r == 0) return std::max(qx, qy);
  // The exponent sets the corner's shape: 0 gives 2, a circular arc, and 1 gives 8, much closer to
  // a square.
  const float n = std::exp2(2.0f * superellipse + 1.0f);
  const float ux = std::max(qx + r, 0.0f);
  const float uy = std::max(qy + r, 0.0f);
  // The first term measures outward from the corner's centre, the second is negative only when
  // both offsets are. With r = 10, n = 2, qx = -4 and qy = -2, ux = 6 and uy = 8 give 10 - 10 = 0,
  // on the edge.
  return std::pow(std::pow(ux, n) + std::pow(uy, n), 1.0f / n) +
         std::min(std::max(qx + r, qy + r), 0.0f) - r;
}

davi::geometry::Bounds<ScaledPixels> shadow_area(const davi::scene::Shadow& shadow) noexcept {
  if (shadow.inset != 0) return shadow.element_bounds;
  // A blur of 4 adds 12 on each side, so a shadow 100 wide covers 124. A negative blur adds
  // nothing.
  const float grow = 3.0f * std::max(shadow.blur_radius, 0.0f);
  const auto& b = shadow.bounds;
  return davi::geometry::Bounds<ScaledPixels>::from_xywh(
      b.origin.x - ScaledPixels(grow), b.origin.y - ScaledPixels(grow),
      b.size.width + ScaledPixels(2 * grow), b.size.height + ScaledPixels(2 * grow));
}

// Computed on the absolute value with the sign put back, as the error function is odd.
float erf_approx(float x) noexcept {
  const float ax = std::fabs(x);
  const float d = 1.0f + 0.278393f * ax + 0.230389f * ax * ax + 0.000972f * ax * ax * ax +
                  0.078108f * ax * ax * ax * ax;
  const float d2 = d * d;
  const float e = 1.0f - 1.0f / (d2 * d2);
  return x < 0 ? -e : e;
}

// Doesn't clamp: x must already be within 0..1, as x = 2 would give -4.
float smooth_step_unit(float x) noexcept { return x * x * (3.0f - 2.0f * x); }

Rgba evaluate_fill(const davi::scene::Fill& fill, Vec2 p,
                   const davi::geometry::Bounds<ScaledPixels>& bounds) noexcept {
  const float w = bounds.size.width.value;
  const float h = bounds.size.height.value;
  const float ox = p.x - bounds.origin.x.value;
  const float oy = p.y - bounds.origin.y.value;
  switch (fill.fill_type) {
    case 1: {  // linear gradient
      float degrees = std::fmod(fill.linear_gradient.angle, 360.0f);
      // fmod keeps the sign, so -90 becomes 270 here.
      if (degrees < 0) degrees += 360.0f;
      const float theta = (degrees - 90.0f) * (kPi / 180.0f);
      float dir_x = std::cos(theta);
      float dir_y = std::sin(theta);
      // Scales the direction by the box's aspect ratio, so a diagonal angle follows the box's
      // proportions instead of a true 45°.
      if (h < w) {
        dir_y *= h / w;
      } else {
        dir_x *= w / h;
      }
      const float len = std::sqrt(dir_x * dir_x + dir_y * dir_y);
      const float ux = len > 0 ? dir_x / len : 0.0f;
      const float uy = len > 0 ? dir_y / len : 0.0f;
      const float proj = (ox - w / 2.0f) * ux + (oy - h / 2.0f) * uy;
      const float length = std::fabs(dir_x) > std::fabs(dir_y) ? w : h;
      // At 90° in a box 200 wide, ox = 150 gives proj = 50 and t = (50 + 100) / 200 = 0.75. An
      // empty box gives 0 instead of dividing by zero.
      const float t = length > 0 ? (proj + length / 2.0f) / length : 0.0f;
      return dither(gradient_color(fill.linear_gradient, t), p);
    }
    case 2: {  // radial gradient, reaching 1 at the farthest corner
      const float dx = ox - w / 2.0f;
      const float dy = oy - h / 2.0f;
      float t = 0;
      if (fill.radial_gradient.shape == davi::style::RadialShape::Circle) {
        const float radius = std::sqrt(w * w + h * h) / 2.0f;
        t = radius > 0 ? std::sqrt(dx * dx + dy * dy) / radius : 0.0f;
      } else {
        // Each axis is scaled to 1 at its edge, so a corner lies at √2 and the middle of an edge
        // gets t of about 0.71.
        const float nx = w > 0 ? dx / (w / 2.0f) : 0.0f;
        const float ny = h > 0 ? dy / (h / 2.0f) : 0.0f;
        t = std::sqrt(nx * nx + ny * ny) / std::sqrt(2.0f);
      }
      return dither(gradient_color(fill.radial_gradient, t), p);
    }
    case 3: {  // slash: 45° stripes `height` thick with equal gaps
      const float stripe = fill.slash_pattern.height;
      if (!(stripe > 0)) return {};
      // Distance across the stripes: with stripe = 5, 0 up to 5 is filled, 5 up to 10 is empty,
      // then it repeats.
      const float along = (ox + oy) / std::sqrt(2.0f);
      const bool on = frac(along / (2.0f * stripe)) < 0.5f;
      return on ? hsla_to_rgba(fill.slash_pattern.color) : Rgba{};
    }
    case 4: {  // checkerboard: squares of `size`, the top-left one filled
      const float size = fill.checkerboard_pattern.size;
      if (!(size > 0)) return {};
      // Parity in float: no integer conversion to overflow on absurd sizes.
      const float cells = std::floor(ox / size) + std::floor(oy / size);
      return std::fmod(std::fabs(cells), 2.0f) == 0.0f ? hsla_to_rgba(fill.checkerboard_pattern.color)
                                                       : Rgba{};
    }
    default:
      return hsla_to_rgba(fill.color);
  }
}

TextGamma text_gamma(float gamma, float grayscale_enhanced_contrast,
                     float subpixel_enhanced_contrast) noexcept {
  static constexpr float kTable[13][4] = {
      {0, 0, 0, 0},
      {0.004150f, -0.020175f, 0.055675f, -0.018775f},
      {0.008750f, -0.044000f, 0.108125f, -0.034250f},
      {0.013575f, -0.070525f, 0.157550f, -0.046900f},
      {0.018475f, -0.099075f, 0.204175f, -0.057175f},
      {0.023325f, -0.129025f, 0.248150f, -0.065400f},
      {0.028025f, -0.159875f, 0.289700f, -0.071925f},
      {0.032500f, -0.191225f, 0.328975f, -0.077000f},
      {0.036725f, -0.222775f, 0.366100f, -0.080850f},
      {0.040675f, -0.254250f, 0.401275f, -0.083675f},
      {0.044325f, -0.285500f, 0.434625f, -0.085650f},
      {0.047700f, -0.316300f, 0.466250f, -0.086900f},
      {0.050775f, -0.346600f, 0.496275f, -0.087525f},
  };
  // NaN selects the 1.0 row, whose zeros turn the gamma correction off. Clamping before the cast
  // keeps infinities out of the int conversion and the index within the 13 rows: 1.8 becomes 18,
  // row 8.
  const float tenths = std::isnan(gamma) ? 10.0f : std::round(gamma * 10.0f);
  const int n = static_cast<int>(std::clamp(tenths, 10.0f, 22.0f));
  const float* row = kTable[n - 10];
  constexpr float kN1 = 65536.0f / (255.0f * 255.0f) * 4.0f;
  constexpr float kN2 = 256.0f / 255.0f * 4.0f;
  // Order matters: apply_contrast_and_gamma multiplies entries 0 and 2 by brightness and adds 1
  // and 3 as offsets.
  return {{row[0] * kN1, row[1] * kN2, row[2] * kN1, row[3] * kN2},
          grayscale_enhanced_contrast,
          subpixel_enhanced_contrast};
}

TextGamma default_text_gamma() noexcept { return text_gamma(1.8f, 1.0f, 0.5f); }

float apply_contrast_and_gamma(float coverage, float brightness, float contrast,
                               const std::array<float, 4>& g) noexcept {
  // Full contrast up to brightness 0.5, fading to none at 0.75, so light text isn't thickened.
  const float k = contrast * clamp_unit(4.0f * (0.75f - brightness));
  // Coverage 0 and 1 stay put and the middle rises: 0.5 with k = 1 becomes 1 / 1.5, about 0.67.
  // The gamma term below likewise vanishes at both ends.
  const float enhanced = coverage * (k + 1.0f) / (coverage * k + 1.0f);
  return enhanced + enhanced * (1.0f - enhanced) *
                        ((g[0] * brightness + g[1]) * enhanced + (g[2] * brightness + g[3]));
}

Pixel glyph_path_texel(const Pixel& texel, const Rgba& glyph, const TextGamma& gamma) noexcept {
  // Also keeps the division below from a zero or NaN alpha.
  if (!(glyph.a > 0.0f)) return texel;
  const float brightness = glyph.r * 0.3f + glyph.g * 0.59f + glyph.b * 0.11f;
  // The texel's alpha already includes the glyph's, so dividing recovers bare coverage: 0.3 under
  // a glyph alpha of 0.6 is 0.5. The glyph's alpha is applied again after the correction.
  const float coverage = clamp_unit(texel.a / glyph.a);
  const float a = clamp_unit(glyph.a * apply_contrast_and_gamma(coverage, brightness,
                                                                gamma.grayscale_enhanced_contrast,
                                                                gamma.gamma_ratios));
  return {glyph.r * a, glyph.g * a, glyph.b * a, a};
}

}  // namespace davi_linux::render
