#pragma once
// PolychromySelect: the Shadow UI palette picker. It lists the built-in polychromies of one mode
// (in load order) and, on a choice, makes the chosen one the Theme's current palette of that
// mode, calls the callback with its name, and refreshes every window. It always draws in the
// Shadow UI look and keeps no state between frames: trigger, candidates and selected row come
// from the Theme at every render; the list entity lives while the list is open.
//
//   PolychromySelect(ThemeMode::Light, [](App& app, std::string_view name) { save(app, name); })
//
// Main thread only.

#include <functional>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "davi/element/element.h"
#include "theme/theme.h"
#include "xstd/theme_mode.h"

namespace vantry_ui::components::polychromy_select {

using PolychromyCallback = std::shared_ptr<const std::function<void(davi::app::App&, std::string_view)>>;

// The Theme's built-in polychromies of `mode`, in load order.
std::vector<const theme::PolychromyTheme*> candidates(const theme::Theme& theme, xstd::ThemeMode mode);
// The position of the first candidate named as the current palette of `mode`, or none.
std::optional<std::size_t> selected_position(const theme::Theme& theme, xstd::ThemeMode mode);
// Choosing the candidate at `position`: outside the candidates only the refresh happens.
void choose(davi::app::App& app, xstd::ThemeMode mode, std::size_t position, const PolychromyCallback& callback);

struct PolychromySelect {
  xstd::ThemeMode mode;
  PolychromyCallback callback;
  std::source_location trigger_where;
  std::source_location row_where;

  PolychromySelect(xstd::ThemeMode m, std::function<void(davi::app::App&, std::string_view)> on_choice,
                   std::source_location where = std::source_location::current());
  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;
};

}  // namespace vantry_ui::components::polychromy_select
