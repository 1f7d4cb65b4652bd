// The Theme as the App global, and the changes that redraw every window.

#include "theme/theme_global.h"

#include <fmt/format.h>

#include "xstd/fatal.h"
#include "xstd/type_name.h"

namespace theme {

void install_theme(davi::app::App& app, const ThemeChoices& choices) {
  app.set_global<Theme>(Theme::build(choices));
}

namespace {

// A styled component reading the Theme before start-up installed it: the lookup's failure,
// unwrapped.
[[noreturn]] void theme_missing() {
  xstd::fatal(
      fmt::format("called `Result::unwrap()` on an `Err` value: no global of type {} exists",
                  xstd::type_name<Theme>()));
}

}  // namespace

const Theme& global_theme(const davi::app::App& app) {
  const Theme* theme = app.try_global<Theme>();
  if (theme == nullptr) [[unlikely]] theme_missing();
  return *theme;
}

Theme& global_theme_mut(davi::app::App& app) {
  if (!app.has_global<Theme>()) [[unlikely]] theme_missing();
  return app.global_mut<Theme>();
}

void change_theme(davi::app::App& app, const std::function<void(Theme&)>& change) {
  change(global_theme_mut(app));
  // Deferred so the windows draw after the whole change, never with half of it; the windows are
  // collected when it runs, so one opened after the change is refreshed too.
  app.defer([](davi::app::App& app) {
    for (const davi::app::WindowHandle& handle : app.window_handles()) {
      if (davi::app::Window* window = app.window(handle.id)) window->refresh();
    }
  });
}

bool appearance_is_dark(xstd::AppThemeMode mode, bool system_is_dark) {
  switch (mode) {
    case xstd::AppThemeMode::Light: return false;
    case xstd::AppThemeMode::Dark: return true;
    case xstd::AppThemeMode::System: break;
  }
  return system_is_dark;
}

void set_theme_appearance(davi::app::App& app, bool dark) {
  change_theme(app, [dark](Theme& theme) { theme.set_appearance(dark); });
}

void set_theme_variant(davi::app::App& app, ThemeVariant variant) {
  change_theme(app, [variant](Theme& theme) { theme.variant = variant; });
}

xstd::Result<void> select_polychromy(davi::app::App& app, xstd::ThemeMode slot, std::string_view name) {
  // Looked up before any mutable access, so a bad name neither notifies nor refreshes.
  const PolychromyTheme* found = find_polychromy(global_theme(app).polychromy_themes, name);
  if (found == nullptr) return xstd::make_error(fmt::format("no polychromy named \"{}\"", name));
  change_theme(app, [&](Theme& theme) {
    PolychromyTheme& target = slot == xstd::ThemeMode::Dark ? theme.dark_polychromy : theme.light_polychromy;
    // `found` points into theme.polychromy_themes, which stays put: it is never resized after start-up.
    target = *found;
  });
  return {};
}

}  // namespace theme
