#pragma once
// The application kit's start-up set-up and the pieces every window stands on: the window root
// (font, text colour and background of the whole window from the Theme), the link look, the
// tooltip look and the kit's icons.
//
// [Start-up] Before the first window opens: `components::resizer::xinit`, then the Theme is
//   installed with `kit_icons(variant)` and `tooltip_builder()` in its choices; `xinit` puts the
//   tooltip builder into a Theme installed without it.
// [Looks] Everything here reads the Theme when it draws (never when it is built), so a change of
//   variant, appearance or palette shows at the next frame. Under "Shadow UI" the colours come
//   from the active polychromy (the dark one when the Theme is dark), under "Ruravav" from the
//   Radix palettes.
// [Links] Content decides nothing: `open_link` hands a link to the system only when
//   xfile::is_openable_link accepts it (http, https, mailto).
//
// Main thread only; a missing Theme global stops the program like every Theme read.

#include <optional>
#include <string_view>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "davi/style/text_style.h"
#include "headless/components/select/select_content.h"
#include "theme/theme.h"

namespace vantry_ui {

// The tooltip look of both kits over the unstyled tooltip box:
//   field        "Ruravav"                     "Shadow UI"
//   background   gray solid step 12            muted solid step 12
//   text colour  gray solid step 1             muted solid step 1
//   radii        control_radius(FromTheme)     0.25 rem
theme::TooltipBuilder tooltip_builder();

// The six theme icons of the kit of `variant`: sun, moon, info, and the three status marks.
theme::KitIcons kit_icons(theme::ThemeVariant variant);

// The select element set of the kit of `variant`: a chevron after every trigger's label and a
// check in the chosen row, Radix icons for "Ruravav", Lucide icons for "Shadow UI".
headless::components::select::SelectElements select_elements(theme::ThemeVariant variant);

// Stores tooltip_builder() in the installed Theme. Stops the program without a Theme.
void xinit(davi::app::App& app);

// A run-time change of kit: the Theme's variant, its kit icons and the select element set all
// become `variant`'s, and every window redraws. Stops the program without a Theme.
void set_kit_variant(davi::app::App& app, theme::ThemeVariant variant);

namespace components::resizer {
// Makes sure the unstyled resizer's components exist and gives every handle the unstyled look
// alone (the handle styler returns its element unchanged).
void xinit(davi::app::App& app);
}  // namespace components::resizer

namespace components::window {
// The window's root view: a WindowRoot (with its frame counter) around `view`, its content drawn
// full size in the Theme's font family, text colour and background.
davi::element::AnyView window_root(davi::element::AnyView view, davi::app::App& app);
// What the root styler sets on the root element, for the Theme as it is now.
davi::style::StyleRefinement window_root_style(const theme::Theme& theme);
}  // namespace components::window

namespace typography {
// The link text of the current kit: colour alpha step 11 of the intent's palette (Primary when
// none), a 1 px underline of gray alpha step 6 laid over the palette's alpha step 5.
davi::style::TextStyleRefinement link_text_style(std::optional<theme::ColorIntent> intent, davi::app::App& app);
// A div with element id "link", the link text style and the pointing hand on hover; callers add
// the text, their own id and the click listener.
davi::components::Div link(davi::app::App& app);
// Hands `url` to the system's opener when it is an openable link; answers whether it did.
bool open_link(std::string_view url, davi::app::App& app);
}  // namespace typography

}  // namespace vantry_ui
