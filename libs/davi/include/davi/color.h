#pragma once
// The colour type of styles, theme tokens and scene records.

#include <optional>
#include <string>

#include "davi/text_form.h"

namespace davi::color {

using davi::debug_fmt;

// Hue as a fraction of a turn, saturation, lightness and alpha, each a 32-bit float in 0..1.
// Laid out as four f32 (16 bytes): scene records upload it as is.
struct Hsla {
  float h = 0;
  float s = 0;
  float l = 0;
  float a = 0;

  // Alpha moved by factor f: toward 1 by min(f, 1) of the remaining distance when f > 0,
  // otherwise multiplied by max(f, -1) + 1. Hue, saturation and lightness are unchanged.
  Hsla shift_alpha(float f) const noexcept;
  Hsla with_alpha(float alpha) const noexcept { return {h, s, l, alpha}; }

  friend bool operator==(const Hsla&, const Hsla&) = default;
};

constexpr Hsla hsla(float h, float s, float l, float a) noexcept {
  return {h, s, l, a};
}
constexpr Hsla black() noexcept {
  return {0, 0, 0, 1};
}
constexpr Hsla transparent_black() noexcept {
  return {0, 0, 0, 0};
}
constexpr Hsla red() noexcept {
  return {0, 1, 0.5f, 1};
}

// Blends optional colours of style animation: both present, each of red, green, blue and alpha
// goes start + progress * (end - start) (in RGB, back to HSL); an absent end keeps the start;
// an absent start gives none.
std::optional<Hsla> optional_color_lerp(const std::optional<Hsla>& start,
                                        const std::optional<Hsla>& end, float progress);

// "hsla(360, 100%, 50%, 1)": hue times 360, saturation and lightness as percentages.
std::string display_string(const Hsla& color);
// "Hsla { h: 0.0, s: 1.0, l: 0.5, a: 1.0 }"
void debug_fmt(std::string& out, const Hsla& color);

}  // namespace davi::color
