#pragma once
// A started application on the test platform (virtual time, in-memory credentials) whose
// settings window tests open, read by its painted texts and drive with the pointer. The
// per-application folder is one per test process under the temporary folder, so saves of
// "app_config.json" land there.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_config_state/app_config_state.h"
#include "app/app_state/app_state.h"
#include "app/startup/startup.h"
#include "davi/app/app.h"
#include "davi/test/blocks.h"
#include "davi/test/test_platform.h"
#include "views/settings/settings_window.h"
#include "xdirs/xdirs.h"
#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace settings_views_test {

namespace fs = std::filesystem;
using davi::app::App;
using davi::app::Entity;
using davi::geometry::px;
using davi::window::Window;
using davi::window::WindowHandle;
using vantry_hn::app::app_state::app_state::AppState;
namespace views = vantry_hn::views::settings;

// The process's data folder, fixed before anything resolves the per-application folder.
// Removed when the process ends.
inline const fs::path& data_home() {
  struct Folder {
    fs::path path =
        fs::temp_directory_path() / ("vantry-settings-views-" + std::to_string(::getpid()));
    Folder() {
      fs::create_directories(path);
      setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return folder.path;
}

class SettingsViews : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)data_home();
    config_file_ = xdirs::config_dir(vantry_hn::app::app_config_state::kAppFolderName) /
                   std::string(vantry_hn::app::app_config_state::kConfigFileName);
    fs::remove(config_file_);
    logger_ = xlog::capture_logger();
    ASSERT_NE(logger_, nullptr);
    xlog::set_max_level(xlog::LevelFilter::trace);
    logger_->take();
    app_.update([&](App& app) {
      state_ = vantry_hn::app::startup::start(app, {config_file_, nullptr});
    });
  }
  void TearDown() override {
    app_.update([&](App&) { state_ = {}; });
    xlog::set_max_level(xlog::LevelFilter::error);
    fs::remove(config_file_);
  }

  void open() {
    app_.update([&](App& app) { views::open_settings_window(app, state_); });
    run();
  }
  std::optional<WindowHandle> settings_handle() {
    return app_.update([&](App& app) { return state_.read(app).settings_window; });
  }
  // The settings window, or the window a test opened itself.
  WindowHandle handle() {
    if (own_window_) return *own_window_;
    const std::optional<WindowHandle> h = settings_handle();
    EXPECT_TRUE(h.has_value());
    return h.value_or(WindowHandle{});
  }
  davi::test::TestWindow& native() { return *platform_->window(handle()); }
  void run() { platform_->run_until_parked(); }
  void redraw() {
    const WindowHandle h = handle();
    app_.update([&](App& app) {
      if (Window* w = app.window(h.id)) w->refresh();
    });
    run();
  }
  // Where `text` was painted in the last frame, in paint order.
  std::vector<davi::geometry::Bounds<davi::geometry::Pixels>> painted(const std::string& text) {
    const WindowHandle h = handle();
    return app_.update(
        [&](App& app) { return davi::element::testing::painted_text(*app.window(h.id), text); });
  }
  bool shows(const std::string& text) { return !painted(text).empty(); }
  void click_at(davi::geometry::Bounds<davi::geometry::Pixels> b) {
    native().simulate_click({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
    run();
  }
  void click(const std::string& text) {
    const auto at = painted(text);
    ASSERT_FALSE(at.empty()) << "\"" << text << "\" is not painted";
    click_at(at.front());
  }
  std::string config_text() {
    std::ifstream in(config_file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path config_file_;
  xlog::CaptureLogger* logger_ = nullptr;
  std::shared_ptr<davi::test::TestPlatform> platform_ = davi::test::TestPlatform::create();
  davi::app::Application app_ = davi::app::Application::create(platform_);
  Entity<AppState> state_;
  std::optional<WindowHandle> own_window_;
};

}  // namespace settings_views_test
