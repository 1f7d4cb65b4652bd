// Start-up when the per-application folder cannot be created: the reader runs with its settings
// in memory and the main window says so. A program of its own: the folder is resolved once per
// process.

#include <fstream>
#include <optional>

#include "app/app_config_state/app_config_state.h"
#include "app/startup/startup.h"
#include "tests/app/flows_fixture.h"
#include "views/main_window/hn_window.h"

namespace flows_test {
namespace {

using vantry_hn::app::app_config_state::AppConfigState;
using vantry_hn::app::app_config_state::kUnsavedSettings;
namespace main_window = vantry_hn::views::main_window;

TEST_F(Flows, WithoutADataFolderTheSettingsLiveInMemoryAndTheWindowSaysSo) {
  // A file where the folder holding the per-application folder should be.
  const fs::path blocked = dir_ / "data";
  std::ofstream(blocked) << "not a folder";
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);

  // The program's own main window, which makes the window's state.
  std::optional<Entity<main_window::HNWindow>> view;
  with_app([&](App& app) {
    app.set_global(xruntime::runtime::AsyncRuntime::create());
    state_ = vantry_hn::app::startup::start(app, {std::nullopt, client_});
    EXPECT_EQ(state_.read(app).app_config_state.read(app), AppConfigState{});
    app.observe_new<main_window::HNWindow>([&](Entity<main_window::HNWindow> e, davi::window::Window*, App&) {
         view = e;
       }).detach();
    const auto config = state_.read(app).app_config_state.read(app);
    handle_ = app.open_window(main_window::main_window_request(app, config, state_)).value();
  });
  ASSERT_TRUE(view.has_value());
  with_app([&](App& app) {
    window_ = view->read(app).state();
    const auto& toasts = window(app).toaster.read(app).toasts;
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, vantry_hn::app::toaster::ToastKind::Error);
    EXPECT_TRUE(toasts[0].text.view().starts_with(kUnsavedSettings)) << toasts[0].text.view();
    EXPECT_NE(toasts[0].text.view().find(blocked.string()), std::string_view::npos) << toasts[0].text.view();
  });
  // The user sees it once it has slid in, and it stays.
  const auto shown = [&] {
    for (int frame = 0; frame < 10; ++frame) {
      platform_->advance_clock(std::chrono::milliseconds(100));
      with_app([&](App& app) { app.window(handle_.id)->refresh(); });
      platform_->run_until_parked();
    }
    return with_window([&](davi::window::Window& w, App&) {
      for (const auto& [text, bounds] : w.rendered_frame().rendered_texts)
        if (text.find(kUnsavedSettings) != std::string::npos && !bounds.empty()) return true;
      return false;
    });
  };
  EXPECT_TRUE(shown());
  // A save keeps the settings in memory: it succeeds and writes nothing.
  AppConfigState changed;
  changed.hn_sidebar_width = 420;
  EXPECT_TRUE(changed.save().is_ok());
  EXPECT_TRUE(fs::is_regular_file(blocked));
  // The window works on: the first list arrives, and the toast is still there.
  EXPECT_TRUE(settle([&](App& app) { return window(app).list_status.read(app) == davi::app::AsyncStatus::succeeded(); }));
  EXPECT_TRUE(shown());
}

}  // namespace
}  // namespace flows_test
