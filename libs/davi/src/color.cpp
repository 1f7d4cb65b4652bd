#include "davi/color.h"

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

std::string display_string(const Hsla& c) {
  return "hsla(" + display_f32(c.h * 360.0f) + ", " + display_f32(c.s * 100.0f) + "%, " +
         display_f32(c.l * 100.0f) + "%, " + display_f32(c.a) + ")";
}

void debug_fmt(std::string& out, const Hsla& c) {
  DebugStruct(out, "Hsla").field("h", c.h).field("s", c.s).field("l", c.l).field("a", c.a).finish();
}

}  // namespace davi::color
