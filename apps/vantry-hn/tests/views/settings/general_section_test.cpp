// The General tab through the pointer: each theme choice takes effect at once and, but for the
// appearance, is written to "app_config.json" at once.
#include <gtest/gtest.h>

#include "tests/views/settings/settings_views_fixture.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/polychromy_select/polychromy_select.h"

namespace settings_views_test {
namespace {

using xstd::ThemeMode;

// The tests compare three views of a choice: the theme in effect, the file on disk and the painted
// texts.
class GeneralSection : public SettingsViews {
 protected:
  // Returns a copy, so a theme taken before a choice can be compared with one taken after it.
  theme::Theme theme() {
    return app_.update([](App& app) { return theme::global_theme(app); });
  }
  // Opens the select whose trigger shows `current` and picks the row `choice`.
  void choose(const std::string& current, const std::string& choice) {
    // click() takes the first painted match, so `current` must be a text whose first appearance is
    // the trigger. It also runs the window until idle, so the open list is already painted when
    // the rows are looked up.
    click(current);
    const auto rows = painted(choice);
    ASSERT_FALSE(rows.empty()) << "no row \"" << choice << "\"";
    click_at(rows.back());  // the list is drawn above the section
  }
  // Loads from disk at each call, so it shows what was written and not the record in memory.
  vantry_hn::app::app_config_state::AppConfigState saved() {
    return vantry_hn::app::app_config_state::AppConfigState::load_from(config_file_);
  }
};

TEST_F(GeneralSection, TheVariantIsAppliedAndSavedAtOnceAndShowsThePaletteRows) {
  open();
  EXPECT_TRUE(shows("Choose Vantry HN's theme."));
  EXPECT_FALSE(shows("Choose Shadow UI's light theme."));
  // SetUp removed the file, so this shows that opening the window does not write one.
  EXPECT_FALSE(fs::exists(config_file_));

  choose("Ruravav", "Shadow UI");
  EXPECT_EQ(theme().variant, theme::ThemeVariant::ShadowUI);
  EXPECT_EQ(saved().theme_variant, theme::ThemeVariant::ShadowUI);
  // The raw text is checked as well, because loading through the same code would not notice a
  // change in the spelling of the key or the value on disk.
  EXPECT_NE(config_text().find(R"("theme_variant":"Shadow UI")"), std::string::npos)
      << config_text();
  EXPECT_TRUE(shows("Shadow UI"));  // the trigger
  EXPECT_TRUE(shows("Choose Shadow UI's light theme."));
  EXPECT_TRUE(shows("Choose Shadow UI's dark theme."));

  // The trigger now shows the new variant, so that is the text to click for the way back.
  choose("Shadow UI", "Ruravav");
  EXPECT_EQ(saved().theme_variant, theme::ThemeVariant::Ruravav);
  EXPECT_FALSE(shows("Choose Shadow UI's light theme."));
}

TEST_F(GeneralSection, APaletteChoiceReplacesThatModesPaletteAndIsSaved) {
  open();
  choose("Ruravav", "Shadow UI");
  // Taken after the variant switch and used for both modes. The dark pass can still rely on it
  // because the light choice leaves the dark palette alone.
  const theme::Theme before = theme();
  namespace ps = vantry_ui::components::polychromy_select;
  for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    SCOPED_TRACE(mode == ThemeMode::Light ? "light" : "dark");
    const auto list = ps::candidates(before, mode);
    const std::size_t current = ps::selected_position(before, mode).value();
    // Guards the index below, which needs a second candidate.
    ASSERT_GE(list.size(), 2u);
    // Picks a palette that is not the current one: position 0 gives row 1, and another position,
    // say 3, gives row 0.
    const std::string other(list[current == 0 ? 1 : 0]->name.view());
    const std::string shown(
        (mode == ThemeMode::Light ? before.light_polychromy : before.dark_polychromy).name.view());
    choose(shown, other);
    const theme::Theme after = theme();
    EXPECT_EQ(
        (mode == ThemeMode::Light ? after.light_polychromy : after.dark_polychromy).name.view(),
        other);
    const auto file = saved();
    const auto& name = mode == ThemeMode::Light ? file.shadow_ui_light_polychromy_name
                                                : file.shadow_ui_dark_polychromy_name;
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->view(), other);
    EXPECT_TRUE(shows(other));  // the trigger follows
  }
  // The two palette saves must not have lost the variant saved before them.
  EXPECT_EQ(saved().theme_variant, theme::ThemeVariant::ShadowUI);
}

TEST_F(GeneralSection, TheAppearanceAppliesAtOnceAndReachesTheFileWithTheNextSave) {
  // The main window's copy of the choice into the record, in memory only.
  davi::app::Subscription copy = app_.update([&](App& app) {
    const AppState& s = state_.read(app);
    return vantry_hn::app::app_state::theme_mode_state::copy_app_theme_mode_into(app, s.theme_mode_state,
                                                                        s.app_config_state);
  });
  open();
  EXPECT_TRUE(shows("System"));
  choose("System", "Dark");
  EXPECT_TRUE(theme().dark);
  EXPECT_TRUE(shows("Dark"));
  EXPECT_FALSE(fs::exists(config_file_)) << "the appearance alone writes nothing";
  // The variant's save writes the record as it stands in memory, so the appearance copied there
  // earlier goes to the file along with it.
  choose("Ruravav", "Shadow UI");
  EXPECT_EQ(saved().app_theme_mode, xstd::AppThemeMode::Dark);
  // Released inside an update, while the application is still alive.
  app_.update([&](App&) { copy = {}; });
}

TEST_F(GeneralSection, UnderSystemTheWindowsReportedAppearanceDecides) {
  open();
  native().simulate_appearance_change(davi::platform::WindowAppearance::Dark);
  run();
  EXPECT_TRUE(theme().dark);
  // The vibrant appearances count as their plain counterparts: this one as light, the one further
  // down as dark.
  native().simulate_appearance_change(davi::platform::WindowAppearance::VibrantLight);
  run();
  EXPECT_FALSE(theme().dark);
  choose("System", "Light");
  native().simulate_appearance_change(davi::platform::WindowAppearance::VibrantDark);
  run();
  EXPECT_FALSE(theme().dark) << "a chosen appearance ignores the system's";
  // The system's mode is still recorded while a chosen appearance overrides it: the theme stays
  // light, yet this reads Dark.
  EXPECT_EQ(app_.update([&](App& app) {
    return state_.read(app).theme_mode_state.read(app).system_theme_mode;
  }),
            ThemeMode::Dark);
}

TEST_F(GeneralSection, EachSelectOpensItsListUnderItsTrigger) {
  open();
  choose("Ruravav", "Shadow UI");  // shows the two palette selects too
  // Read after the switch, so the palette names are those that the two new triggers show.
  const theme::Theme t = theme();
  const struct {
    std::string current;
    bool fits_below;  // a palette list is taller than the room under its trigger
  } selects[] = {
      {"System", true},
      {"Shadow UI", true},
      {std::string(t.light_polychromy.name.view()), false},
      {std::string(t.dark_polychromy.name.view()), false},
  };
  for (const auto& select : selects) {
    SCOPED_TRACE(select.current);
    const auto triggers = painted(select.current);
    // The value must be painted exactly once beforehand; only then does a second match prove that
    // the list is open.
    ASSERT_EQ(triggers.size(), 1u);
    const auto trigger = triggers.front();
    click_at(trigger);
    // The current value's row: the list is drawn above the section.
    const auto shown = painted(select.current);
    ASSERT_EQ(shown.size(), 2u) << "the list did not open";
    const auto row = shown.back();
    // Left edges aligned, unless the window's right edge pushes the list back in.
    EXPECT_LT(std::abs(row.origin.x.value - trigger.origin.x.value), 100.0f)
        << "row at x " << row.origin.x.value << ", trigger at x " << trigger.origin.x.value;
    // For the palette lists only the horizontal position is checked, as they cannot open fully
    // below their trigger.
    if (select.fits_below) {
      const float trigger_bottom = (trigger.origin.y + trigger.size.height).value;
      EXPECT_GT(row.origin.y.value, trigger_bottom);
      EXPECT_LT(row.origin.y.value, trigger_bottom + 100);
    }
    // click_at() hits the centre of the rectangle, here (125, 425). The list has to be closed
    // before the next pass, or its rows would upset the count of triggers.
    click_at({{px(100), px(400)}, {px(50), px(50)}});  // outside the list, in the sidebar
    EXPECT_EQ(painted(select.current).size(), 1u) << "the list did not close";
  }
}

TEST_F(GeneralSection, AFailedSaveIsLoggedAndTheChoiceStaysInEffect) {
  // A directory with content at the file's path can be neither opened for writing nor replaced by
  // a file, so the save fails whatever the user's permissions are.
  fs::create_directories(config_file_ / "blocker");  // a folder where the file should go
  open();
  logger_->take();
  choose("Ruravav", "Shadow UI");
  EXPECT_EQ(theme().variant, theme::ThemeVariant::ShadowUI);
  // The record in memory keeps the choice too, not just the theme on screen.
  EXPECT_EQ(app_.update([&](App& app) {
    return state_.read(app).app_config_state.read(app).theme_variant;
  }),
            theme::ThemeVariant::ShadowUI);
  std::size_t errors = 0;
  for (const auto& r : logger_->take()) errors += r.severity >= xlog::Severity::error;
  EXPECT_GE(errors, 1u);
  // Needed before TearDown, whose fs::remove throws on a directory that is not empty.
  fs::remove_all(config_file_);
}

}  // namespace
}  // namespace settings_views_test
