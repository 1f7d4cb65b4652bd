#include <gtest/gtest.h>

#include <memory>

#include "davi/test/test_platform.h"
#include "xapp/xapp.h"

namespace xapp {
namespace {

using davi::app::App;
using davi::app::Application;

app_release::AppRelease release() {
  return {xstd::SharedString::from_static("Vantry HN"),
          xstd::SharedString::from_static("A Hacker News reader."),
          xstd::SharedString::from_static("0.4.0"), xupdate::ReleaseChannel::STABLE};
}

struct Fixture {
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  Application app = Application::create(platform);
  davi::window::WindowHandle handle{};

  Fixture() {
    app.update([&](App& app) {
      init(app, release());
      handle = app.open_native_window(davi::app::type_id<Fixture>(), davi::platform::WindowParams{},
                                    [](davi::window::Window& w, App&) { w.set_root_draw([](davi::window::Window&, App&) {}); })
                 .value();
    });
    platform->window(handle)->simulate_active_status(true);
  }
};

TEST(AppActions, AreRegisteredUnderTheirNames) {
  Fixture f;
  f.app.update([](App& app) {
    for (std::string_view name : {"action::Quit", "action::About", "action::CloseWindow"}) {
      SCOPED_TRACE(name);
      auto built = app.action_registry().build_action(name, xjson::Value());
      ASSERT_TRUE(built.is_ok());
      EXPECT_EQ((*built)->name(), name);
    }
    EXPECT_EQ(app.keymap()->borrow()->version(), 1u);
    EXPECT_EQ(app.quit_mode(), davi::app::QuitMode::LastWindowClosed);
  });
}

TEST(AppActions, AboutShowsTheReleaseInTheActiveWindow) {
  Fixture f;
  f.platform->simulate_menu_action(action::About{});
  auto prompts = f.platform->window(f.handle)->pending_prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].message, "Vantry HN STABLE v0.4.0");
  EXPECT_EQ(prompts[0].detail, "A Hacker News reader.");
  ASSERT_EQ(prompts[0].answers.size(), 1u);
  EXPECT_EQ(prompts[0].answers[0], davi::platform::PromptAnswer::confirm(xstd::SharedString::from_static("Ok")));
}

TEST(AppActions, ClosingTheLastWindowQuitsAndQuitAsksThePlatform) {
  Fixture f;
  f.platform->simulate_menu_action(action::CloseWindow{});
  f.app.update([](App& app) { EXPECT_TRUE(app.window_handles().empty()); });
  EXPECT_EQ(f.platform->quit_requests(), 1u);
  f.platform->simulate_menu_action(action::CloseWindow{});  // no active window: nothing
  f.platform->simulate_menu_action(action::Quit{});
  EXPECT_EQ(f.platform->quit_requests(), 2u);
}

}  // namespace
}  // namespace xapp
