// The main window on the test platform: where it opens, what it starts, and the observers that
// keep its geometry, sidebar width and appearance in "app_config.json".

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/app_config_state/app_config_state.h"
#include "davi/scene/scene.h"
#include "davi/test/test_window.h"
#include "davi/window/window.h"
#include "tests/app/flows_fixture.h"
#include "theme/theme_global.h"
#include "app/app_state/xhelper/xcompute_provider_models.h"
#include "app/app_state/xhelper/summarize.h"
#include "views/main_window/hn_window.h"
#include "xdirs/xdirs.h"

namespace flows_test {
namespace {

using davi::geometry::px;
using vantry_hn::app::app_config_state::AppConfigState;
using vantry_hn::app::app_config_state::Bounds;
using vantry_hn::app::app_config_state::WindowBounds;
namespace main_window = vantry_hn::views::main_window;

// Saves go to the per-application folder, fixed once per process: one under the temporary
// folder for this test program.
const std::filesystem::path& saved_file() {
  static const std::filesystem::path file = [] {
    const auto home = std::filesystem::temp_directory_path() / ("vantry-main-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    return xdirs::config_dir(vantry_hn::app::app_config_state::kAppFolderName) /
           vantry_hn::app::app_config_state::kConfigFileName;
  }();
  return file;
}

class MainWindow : public Flows {
 protected:
  void SetUp() override {
    Flows::SetUp();
    std::filesystem::remove(saved_file());
  }
  void TearDown() override {
    Flows::TearDown();
    std::filesystem::remove(saved_file());
  }

  // Start-up with `saved` as the settings file (none: no file), then the window the program opens.
  void open(const std::optional<AppConfigState>& saved = std::nullopt) {
    if (saved) {
      ASSERT_TRUE(saved->save_to(config_file()).is_ok());
      ASSERT_TRUE(saved->save_to(saved_file()).is_ok());
    }
    start(/*open_window=*/false);
    with_app([&](App& app) {
      const auto config = state_.read(app).app_config_state.read(app);
      auto opened = app.open_window(main_window::main_window_request(app, config, state_));
      ASSERT_TRUE(opened.is_ok());
      handle_ = opened.value();
    });
    platform_->run_until_parked();
  }
  std::filesystem::path config_file() const { return dir_ / "app_config.json"; }
  AppConfigState saved() const { return AppConfigState::load_from(saved_file()); }
  AppConfigState in_memory() {
    return with_app([&](App& app) { return state_.read(app).app_config_state.read(app); });
  }
  void redraw() {
    with_app([&](App& app) { app.window(handle_.id)->refresh(); });
  }
  void drag(float from_x, float to_x, float y) {
    native().simulate_mouse_move({px(from_x), px(y)});
    redraw();
    native().simulate_mouse_down({px(from_x), px(y)});
    redraw();
    native().simulate_mouse_move({px(from_x - 5), px(y)}, davi::platform::MouseButton::left());
    redraw();
    native().simulate_mouse_move({px(to_x), px(y)}, davi::platform::MouseButton::left());
    redraw();
    native().simulate_mouse_up({px(to_x), px(y)});
    redraw();
  }
};

TEST_F(MainWindow, AFirstStartOpensCentredWithTheDefaultSidebarAndAsksForNewsAtOnce) {
  open();
  const auto bounds = native().window_bounds();
  EXPECT_EQ(bounds.kind, davi::platform::WindowBounds::Kind::Windowed);
  EXPECT_EQ(bounds.bounds.size.width.value, 850);
  EXPECT_EQ(bounds.bounds.size.height.value, 576);
  EXPECT_EQ(bounds.bounds.origin.x.value, (1920 - 850) / 2.0f);
  EXPECT_EQ(bounds.bounds.origin.y.value, (1080 - 576) / 2.0f);
  with_app([&](App& app) {
    const AppState& s = state_.read(app);
    ASSERT_TRUE(s.hn_window.has_value());
    EXPECT_EQ(s.hn_window->id, handle_.id);
    ASSERT_TRUE(s.toaster.has_value());
  });
  EXPECT_TRUE(settle([&](App&) { return !server_.requests().empty(); }));
  EXPECT_EQ(targets(), std::vector<std::string>{"/news"});
  EXPECT_FALSE(std::filesystem::exists(saved_file())) << "nothing is saved before the window moves";
}

TEST_F(MainWindow, ItOpensAtTheSavedBoundsAndDisplay) {
  AppConfigState config;
  config.hn_window_bounds = WindowBounds::maximized(Bounds{{40, 30}, {1000, 700}});
  config.hn_window_display_id = 0;
  open(config);
  EXPECT_EQ(main_window::to_config(native().window_bounds()), *config.hn_window_bounds);
}

// Saved geometry that cannot be seen opens centred on the primary display, and the file is
// repaired at once with what was used.
TEST_F(MainWindow, SavedBoundsOffEveryDisplayOpenCentredAndTheFileIsRepaired) {
  AppConfigState config;
  config.hn_window_bounds = WindowBounds::windowed(Bounds{{-3000, 2500}, {850, 576}});
  config.hn_window_display_id = 3;
  config.hn_sidebar_width = -1e9f;
  open(config);
  const WindowBounds centred = WindowBounds::windowed(Bounds{{535, 252}, {850, 576}});
  EXPECT_EQ(main_window::to_config(native().window_bounds()), centred);
  const AppConfigState repaired = saved();
  EXPECT_EQ(repaired.hn_window_bounds, centred);
  EXPECT_EQ(repaired.hn_window_display_id, std::nullopt);
  EXPECT_EQ(repaired.hn_sidebar_width, 100.0f);
  EXPECT_EQ(in_memory().hn_window_bounds, centred);
  EXPECT_EQ(in_memory().hn_sidebar_width, 100.0f);
}

// Moving, resizing and maximizing save at once, each with the window's state and display.
TEST_F(MainWindow, EveryBoundsChangeSavesTheGeometry) {
  open();
  native().simulate_move({px(10), px(20)});
  EXPECT_EQ(saved().hn_window_bounds, WindowBounds::windowed(Bounds{{10, 20}, {850, 576}}));
  EXPECT_EQ(saved().hn_window_display_id, 0u);
  native().simulate_resize({px(900), px(600)});
  EXPECT_EQ(saved().hn_window_bounds, WindowBounds::windowed(Bounds{{10, 20}, {900, 600}}));
  native().maximize();
  native().simulate_resize({px(1920), px(1080)});
  EXPECT_EQ(saved().hn_window_bounds, WindowBounds::maximized(Bounds{{10, 20}, {1920, 1080}}));
}

// The sidebar opens at the saved width; a drag's release puts the new one into the settings in
// memory, and closing the window writes it with the geometry and forgets the window.
TEST_F(MainWindow, TheSidebarWidthIsRestoredAndTheDraggedWidthIsWrittenOnClose) {
  AppConfigState config;
  config.hn_sidebar_width = 420;
  open(config);
  
  drag(420, 350, 300);
  EXPECT_EQ(in_memory().hn_sidebar_width, 350);
  EXPECT_EQ(saved().hn_sidebar_width, 420) << "a drag alone does not save";
  ASSERT_TRUE(native().simulate_close());
  platform_->run_until_parked();
  const AppConfigState after = saved();
  EXPECT_EQ(after.hn_sidebar_width, 350);
  EXPECT_EQ(after.hn_window_bounds, WindowBounds::windowed(Bounds{{535, 252}, {850, 576}}));
  with_app([&](App& app) { EXPECT_FALSE(state_.read(app).hn_window.has_value()); });
  EXPECT_EQ(platform_->quit_requests(), 1u) << "the last window closed";
}

// The system's appearance is followed while the choice is System; the choice itself reaches the
// settings in memory only, and the file with the next save.
TEST_F(MainWindow, TheAppearanceIsFollowedAndTheChoiceWaitsForTheNextSave) {
  open();
  native().simulate_appearance_change(davi::platform::WindowAppearance::VibrantDark);
  with_app([&](App& app) {
    EXPECT_TRUE(theme::global_theme(app).dark);
    EXPECT_EQ(state_.read(app).theme_mode_state.read(app).system_theme_mode, xstd::ThemeMode::Dark);
    vantry_hn::app::app_state::theme_mode_state::ThemeModeState::set_app_theme_mode(app, state_.read(app).theme_mode_state,
                                                                          xstd::AppThemeMode::Light);
  });
  EXPECT_EQ(in_memory().app_theme_mode, xstd::AppThemeMode::Light);
  EXPECT_FALSE(std::filesystem::exists(saved_file()));
  native().simulate_move({px(0), px(0)});
  EXPECT_EQ(saved().app_theme_mode, xstd::AppThemeMode::Light);
}

// A saved appearance choice applies as the window opens, against the system's appearance.
TEST_F(MainWindow, TheSavedAppearanceAppliesWhenTheWindowOpens) {
  AppConfigState config;
  config.app_theme_mode = xstd::AppThemeMode::Dark;
  open(config);
  with_app([&](App& app) { EXPECT_TRUE(theme::global_theme(app).dark); });
}

// The window picks OpenAI's "gpt-5.4" when the model list holds it (with or without a key), and
// otherwise keeps whatever was selected.
TEST_F(MainWindow, TheDefaultModelIsChosenOnlyWhenListed) {
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed);
    TearDown();
    SetUp();
    start(/*open_window=*/false);
    with_app([&](App& app) {
      const AppState& s = state_.read(app);
      // A key makes the provider list its catalog; the window then picks the model whether or
      // not the list's own default was taken.
      s.open_ai_provider.update(app, [](::ai::provider::Provider& p, auto&) {
        p.inner_mut().api_key = xstd::SharedString::from_static("sk-test");
      });
      vantry_hn::app::app_state::xhelper::xcompute_provider_models(
          app, {state_.downgrade(), s.providers.downgrade(), s.provider_models.downgrade()});
      if (!listed) s.provider_models.update(app, [](auto& list, auto&) { list.clear(); });
      state_.update(app, [](AppState& a, auto&) { a.ai_selection.reset(); });
      const auto config = s.app_config_state.read(app);
      ASSERT_TRUE(app.open_window(main_window::main_window_request(app, config, state_)).is_ok());
      const auto& selection = state_.read(app).ai_selection;
      ASSERT_EQ(selection.has_value(), listed);
      if (listed) {
        EXPECT_EQ(selection->model.id().view(), "gpt-5.4");
        EXPECT_EQ(selection->provider.inner().id.view(), "open-ai");
      }
    });
  }
}

// A toast a flow raises shows in the window's toaster; the conversation pane comes and goes with
// its flag while the content column keeps its right border.
TEST_F(MainWindow, FlowToastsShowAndTheConversationPaneFollowsItsFlag) {
  std::optional<Entity<main_window::HNWindow>> view;
  start(/*open_window=*/false);
  with_app([&](App& app) {
    app.observe_new<main_window::HNWindow>([&](Entity<main_window::HNWindow> e, davi::window::Window*, App&) {
         view = e;
       }).detach();
    const auto config = state_.read(app).app_config_state.read(app);
    handle_ = app.open_window(main_window::main_window_request(app, config, state_)).value();
  });
  ASSERT_TRUE(view.has_value());
  with_app([&](App& app) {
    const auto& state = view->read(app).state().read(app);
    vantry_hn::app::toaster::show_toast(app, state.toaster, vantry_hn::app::toaster::ToastKind::Error,
                                        "Story is not loaded yet");
  });
  with_app([&](App& app) {
    EXPECT_EQ(view->read(app).toaster().read(app).toasts.read(app).toasts.size(), 1u);
  });
  // Once it has slid in, it sits below the title bar (48 px), clear of the window buttons.
  for (int frame = 0; frame < 10; ++frame) {
    platform_->advance_clock(std::chrono::milliseconds(100));
    redraw();
  }
  const auto toast_text = painted("Story is not loaded yet");
  ASSERT_EQ(toast_text.size(), 1u);
  EXPECT_GE(toast_text[0].origin.y.value, 48 + 8);

  const auto right_borders = [&] {
    redraw();
    const std::string scene = dump();
    std::vector<std::string> found;
    std::size_t at = 0;
    // The bordered boxes that start where the sidebar ends, below the title bar.
    while ((at = scene.find(" border=", at)) != std::string::npos) {
      const std::size_t line = scene.rfind('\n', at) + 1;
      const std::string text = scene.substr(line, scene.find('\n', at) - line);
      if (text.find("bounds=(300, 48,") != std::string::npos) found.push_back(text);
      ++at;
    }
    return found;
  };
  const auto before = right_borders();
  ASSERT_EQ(before.size(), 1u) << dump().substr(0, 3000);
  with_app([&](App& app) {
    view->read(app).state().update(app, [](auto& s, auto& cx) {
      s.is_conversation_open = true;
      cx.notify();
    });
  });
  const auto open = right_borders();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_NE(open, before) << "the content column narrows beside the conversation";
  with_app([&](App& app) {
    view->read(app).state().update(app, [](auto& s, auto& cx) {
      s.is_conversation_open = false;
      cx.notify();
    });
  });
  EXPECT_EQ(right_borders(), before);
}

}  // namespace
}  // namespace flows_test

namespace flows_test {
namespace {

// The toast asking for an OpenAI key leaves once a key is saved; other toasts stay.
TEST_F(MainWindow, TheKeyToastLeavesWhenAKeyIsSaved) {
  namespace toaster = vantry_hn::app::toaster;
  open();
  Entity<toaster::Toaster> toasts;
  with_app([&](App& app) {
    toasts = *state_.read(app).toaster;
    toaster::show_toast(app, toasts, toaster::ToastKind::Error, vantry_hn::app::app_state::xhelper::kNoModel);
    toaster::show_toast(app, toasts, toaster::ToastKind::Error, "Story is not loaded yet");
  });
  const auto settle_frames = [&] {
    for (int frame = 0; frame < 10; ++frame) {
      platform_->advance_clock(std::chrono::milliseconds(100));
      redraw();
      platform_->run_until_parked();
    }
  };
  settle_frames();
  EXPECT_FALSE(painted(std::string(vantry_hn::app::app_state::xhelper::kNoModel)).empty());
  with_app([&](App& app) {
    state_.read(app).open_ai_provider.update(app, [&](auto& p, auto& cx) {
      p.inner_mut().api_key = xstd::SharedString::from_static("sk-test");
      cx.notify();
    });
  });
  settle_frames();
  with_app([&](App& app) {
    const auto& records = toasts.read(app).toasts;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].dismissed);
    EXPECT_FALSE(records[1].dismissed);
  });
  EXPECT_TRUE(painted(std::string(vantry_hn::app::app_state::xhelper::kNoModel)).empty());
  EXPECT_FALSE(painted("Story is not loaded yet").empty());
}

}  // namespace
}  // namespace flows_test
