// The Ruravav text styles: the type scale, weights, colours, code spans, links and headings,
// at UI scale 1 and scaled, in both appearances.
#include <gtest/gtest.h>

#include "color/color.h"
#include "davi/components/div.h"
#include "radix-themes/typography/typography.h"
#include "tests/support/golden_scene.h"

namespace radix_themes::typography {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Pixels;

// Checks the text styles at the level of single refinements and then as drawn. The refinement
// tests pass a starting style and a Theme to a style function and compare what comes back, often
// with a second refinement holding just the expected fields, so that an extra field fails too.
// Scale is a choice made when the Theme is built, whereas the appearance is set afterwards. The
// specimen at the end puts sizes, a heading, a link and code spans into one tree and compares its
// scene in both appearances with a golden file.
Theme theme_of(bool dark, float scale = 1) {
  theme::ThemeChoices choices;
  choices.scale = scale;
  Theme t = Theme::build(choices);
  t.set_appearance(dark);
  return t;
}

TEST(RadixTypography, TypeScaleByIndexTimesTheUiScale) {
  // Font sizes and line heights by index, at scale 1. Index 2 is 16 on a line of 24; at scale 1.5
  // that becomes 24 on 36.
  const float font[] = {12, 14, 16, 18, 20, 24, 28, 35, 60};
  const float line[] = {16, 20, 24, 26, 28, 30, 36, 40, 60};
  for (float scale : {1.0f, 1.5f}) {
    const Theme t = theme_of(false, scale);
    for (std::uint8_t i = 0; i < 9; ++i) {
      const TextStyleRefinement r = radix_text_size({}, i, t);
      EXPECT_EQ(r.font_size, AbsoluteLength(Pixels(font[i] * scale))) << int(i);
      EXPECT_EQ(r.line_height, DefiniteLength(Pixels(line[i] * scale))) << int(i);
      // Holds size and line height only, so the comparison fails if the size function also sets a
      // weight, colour or anything else.
      TextStyleRefinement only;
      only.font_size = r.font_size;
      only.line_height = r.line_height;
      EXPECT_EQ(r, only);
    }
  }
}

TEST(RadixTypography, UnsetSizeOrWeightLeavesTheRefinementAlone) {
  const Theme t = theme_of(false);
  // Values that the type scale and the weights don't contain, so any overwriting would show.
  TextStyleRefinement given;
  given.font_size = AbsoluteLength(Pixels(9));
  given.line_height = DefiniteLength(Pixels(11));
  given.font_weight = davi::text_system::FontWeight{900};
  EXPECT_EQ(radix_text_size(given, std::nullopt, t), given);
  // The scale ends at index 8. The first index past it is treated like no size at all, neither
  // failing nor falling back to the largest.
  EXPECT_EQ(radix_text_size(given, 9, t), given);
  EXPECT_EQ(radix_text_weight(given, std::nullopt, t), given);
}

TEST(RadixTypography, WeightsSkipSemibold) {
  const Theme t = theme_of(false);
  const std::pair<TextWeight, float> cases[] = {
      {TextWeight::Light, 300}, {TextWeight::Regular, 400}, {TextWeight::Medium, 500}, {TextWeight::Bold, 700}};
  // Medium is 500 and the next step, Bold, is 700; there is no TextWeight for the 600 between
  // them.
  for (auto [w, v] : cases) EXPECT_EQ(radix_text_weight({}, w, t).font_weight->value, v);
}

TEST(RadixTypography, TextColourIsAlphaElevenPrimaryWhenNone) {
  for (bool dark : {false, true}) {
    const Theme t = theme_of(dark);
    EXPECT_EQ(radix_text_color({}, RadixColor::None, t).color, t.radix.primary_palette().alpha.step(11));
    EXPECT_EQ(radix_text_color({}, RadixColor::Tomato, t).color,
              t.radix.color_palette(RadixColor::Tomato).alpha.step(11));
  }
}

TEST(RadixTypography, HeadingsAreAtMostTwentyPixelsAndBold) {
  const Theme t = theme_of(false);
  // Levels go in pairs through the type scale: 1 and 2 use 20 on 28, 3 and 4 use 18 on 26, 5 and 6
  // use 16 on 24. The list starts at level 1, hence the index of level - 1 below.
  const std::pair<float, float> sizes[] = {{20, 28}, {20, 28}, {18, 26}, {18, 26}, {16, 24}, {16, 24}};
  for (std::uint8_t level = 1; level <= 6; ++level) {
    const TextStyleRefinement r = radix_heading_style({}, heading_props(level), t);
    EXPECT_EQ(r.font_size, AbsoluteLength(Pixels(sizes[level - 1].first)));
    EXPECT_EQ(r.line_height, DefiniteLength(Pixels(sizes[level - 1].second)));
    EXPECT_EQ(r.font_weight->value, 700);
    // A heading takes its colour from the text around it.
    EXPECT_FALSE(r.color);
  }
}

TEST(RadixTypography, CodeSpanVariants) {
  const Theme t = theme_of(true);
  const theme::RadixPalette& P = t.radix.color_palette(RadixColor::Jade);
  struct Case {
    CodeVariant variant;
    // An empty optional means that the variant must leave that field unset. Ghost sets neither, so
    // it is expected to return an empty refinement.
    std::optional<davi::color::Hsla> color, background;
  };
  const Case cases[] = {{CodeVariant::Solid, P.contrast, P.alpha.step(9)},
                        {CodeVariant::Soft, P.alpha.step(11), P.alpha.step(3)},
                        {CodeVariant::Outline, P.alpha.step(11), std::nullopt},
                        {CodeVariant::Ghost, std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    // Intent and colour disagree on purpose: the expected values come from Jade, so an explicit
    // colour has to win over Danger.
    const TextStyleRefinement r = radix_code_style({c.variant, ColorIntent::Danger, RadixColor::Jade}, t);
    TextStyleRefinement only;
    only.color = c.color;
    only.background_color = c.background;
    EXPECT_EQ(r, only);
  }
  // Without a colour the intent picks the palette: Muted is the gray.
  EXPECT_EQ(radix_code_style({CodeVariant::Soft, ColorIntent::Muted, RadixColor::None}, t).background_color,
            t.radix.gray_palette().alpha.step(3));
}

TEST(RadixTypography, LinkIsBlueWithAGrayedUnderline) {
  for (bool dark : {false, true}) {
    const Theme t = theme_of(dark);
    const TextStyleRefinement r = link::link({}, t);
    const theme::RadixPalette& blue = t.radix.color_palette(RadixColor::Blue);
    EXPECT_EQ(r.color, blue.alpha.step(11));
    ASSERT_TRUE(r.underline);
    EXPECT_EQ(r.underline->thickness, Pixels(1));
    EXPECT_FALSE(r.underline->wavy);
    const davi::color::Hsla under = *r.underline->color;
    // The order of the arguments counts: the result keeps the alpha of the first colour, as the
    // check below shows.
    EXPECT_EQ(under, color::blend_colors(blue.alpha.step(5), t.radix.gray_palette().alpha.step(6)));
    // Between the two, keeping the accent's alpha.
    EXPECT_FLOAT_EQ(under.a, blue.alpha.step(5).a);
    // Guards against a blend that returns the accent unchanged, which the alpha check alone would
    // let through.
    EXPECT_NE(under, blue.alpha.step(5));
    // A link inherits its size, so it fits into a heading as well as into body text.
    EXPECT_FALSE(r.font_size);
  }
}

TEST(RadixTypography, ForegroundIsStepTwelve) {
  const Theme t = theme_of(false);
  // The three calls show the precedence: a colour beats the intent, the intent counts when the
  // colour is None, and true in the last field gives gray even though Plum is set.
  EXPECT_EQ(radix_foreground_color({RadixColor::Plum, ColorIntent::Primary, false}, t),
            t.radix.color_palette(RadixColor::Plum).solid.step(12));
  EXPECT_EQ(radix_foreground_color({RadixColor::None, ColorIntent::Success, false}, t),
            t.radix.color_palette(RadixColor::Green).solid.step(12));
  EXPECT_EQ(radix_foreground_color({RadixColor::Plum, ColorIntent::Primary, true}, t),
            t.radix.gray_palette().solid.step(12));
}

}  // namespace
}  // namespace radix_themes::typography

namespace radix_themes::typography {
namespace {

// The type scale, a heading, a link and the four code spans as drawn, in both appearances.
davi::element::AnyElement specimen(const Theme& t) {
  using davi::components::Div;
  // Puts the style on a div around the string, so the string is drawn with it as inherited text
  // style. The style is taken by value and moved in, which lets callers pass the temporary that a
  // style function returns.
  auto text = [](TextStyleRefinement style, const char* s) {
    Div d = davi::components::div();
    d.style().text = std::move(style);
    d.push_child(davi::element::into_any_element(xstd::SharedString::from_static(s)));
    return davi::element::into_any_element(std::move(d));
  };
  Div scale = davi::components::div();
  scale.style().display = davi::style::Display::Flex;
  // Aligned at the end, so the nine letters of different height share a lower edge.
  scale.style().align_items = davi::style::AlignItems::End;
  for (std::uint8_t i = 0; i < 9; ++i) scale.push_child(text(radix_text_size({}, i, t), "A"));
  Div spans = davi::components::div();
  spans.style().display = davi::style::Display::Flex;
  spans.push_child(text(radix_heading_style({}, heading_props(5), t), "H"));
  spans.push_child(text(link::link({}, t), "ln"));
  for (CodeVariant v : {CodeVariant::Solid, CodeVariant::Soft, CodeVariant::Outline, CodeVariant::Ghost}) {
    // With no colour given, the intent picks the palette, which is the path the Jade cases above
    // don't draw on.
    spans.push_child(text(radix_code_style({v, ColorIntent::Primary, RadixColor::None}, t), "c"));
  }
  Div all = davi::components::div();
  all.push_child(davi::element::into_any_element(std::move(scale)));
  all.push_child(davi::element::into_any_element(std::move(spans)));
  return davi::element::into_any_element(std::move(all));
}

TEST(RadixTypography, SpecimenInBothAppearances) {
  std::string all;
  for (bool dark : {false, true}) {
    radix_themes::testing::ViewWindow w(
        [](davi::window::Window&, davi::app::App& app) { return specimen(theme::global_theme(app)); },
        [dark](davi::app::App& app) { radix_themes::testing::install_theme(app, dark); });
    all += std::string("# ") + (dark ? "dark" : "light") + "\n" + w.dump();
  }
  radix_themes::testing::expect_scene_golden(all, "typography", "specimen");
}

}  // namespace
}  // namespace radix_themes::typography
