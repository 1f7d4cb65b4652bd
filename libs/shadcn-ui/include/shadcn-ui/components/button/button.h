#pragma once
// The "Shadow UI" look of the Button: five refinements (base, hover, active, focus, selected),
// each appended to the Button's list of that state as a refiner; the unstyled Button decides
// which apply (headless button.h). Colours are the active polychromy's per-intent tables
// (tokens.h); lengths the Theme's scales. `high_contrast` and `color` are not read.
//
//   size   height / icon square   side padding   gap   font   radius (Medium)
//   Size1  20                     4              4     12     6
//   Size2  24                     12             4     14     6
//   Size3  32                     16             8     16     8
//   Size4  40                     16             8     20     12
//
//   Radius factor: None 0, Small 0.5, Medium 1, Large 2, Full (fully round), Custom 1,
//   FromTheme the factor of the Theme's own kind. Every rounded box also gets superellipse 0.5.
//
//   variant   enabled                                      disabled
//   Classic   bg C; outer shadow (0, C alpha x 0.3, 0/2, 0)  bg Ga3
//   Solid     bg C                                          bg Ga3
//   Soft      bg S                                          bg Ga3
//   Surface   bg S raised 0.1; inset (0, B raised 0.1, 0/0, 1)  bg Ga2; inset (0, Ga6, 0/0, 1)
//   Outline   transparent; inset (0, B, 0/0, 1)             transparent; inset (0, Ga7, 0/0, 1)
//   Ghost, Link  transparent                                transparent
//   text: disabled the even mix of C and Ga8 (cursor OperationNotAllowed); Classic and Solid On;
//   the rest F; Link Always also a 1 px underline.
//
//   state     Classic, Solid   Soft             Surface, Outline, Ghost      Link (text only)
//   hover     bg H             bg S shade_10    bg S shade_10 raised 0.1     F shade_10 (+underline: Hover)
//   active    bg A             bg S shade_5     bg S shade_5                 F shade_5
//   selected  bg A shade_20    bg S shade_5 shade_20 (Soft .. Ghost)        F shade_20
//   focus     ring: outline 2 px R a8 (Ga8 disabled), borders 0, no shadows; offset 2 (Classic,
//             Solid) or -1 (the rest)
//
// Pure functions of their arguments; main thread only where they read the App.

#include <source_location>
#include <string_view>

#include "headless/components/button/button.h"
#include "radix-themes/components/button/button_props.h"
#include "theme/theme.h"

namespace davi::app {
class App;
}

namespace shadcn_ui::components::button {

using davi::style::StyleRefinement;
using davi::style::StyleRefiner;
using headless::components::button::Button;
using radix_themes::components::button::props::ButtonProps;
using radix_themes::components::button::props::ButtonRadius;
using radix_themes::components::button::props::ButtonSize;
using radix_themes::components::button::props::ButtonVariant;
using radix_themes::components::button::props::LinkUnderline;
using theme::ColorIntent;
using theme::Theme;

// The corner factor of a radius kind in this look (FromTheme resolved through the Theme).
float radius_factor(theme::RadiusSize kind, const Theme& theme);
// Factor times `base`, saturating at the largest finite float (Full stays finite).
float look_radius(theme::RadiusSize kind, float base, const Theme& theme);

// Radius, layout and size (steps 1 to 3 of the base refinement).
StyleRefinement shadcn_button_size_style(StyleRefinement start, const Button& button, const Theme& theme);
// The whole base refinement (also the select trigger's).
StyleRefinement shadcn_button_base_style(StyleRefinement start, const Button& button, const Theme& theme);
StyleRefinement shadcn_button_hover_style(StyleRefinement start, const Button& button, const Theme& theme);
StyleRefinement shadcn_button_active_style(StyleRefinement start, const Button& button, const Theme& theme);
StyleRefinement shadcn_button_selected_style(StyleRefinement start, const Button& button, const Theme& theme);
StyleRefinement shadcn_button_focus_style(StyleRefinement start, const Button& button, const Theme& theme);
// Outline 2 px in R a8 of the intent (Ga8 when disabled), border widths 0, no box shadows.
StyleRefinement shadcn_focus_ring(StyleRefinement start, ColorIntent intent, bool disabled, const Theme& theme);

// A refiner that lays `refinement` over the style it receives.
StyleRefiner refining(StyleRefinement refinement);
// A refiner that sets only the pointing-hand cursor.
StyleRefiner pointing_hand_refiner();

// Appends the five refinements in the order base, hover, active, focus, selected.
Button shadcn_button_style(Button button, const Theme& theme);
// shadcn_button_style with the App's Theme (stops the program when none is installed).
Button shadcn_button_with_theme(Button button, const davi::app::App& app);
// Appends an icon of the embedded asset `icon_path` ("lucide-icons/x.svg") to the children.
// A Button whose children were taken stops the program ("default option value must be present").
Button shadcn_button_icon(Button button, std::string_view icon_path);

// Lays liquid glass under the Button's base style (the video player's controls float over the
// picture).
Button shadcn_button_glass(Button button);

// Step 12 of the intent's solid scale when `selector` is 2, else step 12 of the muted one.
theme::Hsla shadcn_foreground_color(int selector, ColorIntent intent, const Theme& theme);

// The toast's close button: an "x" icon, Ghost, Size2, styled with the App's Theme.
Button shadcn_toast_close_button(const davi::app::App& app,
                                 std::source_location where = std::source_location::current());

namespace button {

// The kit's own Button: one unstyled Button, styled by the App's Theme when it is drawn.
class Button {
 public:
  explicit Button(headless::components::button::Button inner) : inner_(std::move(inner)) {}
  static Button create(std::source_location where = std::source_location::current()) {
    return Button(headless::components::button::Button::create(where));
  }

  headless::components::button::Button& inner() { return inner_; }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  headless::components::button::Button inner_;
};

}  // namespace button

}  // namespace shadcn_ui::components::button
