/*
 * Turns a packed 32-bit colour, red in the top byte and alpha in the lowest, into hue, saturation,
 * lightness and alpha, each on a 0 to 1 scale.
 */
#include "text/text_cursor/xstate.h"

#include <algorithm>
#include <cmath>

namespace text {

davi::color::Hsla hsla_from_rgba_u32(std::uint32_t rgba) noexcept {
  const float r = static_cast<float>((rgba >> 24) & 0xFF) / 255.0f;
  const float g = static_cast<float>((rgba >> 16) & 0xFF) / 255.0f;
  const float b = static_cast<float>((rgba >> 8) & 0xFF) / 255.0f;
  const float a = static_cast<float>(rgba & 0xFF) / 255.0f;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float delta = max - min;
  const float l = (max + min) / 2.0f;
  // Greys leave here because the divisions by delta below need it nonzero.
  if (delta == 0.0f) return {0, 0, l, a};
  const float s = l < 0.5f ? delta / (max + min) : delta / (2.0f - max - min);
  float h;
  // Adding 6 when g < b keeps the hue from going negative: magenta gives -1 + 6 = 5, so 5/6.
  if (max == r) h = (g - b) / delta + (g < b ? 6.0f : 0.0f);
  else if (max == g) h = (b - r) / delta + 2.0f;
  else h = (r - g) / delta + 4.0f;
  return {h / 6.0f, s, l, a};
}

}  // namespace text
