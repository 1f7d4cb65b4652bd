#pragma once
// The Ruravav look of a Button: five style refinements (base, hover, active, selected, focus)
// from the Button's properties and the Theme's RadixTheme, space scale, type scale and radius
// rule. Pure functions: nothing is kept, the Theme is read when called, so a record styled at
// each render follows theme changes on the next frame.
//
//   variant   base (enabled)                    hover         active           selected
//   Classic   s9 + five inset shadows           s10           gradient + 7     s10 x1.15/x0.88
//   Solid     s9                                s10           s10 x1.1/x0.92   s10 x1.15/x0.88
//   Soft      a3                                a4            a5               a6
//   Surface   surface + a7 ring                 a8 ring       a3 + a8 ring     a4 + a8 ring
//   Outline   a8 ring                           a2            a3               a4
//   Ghost     -                                 a3            a4               a5
//   Link      text a11 (underline: Always)      text a12      -                -
//
// High contrast swaps s9/s10 for s12 (filtered per state). A disabled Button takes gray colours,
// the not-allowed cursor and empty state refinements.

#include "headless/components/button/button.h"
#include "radix-colors/radix_icon.h"
#include "radix-themes/components/button/button_props.h"
#include "theme/theme.h"

namespace radix_themes::components::button::button_style {

using davi::style::StyleRefinement;
using headless::components::button::Button;
using theme::ColorIntent;
using theme::RadixColor;
using theme::Theme;

// Appends the five refinements to the Button's lists and returns it.
Button radix_button_style(Button button, const Theme& theme);
StyleRefinement radix_button_base_style(StyleRefinement style, const ButtonProps& props, bool disabled,
                                        const Theme& theme);
StyleRefinement radix_button_hover_style(StyleRefinement style, const ButtonProps& props, bool disabled,
                                         const Theme& theme);
StyleRefinement radix_button_active_style(StyleRefinement style, const ButtonProps& props, bool disabled,
                                          const Theme& theme);
StyleRefinement radix_button_selected_style(StyleRefinement style, const ButtonProps& props, bool disabled,
                                            const Theme& theme);
StyleRefinement radix_button_focus_style(StyleRefinement style, const ButtonProps& props, bool disabled,
                                         const Theme& theme);
// The same two from a Button record (icon-only also when its only child is an icon).
StyleRefinement radix_button_base_style(StyleRefinement style, const Button& button, const Theme& theme);
StyleRefinement radix_button_focus_style(StyleRefinement style, const Button& button, const Theme& theme);
// Outline 2 px in alpha step 8 of the colour's (or intent's, or with `gray` the gray) palette;
// borders 0 px and no box shadows, so the ring replaces any drawn edge.
StyleRefinement radix_focus_ring(StyleRefinement style, RadixColor color, ColorIntent intent, bool gray,
                                 const Theme& theme);
// Appends the icon (an Svg of the radix icon's asset) to the Button's children.
Button radix_button_icon(Button button, radix_colors::RadixIcon icon);

}  // namespace radix_themes::components::button::button_style

namespace radix_themes {
using components::button::button_style::radix_button_base_style;
using components::button::button_style::radix_button_focus_style;
using components::button::button_style::radix_button_icon;
using components::button::button_style::radix_button_style;
using components::button::button_style::radix_focus_ring;
}  // namespace radix_themes
