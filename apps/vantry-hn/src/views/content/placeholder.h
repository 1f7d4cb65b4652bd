#pragma once
// The hatched look of the content pane and the two views built on it: the loading view shown
// while a story loads and the inbox placeholder shown when there is nothing to show.

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "theme/theme.h"

namespace vantry_hn::views::content {

// The slash pattern's value, as the framework's SlashPattern fill reads it.
inline constexpr float kHatchPatternValue = 133693440.0F;

// The slash-pattern background in muted step 3 with its alpha times `alpha_factor` (0.8 for the
// separator strips and placeholders; the user page uses 0.4).
davi::style::Background hatched_fill(const theme::Theme& theme, float alpha_factor = 0.8F);
davi::components::Div hatched_background(davi::components::Div div, const theme::Theme& theme);

// Full size, centred, hatched; a 4 rem circle holding the 3 rem "tabler-icons/loader.svg"
// turning once every 0.8 s.
davi::element::AnyElement loading_view(davi::app::App& app);
// The same with "tabler-icons/inbox.svg", still.
davi::element::AnyElement inbox_placeholder(davi::app::App& app);

}  // namespace vantry_hn::views::content
