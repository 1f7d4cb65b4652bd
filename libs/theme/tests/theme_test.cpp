/*
 * Checks Theme and RadixTheme as plain values, with no application or window. A test builds a
 * Theme from a few settings, sometimes switches its appearance or assigns its fields directly,
 * then compares the colours, scales and radii it hands out. Expected colours come either from the
 * Radix table, which shows that the right scale and step is picked, or from hex literals, which
 * pin the colour itself. Several tests reuse one Theme for both looks, so the order of their steps
 * matters.
 */
#include "theme/theme.h"

#include <limits>
#include <map>
#include <span>

#include <gtest/gtest.h>

#include "radix-colors/radix_colors.h"

namespace theme::theme_test {
namespace {

using color::hsla_eq;
using radix_colors::RadixColorIndex;

// Theme colours are Hsla, so the literal is converted before comparing. The last two digits are
// alpha: "#00000040" is black at 64/255, about 0.25.
Hsla hex(std::string_view text) { return color::rgba_to_hsla(color::parse_hex_color(text).value()); }

// Returns a reference into the shared table, from which a test picks the light, dark or alpha
// scale it expects.
const radix_colors::RadixColorEntry& entry(RadixColorIndex i) {
  return radix_colors::radix_color_table().entry(i);
}

TEST(Theme, StartsWithoutSavedChoicesInTheDefaultLook) {
  const Theme t = Theme::build({});
  EXPECT_EQ(t.variant, ThemeVariant::Ruravav);
  EXPECT_FALSE(t.dark);
  EXPECT_FALSE(t.reduce_motion);
  EXPECT_EQ(t.radix.primary, RadixColor::Indigo);
  EXPECT_EQ(t.radix.secondary, RadixColor::Cyan);
  EXPECT_EQ(t.radix.gray, RadixGray::Slate);
  EXPECT_FALSE(t.radix.dark);
  EXPECT_EQ(t.light_polychromy.name.view(), "macOS Classic Light");
  EXPECT_EQ(t.dark_polychromy.name.view(), "macOS Classic Dark");
  EXPECT_EQ(t.polychromy_themes.size(), 36u);
  EXPECT_EQ(t.sans_font_family.view(), "IBM Plex Sans");
  EXPECT_EQ(t.serif_font_family.view(), "IBM Plex Serif");
  EXPECT_EQ(t.scale, 1.0f);
  EXPECT_EQ(t.radius_size, RadiusSize::Medium);
}

TEST(Theme, EverySizeIsItsBaseTimesTheScale) {
  const Theme base = Theme::build({});
  // Neither 1 nor 2, so a missing, repeated or misplaced multiplication shows.
  const float scale = 1.75f;
  // Only the scale is given, so every other setting matches base and a difference in a size table
  // can come from the scale alone.
  const Theme scaled = Theme::build({.scale = scale});
  EXPECT_EQ(scaled.scale, scale);
  const auto expect_scaled = [&](std::span<const float> got, std::span<const float> unscaled,
                                 const char* table) {
    SCOPED_TRACE(table);
    // Both spans are indexed by the same counter, so unequal lengths have to end the check before
    // the loop.
    ASSERT_EQ(got.size(), unscaled.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Exact equality is possible because each size is expected to be one float product, the same
      // as computed here: a base of 16 would give 28.
      EXPECT_EQ(got[i], unscaled[i] * scale) << i;
      // Each table rises step by step, so entries that trade places show too.
      if (i > 0) {
        EXPECT_LT(unscaled[i - 1], unscaled[i]) << i;
      }
    }
  };
  expect_scaled(scaled.font_sizes, base.font_sizes, "font_sizes");
  expect_scaled(scaled.line_heights, base.line_heights, "line_heights");
  expect_scaled(scaled.radii, base.radii, "radii");
  expect_scaled(scaled.space, base.space, "space");
  EXPECT_EQ(scaled.space, space_scale(scale));
  // The compact factor joins the scale before the table does.
  EXPECT_EQ(scaled.compact_space, space_scale(0.825f * scale));
  // Weights are not sizes.
  EXPECT_EQ(scaled.font_weights, base.font_weights);
  // Text has to fit its line at each of these nine sizes. Checking the base is enough, as both
  // tables are multiplied by the same factor.
  for (std::size_t i = 0; i < 9; ++i) EXPECT_LE(base.font_sizes[i], base.line_heights[i]) << i;
}

TEST(Theme, SavedPolychromyNamesAreLookedUpIgnoringTheModeAndFallBackSilently) {
  // A dark polychromy saved for the light slot and a light one for the dark slot: distinct
  // names show that each reaches its own slot, whatever its mode.
  const Theme t = Theme::build({.variant = ThemeVariant::ShadowUI,
                                .light_polychromy_name = "Tokyo Night",
                                .dark_polychromy_name = "Ayu Light"});
  EXPECT_EQ(t.variant, ThemeVariant::ShadowUI);
  EXPECT_EQ(t.light_polychromy.name.view(), "Tokyo Night");
  EXPECT_EQ(t.light_polychromy.theme_mode, ThemeMode::Dark);
  EXPECT_EQ(t.dark_polychromy.name.view(), "Ayu Light");
  EXPECT_EQ(t.dark_polychromy.theme_mode, ThemeMode::Light);
  // Build has no way here to report the unknown name, so the slot simply takes its own default,
  // and the light slot is not involved.
  const Theme missing = Theme::build({.dark_polychromy_name = "no such polychromy"});
  EXPECT_EQ(missing.dark_polychromy.name.view(), "macOS Classic Dark");
  // The lookup is case-sensitive, so the lower-case name counts as unknown.
  const Theme lower = Theme::build({.light_polychromy_name = "tokyo night"});
  EXPECT_EQ(lower.light_polychromy.name.view(), "macOS Classic Light");
}

TEST(Theme, AppearanceChangeRebuildsRadixAndPicksThePolychromy) {
  Theme t = Theme::build({});
  EXPECT_TRUE(hsla_eq(t.border_color(), entry(RadixColorIndex::Slate).light.step(7)));
  // The light background is plain white, while the dark one checked below is step 1 of the gray
  // scale. The two modes do not share one rule.
  EXPECT_TRUE(hsla_eq(t.radix.app_background(), (Hsla{0, 0, 1, 1})));
  t.set_appearance(true);
  EXPECT_TRUE(t.dark);
  EXPECT_TRUE(hsla_eq(t.border_color(), entry(RadixColorIndex::Slate).dark.step(7)));
  EXPECT_TRUE(hsla_eq(t.radix.app_background(), entry(RadixColorIndex::Slate).dark.step(1)));
  EXPECT_TRUE(hsla_eq(t.radix.panel_background(), entry(RadixColorIndex::Slate).dark.step(2)));
  // The switch rebuilds the Radix part, so the accents and the gray have to be carried over from
  // the old one.
  EXPECT_EQ(t.radix.primary, RadixColor::Indigo);
  EXPECT_EQ(t.radix.secondary, RadixColor::Cyan);
  EXPECT_EQ(t.radix.gray, RadixGray::Slate);

  Theme s = Theme::build({.variant = ThemeVariant::ShadowUI});
  // Kept as a copy, so that the last check can tell whether the switch altered the light slot.
  const ColorScale light_primary = s.intent_scale(ColorIntent::Primary);
  EXPECT_TRUE(hsla_eq(s.border_color(), hex("#d2d2d2ff")));
  s.set_appearance(true);
  EXPECT_TRUE(hsla_eq(s.border_color(), hex("#303030ff")));
  // In Shadow UI the switch only changes which slot is read. Both polychromies stay loaded and
  // neither is overwritten.
  EXPECT_EQ(s.intent_scale(ColorIntent::Primary), s.dark_polychromy.primary_solid_scale);
  EXPECT_EQ(s.light_polychromy.primary_solid_scale, light_primary);
}

TEST(Theme, IntentScalesOfBothLooks) {
  Theme t = Theme::build({});
  struct Case {
    ColorIntent intent;
    RadixColorIndex radix;
  };
  // Primary, secondary and muted mirror the theme's own accents and gray. The other four intents
  // are tied to colours that are not among those settings.
  const Case cases[] = {
      {ColorIntent::Primary, RadixColorIndex::Indigo}, {ColorIntent::Secondary, RadixColorIndex::Cyan},
      {ColorIntent::Muted, RadixColorIndex::Slate},    {ColorIntent::Link, RadixColorIndex::Blue},
      {ColorIntent::Success, RadixColorIndex::Green},  {ColorIntent::Warning, RadixColorIndex::Yellow},
      {ColorIntent::Danger, RadixColorIndex::Ruby},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.intent_scale(c.intent), entry(c.radix).light) << debug_name(c.intent);
  }
  // With new accents primary moves from Indigo to Tomato and muted from Slate to Sand, but warning
  // stays Yellow.
  t.radix = RadixTheme::create(false, RadixColor::Tomato, RadixColor::Amber, RadixGray::Sand);
  EXPECT_EQ(t.intent_scale(ColorIntent::Primary), entry(RadixColorIndex::Tomato).light);
  EXPECT_EQ(t.intent_scale(ColorIntent::Warning), entry(RadixColorIndex::Yellow).light);
  EXPECT_EQ(t.muted_scale(), entry(RadixColorIndex::Sand).light);

  // Assigning the variant is enough to move the scales to the polychromy, because the look is
  // consulted when a scale is asked for.
  t.variant = ThemeVariant::ShadowUI;
  EXPECT_EQ(t.intent_scale(ColorIntent::Warning), t.light_polychromy.warning_solid_scale);
  EXPECT_EQ(t.success_scale(), t.light_polychromy.success_solid_scale);
}

TEST(RadixTheme, PalettesAreFoundByColourGrayAndIntent) {
  const RadixTheme dark = RadixTheme::create(true, RadixColor::Indigo, RadixColor::Cyan, RadixGray::Slate);
  // Asking for Gray by name gives the Gray scale itself, not the Slate chosen as this theme's
  // gray.
  EXPECT_EQ(dark.color_palette(RadixColor::Gray).solid, entry(RadixColorIndex::Gray).dark);
  // None means that no colour was chosen, so the intent decides, and muted leads to the theme's
  // gray. In the next line Sky is given and wins over the danger intent.
  EXPECT_EQ(dark.palette(RadixColor::None, ColorIntent::Muted).solid, entry(RadixColorIndex::Slate).dark);
  EXPECT_EQ(dark.palette(RadixColor::Sky, ColorIntent::Danger).alpha, entry(RadixColorIndex::Sky).dark_alpha);
  EXPECT_EQ(dark.primary_palette().solid, entry(RadixColorIndex::Indigo).dark);
  EXPECT_TRUE(hsla_eq(dark.color_palette(RadixColor::Indigo).surface, hex("#f5f8ffcc")));
  EXPECT_TRUE(hsla_eq(dark.color_palette(RadixColor::Gold).surface, hex("#f9f8efcc")));
  EXPECT_TRUE(hsla_eq(dark.gray_palette().surface, hex("#ffffffcc")));
  // Text on the bright step 9 of five colours is near-black; on the others white.
  const std::map<RadixColor, const char*> dark_text = {{RadixColor::Yellow, "#21201c"}, {RadixColor::Amber, "#21201c"},
                                                       {RadixColor::Lime, "#1d211c"},   {RadixColor::Mint, "#1a211e"},
                                                       {RadixColor::Sky, "#1c2024"}};
  // Walks the 26 colours by their raw values. None has to lie outside 0 to 25, since asking for
  // its palette ends the program, as checked below.
  for (int c = 0; c <= 25; ++c) {
    const RadixPalette& p = dark.color_palette(static_cast<RadixColor>(c));
    const auto near_black = dark_text.find(static_cast<RadixColor>(c));
    EXPECT_TRUE(hsla_eq(p.contrast, near_black == dark_text.end() ? Hsla{0, 0, 1, 1} : hex(near_black->second))) << c;
    EXPECT_TRUE(hsla_eq(p.step9_a, p.step9_b));
    EXPECT_TRUE(hsla_eq(p.step9_a, p.solid.step(9)));
  }
  EXPECT_EQ(dark.black_alpha, radix_colors::radix_color_table().black_alpha);
  EXPECT_TRUE(hsla_eq(radix_surface_color(true), hex("#00000040")));
  EXPECT_TRUE(hsla_eq(radix_surface_color(false), hex("#ffffffd9")));
  // Without an intent there is nothing for None to fall back on, unlike in palette above.
  EXPECT_DEATH((void)dark.color_palette(RadixColor::None), "needs a colour");

  // The presets are copied out, because the RadixTheme they come from is a temporary that is gone
  // after this statement.
  const ShadowPresets light = RadixTheme::create(false, RadixColor::Indigo, RadixColor::Cyan,
                                                 RadixGray::Slate).shadows();
  ASSERT_EQ(light[1].size(), 5u);
  EXPECT_TRUE(hsla_eq(light[1][2].color, entry(RadixColorIndex::Slate).light_alpha.step(2)));
  EXPECT_EQ(light[1][1].spread_radius.value, 0.5f);
}

TEST(Theme, RadiiFollowTheLookAndTheSize) {
  struct Case {
    ThemeVariant variant;
    RadiusSize size;
    // Passed on every call but meant to count only for Custom. The 9 in other rows appears in no
    // result, so using it by mistake would show.
    float custom;
    float control;
    float block;
  };
  const float full = std::numeric_limits<float>::max();
  // The block radius is 1.5 times the control radius, as in 3 and 4.5 or 8 and 12. Custom gives 7
  // for both, and Full stays at the largest float for both, where 1.5 times it would overflow to
  // infinity. FromTheme gives the Medium values, because that is the size a default theme carries.
  const Case cases[] = {
      {ThemeVariant::ShadowUI, RadiusSize::None, 9, 0, 0},
      {ThemeVariant::ShadowUI, RadiusSize::Small, 9, 2, 3},
      {ThemeVariant::ShadowUI, RadiusSize::Medium, 9, 4, 6},
      {ThemeVariant::ShadowUI, RadiusSize::Large, 9, 8, 12},
      {ThemeVariant::ShadowUI, RadiusSize::Full, 9, full, full},
      {ThemeVariant::ShadowUI, RadiusSize::Custom, 7, 7, 7},
      {ThemeVariant::ShadowUI, RadiusSize::FromTheme, 7, 4, 6},
      {ThemeVariant::Ruravav, RadiusSize::Small, 9, 3, 4.5f},
      {ThemeVariant::Ruravav, RadiusSize::Medium, 9, 4, 6},
      {ThemeVariant::Ruravav, RadiusSize::Large, 9, 6, 9},
      {ThemeVariant::Ruravav, RadiusSize::Full, 9, full, full},
      {ThemeVariant::Ruravav, RadiusSize::Custom, 7, 7, 7},
      {ThemeVariant::Ruravav, RadiusSize::FromTheme, 7, 4, 6},
  };
  Theme t = Theme::build({});
  for (const Case& c : cases) {
    t.variant = c.variant;
    EXPECT_EQ(t.control_radius(c.size, c.custom), c.control) << static_cast<int>(c.size);
    EXPECT_EQ(t.block_radius(c.size, c.custom), c.block) << static_cast<int>(c.size);
  }
  EXPECT_EQ(full, 3.4028235e38f);
  t.radius_size = RadiusSize::Custom;
  t.custom_radius = 5;
  // FromTheme now leads to the theme's own Custom size, which takes the theme's 5 and ignores the
  // 99 passed in.
  EXPECT_EQ(t.control_radius(RadiusSize::FromTheme, 99), 5.0f);
}

TEST(Theme, StyleHelpersSetTheirFields) {
  Theme t = Theme::build({});
  // One style goes through all the helpers, each overwriting what an earlier call set. The check
  // that the superellipse is unset therefore has to come before the Shadow UI call that sets it.
  davi::style::StyleRefinement style;
  t.apply_sidebar_colors(style);
  ASSERT_TRUE(style.border_color.has_value());
  // The sidebar border is step 6, one step below the step 7 of the general border colour.
  EXPECT_TRUE(hsla_eq(*style.border_color, entry(RadixColorIndex::Slate).light.step(6)));
  t.apply_theme_radius(style);
  EXPECT_EQ(style.corner_radii.top_left->value, 16.0f);
  EXPECT_FALSE(style.corner_superellipse.has_value());

  t.variant = ThemeVariant::ShadowUI;
  t.apply_sidebar_colors(style);
  EXPECT_TRUE(hsla_eq(*style.border_color, t.light_polychromy.sidebar_border));
  t.apply_theme_radius(style);
  EXPECT_EQ(style.corner_radii.bottom_right->value, 32.0f);
  EXPECT_EQ(style.corner_superellipse, 0.5f);

  // A free function that takes no theme, so the shadow is the same for both looks.
  apply_theme_shadow(style);
  ASSERT_EQ(style.box_shadow->size(), 1u);
  EXPECT_EQ((*style.box_shadow)[0].blur_radius.value, 3.0f);
  EXPECT_TRUE(hsla_eq((*style.box_shadow)[0].color, (Hsla{0, 0, 0, 0.05f})));

  EXPECT_EQ(display_text(ThemeVariant::ShadowUI), "Shadow UI");
  EXPECT_EQ(all_theme_variants()[0], ThemeVariant::Ruravav);
}

}  // namespace
}  // namespace theme::theme_test
