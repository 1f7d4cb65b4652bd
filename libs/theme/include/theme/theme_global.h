#pragma once
// The Theme as the App's one global of type theme::Theme: installed once at start-up, read by
// every styled component, changed in place by the appearance mode, the variant picker and the
// polychromy pickers.
//
// The one path of a change the windows show: change_theme (the named changes below take it
// too). It changes the Theme in place and queues one deferred effect that refreshes every open
// window, so all windows draw again, once, after the update that made the change; nothing is
// drawn while it is being made. Main thread only, like the App.

#include <functional>
#include <string_view>

#include "davi/app/app.h"
#include "theme/theme.h"
#include "xstd/result.h"
#include "xstd/theme_mode.h"

namespace theme {

// Builds the Theme from the saved choices (Theme::build) and installs it, replacing any Theme
// already installed. The Theme starts light; the appearance mode is applied afterwards.
void install_theme(davi::app::App& app, const ThemeChoices& choices);

// The installed Theme; stops the program when none is installed.
const Theme& global_theme(const davi::app::App& app);
// The installed Theme for a change in place that refreshes no window: start-up, and a frame
// that draws part of itself with another Theme (a refresh there would draw again without end).
// Its global observers run at the next flush.
Theme& global_theme_mut(davi::app::App& app);

// Runs `change` on the installed Theme, then queues the refresh of every open window.
void change_theme(davi::app::App& app, const std::function<void(Theme&)>& change);

// The appearance in effect for a chosen mode: Light and Dark as named, System the system's.
bool appearance_is_dark(xstd::AppThemeMode mode, bool system_is_dark);

// Appearance change: sets `dark`, rebuilds `radix` for it (same accents and gray).
void set_theme_appearance(davi::app::App& app, bool dark);
// Variant picker: writes `variant`.
void set_theme_variant(davi::app::App& app, ThemeVariant variant);
// Polychromy pickers: replaces the light (slot Light) or dark polychromy with the entry of
// `polychromy_themes` of that name, whatever its own mode. A name that is not in the list is an
// error and changes nothing.
xstd::Result<void> select_polychromy(davi::app::App& app, xstd::ThemeMode slot, std::string_view name);

}  // namespace theme
