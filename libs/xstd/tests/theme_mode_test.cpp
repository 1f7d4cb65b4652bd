/*
 * Checks the display names of both theme enums, the list of app modes and the iterator that yields
 * those modes from either end. The iterator tests encode calls and results as strings, so each row
 * reads as a short script.
 */
#include "xstd/theme_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xstd {
namespace {

TEST(ThemeMode, DisplaysEachModeByName) {
  EXPECT_EQ(fmt::format("{} {} {}", AppThemeMode::Light, AppThemeMode::Dark, AppThemeMode::System),
            "Light Dark System");
  EXPECT_EQ(fmt::format("{} {}", ThemeMode::Light, ThemeMode::Dark), "Light Dark");
  // Building the enums from numbers pins their values: 2 must stay System here and 1 must stay
  // Dark below.
  EXPECT_EQ(display_text(AppThemeMode{2}), "System");
  EXPECT_EQ(display_text(ThemeMode{1}), "Dark");
}

TEST(ThemeMode, AllAppThemeModesListsEveryModeInDeclarationOrder) {
  const auto all = all_app_theme_modes();
  EXPECT_EQ(std::vector<AppThemeMode>(all.begin(), all.end()),
            (std::vector<AppThemeMode>{AppThemeMode::Light, AppThemeMode::Dark, AppThemeMode::System}));
}

// Calls 'F' (next) and 'B' (next_back) in order; each value is its first letter, '-' for none.
std::string run(std::string_view calls) {
  AppThemeModeIter it;
  std::string out;
  for (char call : calls) {
    const auto mode = call == 'F' ? it.next() : it.next_back();
    // The three names start with different letters, so one letter identifies a mode.
    out += mode ? display_text(*mode).front() : '-';
  }
  return out;
}

TEST(AppThemeModeIter, MixingEndsYieldsEachModeOnceThenNothing) {
  // In "FBFF" the front gives Light, the back System and the front Dark. The ends have then met,
  // so the fourth call yields nothing.
  const struct {
    std::string_view calls, yields;
  } cases[] = {
      {"FFFF", "LDS-"},    {"BBBB", "SDL-"},  {"FBF", "LSD"},   {"FBFF", "LSD-"},
      {"BFB", "SLD"},      {"FFBB", "LDS-"},  {"BBFB", "SDL-"}, {"FFFFB", "LDS--"},
      {"BBBFF", "SDL--"},  {"FBFBFB", "LSD---"}, {"FFFFFFBBB", "LDS------"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.calls), c.yields) << c.calls;
}

}  // namespace
}  // namespace xstd
