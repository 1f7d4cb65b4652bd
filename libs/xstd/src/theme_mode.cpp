#include "xstd/theme_mode.h"

#include <string>

#include "xstd/fatal.h"

namespace xstd {

// A value outside the enumerators can only come from a bad cast in our own code.
std::string_view display_text(AppThemeMode mode) {
  switch (mode) {
    case AppThemeMode::Light: return "Light";
    case AppThemeMode::Dark: return "Dark";
    case AppThemeMode::System: return "System";
  }
  fatal("AppThemeMode out of range: " + std::to_string(static_cast<int>(mode)));
}

std::string_view display_text(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::Light: return "Light";
    case ThemeMode::Dark: return "Dark";
  }
  fatal("ThemeMode out of range: " + std::to_string(static_cast<int>(mode)));
}

}  // namespace xstd
