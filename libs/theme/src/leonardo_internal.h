#pragma once
// The steps of the Leonardo search, open to tests.

#include <array>
#include <cstddef>

#include "color/color.h"
#include "xstd/theme_mode.h"

namespace theme::leonardo {

inline constexpr float kMaxPosition = 3000.0f;
inline constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23
inline constexpr float kDarkBackground = 0.067f;
inline constexpr std::array<float, 12> kTargetRatios = {1.04f, 1.07f, 1.14f, 1.28f, 1.55f, 2.1f,
                                                        3.1f,  4.1f,  5.0f,  6.5f,  8.5f,  16.0f};

// Three stops: white at 0, the key at its Oklab position, black at 3000.
struct ColorRamp {
  std::array<float, 3> positions{};
  std::array<color::Rgba, 3> colors{};
  unsigned max_position = 3000;
};

// 3000 - 3000 * Oklab L of the colour: white near 0, black near 3000. Neither clamped nor rounded.
float oklab_position(const color::Rgba& c);
ColorRamp make_ramp(const color::Rgba& key);
color::Rgba interpolate_color_ramp(const ColorRamp& ramp, float position);
// WCAG 2 relative luminance (sRGB threshold 0.03928).
float relative_luminance(float r, float g, float b);
// Signed ratio: positive on the side away from the background.
float leonardo_contrast(const color::Rgba& c, const color::Rgba& background, float base_value);
float alpha_over_background(float value, float background);
// The translucent twin of one solid colour over the opaque grey `background` (white when its
// red is at least 0.5): fully transparent black when no opacity is needed.
color::Rgba alpha_step(const color::Rgba& solid, const color::Rgba& background);
// The alpha twin of `solid`, the Leonardo solid scale of `key` for `mode` (which
// compute_alpha_color_scale computes first; a caller that has it already passes it here).
color::ColorScale alpha_scale_of(const color::ColorScale& solid, const color::Hsla& key,
                                 xstd::ThemeMode mode);
// Dark: the grey 0.067; Light: white.
color::Rgba background_of(xstd::ThemeMode mode);

}  // namespace theme::leonardo
