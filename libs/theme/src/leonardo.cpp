// Leonardo colour scales. All arithmetic is 32-bit, in the written order, without contraction;
// powers are powf, channel maxima fmaxf.

#include "theme/leonardo.h"

#include <cmath>
#include <string>

#include "davi/text_form.h"
#include "leonardo_internal.h"
#include "xlog/log.h"

namespace theme {
namespace leonardo {
namespace {

constexpr xlog::Target kLog{"theme::compute_color_scale_from_leonardo"};

float linearize_oklab(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linearize_wcag(float c) {
  return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float clamp_to(float v, float lo, float hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// leonardo_contrast with the background's term computed once per scale: the same arithmetic
// on the same values, so the same bits, at half the powers per evaluation.
float contrast_with(const color::Rgba& c, float lb, float base_value) {
  const float lc = relative_luminance(c.r, c.g, c.b) + 0.05f;
  const float cr1 = lc / lb;
  const float cr2 = lb / lc;
  if (base_value < 0.5f) return cr1 >= 1.0f ? cr1 : -cr2;
  if (cr1 < 1.0f) return cr2;
  if (std::fabs(cr1 - 1.0f) < kEpsilon) return 1.0f;
  return -cr1;
}

float contrast_at(const ColorRamp& ramp, float position, float lb, float base_value) {
  return contrast_with(interpolate_color_ramp(ramp, position), lb, base_value);
}

bool debug_enabled() { return xlog::level_enabled(xlog::Level::debug); }

}  // namespace

color::Rgba background_of(xstd::ThemeMode mode) {
  return mode == xstd::ThemeMode::Dark
             ? color::Rgba{kDarkBackground, kDarkBackground, kDarkBackground, 1.0f}
             : color::Rgba{1.0f, 1.0f, 1.0f, 1.0f};
}

float oklab_position(const color::Rgba& c) {
  const float r = linearize_oklab(c.r);
  const float g = linearize_oklab(c.g);
  const float b = linearize_oklab(c.b);
  // Ottosson's linear sRGB -> LMS matrix, then the L row of LMS' -> Oklab.
  const float l = 0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b;
  const float m = 0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b;
  const float s = 0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b;
  const float third = 1.0f / 3.0f;
  const float l_ = std::pow(l, third);
  const float m_ = std::pow(m, third);
  const float s_ = std::pow(s, third);
  const float lightness = 0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_;
  return kMaxPosition - kMaxPosition * lightness;
}

ColorRamp make_ramp(const color::Rgba& key) {
  ColorRamp ramp;
  ramp.positions = {0.0f, oklab_position(key), kMaxPosition};
  ramp.colors = {color::Rgba{1, 1, 1, 1}, key, color::Rgba{0, 0, 0, 1}};
  ramp.max_position = 3000;
  return ramp;
}

color::Rgba interpolate_color_ramp(const ColorRamp& ramp, float position) {
  const float t = clamp_to(position, 0.0f, static_cast<float>(ramp.max_position));
  const std::size_t count = ramp.positions.size();
  std::size_t segment = 0;
  for (std::size_t i = 0; i + 2 <= count; ++i) {
    if (t >= ramp.positions[i]) segment = i;
  }
  const std::size_t last = ramp.colors.size() >= 2 ? ramp.colors.size() - 2 : 0;
  const std::size_t e = segment < last ? segment : last;
  const float p0 = ramp.positions[e];
  const float p1 = ramp.positions[e + 1];
  const float f = std::fabs(p1 - p0) < kEpsilon ? 0.0f : clamp_to((t - p0) / (p1 - p0), 0.0f, 1.0f);
  const color::Rgba& a = ramp.colors[e];
  const color::Rgba& b = ramp.colors[e + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 1.0f};
}

float relative_luminance(float r, float g, float b) {
  return 0.2126f * linearize_wcag(r) + 0.7152f * linearize_wcag(g) + 0.0722f * linearize_wcag(b);
}

float leonardo_contrast(const color::Rgba& c, const color::Rgba& background, float base_value) {
  // Dark themes (base below 0.5): positive when at least as light as the background. Light
  // themes, and a NaN base: positive when darker, exactly 1 at equal luminance.
  const float lb = relative_luminance(background.r, background.g, background.b) + 0.05f;
  return contrast_with(c, lb, base_value);
}

color::Rgba alpha_step(const color::Rgba& c, const color::Rgba& background) {
  const float g = background.r;
  float a = 0.0f;
  if (background.r < 0.5f) {
    // The opacity of white over the dark grey that reaches the brightest channel.
    a = std::fmax(std::fmax(alpha_over_background(c.r, g), alpha_over_background(c.g, g)),
                  alpha_over_background(c.b, g));
  } else {
    // The opacity of black over white that reaches the darkest channel.
    a = std::fmax(std::fmax(1.0f - c.r, 1.0f - c.g), 1.0f - c.b);
  }
  a = clamp_to(a, 0.0f, 1.0f);
  if (a < kEpsilon) return {0, 0, 0, 0};
  const float under = g * (1.0f - a);
  return {clamp_to((c.r - under) / a, 0.0f, 1.0f), clamp_to((c.g - under) / a, 0.0f, 1.0f),
          clamp_to((c.b - under) / a, 0.0f, 1.0f), a};
}

float alpha_over_background(float value, float background) {
  if (std::fabs(1.0f - background) < kEpsilon) return 0.0f;
  return clamp_to((value - background) / (1.0f - background), 0.0f, 1.0f);
}

}  // namespace leonardo

color::ColorScale compute_color_scale_from_leonardo(const color::Hsla& key, xstd::ThemeMode mode) {
  using namespace leonardo;
  const color::Rgba background = background_of(mode);
  const float base_value = background.r;
  const float lb = relative_luminance(background.r, background.g, background.b) + 0.05f;
  const ColorRamp ramp = make_ramp(color::hsla_to_rgba(key));
  if (debug_enabled()) {
    kLog.debug("input_color={}", davi::debug_string(key));
    kLog.debug("theme_mode={}", xstd::display_text(mode));
    kLog.debug("bg_rgba={}", color::format_rgba(background));
    kLog.debug("base_v={}", base_value);
  }

  // The ends of the ramp are the same for every target: which way raises the contrast.
  const float c0 = contrast_at(ramp, 0.0f, lb, base_value);
  const float c1 = contrast_at(ramp, kMaxPosition, lb, base_value);
  const float direction = c0 < c1 ? 1.0f : -1.0f;

  color::ColorScale scale;
  for (std::size_t k = 0; k < kTargetRatios.size(); ++k) {
    const float ratio = kTargetRatios[k];
    const float target = ratio >= 0.0f ? ratio + 0.005f : ratio - 0.005f;

    float position = 1500.0f;
    float step = 1500.0f;
    float c = contrast_at(ramp, position, lb, base_value);
    for (int move = 0; move < 100 && std::fabs(c - target) > 0.01f; ++move) {
      step = step / 2.0f;
      const float delta = c < target ? step * direction : -step * direction;
      const float next = clamp_to(position + delta, 0.0f, kMaxPosition);
      // A move that no longer changes the position leaves the contrast, and so the direction
      // of every later (smaller) move, unchanged: rounding is monotone, so none of them can
      // move it either. Stopping here gives the same position as running out the 100 moves.
      if (next == position) break;
      position = next;
      c = contrast_at(ramp, position, lb, base_value);
    }
    scale.steps[k] = color::rgba_to_hsla(interpolate_color_ramp(ramp, position));
    if (debug_enabled()) {
      kLog.debug("target_ratio={}", ratio);
      kLog.debug("achieved_contrast={}", c);
      kLog.debug("scale_position={}", position);
      kLog.debug("ratio={}", ratio);
      kLog.debug("hsla={}", davi::debug_string(scale.steps[k]));
    }
  }
  return scale;
}

color::ColorScale compute_alpha_color_scale(const color::Hsla& key, xstd::ThemeMode mode) {
  return leonardo::alpha_scale_of(compute_color_scale_from_leonardo(key, mode), key, mode);
}

color::ColorScale leonardo::alpha_scale_of(const color::ColorScale& solid, const color::Hsla& key,
                                           xstd::ThemeMode mode) {
  const color::Rgba background = background_of(mode);
  if (debug_enabled()) {
    kLog.debug("input_color={}", davi::debug_string(key));
    kLog.debug("theme_mode={}", xstd::display_text(mode));
    kLog.debug("background={}", color::format_rgba(background));
  }

  color::ColorScale scale;
  for (std::size_t k = 0; k < 12; ++k) {
    const color::Rgba c = color::hsla_to_rgba(solid.steps[k]);
    const color::Rgba out = alpha_step(c, background);
    const float a = out.a;
    scale.steps[k] = color::rgba_to_hsla(out);
    if (debug_enabled()) {
      kLog.debug("alpha={}", a);
      kLog.debug("step_ix={}", k + 1);
      kLog.debug("rgba={}", color::format_rgba(c));
      kLog.debug("rgba_alpha={}", color::format_rgba(out));
      kLog.debug("hsla={}", davi::debug_string(scale.steps[k]));
    }
  }
  return scale;
}

}  // namespace theme
