/*
 * Checks the colour library from text to pixels: hex parsing and its error texts, conversion
 * between RGBA and HSLA, blending and adjusting, text output and in-place byte swaps. Most tests
 * run a table of cases through one function and print the input on failure. Floats are mostly
 * compared exactly, so many expected values are built with the same operations as the code under
 * test. The round trip through HSLA is the exception and has a tolerance.
 */
#include "color/color.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace color {
namespace {

// Divides by 255 just as the library does, so the expected floats match exactly and need no
// tolerance.
Rgba bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

TEST(ParseHexColor, ReadsEveryFormAndIgnoresSurroundingWhiteSpace) {
  struct Case {
    const char* text;
    Rgba expected;
  };
  const Case cases[] = {
      {"#fff", {1, 1, 1, 1}},
      {"  #FFFFFF \n", {1, 1, 1, 1}},
      {"#0000", {0, 0, 0, 0}},
      {"#12345678", bytes(0x12, 0x34, 0x56, 0x78)},
      {"#8a0", bytes(0x88, 0xaa, 0x00, 0xff)},
      {"\u3000#0060de\u00a0", bytes(0x00, 0x60, 0xde, 0xff)},
      // The integer reader takes a leading '+' in a two-digit component.
      {"#+f+f+f", bytes(0x0f, 0x0f, 0x0f, 0xff)},
  };
  for (const Case& c : cases) {
    auto rgba = parse_hex_color(c.text);
    // An assertion, because reading the value of a failed result below would make no sense.
    ASSERT_TRUE(rgba.is_ok()) << c.text << ": " << rgba.error().message();
    EXPECT_EQ(rgba.value(), c.expected) << c.text;
  }
}

TEST(ParseHexColor, FailsWithTheMessageOfTheFirstFailingComponent) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string expected_forms = "'. Expected #rgb, #rgba, #rrggbb, or #rrggbbaa";
  // The first six fail on the prefix or the length, and their message quotes the text untrimmed.
  // The next four have a good length but a bad digit: in "#+++" each component is a lone sign. The
  // rest split a two-byte character. Their string literals are broken in two because a hex escape
  // would otherwise swallow the digits after it.
  const Case cases[] = {
      {"fff", "invalid RGBA hex color: 'fff" + expected_forms},
      {"#ff", "invalid RGBA hex color: '#ff" + expected_forms},
      {"#fffff", "invalid RGBA hex color: '#fffff" + expected_forms},
      {"#fffffffff", "invalid RGBA hex color: '#fffffffff" + expected_forms},
      {" #ff\t", "invalid RGBA hex color: ' #ff\t" + expected_forms},
      {"", "invalid RGBA hex color: '" + expected_forms},
      {"##fff", "invalid digit found in string"},
      {"#ggg", "invalid digit found in string"},
      {"#+++", "invalid digit found in string"},
      {"#ff00zz", "invalid digit found in string"},
      {"#\xc3\xa9" "12",
       "invalid unicode characters in color: r component of #rgb/#rgba for value: '#\xc3\xa9" "12'"},
      {"#12\xc3\xa9",
       "invalid unicode characters in color: b component of #rgb/#rgba for value: '#12\xc3\xa9'"},
      {"#0\xc3\xa9" "123",
       "invalid unicode characters in color: r component of #rrggbb/#rrggbbaa for value: '#0\xc3\xa9" "123'"},
      {"#00000\xc3\xa9" "0",
       "invalid unicode characters in color: b component of #rrggbb/#rrggbbaa for value: '#00000\xc3\xa9" "0'"},
      {"#00\xc3\xa9",
       "invalid unicode characters in color: b component of #rgb/#rgba for value: '#00\xc3\xa9'"},
  };
  for (const Case& c : cases) {
    auto rgba = parse_hex_color(c.text);
    ASSERT_FALSE(rgba.is_ok()) << c.text;
    EXPECT_EQ(rgba.error().message(), c.message);
  }
}

TEST(ColorConversion, RgbaToHslaGivesTheFixedValues) {
  struct Case {
    Rgba in;
    Hsla out;
  };
  // White, black and grey have no spread, so hue and saturation must be 0. The blue hue is spelled
  // out as the formula computes it, to get the same rounding.
  const Case cases[] = {
      {{1, 1, 1, 0.25f}, {0, 0, 1, 0.25f}},
      {{0, 0, 0, 1}, {0, 0, 0, 1}},
      {{0.3f, 0.3f, 0.3f, 1}, {0, 0, 0.3f, 1}},
      {{1, 0, 0, 1}, {0, 1, 0.5f, 1}},
      {{0, 0, 1, 1}, {((0.0f - 0.0f) / 1.0f + 4.0f) / 6.0f, 1, 0.5f, 1}},
      // Red and green tie for the maximum: the red formula wins.
      {{1, 1, 0, 1}, {1.0f / 6.0f, 1, 0.5f, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(hsla_eq(rgba_to_hsla(c.in), c.out))
        << davi::debug_string(rgba_to_hsla(c.in)) << " vs " << davi::debug_string(c.out);
  }
  // 4/6 and 2/3 are the same real number, so a single rounded division gives the same float for
  // both.
  EXPECT_EQ(rgba_to_hsla({0, 0, 1, 1}).h, 2.0f / 3.0f);
}

TEST(ColorConversion, HslaToRgbaWrapsHueOneAndGivesGreysWithoutSaturation) {
  for (float l : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) {
    // Hue 1 scales to 6 and hue 0 to 0; both have the same remainder modulo 2 and share one
    // formula.
    EXPECT_EQ(hsla_to_rgba({1, 0.7f, l, 1}), hsla_to_rgba({0, 0.7f, l, 1}));
    for (float h : {0.0f, 0.1f, 0.5f, 0.99f, 1.0f}) {
      // Without saturation the chroma is 0, so each component is just the lightness, whatever the
      // hue.
      EXPECT_EQ(hsla_to_rgba({h, 0, l, 0.5f}), (Rgba{l, l, l, 0.5f})) << h << " " << l;
    }
  }
  EXPECT_EQ(hsla_to_rgba({0, 1, 0.5f, 1}), (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(hsla_to_rgba({2.0f / 3.0f, 1, 0.5f, 1}), (Rgba{0, 0, 1, 1}));
  // Alpha is copied unclamped; a negative hue takes the last sextant's formula.
  EXPECT_EQ(hsla_to_rgba({0, 0, 0.5f, 2.0f}).a, 2.0f);
  // -0.1 scales to -0.6, whose floor is -1. That takes the default formula, where red is chroma
  // plus offset = 1 and green is the offset = 0.
  const Rgba negative = hsla_to_rgba({-0.1f, 1, 0.5f, 1});
  EXPECT_EQ(negative.r, 1.0f);
  EXPECT_EQ(negative.g, 0.0f);
}

TEST(ColorConversion, HexBytesSurviveTheRoundTrip) {
  for (std::uint32_t v : {0x0060deffu, 0xd21f07ffu, 0x12345678u, 0xfcfcfcffu, 0x3f638b4du}) {
    const Rgba rgba = rgba_from_u32(v);
    const Rgba back = hsla_to_rgba(rgba_to_hsla(rgba));
    for (float pair : {rgba.r - back.r, rgba.g - back.g, rgba.b - back.b}) {
      // The trip through HSLA rounds, so exact equality is too strict. An error below half a byte
      // step still rounds to the same byte.
      EXPECT_LT(std::fabs(pair), 0.5f / 255.0f) << std::hex << v;
    }
    // Alpha is copied in both directions, so it must match exactly.
    EXPECT_EQ(back.a, rgba.a);
  }
}

TEST(ColorArithmetic, BlendReturnsAnOperandAtTheAlphaEndsAndKeepsBaseAlpha) {
  const Hsla base{0.5f, 0.4f, 0.3f, 0.7f};
  const Hsla over{0.1f, 0.9f, 0.6f, 1.0f};
  // Alpha 1 returns `over`, and alpha 0 or below returns `base`, both unconverted, hence the
  // bitwise comparison.
  EXPECT_TRUE(hsla_eq(blend_colors(base, over), over));
  EXPECT_TRUE(hsla_eq(blend_colors(base, over.with_alpha(0)), base));
  EXPECT_TRUE(hsla_eq(blend_colors(base, over.with_alpha(-1)), base));
  const Hsla half = blend_colors(base, over.with_alpha(0.5f));
  EXPECT_EQ(half.a, 0.7f);
  // Black at half alpha over white is mid grey.
  const Hsla grey = blend_colors({0, 0, 1, 1}, {0, 0, 0, 0.5f});
  // Each component is 1 * 0.5 + 0 * 0.5 = 0.5, and equal components give hue and saturation 0.
  EXPECT_TRUE(hsla_eq(grey, (Hsla{0, 0, 0.5f, 1})));
}

TEST(ColorArithmetic, MixGoesThroughRgbaAndExtrapolates) {
  const Hsla a{0.6f, 0.5f, 0.4f, 1};
  const Hsla b{0, 0, 1, 0};
  // At t = 0 the result is compared with the converted colour, not with `a` itself, since mixing
  // goes through RGBA even at the ends.
  EXPECT_TRUE(hsla_eq(mix_colors(a, b, 0), rgba_to_hsla(hsla_to_rgba(a))));
  EXPECT_TRUE(hsla_eq(mix_colors(a, b, 1), rgba_to_hsla(hsla_to_rgba(b))));
  const Hsla black{0, 0, 0, 1};
  const Hsla grey{0, 0, 0.5f, 1};
  // Components go from 0 to 0.5, so t = 2 reaches 0.5 * 2 = 1, and t = -1 below gives a lightness
  // of -0.5 that is not clamped.
  EXPECT_TRUE(hsla_eq(mix_colors(black, grey, 2), (Hsla{0, 0, 1, 1})));
  EXPECT_EQ(mix_colors(black, grey, -1).l, -0.5f);
}

TEST(ColorArithmetic, AdjustMovesTowardTheEnds) {
  struct Case {
    float l;
    float factor;
    float expected;
  };
  // Factors 2 and -5 act as 1 and -1 and reach the ends exactly. The last expected value is
  // written as a formula so that it rounds as the code does.
  const Case cases[] = {
      {0.5f, 0.0f, 0.5f}, {0.5f, 2.0f, 1.0f}, {0.5f, 1.0f, 1.0f}, {0.5f, -0.2f, 0.4f},
      {0.5f, -5.0f, 0.0f}, {0.5f, 0.5f, 0.75f}, {0.2f, 0.1f, 0.1f * 0.8f + 0.2f},
  };
  for (const Case& c : cases) {
    // Lightness and alpha start equal, so one expected value serves both functions. The other
    // field must stay untouched.
    const Hsla in{0.3f, 0.6f, c.l, c.l};
    const Hsla lighter = adjust_lightness(in, c.factor);
    EXPECT_EQ(lighter.l, c.expected) << c.l << " " << c.factor;
    EXPECT_EQ(lighter.a, in.a);
    const Hsla faded = adjust_alpha(in, c.factor);
    EXPECT_EQ(faded.a, c.expected);
    EXPECT_EQ(faded.l, in.l);
  }
}

TEST(ColorEquality, ComparesBitPatterns) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The two zeros are equal as numbers but differ in the sign bit.
  EXPECT_FALSE(hsla_eq({0, 0, 0, 1}, {-0.0f, 0, 0, 1}));
  // An ordinary float comparison would call these unequal, because NaN does not equal itself.
  EXPECT_TRUE(hsla_eq({nan, 0, 0, 1}, {nan, 0, 0, 1}));
  EXPECT_TRUE(hsla_eq({0.25f, 0.5f, 0.5f, 1}, {0.25f, 0.5f, 0.5f, 1}));
}

TEST(ColorText, PackedFormsAndTextForms) {
  EXPECT_EQ(rgba_from_u32(0xff0000ff), (Rgba{1, 0, 0, 1}));
  EXPECT_EQ(rgba_from_u32(0x12345678), bytes(0x12, 0x34, 0x56, 0x78));
  // 0.5 * 255 = 127.5 is truncated to 0x7f.
  EXPECT_EQ(format_rgba({0.5f, 0.5f, 0.5f, 1}), "rgba(0x7f7f7fff)");
  EXPECT_EQ(format_rgba({1, 0, 0, 1}), "rgba(0xff0000ff)");
  // Negative and NaN components must both come out as 0, without disturbing the other bytes of the
  // packed value.
  EXPECT_EQ(format_rgba({-1, std::numeric_limits<float>::quiet_NaN(), 0, 0}), "rgba(0x00000000)");
  EXPECT_EQ(format_hsla({0, 1, 0.5f, 1}), "hsla(0.00, 100.00%, 50.00%, 1.00)");
  EXPECT_EQ(davi::debug_string(Hsla{0, 1, 0.5f, 1}), "Hsla { h: 0.0, s: 1.0, l: 0.5, a: 1.0 }");
}

TEST(ColorScaleText, BuildsTwelveStepsFromHexTexts) {
  const ColorScale scale = color_scale({"#000000ff", "#111111ff", "#222222ff", "#333333ff",
                                        "#444444ff", "#555555ff", "#666666ff", "#777777ff",
                                        "#888888ff", "#999999ff", "#aaaaaaff", "#ffffff80"});
  EXPECT_TRUE(hsla_eq(scale.step(1), (Hsla{0, 0, 0, 1})));
  // The last step has alpha 0x80, which shows that the eight-digit alpha is carried into the
  // scale.
  EXPECT_TRUE(hsla_eq(scale.step(12), rgba_to_hsla(bytes(0xff, 0xff, 0xff, 0x80))));
  // Eleven texts are valid and the last is not, so the failure must come from the final step.
  EXPECT_DEATH(color_scale({"#000", "#000", "#000", "#000", "#000", "#000", "#000", "#000",
                            "#000", "#000", "#000", "nope"}),
               "Hex color should be valid");
}

TEST(PixelSwap, RejectsPartialPixelsAndUnpremultiplies) {
  std::vector<std::uint8_t> six = {1, 2, 3, 4, 5, 6};
  auto result = swap_r_and_b(six);
  ASSERT_FALSE(result.is_ok());
  EXPECT_EQ(result.error().message(), "swap_r_and_b value must be a multiple of 4");
  // The six bytes hold one whole pixel and half of another. Even the whole pixel must stay
  // unswapped.
  EXPECT_EQ(six, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
  auto pa = swap_r_and_b_pa(six);
  ASSERT_FALSE(pa.is_ok());
  EXPECT_EQ(pa.error().message(), "swap_r_and_b_pa color must be a multiple of 4");
  EXPECT_EQ(six, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));

  std::vector<std::uint8_t> empty;
  EXPECT_TRUE(swap_r_and_b(empty).is_ok());

  std::vector<std::uint8_t> two = {1, 2, 3, 4, 10, 20, 30, 40};
  ASSERT_TRUE(swap_r_and_b(two).is_ok());
  EXPECT_EQ(two, (std::vector<std::uint8_t>{3, 2, 1, 4, 30, 20, 10, 40}));

  // The first pixel becomes 25, 50, 100 after the swap, then about 49.8, 99.6 and 199.2, all
  // truncated. The second has alpha 0 and is just swapped. In the third, 200 at alpha 100 gives
  // 510, cut to 255.
  std::vector<std::uint8_t> premultiplied = {100, 50, 25, 128, 9, 8, 7, 0, 200, 200, 200, 100};
  ASSERT_TRUE(swap_r_and_b_pa(premultiplied).is_ok());
  EXPECT_EQ(premultiplied,
            (std::vector<std::uint8_t>{49, 99, 199, 128, 7, 8, 9, 0, 255, 255, 255, 100}));
}

}  // namespace
}  // namespace color
