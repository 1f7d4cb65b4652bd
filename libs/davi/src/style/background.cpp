/*
 * Writes backgrounds, gradient stops and liquid-glass settings as debug text, appending to a
 * string the caller owns. A background holds a variant, and std::visit hands the current
 * alternative to the overload that prints it; both gradient kinds share one helper for their stop
 * list. Enum values are looked up in name tables by their numeric value, while records with named
 * fields go through DebugStruct.
 */
#include "davi/style/background.h"

#include <algorithm>
#include <string_view>

#include "style/names.h"

namespace davi::style {

namespace {

using detail::append_name;

// Prints the used stops as a bracketed list with commas between them, or [] when the count is
// zero. Array slots past the count are left out.
void append_stops(std::string& out, std::uint32_t stop_count,
                  const std::array<ColorStop, kMaxColorStops>& stops) {
  out += '[';
  // Capped at the array's capacity, so a larger stop_count can't index past the end.
  const std::size_t count = std::min<std::size_t>(stop_count, kMaxColorStops);
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ", ";
    debug_fmt(out, stops[i]);
  }
  out += ']';
}

}  // namespace

void debug_fmt(std::string& out, ColorSpace space) {
  // A name's position is the enumerator's numeric value: 1 prints Oklab, and 8 or more prints a
  // question mark. If the enum is reordered, this table has to follow.
  static constexpr std::array<std::string_view, 8> kNames = {"Srgb", "Oklab", "Oklch", "Lab",
                                                             "Lch",  "Hsl",   "Hsv",   "Xyz"};
  append_name(out, kNames, static_cast<std::size_t>(space));
}

void debug_fmt(std::string& out, RadialShape shape) {
  static constexpr std::array<std::string_view, 2> kNames = {"Eclipse", "Circle"};
  append_name(out, kNames, static_cast<std::size_t>(shape));
}

void debug_fmt(std::string& out, const ColorStop& stop) {
  DebugStruct(out, "ColorStop")
      .field("position", stop.position)
      .field_text("color", color::display_string(stop.color))
      .finish();
}

void debug_fmt(std::string& out, const Background& background) {
  struct Visitor {
    std::string& out;
    void operator()(const Hsla& c) const { color::debug_fmt(out, c); }
    void operator()(const LinearGradient& g) const {
      out += "LinearGradient(";
      // Qualified because the debug_fmt overloads in davi::style hide those of the enclosing davi
      // from ordinary name lookup.
      davi::debug_fmt(out, g.angle);
      out += ", ";
      debug_fmt(out, g.color_space);
      out += ", ";
      append_stops(out, g.stop_count, g.color_stops);
      out += ')';
    }
    void operator()(const RadialGradient& g) const {
      out += "RadialGradient(";
      debug_fmt(out, g.shape);
      out += ", ";
      debug_fmt(out, g.color_space);
      out += ", ";
      append_stops(out, g.stop_count, g.color_stops);
      out += ')';
    }
    void operator()(const SlashPattern& p) const {
      out += "SlashPattern(";
      davi::debug_fmt(out, p.height);
      out += ", ";
      out += color::display_string(p.color);
      out += ')';
    }
    void operator()(const CheckerboardPattern& p) const {
      out += "CheckerboardPattern(";
      davi::debug_fmt(out, p.size);
      out += ", ";
      out += color::display_string(p.color);
      out += ')';
    }
  };
  std::visit(Visitor{out}, background.value);
}

void debug_fmt(std::string& out, GlassType type) {
  static constexpr std::array<std::string_view, 2> kNames = {"Liquid", "Frosted"};
  append_name(out, kNames, static_cast<std::size_t>(type));
}

void debug_fmt(std::string& out, const LiquidGlassStyle& s) {
  DebugStruct(out, "LiquidGlassStyle")
      .field("blur_multiplier", s.blur_multiplier)
      .field("saturation_multiplier", s.saturation_multiplier)
      .field("bright_multiplier", s.bright_multiplier)
      .field("tint_opacity", s.tint_opacity)
      .field("thickness_multiplier", s.thickness_multiplier)
      .field("refractive_index", s.refractive_index)
      .field("light_intensity", s.light_intensity)
      .field("outline_intensity", s.outline_intensity)
      .field("ambient_strength", s.ambient_strength)
      .field("white_overlay", s.white_overlay)
      .field("chromatic_aberration", s.chromatic_aberration)
      .finish();
}

}  // namespace davi::style
