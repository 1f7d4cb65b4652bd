#pragma once
// Contrast-based colour scales after the Leonardo method: a lightness ramp white -> key colour
// -> black is searched, step by step, for the position whose WCAG 2 contrast against the theme's
// background meets each target ratio (1.04 ... 16 for steps 1 ... 12).
//
// Backgrounds: Dark is the grey 0.067 (opaque), Light is white. The key's alpha plays no part;
// every colour taken from the ramp is opaque. Pure functions: same arguments, same bits.
// Neither fails: an unreachable target ends after 100 search moves at the ramp's end on the
// target's side; a key with a non-finite channel gives steps with NaN channels.

#include "color/color.h"
#include "xstd/theme_mode.h"

namespace theme {

// The solid scale of `key` for `mode`.
color::ColorScale compute_color_scale_from_leonardo(const color::Hsla& key, xstd::ThemeMode mode);

// The translucent twin: each step is the colour with alpha that, laid over the mode's background,
// gives the solid step back (white over the dark grey, black over white).
color::ColorScale compute_alpha_color_scale(const color::Hsla& key, xstd::ThemeMode mode);

}  // namespace theme
