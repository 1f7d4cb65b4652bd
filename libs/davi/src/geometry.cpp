/*
 * Converts lengths to layout units, blends them for animation and prints them for debugging. The
 * types nest: Length is auto or a DefiniteLength, which is a fraction or an AbsoluteLength in
 * pixels or rems, and conversion and printing delegate down that chain. Absolute lengths come out
 * in scaled pixels, while fractions and auto pass through untouched.
 */
#include "davi/geometry.h"

#include <iterator>

namespace davi::geometry {

// A fraction ignores both factors, as layout resolves it against the parent. With a rem size of 16
// and a scale of 2, 10 px gives 20 and 1.5 rem gives 1.5 * 16 * 2 = 48.
LayoutLength DefiniteLength::to_layout(float rem_size, float scale_factor) const noexcept {
  if (kind == Kind::Fraction) return {LayoutLength::Kind::Percent, fraction};
  if (absolute.kind == AbsoluteLength::Kind::Pixels)
    return {LayoutLength::Kind::Length, absolute.value * scale_factor};
  return {LayoutLength::Kind::Length, (absolute.value * rem_size) * scale_factor};
}

LayoutLength Length::to_layout(float rem_size, float scale_factor) const noexcept {
  if (kind == Kind::Auto) return {LayoutLength::Kind::Auto, 0};
  return definite.to_layout(rem_size, scale_factor);
}

// Blends in the unit of the end value, converting the start if the units differ. From 1 rem to 32
// px at 0.5, the start becomes 16, the step is 8 and the result is 24 px. If either side is
// missing the start is returned, and t is not clamped.
std::optional<AbsoluteLength> optional_length_lerp(const std::optional<AbsoluteLength>& start,
                                                   const std::optional<AbsoluteLength>& end,
                                                   float t) {
  if (!start || !end) return start;
  // A fixed 16 px per rem, not the window's rem size: the animation has no window.
  constexpr float kPixelsPerRem = 16.0f;
  constexpr float kRemsPerPixel = 0.0625f;
  float a = start->value;
  const float b = end->value;
  if (start->kind != end->kind)
    a = end->is_pixels() ? a * kPixelsPerRem : a * kRemsPerPixel;
  const float diff = b - a;
  const float step = diff * t;
  AbsoluteLength result = *end;
  result.value = a + step;
  return result;
}

std::optional<Length> Length::lerp(const std::optional<Length>& start,
                                   const std::optional<Length>& end, float progress) {
  // Only two absolute lengths can be blended; auto and fractions need a parent size, so such pairs
  // stay at the start value for the whole animation.
  if (!start || !end) return start;
  if (start->is_auto() || end->is_auto() || start->definite.is_fraction() ||
      end->definite.is_fraction())
    return start;
  const std::optional<AbsoluteLength> blended =
      optional_length_lerp(start->definite.absolute, end->definite.absolute, progress);
  // Both inputs were present, so the blend cannot be empty here.
  return Length(*blended);
}

void debug_fmt(std::string& out, Pixels v) {
  out += display_f32(v.value);
  out += " px";
}
void debug_fmt(std::string& out, Rems v) {
  out += display_f32(v.value);
  out += " rem";
}
void debug_fmt(std::string& out, ScaledPixels v) {
  out += display_f32(v.value);
  out += " px (scaled)";
}
void debug_fmt(std::string& out, DevicePixels v) {
  fmt::format_to(std::back_inserter(out), "{} px (device)", v.value);
}
void debug_fmt(std::string& out, Radians v) {
  out += "Radians(";
  out += debug_f32(v.value);
  out += ')';
}
void debug_fmt(std::string& out, const AbsoluteLength& v) {
  out += display_f32(v.value);
  out += v.is_pixels() ? "px" : "rem";
}
void debug_fmt(std::string& out, const DefiniteLength& v) {
  if (!v.is_fraction()) {
    debug_fmt(out, v.absolute);
    return;
  }
  // Truncated to a whole percentage (0.257 -> "25%").
  fmt::format_to(std::back_inserter(out), "{}%",
                 xstd::saturating_cast<std::int32_t>(v.fraction * 100.0f));
}
void debug_fmt(std::string& out, const Length& v) {
  if (v.is_auto()) {
    out += "auto";
    return;
  }
  debug_fmt(out, v.definite);
}

}  // namespace davi::geometry
