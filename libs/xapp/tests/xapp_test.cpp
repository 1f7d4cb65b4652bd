/*
 * Drives the application-level commands from end to end on a test platform. Each test builds a
 * fixture with an initialised application and one active window, sends actions as menu commands,
 * and reads the effect back from the platform (prompts, quit requests) or from the application
 * (windows, keymap, quit mode). Nothing calls the handlers directly, so the listeners registered
 * by init are tested along with them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "davi/components/prompt.h"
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

// platform is declared before app because members are initialised in that order and app is created
// from it.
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
    // The handlers look up the platform's active window: without this step About and CloseWindow
    // would find none.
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
    // init binds an empty list of keys, and that alone moves the keymap version to 1.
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

TEST(AppActions, AboutGoesThroughTheWindowsPrompt) {
  // Native is the platform's own box. Drawn and Built both end as a prompt held by the window, but
  // only Built passes through the installed builder.
  enum class Shown { Native, Drawn, Built };
  struct Case {
    const char* name;
    bool native_prompts;
    bool builder;
    Shown shown;
  };
  const Case cases[] = {
      {"the platform's box", true, false, Shown::Native},
      {"drawn where the platform has none", false, false, Shown::Drawn},
      {"an installed builder first", true, true, Shown::Built},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.platform->window(f.handle)->set_native_prompts(c.native_prompts);
    // Shared with the builder, which the app keeps, and made for every row so that rows without a
    // builder can be checked for an empty list.
    auto built = std::make_shared<std::vector<std::string>>();
    if (c.builder) {
      f.app.update([&](App& app) {
        app.set_prompt_builder([built](davi::platform::PromptSeverity, std::string_view message,
                                       std::optional<std::string_view>,
                                       std::span<const davi::platform::PromptAnswer> answers,
                                       scheduler::OneshotSender<std::size_t> sender,
                                       davi::window::Window& window, App& app) {
          built->push_back(std::string(message) + " / " + std::string(answers[0].label.view()));
          // Handing the sender on to the fallback renderer gives the window a prompt to draw, so
          // has_prompt is true for this row as well.
          return davi::prompt::prompt_builder::fallback_prompt_renderer(
              davi::platform::PromptSeverity::Info, message, std::nullopt, answers, std::move(sender),
              window, app);
        });
      });
    }
    f.platform->simulate_menu_action(action::About{});
    // A native box is pending at the platform and leaves has_prompt false; for the other two kinds
    // it is the reverse, so each row checks both sides.
    EXPECT_EQ(f.platform->window(f.handle)->pending_prompts().size(), c.shown == Shown::Native ? 1u : 0u);
    const bool drawn = f.app.update(
        [&](App& app) { return app.window(f.handle.id)->has_prompt(); });
    EXPECT_EQ(drawn, c.shown != Shown::Native);
    EXPECT_EQ(*built, c.shown == Shown::Built ? std::vector<std::string>{"Vantry HN STABLE v0.4.0 / Ok"}
                                              : std::vector<std::string>{});
  }
}

// The quit count adds up over the steps: closing the only window makes the first request through
// the quit mode, the second close adds none, and Quit makes the second.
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
