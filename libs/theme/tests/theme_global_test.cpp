/*
 * Exercises the Theme held as a global of an App: how it is installed, read and changed, and what
 * a change does to open windows. Most tests build a ThemedApp, whose windows record what they read
 * from the global each time they draw. A test changes the theme inside app.update and compares the
 * recorded frames once that call has returned, because redraws wait for the end of the update. The
 * rest check the installed fields, the mapping from mode to dark, and the stop when no theme is
 * installed.
 */
#include "theme/theme_global.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "davi/components/div.h"
#include "davi/platform/platform.h"
#include "davi/test/test_platform.h"

namespace theme {
namespace {

using davi::app::App;
using davi::app::Application;
using davi::app::Window;
using davi::app::WindowHandle;
using xstd::AppThemeMode;

// Holds nothing: only its type id is used, to give open_native_window a root type.
struct RootView {};

// What a window's frame saw of the Theme.
struct Seen {
  bool dark;
  ThemeVariant variant;
  std::string light_polychromy;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// The name is copied into a string, so a recorded frame keeps its value when the theme changes
// later.
Seen seen_in(const Theme& t) {
  return {t.dark, t.variant, std::string(t.light_polychromy.name.view())};
}

// An application on the test platform with the Theme installed and two windows whose frames
// read it.
struct ThemedApp {
  // Members are initialised in the order they are declared, so platform has to stay above app,
  // whose initialiser uses it.
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  Application app = Application::create(platform);
  std::vector<WindowHandle> windows;
  std::vector<Seen> frames;  // every frame drawn, in order
  int observer_calls = 0;
  davi::app::Subscription observer;

  // The observer and the draw callbacks capture this object's address, so a ThemedApp must stay
  // where it was built and not be copied or moved.
  ThemedApp() {
    app.update([&](App& app) {
      // The theme goes in before the windows open, because their draw callbacks call global_theme,
      // which stops the program when there is none.
      install_theme(app, {});
      observer = app.observe_global<Theme>([this](App&) {
        ++observer_calls;
        return true;
      });
      for (int i = 0; i < 2; ++i) windows.push_back(open(app));
    });
    // Opening a window already draws it, so those first frames are dropped and a test sees only
    // the frames its own changes cause.
    frames.clear();
  }

  WindowHandle open(App& app) {
    return app
        .open_native_window(davi::app::type_id<RootView>(), davi::platform::WindowParams{},
                            [this](Window& window, App&) {
                              window.set_root_draw([this](Window&, App& app) {
                                frames.push_back(seen_in(global_theme(app)));
                              });
                            })
        .value();
  }

  // Adds up the windows' own frame counters. Read before and after a change inside one update, an
  // equal sum shows that nothing was drawn in between.
  std::size_t frames_drawn(App& app) const {
    std::size_t n = 0;
    for (const WindowHandle& handle : windows) n += app.window(handle.id)->frames_drawn();
    return n;
  }
};

TEST(ThemeGlobal, IsInstalledFromTheSavedChoices) {
  auto platform = davi::test::TestPlatform::create();
  Application app = Application::create(platform);
  app.update([](App& app) {
    // The light name is a known one and is kept. The dark name matches nothing, so that slot gets
    // its default while the install still goes through.
    install_theme(app, {.variant = ThemeVariant::ShadowUI,
                        .light_polychromy_name = "Tokyo Night",
                        .dark_polychromy_name = "not a polychromy"});
    const Theme& t = global_theme(app);
    EXPECT_EQ(t.variant, ThemeVariant::ShadowUI);
    EXPECT_FALSE(t.dark);
    EXPECT_EQ(t.light_polychromy.name.view(), "Tokyo Night");
    EXPECT_EQ(t.dark_polychromy.name.view(), "macOS Classic Dark");
    // Comparing addresses shows that global_theme hands out the stored global itself and not a
    // copy.
    EXPECT_EQ(&app.global<Theme>(), &t);
  });
}

TEST(ThemeGlobal, KeepsTheKitsIconsAndTooltipBuilderAsGiven) {
  auto platform = davi::test::TestPlatform::create();
  Application app = Application::create(platform);
  const TooltipBuilder builder = std::make_shared<
      const std::function<davi::components::Div(davi::components::Div, davi::window::Window&, App&)>>(
      [](davi::components::Div d, davi::window::Window&, App&) { return d; });
  KitIcons icons{};
  icons[0] = xstd::SharedString::from_static("radix-icons/sun.svg");
  icons[5] = xstd::SharedString::from_static("radix-icons/check-circled.svg");
  app.update([&](App& app) {
    install_theme(app, {.kit_icons = icons, .tooltip_builder = builder});
    const Theme& t = global_theme(app);
    // Shared pointers compare by address, so this holds only if the very same function object was
    // kept.
    EXPECT_EQ(t.tooltip_builder, builder);
    EXPECT_EQ(t.kit_icons, icons);
    // Without them the tooltip falls back to the plain box and no icon is chosen.
    install_theme(app, {});
    // The second install replaces the first one's values, so neither the builder nor the icons
    // carry over.
    EXPECT_EQ(global_theme(app).tooltip_builder, nullptr);
    EXPECT_FALSE(global_theme(app).kit_icons[0].has_value());
  });
}

TEST(ThemeGlobal, EachChangeRedrawsEveryWindowOnceAfterTheUpdateThatMadeIt) {
  struct Case {
    const char* name;
    std::function<void(App&)> change;
    Seen expected;
  };
  // Each row starts from a fresh ThemedApp, so the fields a change leaves alone are expected at
  // their defaults. Turning dark on, for instance, leaves the light polychromy as it was.
  const Case cases[] = {
      {"appearance", [](App& app) { set_theme_appearance(app, true); },
       {true, ThemeVariant::Ruravav, "macOS Classic Light"}},
      {"variant", [](App& app) { set_theme_variant(app, ThemeVariant::ShadowUI); },
       {false, ThemeVariant::ShadowUI, "macOS Classic Light"}},
      {"light polychromy",
       [](App& app) { ASSERT_TRUE(select_polychromy(app, xstd::ThemeMode::Light, "Tokyo Night")); },
       {false, ThemeVariant::Ruravav, "Tokyo Night"}},
      {"any change",
       [](App& app) {
         change_theme(app, [](Theme& theme) {
           theme.variant = ThemeVariant::ShadowUI;
           theme.light_polychromy = *find_polychromy(theme.polychromy_themes, "Tokyo Night");
         });
       },
       {false, ThemeVariant::ShadowUI, "Tokyo Night"}},
      {"all three in one update",
       [](App& app) {
         set_theme_appearance(app, true);
         set_theme_variant(app, ThemeVariant::ShadowUI);
         ASSERT_TRUE(select_polychromy(app, xstd::ThemeMode::Light, "Tokyo Night"));
       },
       {true, ThemeVariant::ShadowUI, "Tokyo Night"}},
  };
  for (const Case& c : cases) {
    ThemedApp t;
    t.app.update([&](App& app) {
      // Until the update ends a change may neither draw a window nor mark one dirty, so both are
      // checked while still inside it.
      const std::size_t before = t.frames_drawn(app);
      c.change(app);
      EXPECT_EQ(t.frames_drawn(app), before) << c.name;
      for (const WindowHandle& handle : t.windows)
        EXPECT_FALSE(app.window(handle.id)->invalidator().is_dirty()) << c.name;
    });
    // Two windows with one frame each give two equal entries. The row with three changes also
    // expects 2 frames and not 6, which shows that changes within one update are merged.
    EXPECT_EQ(t.frames, (std::vector<Seen>{c.expected, c.expected})) << c.name;
    EXPECT_GE(t.observer_calls, 1) << c.name;
    // An empty update gives any leftover redraw a chance to run, and the count must stay at 2.
    t.app.update([&](App&) {});
    EXPECT_EQ(t.frames.size(), 2u) << c.name << ": nothing further to draw";
  }
}

TEST(ThemeGlobal, AWindowOpenedAfterAChangeIsRefreshedToo) {
  ThemedApp t;
  t.app.update([&](App& app) {
    set_theme_variant(app, ThemeVariant::ShadowUI);
    t.windows.push_back(t.open(app));  // its first frame already sees the new variant
  });
  const Seen shadow{false, ThemeVariant::ShadowUI, "macOS Classic Light"};
  // The new window's first frame is 1, and the refresh at the end of the update draws all three
  // windows once, so 1 + 3 = 4.
  EXPECT_EQ(t.frames, (std::vector<Seen>(4, shadow)));
}

TEST(ThemeGlobal, AppearanceChangeInRuravavKeepsAccentsAndGrayAndCanGoBack) {
  ThemedApp t;
  t.app.update([&](App& app) {
    // Accents other than the start-up ones, so that keeping them is seen.
    global_theme_mut(app).radix =
        RadixTheme::create(false, RadixColor::Red, RadixColor::Teal, RadixGray::Sand);
    // This has to be a copy: a reference would follow the global through both appearance changes
    // and leave nothing to compare with.
    const Theme light = global_theme(app);
    set_theme_appearance(app, true);
    const Theme& dark = global_theme(app);
    EXPECT_TRUE(dark.radix.dark);
    EXPECT_EQ(dark.radix.primary, RadixColor::Red);
    EXPECT_EQ(dark.radix.secondary, RadixColor::Teal);
    EXPECT_EQ(dark.radix.gray, RadixGray::Sand);
    EXPECT_FALSE(color::hsla_eq(dark.border_color(), light.border_color()));
    EXPECT_TRUE(color::hsla_eq(dark.radix.app_background(),
                               dark.radix.gray_palette().solid.step(1)));
    set_theme_appearance(app, false);
    EXPECT_TRUE(color::hsla_eq(global_theme(app).border_color(), light.border_color()));
    EXPECT_TRUE(color::hsla_eq(global_theme(app).radix.app_background(), light.radix.app_background()));
  });
  // Three changes were made in one update, yet each of the two windows draws only once.
  EXPECT_EQ(t.frames.size(), 2u);
}

TEST(ThemeGlobal, PolychromyPickersFillTheirSlotByNameWhateverTheMode) {
  ThemedApp t;
  t.app.update([&](App& app) {
    // The mode argument picks the slot and the polychromy's own mode plays no part, so a light one
    // can sit in the dark slot.
    ASSERT_TRUE(select_polychromy(app, xstd::ThemeMode::Dark, "macOS Classic Light"));
    ASSERT_TRUE(select_polychromy(app, xstd::ThemeMode::Light, "Tokyo Night"));
    const Theme& theme = global_theme(app);
    EXPECT_EQ(theme.dark_polychromy.name.view(), "macOS Classic Light");
    EXPECT_EQ(theme.dark_polychromy.theme_mode, xstd::ThemeMode::Light);
    EXPECT_EQ(theme.light_polychromy.name.view(), "Tokyo Night");
    EXPECT_EQ(theme.polychromy_themes.size(), 36u);
  });
}

TEST(ThemeGlobal, AnUnknownPolychromyNameIsAnErrorThatChangesAndRedrawsNothing) {
  ThemedApp t;
  // The constructor clears frames but not this count, so it is zeroed here to count only calls
  // caused by the failed picks.
  t.observer_calls = 0;
  t.app.update([&](App& app) {
    // An empty name, a different case and a trailing space all miss, so a name has to match
    // exactly.
    for (const char* name : {"", "tokyo night", "Tokyo Night "}) {
      const xstd::Result<void> picked = select_polychromy(app, xstd::ThemeMode::Light, name);
      // A failed ASSERT leaves the lambda, so error() is read only when the pick did fail.
      ASSERT_FALSE(picked) << name;
      EXPECT_EQ(picked.error().to_string(), fmt::format("no polychromy named \"{}\"", name));
    }
    EXPECT_EQ(global_theme(app).light_polychromy.name.view(), "macOS Classic Light");
  });
  EXPECT_TRUE(t.frames.empty());
  EXPECT_EQ(t.observer_calls, 0);
}

TEST(ThemeGlobal, AppearanceFollowsTheChosenModeAndTheSystemOnlyForSystem) {
  struct Case {
    AppThemeMode mode;
    bool system_dark;
    bool dark;
  };
  // For the fixed modes the system is set to the opposite, so following it by mistake would show:
  // Light with a dark system must still give false.
  for (const Case& c : {Case{AppThemeMode::Light, true, false}, Case{AppThemeMode::Dark, false, true},
                        Case{AppThemeMode::System, false, false}, Case{AppThemeMode::System, true, true}}) {
    EXPECT_EQ(appearance_is_dark(c.mode, c.system_dark), c.dark)
        << xstd::display_text(c.mode) << " with the system dark: " << c.system_dark;
  }
}

TEST(ThemeGlobalDeathTest, AReaderOrAChangeStopsTheProgramWhenNoThemeIsInstalled) {
  // The threadsafe style runs the test afresh in a new process instead of continuing from a bare
  // fork, which matters if threads already exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::function<void(App&)> uses[] = {
      [](App& app) { (void)global_theme(app); },
      [](App& app) { set_theme_variant(app, ThemeVariant::ShadowUI); },
  };
  for (const auto& use : uses) {
    // The platform and the application are built inside the statement, so they exist only in the
    // child process that is meant to die.
    EXPECT_DEATH(
        {
          auto platform = davi::test::TestPlatform::create();
          Application app = Application::create(platform);
          app.update(use);
        },
        "called `Result::unwrap\\(\\)` on an `Err` value: no global of type theme::Theme exists");
  }
}

}  // namespace
}  // namespace theme
