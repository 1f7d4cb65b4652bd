#pragma once
// Text gamma and contrast: how coverage turns into blended alpha, read once per process from the
// system's default DirectWrite rendering parameters. The colour-glyph layer shader and the scene
// renderer use the same values, so glyphs look alike whichever way they are drawn.

#include <array>

namespace davi_windows::text {

struct TextGammaParams {
  std::array<float, 4> gamma_ratios{};
  float grayscale_enhanced_contrast = 0;
  float subpixel_enhanced_contrast = 0;
  friend bool operator==(const TextGammaParams&, const TextGammaParams&) = default;
};

// The ratios for a display gamma: the nearest tenth (halves away from zero) between 1.0 and 2.2
// selects its row of the correction table, scaled to the shader's units.
std::array<float, 4> gamma_ratios_for(float gamma);

// Computed on the first call (from any thread) and never changed afterwards. When the system's
// rendering parameters cannot be read, DirectWrite's documented defaults stand in: gamma 1.8,
// grayscale enhanced contrast 1, enhanced contrast 0.5.
const TextGammaParams& text_gamma_params();

}  // namespace davi_windows::text
