#pragma once
// Colour values and the arithmetic themes and components share.
//
// [Values]       Rgba, Hsla (the framework's), ColorScale
// [Reading]      parse_hex_color, color_scale, rgba_from_u32
// [Conversions]  rgba_to_hsla, hsla_to_rgba
// [Arithmetic]   blend_colors, mix_colors, adjust_lightness, adjust_alpha
// [Equality]     hsla_eq (bit patterns)
// [Text forms]   format_rgba, format_hsla, debug_fmt
// [Pixels]       swap_r_and_b, swap_r_and_b_pa
//
// Everything is 32-bit float arithmetic in the order written in color.cpp, compiled without
// fused multiply-add, so a colour computed twice (or by another build) is identical bit for bit.
// No function keeps state; all are safe on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "davi/color.h"
#include "xstd/result.h"

namespace color {

using Hsla = davi::color::Hsla;

// [Values]

// Straight (not premultiplied) red, green, blue and alpha, nominally 0..1 each.
struct Rgba {
  float r = 0;
  float g = 0;
  float b = 0;
  float a = 0;

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

bool hsla_eq(const Hsla& a, const Hsla& b) noexcept;

// Twelve steps, step 1 first. Steps are addressed by their number, 1 to 12.
struct ColorScale {
  std::array<Hsla, 12> steps{};

  // n in 1..12; any other n is a bug of the caller.
  const Hsla& step(std::size_t n) const;
  Hsla& step(std::size_t n);

  // Step by step with hsla_eq.
  friend bool operator==(const ColorScale& a, const ColorScale& b) noexcept;
};

// [Reading]

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa", surrounding Unicode white space ignored. Errors
// carry the fixed messages of the hex reader (they quote the text as given).
xstd::Result<Rgba> parse_hex_color(std::string_view text);

// Twelve built-in hex texts, step 1 first, parsed and converted to Hsla. A text that does not
// parse is a bug in built-in data and stops the program ("Hex color should be valid").
ColorScale color_scale(const std::array<std::string_view, 12>& texts);

// 0xRRGGBBAA.
Rgba rgba_from_u32(std::uint32_t value) noexcept;

// [Conversions] Alpha is carried over unchanged.

Hsla rgba_to_hsla(const Rgba& c) noexcept;
Rgba hsla_to_rgba(const Hsla& c) noexcept;

// [Arithmetic]

// `over` laid on `base`; the result keeps base's alpha. Alpha >= 1 gives over, <= 0 base.
Hsla blend_colors(const Hsla& base, const Hsla& over) noexcept;
// The straight line from a (t = 0) to b (t = 1) in RGBA; t is not clamped.
Hsla mix_colors(const Hsla& a, const Hsla& b, float t) noexcept;
// Lightness (alpha) moved toward 1 by min(f, 1) of the remaining distance when f > 0, else
// multiplied by max(f, -1) + 1.
Hsla adjust_lightness(const Hsla& c, float factor) noexcept;
Hsla adjust_alpha(const Hsla& c, float factor) noexcept;

// [Text forms]

// "rgba(0xff0000ff)": each channel times 255, truncated (saturating).
std::string format_rgba(const Rgba& c);
// "hsla(0.00, 100.00%, 50.00%, 1.00)".
std::string format_hsla(const Hsla& c);
// "Rgba { r: 1.0, g: 0.0, b: 0.0, a: 1.0 }".
void debug_fmt(std::string& out, const Rgba& c);
using davi::color::debug_fmt;

// [Pixels] In place over 4-byte pixels; a length that is not a multiple of 4 fails and leaves
// the buffer untouched.

// RGBA <-> BGRA.
xstd::Result<void> swap_r_and_b(std::span<std::uint8_t> pixels);
// Premultiplied RGBA -> straight BGRA; pixels with alpha 0 keep their swapped bytes.
xstd::Result<void> swap_r_and_b_pa(std::span<std::uint8_t> pixels);

}  // namespace color
