/*
 * Checks how ThemeModeState turns the user's choice and the last reported system appearance into
 * one mode in effect, and how that mode reaches the global Theme, the log and the settings record.
 * The fixture installs a Theme, holds one state entity and counts its notifications. Tests call
 * the state's static operations inside app_.update and read state and Theme back in the same
 * update. Observers are a separate step: the tests flush effects before they look at the
 * notification count or at the copied record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_config_state/app_config_state.h"
#include "davi/app/app.h"
#include "davi/test/test_platform.h"
#include "app/app_state/theme_mode_state.h"
#include "theme/theme_global.h"
#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace {

using davi::app::App;
using davi::platform::WindowAppearance;
using vantry_hn::app::app_state::theme_mode_state::ThemeModeState;
using xstd::AppThemeMode;
using xstd::ThemeMode;

class ThemeModes : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.update([&](App& app) {
      theme::install_theme(app, {});
      state_ = app.new_entity_value(ThemeModeState{});
      // The callback writes to notified_ through this, so the subscription must not outlive the
      // fixture; TearDown drops it.
      subscription_ = app.observe(state_, [this](App&) {
        ++notified_;
        return true;
      });
    });
  }
  void TearDown() override {
    // Both handles are released inside an update, while app_ still exists. The subscription goes
    // first, so that the observation ends before the handle to the observed entity is given up.
    app_.update([&](App&) {
      subscription_ = {};
      state_ = {};
    });
  }
  // Dark flag of the Theme and of its Radix palettes agree with the mode in effect.
  void expect_drawn(App& app, ThemeMode mode) {
    EXPECT_EQ(state_.read(app).theme_mode, mode);
    // The Theme carries the dark flag twice, for itself and in its Radix palettes. A change that
    // updated only one of them would draw a mixed window, so both are compared with the mode.
    EXPECT_EQ(theme::global_theme(app).dark, mode == ThemeMode::Dark);
    EXPECT_EQ(theme::global_theme(app).radix.dark, mode == ThemeMode::Dark);
  }

  // Declared ahead of app_, which is created from it: members are initialised in declaration
  // order. Destruction runs the other way, so state_ and subscription_ go before app_.
  std::shared_ptr<davi::test::TestPlatform> platform_ = davi::test::TestPlatform::create();
  davi::app::Application app_ = davi::app::Application::create(platform_);
  davi::app::Entity<ThemeModeState> state_;
  davi::app::Subscription subscription_;
  // Runs on through a whole test, so a table row compares it with the count taken just before its
  // own toggle.
  int notified_ = 0;
};

TEST_F(ThemeModes, TheToggleNeverYieldsSystem) {
  // One toggle: the choice and the system appearance before it, the icon and tooltip shown in that
  // state, and the choice it must lead to. The icon stands for the mode in effect, the tooltip for
  // the mode a click gives.
  struct Row {
    AppThemeMode mode;
    WindowAppearance system;
    const char* icon;
    const char* tooltip;
    AppThemeMode after;
  };
  // The toggle picks the opposite of the mode in effect, not of the choice. System over a Dark
  // system is drawn Dark and becomes Light; Light over the same Dark system is drawn Light and
  // becomes Dark.
  const std::vector<Row> rows = {
      {AppThemeMode::System, WindowAppearance::Dark, "tabler-icons/moon.svg", "Light mode", AppThemeMode::Light},
      {AppThemeMode::System, WindowAppearance::VibrantLight, "tabler-icons/sun.svg", "Dark mode",
       AppThemeMode::Dark},
      {AppThemeMode::Light, WindowAppearance::Dark, "tabler-icons/sun.svg", "Dark mode", AppThemeMode::Dark},
      {AppThemeMode::Dark, WindowAppearance::Light, "tabler-icons/moon.svg", "Light mode", AppThemeMode::Light},
  };
  for (const Row& row : rows) {
    app_.update([&](App& app) {
      ThemeModeState::set_app_theme_mode(app, state_, row.mode);
      ThemeModeState::follow_window_appearance(app, state_, row.system);
      EXPECT_EQ(state_.read(app).toggle_icon(), row.icon);
      EXPECT_EQ(state_.read(app).toggle_tooltip(), row.tooltip);
      // Nothing is flushed between the row's setup calls and the toggle, so whatever the setup
      // left pending must merge with the toggle's notification: the flush may raise the count by
      // one only.
      const int before = notified_;
      ThemeModeState::change_binary_app_theme_mode(app, state_);
      EXPECT_EQ(state_.read(app).app_theme_mode, row.after);
      expect_drawn(app, row.after == AppThemeMode::Dark ? ThemeMode::Dark : ThemeMode::Light);
      app.flush_effects();
      EXPECT_EQ(notified_, before + 1);
    });
  }
  // Light, then twice: Dark, Light.
  app_.update([&](App& app) {
    ThemeModeState::set_app_theme_mode(app, state_, AppThemeMode::Light);
    ThemeModeState::change_binary_app_theme_mode(app, state_);
    EXPECT_EQ(state_.read(app).app_theme_mode, AppThemeMode::Dark);
    ThemeModeState::change_binary_app_theme_mode(app, state_);
    EXPECT_EQ(state_.read(app).app_theme_mode, AppThemeMode::Light);
  });
}

TEST_F(ThemeModes, TheSystemAppearanceMattersOnlyWhileTheChoiceIsSystem) {
  app_.update([&](App& app) {
    // A fresh state draws Light, then follows the first report to Dark, which shows that its
    // initial choice is System.
    expect_drawn(app, ThemeMode::Light);
    ThemeModeState::follow_window_appearance(app, state_, WindowAppearance::VibrantDark);
    expect_drawn(app, ThemeMode::Dark);
    app.flush_effects();
    EXPECT_EQ(notified_, 0);  // the window refreshes itself; the entity is not notified

    for (AppThemeMode fixed : {AppThemeMode::Light, AppThemeMode::Dark}) {
      const ThemeMode mode = fixed == AppThemeMode::Dark ? ThemeMode::Dark : ThemeMode::Light;
      ThemeModeState::set_app_theme_mode(app, state_, fixed);
      expect_drawn(app, mode);
      for (WindowAppearance system : {WindowAppearance::Light, WindowAppearance::Dark}) {
        ThemeModeState::follow_window_appearance(app, state_, system);
        expect_drawn(app, mode);
        // The report is stored even while a fixed choice hides it. The inner loop ends on Dark, so
        // going back to System afterwards draws Dark without a new report.
        EXPECT_EQ(state_.read(app).system_theme_mode,
                  system == WindowAppearance::Dark ? ThemeMode::Dark : ThemeMode::Light);
      }
    }
    ThemeModeState::set_app_theme_mode(app, state_, AppThemeMode::System);
    expect_drawn(app, ThemeMode::Dark);  // the system's last report
  });
}

TEST_F(ThemeModes, AChangeKeepsTheAccentsAndLogsTheModeInEffect) {
  xlog::CaptureLogger* logger = xlog::capture_logger();
  ASSERT_NE(logger, nullptr);
  xlog::set_max_level(xlog::LevelFilter::trace);
  // Throws away what was captured so far, so that only the records of the toggle below are
  // compared.
  logger->take();
  app_.update([&](App& app) {
    theme::global_theme_mut(app).radix =
        theme::RadixTheme::create(false, theme::RadixColor::Ruby, theme::RadixColor::Teal, theme::RadixGray::Sand);
    // A copy on purpose: the toggle changes the global palettes, and a reference would compare the
    // new values with themselves.
    const theme::RadixTheme light = theme::global_theme(app).radix;
    ThemeModeState::change_binary_app_theme_mode(app, state_);  // System over a light system: Dark
    const theme::RadixTheme& dark = theme::global_theme(app).radix;
    EXPECT_EQ(dark.primary, light.primary);
    EXPECT_EQ(dark.secondary, light.secondary);
    EXPECT_EQ(dark.gray, light.gray);
    EXPECT_TRUE(dark.dark);
  });
  // The level applies to the whole process, so it goes back to error before the checks.
  xlog::set_max_level(xlog::LevelFilter::error);
  std::vector<std::string> messages;
  for (const auto& r : logger->take()) {
    if (r.target == "vantry_ui::xtheme::theme_mode_state") messages.push_back(r.message);
  }
  // The order matters: first the choice is logged, then the mode in effect that follows from it.
  EXPECT_EQ(messages, (std::vector<std::string>{"change_binary_app_theme_mode, app_theme_mode=Dark",
                                                "change_theme_mode, theme_mode=Dark"}));
}

// The appearance reaches the settings record in memory at each change; the variant select sets
// the Theme and hands the choice on.
TEST_F(ThemeModes, ChoicesReachTheSettingsRecordAndTheTheme) {
  using vantry_hn::app::app_config_state::AppConfigState;
  namespace tms = vantry_hn::app::app_state::theme_mode_state;
  app_.update([&](App& app) {
    auto config = app.new_entity_value(AppConfigState{});
    // The returned handle stays in a local until the end of the update, so it covers every step
    // below.
    auto copying = tms::copy_app_theme_mode_into(app, state_, config);
    app.flush_effects();
    EXPECT_EQ(config.read(app).app_theme_mode, std::nullopt);  // nothing chosen yet
    ThemeModeState::change_binary_app_theme_mode(app, state_);
    app.flush_effects();
    EXPECT_EQ(config.read(app).app_theme_mode, AppThemeMode::Dark);
    // An explicit System is recorded as System, which the record keeps apart from nullopt, where
    // nothing was chosen.
    ThemeModeState::set_app_theme_mode(app, state_, AppThemeMode::System);
    app.flush_effects();
    EXPECT_EQ(config.read(app).app_theme_mode, AppThemeMode::System);
    // A system report changes no choice, so there is nothing to copy.
    config.update(app, [](AppConfigState& c, auto&) { c.app_theme_mode.reset(); });
    // With the field cleared above, a stray copy would show up as System instead of nullopt.
    ThemeModeState::follow_window_appearance(app, state_, WindowAppearance::Dark);
    app.flush_effects();
    EXPECT_EQ(config.read(app).app_theme_mode, std::nullopt);

    // Positions count from zero in the order of the rows: Light, Dark, System puts System at 2,
    // and Ruravav, Shadow UI puts Shadow UI at 1.
    EXPECT_EQ(tms::app_theme_mode_position(AppThemeMode::System), 2u);
    EXPECT_EQ(tms::theme_variant_position(theme::ThemeVariant::ShadowUI), 1u);
    std::vector<theme::ThemeVariant> recorded;
    // The callback runs within the call: the Theme and recorded are read right after it, with no
    // flush in between.
    tms::choose_theme_variant(app, theme::ThemeVariant::ShadowUI,
                              [&](theme::ThemeVariant v, App&) { recorded.push_back(v); });
    EXPECT_EQ(theme::global_theme(app).variant, theme::ThemeVariant::ShadowUI);
    EXPECT_EQ(recorded, (std::vector<theme::ThemeVariant>{theme::ThemeVariant::ShadowUI}));
  });
}

}  // namespace
