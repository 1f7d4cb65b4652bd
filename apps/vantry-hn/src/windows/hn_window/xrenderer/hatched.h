#pragma once
// The hatched look of the story views and the two full-pane views built on it: the loading
// view (a spinning loader) and the inbox placeholder (nothing to show). The content pane uses
// them too.

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "theme/theme.h"

namespace vantry_hn::windows::hn_window::xrenderer {

// The pattern value of the hatching, as the scene's slash-pattern fill reads it.
inline constexpr float kHatchPattern = 133693440.0F;

// The slash-pattern fill: muted step 3 of the theme with its alpha times `alpha_factor`.
davi::style::Background hatched_fill(const theme::Theme& theme, float alpha_factor = 0.8F);
// Sets the div's background to hatched_fill(theme).
davi::components::Div hatched_background(davi::components::Div div, const theme::Theme& theme);
// The strip that ends the story header and every comment row: full width, 0.5 rem high.
davi::components::Div separator_strip(const theme::Theme& theme);

// Full size, hatched, a loader icon turning once every 0.8 s in a 4 rem circle.
davi::element::AnyElement loading_view(davi::app::App& app);
// The same view with a still inbox icon.
davi::element::AnyElement inbox_placeholder(davi::app::App& app);
// inbox_placeholder inside `root` (which keeps its own id and listeners).
davi::element::AnyElement inbox_placeholder_in(davi::components::Div root, davi::app::App& app);

}  // namespace vantry_hn::windows::hn_window::xrenderer
