#pragma once
// Theme modes: the one the user picks (AppThemeMode, which may follow the system) and the one in
// effect (ThemeMode). One byte each; the numeric values are stable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace xstd {

enum class AppThemeMode : std::uint8_t { Light = 0, Dark = 1, System = 2 };
enum class ThemeMode : std::uint8_t { Light = 0, Dark = 1 };

static_assert(sizeof(AppThemeMode) == 1 && sizeof(ThemeMode) == 1);

// "Light", "Dark", "System".
std::string_view display_text(AppThemeMode mode);
// "Light", "Dark".
std::string_view display_text(ThemeMode mode);

inline constexpr std::size_t kAppThemeModeCount = 3;

// Light, Dark, System in declaration order, for range-for.
constexpr std::array<AppThemeMode, kAppThemeModeCount> all_app_theme_modes() noexcept {
  return {AppThemeMode::Light, AppThemeMode::Dark, AppThemeMode::System};
}

// Double-ended iteration over every AppThemeMode: next() yields Light, Dark, System; next_back()
// yields System, Dark, Light; however the ends are mixed, each value comes out at most once.
// It keeps how many values were taken from each end. A take that would make the two overlap
// ends the iteration by pinning that end's count at the total, so every later call on either
// end returns nothing.
class AppThemeModeIter {
 public:
  constexpr std::optional<AppThemeMode> next() noexcept {
    if (front_ + 1 + back_ > kAppThemeModeCount) {
      front_ = kAppThemeModeCount;
      return std::nullopt;
    }
    return all_app_theme_modes()[front_++];
  }

  constexpr std::optional<AppThemeMode> next_back() noexcept {
    if (front_ + back_ + 1 > kAppThemeModeCount) {
      back_ = kAppThemeModeCount;
      return std::nullopt;
    }
    ++back_;
    return all_app_theme_modes()[kAppThemeModeCount - back_];
  }

 private:
  std::size_t front_ = 0;  // values taken from the front
  std::size_t back_ = 0;   // values taken from the back
};

}  // namespace xstd

template <>
struct fmt::formatter<xstd::AppThemeMode> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(xstd::AppThemeMode mode, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(xstd::display_text(mode), ctx);
  }
};

template <>
struct fmt::formatter<xstd::ThemeMode> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(xstd::ThemeMode mode, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(xstd::display_text(mode), ctx);
  }
};
