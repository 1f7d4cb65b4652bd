/*
 * Maps an intent to the colours and scales of the active palette and does the colour arithmetic
 * that components share. Most lookups forward to the palette; the part with logic is the choice of
 * legible text, where intent_on_color takes the palette's own text colour and readable_on checks
 * its contrast against the fill, trying the page's foreground and background if it falls short.
 */
#include "shadcn-ui/tokens.h"

#include <cmath>

#include "color/color.h"
#include "xstd/fatal.h"

namespace shadcn_ui::tokens {

const PolychromyTheme& active(const theme::Theme& theme) { return theme.active_polychromy(); }

Hsla intent_color(const PolychromyTheme& p, ColorIntent intent) { return p.intent_color(intent); }
Hsla intent_foreground(const PolychromyTheme& p, ColorIntent intent) { return p.intent_text_color(intent); }
Hsla intent_border(const PolychromyTheme& p, ColorIntent intent) { return p.intent_border_color(intent); }
Hsla intent_hover(const PolychromyTheme& p, ColorIntent intent) { return p.intent_hover_color(intent); }
Hsla intent_active(const PolychromyTheme& p, ColorIntent intent) { return p.intent_active_color(intent); }
Hsla intent_soft(const PolychromyTheme& p, ColorIntent intent) { return p.intent_faded_color(intent); }

namespace {
// The pairing is not one to one by name: Secondary uses the accent's text colour, Muted the
// secondary one, and Link shares Primary's.
Hsla pack_on_color(const PolychromyTheme& p, ColorIntent intent) {
  switch (intent) {
    case ColorIntent::Primary: return p.primary_foreground;
    case ColorIntent::Secondary: return p.accent_foreground;
    case ColorIntent::Muted: return p.secondary_foreground;
    case ColorIntent::Link: return p.primary_foreground;
    case ColorIntent::Success: return p.success_foreground;
    case ColorIntent::Warning: return p.warning_foreground;
    case ColorIntent::Danger: return p.danger_foreground;
  }
  xstd::fatal("ColorIntent out of range");
}

// Converts an sRGB channel to linear light, as luminance has to be summed linearly. Input is
// expected in 0 to 1, and both ends map to themselves.
float channel(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// The weights add up to 1, so white gives 1 and black 0.
float luminance(const color::Rgba& c) { return 0.2126f * channel(c.r) + 0.7152f * channel(c.g) + 0.0722f * channel(c.b); }
// Treats the lower colour as opaque and returns an opaque result: white at alpha 0.5 over black
// gives 0.5 in each channel.
color::Rgba composite(const color::Rgba& under, const Hsla& over) {
  const color::Rgba o = color::hsla_to_rgba(over);
  return {o.r * o.a + under.r * (1 - o.a), o.g * o.a + under.g * (1 - o.a), o.b * o.a + under.b * (1 - o.a), 1};
}
}  // namespace

Hsla intent_on_color(const PolychromyTheme& p, ColorIntent intent) {
  return readable_on(p, intent_color(p, intent), pack_on_color(p, intent));
}

float contrast_ratio(const Hsla& text, const Hsla& fill, const Hsla& page) {
  // Translucent colours have no contrast of their own, so page, fill and text are flattened in
  // that order, starting from black. Black on white then gives 1.05 / 0.05 = 21, and equal colours
  // give 1.
  const color::Rgba back = composite(composite({0, 0, 0, 1}, page), fill);
  const float a = luminance(composite(back, text)) + 0.05f, b = luminance(back) + 0.05f;
  return a > b ? a / b : b / a;
}

Hsla readable_on(const PolychromyTheme& p, const Hsla& fill, const Hsla& preferred) {
  Hsla best = preferred;
  float best_ratio = contrast_ratio(preferred, fill, p.background);
  if (best_ratio >= kLegibleContrast) return preferred;
  // Reached when the preferred colour is below the threshold. A candidate has to be strictly
  // better to win, so ties keep the earlier colour, and the result is the best of the three even
  // if none reaches the threshold.
  for (const Hsla& other : {p.foreground, p.background}) {
    const float ratio = contrast_ratio(other, fill, p.background);
    if (ratio > best_ratio) {
      best = other;
      best_ratio = ratio;
    }
  }
  return best;
}

const ColorScale& intent_alpha_scale(const PolychromyTheme& p, ColorIntent intent) {
  switch (intent) {
    case ColorIntent::Primary: return p.primary_alpha_scale;
    case ColorIntent::Secondary: return p.secondary_alpha_scale;
    case ColorIntent::Muted: return p.muted_alpha_scale;
    case ColorIntent::Link: return p.link_alpha_scale;
    case ColorIntent::Success: return p.success_alpha_scale;
    case ColorIntent::Warning: return p.warning_alpha_scale;
    case ColorIntent::Danger: return p.danger_alpha_scale;
  }
  xstd::fatal("ColorIntent out of range");
}

const ColorScale& intent_solid_scale(const PolychromyTheme& p, ColorIntent intent) { return p.intent_scale(intent); }

// The three helpers do not shift the same way. As the button tests show, in the light appearance
// shade_10 raises the lightness while shade_5 and shade_20 lower it, and in the dark one the
// directions are reversed.
Hsla shade_5(ThemeMode mode, const Hsla& c) { return theme::shift_lightness_a(mode, c); }
Hsla shade_10(ThemeMode mode, const Hsla& c) { return theme::shift_lightness_h(mode, c); }
Hsla shade_20(ThemeMode mode, const Hsla& c) { return theme::shift_lightness_s(mode, c); }
Hsla raised(const Hsla& c, float f) { return color::adjust_lightness(c, f); }

Hsla even_mix(const Hsla& a, const Hsla& b) {
  // Hue is a circle from 0 to 1, so a difference beyond half a turn is taken the other way round.
  // From 0.9 to 0.1 the difference -0.8 becomes 0.2, the midpoint 1.0 wraps to 0, and the mix
  // stays near red instead of landing on 0.5.
  float d = b.h - a.h;
  if (d > 0.5f) d -= 1.0f;
  if (d < -0.5f) d += 1.0f;
  float h = a.h + d * 0.5f;
  if (h < 0.0f) h += 1.0f;
  if (h >= 1.0f) h -= 1.0f;
  return {h, (a.s + b.s) * 0.5f, (a.l + b.l) * 0.5f, (a.a + b.a) * 0.5f};
}

Hsla laid_over(const Hsla& lower, const Hsla& upper) { return color::blend_colors(lower, upper); }

}  // namespace shadcn_ui::tokens
