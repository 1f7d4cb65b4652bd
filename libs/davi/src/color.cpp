/*
 * Changes the opacity of HSL colours, blends them and writes them as text. Blending converts both
 * ends to RGBA, mixes the channels in a straight line and converts back, so the hue does not
 * travel round the colour wheel. Hue, saturation, lightness and alpha are fractions of 1, scaled
 * up only for display.
 */
#include "davi/color.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "xstd/float.h"

namespace davi::color {

Hsla Hsla::shift_alpha(float f) const noexcept {
  Hsla out = *this;
  if (f > 0.0f) {
    out.a = a + xstd::min_ignoring_nan(f, 1.0f) * (1.0f - a);
  } else {
    out.a = a * (xstd::max_ignoring_nan(f, -1.0f) + 1.0f);
  }
  return out;
}

namespace {
// The colour library's conversions sit above the framework; these are the same formulas.
constexpr float kSextants = 6.0f;

std::array<float, 4> to_rgba(const Hsla& c) {
  const float chroma = (1.0f - std::fabs((c.l + c.l) - 1.0f)) * c.s;
  const float hue = c.h * kSextants;
  const float x = (1.0f - std::fabs(std::fmod(hue, 2.0f) - 1.0f)) * chroma;
  const float m = (-0.5f * chroma) + c.l;
  float r = m, g = m, b = m;
  // A hue of exactly 1 lands in sextant 6, which is the same red as sextant 0.
  switch (static_cast<int>(std::clamp(std::floor(hue), 0.0f, 6.0f))) {
    case 0:
    case 6: r += chroma; g += x; break;
    case 1: r += x; g += chroma; break;
    case 2: g += chroma; b += x; break;
    case 3: g += x; b += chroma; break;
    case 4: r += x; b += chroma; break;
    default: r += chroma; b += x; break;
  }
  return {std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f), c.a};
}

Hsla to_hsla(const std::array<float, 4>& c) {
  const float max = std::fmax(c[0], std::fmax(c[1], c[2]));
  const float min = std::fmin(c[0], std::fmin(c[1], c[2]));
  const float d = max - min;
  const float l = (max + min) * 0.5f;
  float s = 0.0f;
  // Black and white are left out because their divisor would be zero; their saturation stays 0.
  if (!(l == 0.0f || l == 1.0f)) s = std::clamp(l < 0.5f ? d / (l + l) : d / (2.0f - (l + l)), 0.0f, 1.0f);
  float h = 0.0f;
  if (d != 0.0f) {
    if (max == c[0]) {
      float t = std::fmod((c[1] - c[2]) / d, kSextants);
      // With more blue than green the quotient is negative: (1, 0, 0.5) gives -0.5, which wraps to
      // 5.5 and a hue of about 0.917.
      if (t < 0.0f) t += kSextants;
      h = t / kSextants;
    } else if (max == c[1]) {
      h = ((c[2] - c[0]) / d + 2.0f) / kSextants;
    } else {
      h = ((c[0] - c[1]) / d + 4.0f) / kSextants;
    }
  }
  return {h, s, l, c[3]};
}
}  // namespace

std::optional<Hsla> optional_color_lerp(const std::optional<Hsla>& start,
                                        const std::optional<Hsla>& end, float progress) {
  // With either end missing there is nothing to blend, so start is returned whatever the progress.
  if (!start || !end) return start;
  const std::array<float, 4> a = to_rgba(*start);
  const std::array<float, 4> b = to_rgba(*end);
  std::array<float, 4> mixed{};
  for (std::size_t i = 0; i < 4; ++i) mixed[i] = a[i] + progress * (b[i] - a[i]);
  return to_hsla(mixed);
}

std::string display_string(const Hsla& c) {
  return "hsla(" + display_f32(c.h * 360.0f) + ", " + display_f32(c.s * 100.0f) + "%, " +
         display_f32(c.l * 100.0f) + "%, " + display_f32(c.a) + ")";
}

void debug_fmt(std::string& out, const Hsla& c) {
  DebugStruct(out, "Hsla").field("h", c.h).field("s", c.s).field("l", c.l).field("a", c.a).finish();
}

}  // namespace davi::color
