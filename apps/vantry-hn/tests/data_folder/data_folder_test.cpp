// Start-up when the per-application folder cannot be created: the reader runs with its settings
// in memory and the main window says so. A program of its own: the folder is resolved once per
// process.

#include <fstream>

#include "app/app_config_state/app_config_state.h"
#include "app/startup/startup.h"
#include "tests/app/flows_fixture.h"

namespace flows_test {
namespace {

using vantry_hn::app::app_config_state::AppConfigState;
using vantry_hn::app::app_config_state::kUnsavedSettings;

TEST_F(Flows, WithoutADataFolderTheSettingsLiveInMemoryAndTheWindowSaysSo) {
  // A file where the folder holding the per-application folder should be.
  const fs::path blocked = dir_ / "data";
  std::ofstream(blocked) << "not a folder";
  setenv("XDG_DATA_HOME", blocked.c_str(), 1);

  with_app([&](App& app) {
    app.set_global(xruntime::runtime::AsyncRuntime::create());
    state_ = vantry_hn::app::startup::start(app, {std::nullopt, client_});
    EXPECT_EQ(state_.read(app).app_config_state.read(app), AppConfigState{});
    window_ = vantry_hn::app::startup::create_main_window_state(app, state_);
    const auto& toasts = window(app).toaster.read(app).toasts;
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, vantry_hn::app::toaster::ToastKind::Error);
    EXPECT_TRUE(toasts[0].text.view().starts_with(kUnsavedSettings)) << toasts[0].text.view();
    EXPECT_NE(toasts[0].text.view().find(blocked.string()), std::string_view::npos) << toasts[0].text.view();
  });
  // A save keeps the settings in memory: it succeeds and writes nothing.
  AppConfigState changed;
  changed.hn_sidebar_width = 420;
  EXPECT_TRUE(changed.save().is_ok());
  EXPECT_TRUE(fs::is_regular_file(blocked));
  // The window works on: the first list arrives.
  EXPECT_TRUE(settle([&](App& app) { return window(app).list_status.read(app) == davi::app::AsyncStatus::succeeded(); }));
}

}  // namespace
}  // namespace flows_test
