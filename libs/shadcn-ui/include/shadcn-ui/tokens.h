#pragma once
// The "Shadow UI" colour tables: what every Shadow UI look reads of the active polychromy per
// ColorIntent, and the few colour operations the looks apply to them.
//
//   table   Primary             Secondary          Muted                 Link                Success/Warning/Danger
//   C       primary             accent             secondary             link                the intent's token
//   F       primary             accent_foreground  secondary_foreground  link                the intent's token
//   On      primary_foreground  accent_foreground  secondary_foreground  primary_foreground  <intent>_foreground
//   B       primary             accent             border                link                the intent's token
//   H       primary_hover       accent, shade_10   secondary_hover       link_hover          <intent>_hover
//   A       primary_active      accent, shade_5    secondary_active      link_active         <intent>_active
//   S       C, alpha x 0.1      C, alpha x 0.6     C, alpha x 0.6        C, alpha x 0.1      C, alpha x 0.1
//   R       primary alpha       secondary alpha    muted alpha           link alpha          the intent's alpha scale
//
// Link's text on a filled button is primary_foreground: the link token has no foreground of its
// own. Some packs pair a bright fill with a light foreground (a yellow warning under white): On
// is the pack's token unless it reads below 3:1 on C (short of even large text), then the better
// reading of the pack's foreground and background (`readable_on`). Pure functions of their
// arguments.

#include "theme/theme.h"

namespace shadcn_ui::tokens {

using theme::ColorIntent;
using theme::ColorScale;
using theme::Hsla;
using theme::PolychromyTheme;
using theme::ThemeMode;

// The active polychromy: the dark one when the Theme is dark.
const PolychromyTheme& active(const theme::Theme& theme);

Hsla intent_color(const PolychromyTheme& p, ColorIntent intent);       // C
Hsla intent_foreground(const PolychromyTheme& p, ColorIntent intent);  // F
Hsla intent_on_color(const PolychromyTheme& p, ColorIntent intent);    // On
Hsla intent_border(const PolychromyTheme& p, ColorIntent intent);      // B
Hsla intent_hover(const PolychromyTheme& p, ColorIntent intent);       // H
Hsla intent_active(const PolychromyTheme& p, ColorIntent intent);      // A
Hsla intent_soft(const PolychromyTheme& p, ColorIntent intent);        // S
const ColorScale& intent_alpha_scale(const PolychromyTheme& p, ColorIntent intent);  // R
const ColorScale& intent_solid_scale(const PolychromyTheme& p, ColorIntent intent);

// Lightness shifts by the polychromy's mode: raising by f gives l + f(1 - l), lowering l(1 - f).
//   shade_5: Dark raises 0.05, Light lowers 0.05; shade_10: Dark lowers 0.1, Light raises 0.1;
//   shade_20: Dark raises 0.2, Light lowers 0.2.
Hsla shade_5(ThemeMode mode, const Hsla& c);
Hsla shade_10(ThemeMode mode, const Hsla& c);
Hsla shade_20(ThemeMode mode, const Hsla& c);
// Lightness raised by f whatever the mode.
Hsla raised(const Hsla& c, float f);

// The even mix: hue halfway along the shorter arc between the two hues, saturation, lightness
// and alpha the averages.
Hsla even_mix(const Hsla& a, const Hsla& b);
// `upper` laid over `lower` in RGBA by upper's alpha, lower's alpha kept.
Hsla laid_over(const Hsla& lower, const Hsla& upper);

// WCAG 2 contrast of `text` over `fill`, both laid over the opaque `page`.
float contrast_ratio(const Hsla& text, const Hsla& fill, const Hsla& page);
inline constexpr float kLegibleContrast = 3.0f;
// `preferred` when it reads at kLegibleContrast on `fill` (over p's background); otherwise the
// one of `preferred`, p.foreground and p.background that reads best.
Hsla readable_on(const PolychromyTheme& p, const Hsla& fill, const Hsla& preferred);

// White with alpha 0.
constexpr Hsla kTransparent{0, 0, 1, 0};

}  // namespace shadcn_ui::tokens
