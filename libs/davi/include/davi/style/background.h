#pragma once
// Backgrounds (solid colour, gradients, patterns) and the glass style values.
//
// The gradient and pattern records are laid out as the members of the quad's GPU `Fill`
// (u32 kinds, f32 numbers, stops inline), so painting copies them without conversion.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "davi/color.h"

namespace davi::style {

using davi::debug_fmt;

using color::Hsla;

// The space a gradient interpolates in.
enum class ColorSpace : std::uint32_t { Srgb, Oklab, Oklch, Lab, Lch, Hsl, Hsv, Xyz };

// "Eclipse" is the name the renderer knows the elliptical shape by.
enum class RadialShape : std::uint32_t { Eclipse, Circle };

struct ColorStop {
  float position = 0;
  Hsla color;
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

inline constexpr std::size_t kMaxColorStops = 8;

// Stops are inline: the first `stop_count` of the 8 slots are in use (at most 8); later slots
// carry no meaning. Whoever builds a gradient cuts or refuses more than 8 stops.
struct LinearGradient {
  float angle = 0;  // degrees
  ColorSpace color_space = ColorSpace::Srgb;
  std::uint32_t stop_count = 0;
  std::array<ColorStop, kMaxColorStops> color_stops{};
  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
  ColorSpace color_space = ColorSpace::Srgb;
  std::uint32_t stop_count = 0;
  std::array<ColorStop, kMaxColorStops> color_stops{};
  RadialShape shape = RadialShape::Eclipse;
  friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

struct SlashPattern {
  Hsla color;
  float height = 0;
  friend bool operator==(const SlashPattern&, const SlashPattern&) = default;
};

struct CheckerboardPattern {
  Hsla color;
  float size = 0;
  friend bool operator==(const CheckerboardPattern&, const CheckerboardPattern&) = default;
};

static_assert(sizeof(ColorStop) == 20);
static_assert(sizeof(LinearGradient) == 172 && offsetof(LinearGradient, color_stops) == 12);
static_assert(sizeof(RadialGradient) == 172 && offsetof(RadialGradient, shape) == 168);
static_assert(sizeof(SlashPattern) == 20 && sizeof(CheckerboardPattern) == 20);

// A background is one of five kinds; the kind index is the quad fill's `fill_type`.
struct Background {
  enum class Kind : std::uint32_t { Solid, LinearGradient, RadialGradient, SlashPattern,
                                    CheckerboardPattern };
  std::variant<Hsla, LinearGradient, RadialGradient, SlashPattern, CheckerboardPattern> value;

  Background() = default;
  Background(Hsla solid) : value(solid) {}                          // NOLINT
  Background(const LinearGradient& g) : value(g) {}                 // NOLINT
  Background(const RadialGradient& g) : value(g) {}                 // NOLINT
  Background(const SlashPattern& p) : value(p) {}                   // NOLINT
  Background(const CheckerboardPattern& p) : value(p) {}            // NOLINT

  Kind kind() const noexcept { return static_cast<Kind>(value.index()); }
  friend bool operator==(const Background&, const Background&) = default;
};

enum class GlassType : std::uint32_t { Liquid, Frosted };

// Eleven tuning values of liquid glass. The defaults are those painting uses when a glass has
// no style of its own.
struct LiquidGlassStyle {
  float blur_multiplier = 1.0f;
  float saturation_multiplier = 1.0f;
  float bright_multiplier = 1.0f;
  float tint_opacity = 0.08f;
  float thickness_multiplier = 1.0f;
  float refractive_index = 1.2f;
  float light_intensity = 0.7f;
  float outline_intensity = 1.3f;
  float ambient_strength = 0.08f;
  float white_overlay = 0.0f;
  float chromatic_aberration = 0.01f;
  friend bool operator==(const LiquidGlassStyle&, const LiquidGlassStyle&) = default;
};

void debug_fmt(std::string& out, ColorSpace space);
void debug_fmt(std::string& out, RadialShape shape);
void debug_fmt(std::string& out, const ColorStop& stop);
// Solid: the colour's record; others "LinearGradient(angle, space, [stops])" and the like,
// listing only the stops in use.
void debug_fmt(std::string& out, const Background& background);
void debug_fmt(std::string& out, GlassType type);
void debug_fmt(std::string& out, const LiquidGlassStyle& style);

}  // namespace davi::style
