// Colour arithmetic. Each formula is evaluated in 32-bit floats strictly in the order written:
// every product is rounded before it is added (the library compiles with -ffp-contract=off, so
// no fused multiply-add), and no term is regrouped. Colour equality compares bit patterns, so a
// reordered or fused formula would give a different, unequal colour.

#include "color/color.h"

#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "davi/text_form.h"
#include "xstd/fatal.h"
#include "xstd/float.h"

namespace color {
namespace {

// Hue is kept as a fraction of a full turn. Multiplying by this gives its position in sixths of a
// turn, which picks the formula in hsla_to_rgba.
constexpr float kTurnSextants = 6.0f;

float clamp01(float v) noexcept {
  // Raised first, then lowered; a NaN passes through.
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return v;
}

// [Hex reading]

// The Unicode White_Space code points, as Rust's str::trim knows them.
bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The code point that starts at `i` (well-formed UTF-8 only; anything else is not white space).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  // The lead byte tells how many continuation bytes follow. A stray continuation byte (0x80 to
  // 0xBF) gives -1 and is reported as 0xFFFFFFFF, which is not white space, so trimming stops
  // there.
  int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return 0xFFFFFFFF;
  // The mask drops the length marker bits: 0x1F, 0x0F or 0x07 for one, two or three extra bytes.
  // For E3 80 80 it leaves 3, and two shifts by six give 0x3000.
  char32_t cp = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if (!is_continuation(b)) return 0xFFFFFFFF;
    cp = (cp << 6) | (b & 0x3F);
  }
  len = static_cast<std::size_t>(extra) + 1;
  return cp;
}

// Trims whole code points from the front, then from the back. The result is a view into the
// caller's text, and is empty when the text is all white space.
std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = 1;
    if (!is_unicode_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Walk back from the last byte to the byte that leads its character, because decode_at reads
    // forwards.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(s[start]))) --start;
    std::size_t len = 1;
    const char32_t c = decode_at(s, start, len);
    // The decoded character must end exactly at `end`. For a space followed by a stray 0x80, the
    // walk lands on the space with length 1, one byte short, so nothing is cut.
    if (start + len != end || !is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Both ends of the text count as boundaries. Elsewhere a continuation byte means that cutting here
// would split a character.
bool is_char_boundary(std::string_view s, std::size_t i) {
  return i == 0 || i >= s.size() || !is_continuation(static_cast<unsigned char>(s[i]));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The integer reader the hex forms use, with its quirk kept: like an unsigned radix-16 parse it
// takes one leading '+' before the digits ("+f" reads as 15).
constexpr bool kHexComponentAcceptsPlusSign = true;

xstd::Result<std::uint8_t> read_hex_byte(std::string_view digits) {
  // The size test leaves a lone "+" in place, so it fails below as an invalid digit, not as an
  // empty string.
  if (kHexComponentAcceptsPlusSign && digits.size() > 1 && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) return xstd::make_error("cannot parse integer from empty string");
  unsigned value = 0;
  for (char c : digits) {
    const int d = hex_digit(c);
    if (d < 0) return xstd::make_error("invalid digit found in string");
    value = value * 16 + static_cast<unsigned>(d);
  }
  // At most two digits are ever read, so the value fits a byte.
  return static_cast<std::uint8_t>(value);
}

struct Component {
  char name;
  const char* short_phrase;
  const char* long_phrase;
};
// Indexed by component position, so the rows must stay in the order the digits are written. Each
// phrase ends with an opening quote that the caller's format string closes after the input text.
constexpr Component kComponents[4] = {
    {'r', ": r component of #rgb/#rgba for value: '", ": r component of #rrggbb/#rrggbbaa for value: '"},
    {'g', ": g component of #rgb/#rgba for value: '", ": g component of #rrggbb/#rrggbbaa for value: '"},
    {'b', ": b component of #rgb/#rgba for value: '", ": b component of #rrggbb/#rrggbbaa for value: '"},
    {'a', ": a component of #rgba for value: '", ": a component of #rrggbbaa for value: '"},
};

float byte_to_unit(std::uint8_t b) { return static_cast<float>(b) / 255.0f; }

}  // namespace

// [Values]

bool hsla_eq(const Hsla& a, const Hsla& b) noexcept {
  // Bits are compared, not numbers: 0.0 and -0.0 differ, while two NaNs with the same pattern are
  // equal.
  return std::bit_cast<std::uint32_t>(a.h) == std::bit_cast<std::uint32_t>(b.h) &&
         std::bit_cast<std::uint32_t>(a.s) == std::bit_cast<std::uint32_t>(b.s) &&
         std::bit_cast<std::uint32_t>(a.l) == std::bit_cast<std::uint32_t>(b.l) &&
         std::bit_cast<std::uint32_t>(a.a) == std::bit_cast<std::uint32_t>(b.a);
}

// Steps count from 1 but the array from 0: step 12 is steps[11]. The check comes first because n =
// 0 would wrap to a huge index.
const Hsla& ColorScale::step(std::size_t n) const {
  XSTD_VERIFY(n >= 1 && n <= 12, "colour scale steps are numbered 1 to 12");
  return steps[n - 1];
}

Hsla& ColorScale::step(std::size_t n) {
  XSTD_VERIFY(n >= 1 && n <= 12, "colour scale steps are numbered 1 to 12");
  return steps[n - 1];
}

bool operator==(const ColorScale& a, const ColorScale& b) noexcept {
  for (std::size_t i = 0; i < a.steps.size(); ++i) {
    if (!hsla_eq(a.steps[i], b.steps[i])) return false;
  }
  return true;
}

// [Reading]

xstd::Result<Rgba> parse_hex_color(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  // Bytes after the '#', not characters. The conditional keeps an empty text from wrapping round
  // to the largest size.
  const std::size_t n = trimmed.size() - (trimmed.empty() ? 0 : 1);
  if (trimmed.empty() || trimmed.front() != '#' || (n != 3 && n != 4 && n != 6 && n != 8)) {
    return xstd::make_error(fmt::format(
        "invalid RGBA hex color: '{}'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa", text));
  }
  const std::string_view digits = trimmed.substr(1);
  const bool short_form = n <= 4;
  const std::size_t width = short_form ? 1 : 2;
  const std::size_t count = (n == 4 || n == 8) ? 4 : 3;

  // Alpha starts at 0xFF, so the forms without an alpha component come out opaque.
  std::uint8_t bytes[4] = {0, 0, 0, 0xFF};
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t begin = k * width;
    const std::size_t end = begin + width;
    // Both edges are checked before the digits are read, so a split character is reported ahead of
    // a bad digit. In "#0é123" the first component would end inside é, and the error names r.
    // Components are read in order, and the first failure ends the parse.
    if (!is_char_boundary(digits, begin) || !is_char_boundary(digits, end)) {
      return xstd::make_error(fmt::format(
          "invalid unicode characters in color{}{}'",
          short_form ? kComponents[k].short_phrase : kComponents[k].long_phrase, text));
    }
    auto byte = read_hex_byte(digits.substr(begin, width));
    if (!byte.is_ok()) return std::move(byte).error();
    // Multiplying by 17 repeats a hex digit: 0xa is 10, and 10 * 17 = 170 = 0xaa. The largest
    // digit gives 15 * 17 = 255, which still fits a byte.
    bytes[k] = short_form ? static_cast<std::uint8_t>(byte.value() * 17) : byte.value();
  }
  return Rgba{byte_to_unit(bytes[0]), byte_to_unit(bytes[1]), byte_to_unit(bytes[2]),
              byte_to_unit(bytes[3])};
}

// Meant for fixed tables: a text that does not parse ends the process instead of returning an
// error. texts[0] becomes step 1.
ColorScale color_scale(const std::array<std::string_view, 12>& texts) {
  ColorScale scale;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto rgba = parse_hex_color(texts[i]);
    if (!rgba.is_ok()) xstd::fatal("Hex color should be valid: " + rgba.error().message());
    scale.steps[i] = rgba_to_hsla(rgba.value());
  }
  return scale;
}

// Red sits in the highest byte and alpha in the lowest, the same layout that format_rgba prints.
Rgba rgba_from_u32(std::uint32_t v) noexcept {
  return {static_cast<float>((v >> 24) & 0xFF) / 255.0f,
          static_cast<float>((v >> 16) & 0xFF) / 255.0f,
          static_cast<float>((v >> 8) & 0xFF) / 255.0f, static_cast<float>(v & 0xFF) / 255.0f};
}

// [Conversions]

Hsla rgba_to_hsla(const Rgba& c) noexcept {
  const float max = std::fmax(c.r, std::fmax(c.g, c.b));
  const float min = std::fmin(c.r, std::fmin(c.g, c.b));
  const float d = max - min;
  const float l = (max + min) * 0.5f;

  float s = 0.0f;
  // At lightness 0 or 1 the divisor below would be zero, so saturation stays 0 there.
  if (!(l == 0.0f || l == 1.0f)) {
    s = l < 0.5f ? d / (l + l) : d / (2.0f - (l + l));
    // Components outside 0..1 can push the ratio out of range: a maximum of 0.5 and a minimum of
    // -0.25 give 0.75 / 0.25 = 3, cut to 1.
    if (s < 0.0f) s = 0.0f;
    if (s > 1.0f) s = 1.0f;
  }

  float h = 0.0f;
  if (d != 0.0f) {
    // The order of these tests settles ties: red wins over green, and green over blue. A grey has
    // d = 0, skips the division and keeps hue 0.
    if (max == c.r) {
      float t = std::fmod((c.g - c.b) / d, kTurnSextants);
      // fmod keeps the sign of its first operand. Magenta (1, 0, 1) gives -1, which becomes 5 and
      // a hue of 5/6.
      if (t < 0.0f) t += kTurnSextants;
      h = t / kTurnSextants;
    } else if (max == c.g) {
      h = ((c.b - c.r) / d + 2.0f) / kTurnSextants;
    } else {
      h = ((c.r - c.g) / d + 4.0f) / kTurnSextants;
    }
  }
  return {h, s, l, c.a};
}

Rgba hsla_to_rgba(const Hsla& c) noexcept {
  // Chroma is the spread between the largest and smallest component, x the middle one before the
  // offset, and m the offset that brings the result to the wanted lightness. For hue 2/3,
  // saturation 1 and lightness 0.5 they are 1, 0 and 0, and sextant 4 gives pure blue.
  const float chroma = (1.0f - std::fabs((c.l + c.l) - 1.0f)) * c.s;
  const float hue = c.h * kTurnSextants;
  const float x = (1.0f - std::fabs(std::fmod(hue, 2.0f) - 1.0f)) * chroma;
  const float m = (-0.5f * chroma) + c.l;
  const int sextant = xstd::saturating_cast<int>(std::floor(hue));

  float r = 0, g = 0, b = 0;
  switch (sextant) {
    // A hue of exactly 1 lands on 6 and must give the same red as hue 0. Sextant 5 and hues
    // outside 0..1 go to the default.
    case 0:
    case 6: r = chroma + m; g = x + m; b = m; break;
    case 1: r = x + m; g = chroma + m; b = m; break;
    case 2: r = m; g = chroma + m; b = x + m; break;
    case 3: r = m; g = x + m; b = chroma + m; break;
    case 4: r = x + m; g = m; b = chroma + m; break;
    default: r = chroma + m; g = m; b = x + m; break;
  }
  // A hue below 0 can make x negative: -0.1 gives hue -0.6 and x = -0.6 times chroma. The clamp
  // keeps such a component in range; alpha is passed on as it is.
  return {clamp01(r), clamp01(g), clamp01(b), c.a};
}

// [Arithmetic]

Hsla blend_colors(const Hsla& base, const Hsla& over) noexcept {
  const float a = over.a;
  // At either end an operand is returned bit for bit. A trip through RGBA could round it into an
  // unequal colour.
  if (a >= 1.0f) return over;
  if (a <= 0.0f) return base;
  const Rgba b = hsla_to_rgba(base);
  const Rgba o = hsla_to_rgba(over);
  const float keep = 1.0f - a;
  // The result keeps the alpha of `base`; the alpha of `over` serves just as the weight.
  return rgba_to_hsla({b.r * keep + o.r * a, b.g * keep + o.g * a, b.b * keep + o.b * a, b.a});
}

Hsla mix_colors(const Hsla& a, const Hsla& b, float t) noexcept {
  const Rgba x = hsla_to_rgba(a);
  const Rgba y = hsla_to_rgba(b);
  return rgba_to_hsla({(y.r - x.r) * t + x.r, (y.g - x.g) * t + x.g, (y.b - x.b) * t + x.b,
                       (y.a - x.a) * t + x.a});
}

namespace {
float adjust_unit(float v, float f) noexcept {
  // A positive factor closes that share of the gap to 1: v = 0.5 and f = 0.5 give 0.75. Otherwise
  // v is scaled towards 0: f = -0.2 gives 0.8 * 0.5 = 0.4. Factors past 1 or -1 are cut to those
  // limits.
  if (f > 0.0f) return xstd::min_ignoring_nan(1.0f, f) * (1.0f - v) + v;
  return (xstd::max_ignoring_nan(-1.0f, f) + 1.0f) * v;
}
}  // namespace

Hsla adjust_lightness(const Hsla& c, float factor) noexcept {
  return {c.h, c.s, adjust_unit(c.l, factor), c.a};
}

Hsla adjust_alpha(const Hsla& c, float factor) noexcept {
  return {c.h, c.s, c.l, adjust_unit(c.a, factor)};
}

// [Text forms]

std::string format_rgba(const Rgba& c) {
  // The cast truncates, so 0.5 becomes 127 (0x7f), not 128.
  const auto byte = [](float v) { return xstd::saturating_cast<std::uint32_t>(v * 255.0f); };
  const std::uint32_t packed = (byte(c.r) << 24) | (byte(c.g) << 16) | (byte(c.b) << 8) | byte(c.a);
  return fmt::format("rgba(0x{:08x})", packed);
}

std::string format_hsla(const Hsla& c) {
  return fmt::format("hsla({:.2f}, {:.2f}%, {:.2f}%, {:.2f})", c.h * 360.0f, c.s * 100.0f,
                     c.l * 100.0f, c.a);
}

void debug_fmt(std::string& out, const Rgba& c) {
  davi::DebugStruct(out, "Rgba").field("r", c.r).field("g", c.g).field("b", c.b).field("a", c.a).finish();
}

// [Pixels]

xstd::Result<void> swap_r_and_b(std::span<std::uint8_t> pixels) {
  // Checked before any byte moves, so a failed call leaves the buffer as it was. An empty buffer
  // succeeds.
  if (pixels.size() % 4 != 0) return xstd::make_error("swap_r_and_b value must be a multiple of 4");
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return {};
}

xstd::Result<void> swap_r_and_b_pa(std::span<std::uint8_t> pixels) {
  if (pixels.size() % 4 != 0) {
    return xstd::make_error("swap_r_and_b_pa color must be a multiple of 4");
  }
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    std::swap(pixels[i], pixels[i + 2]);
    const std::uint8_t alpha = pixels[i + 3];
    // With zero alpha there is nothing to divide by, so the pixel keeps its swapped bytes.
    if (alpha == 0) continue;
    const float f = static_cast<float>(alpha) / 255.0f;
    for (std::size_t k = 0; k < 3; ++k) {
      // Dividing by alpha undoes the premultiplication: 100 at alpha 128 gives about 199.2, stored
      // as 199.
      float v = static_cast<float>(pixels[i + k]) / f;
      if (v < 0.0f) v = 0.0f;
      // A colour byte larger than its alpha goes past 255, and converting such a float to a byte
      // would be undefined.
      if (v > 255.0f) v = 255.0f;
      pixels[i + k] = static_cast<std::uint8_t>(v);
    }
  }
  return {};
}

}  // namespace color
