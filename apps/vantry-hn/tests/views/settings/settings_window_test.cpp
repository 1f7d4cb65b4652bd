// The settings window: one at a time, its options, its tabs, and what closing it does.
#include <gtest/gtest.h>

#include "davi/components/div.h"
#include "davi/test/blocks.h"
#include "tests/views/settings/settings_views_fixture.h"

namespace settings_views_test {
namespace {

TEST_F(SettingsViews, OpensOnceCentredOnGeneralAndASecondRequestBringsItToTheFront) {
  EXPECT_FALSE(settings_handle().has_value());
  open();
  ASSERT_EQ(platform_->windows().size(), 1u);
  const WindowHandle first = handle();
  const davi::platform::WindowParams& params = native().params();
  ASSERT_TRUE(params.titlebar.has_value());
  EXPECT_EQ(params.titlebar->title, xstd::SharedString::from_static("Settings"));
  EXPECT_FALSE(params.titlebar->custom_title_bar);
  EXPECT_EQ(params.bounds.size.width, px(900));
  EXPECT_EQ(params.bounds.size.height, px(750));
  // The origin is half of the space left over: on a display of 1920 by 1080 at (0, 0) it would be
  // x = (1920 - 900) / 2 = 510 and y = (1080 - 750) / 2 = 165.
  const auto display = platform_->primary_display()->bounds();
  EXPECT_EQ(params.bounds.origin.x, display.origin.x + (display.size.width - px(900)) / 2);
  EXPECT_EQ(params.bounds.origin.y, display.origin.y + (display.size.height - px(750)) / 2);
  // The sidebar: both tabs and the version; General's section beside it.
  EXPECT_TRUE(shows("General"));
  EXPECT_TRUE(shows("AI Providers"));
  EXPECT_TRUE(shows("0.4.0"));
  EXPECT_TRUE(shows("Appearance"));

  // Moved to another tab, then asked for again: the same window, activated after the update,
  // still on its tab.
  click("AI Providers");
  EXPECT_FALSE(shows("Appearance"));
  // The reference is held across the second request, which is possible because that request must
  // keep the same window.
  davi::test::TestWindow& window = native();
  const std::size_t activations = window.activations();
  app_.update([&](App& app) {
    views::open_settings_window(app, state_);
    // Compared inside the update on purpose: after it ends, the activation has been allowed to
    // happen and the delay could no longer be seen.
    EXPECT_EQ(window.activations(), activations) << "activation waits for the update's end";
  });
  run();
  EXPECT_EQ(platform_->windows().size(), 1u);
  EXPECT_EQ(handle(), first);
  // Exactly one more activation, so the request neither went missing nor was carried out twice.
  EXPECT_EQ(native().activations(), activations + 1);
  // General's section is still absent, so the window was not reset to its first tab.
  EXPECT_FALSE(shows("Appearance"));
}

TEST_F(SettingsViews, ClosingForgetsTheWindowAndTheNextOneStartsOnGeneral) {
  open();
  // Leaves the starting tab first; otherwise the final check could not tell a fresh window from a
  // remembered tab.
  click("AI Providers");
  EXPECT_FALSE(shows("Appearance"));
  ASSERT_TRUE(native().simulate_close());
  run();
  // The recorded handle must be cleared on closing, or the next request would try to activate a
  // window that is gone.
  EXPECT_FALSE(settings_handle().has_value());
  open();
  ASSERT_TRUE(settings_handle().has_value());
  EXPECT_TRUE(shows("Appearance"));
}

TEST_F(SettingsViews, TheSystemAppearanceTheWindowReportsIsFollowed) {
  open();
  const auto system_mode = [&] {
    return app_.update([&](App& app) { return state_.read(app).theme_mode_state.read(app).system_theme_mode; });
  };
  // Dark comes first and Light second, so whatever the mode was at the start, at least one step is
  // a real change.
  for (auto [appearance, mode] : {std::pair{davi::platform::WindowAppearance::Dark, xstd::ThemeMode::Dark},
                                  std::pair{davi::platform::WindowAppearance::Light, xstd::ThemeMode::Light}}) {
    native().simulate_appearance_change(appearance);
    run();
    EXPECT_EQ(system_mode(), mode);
  }
}

TEST_F(SettingsViews, AWindowThatVanishedBeforeActivationIsLoggedAndNothingOpens) {
  open();
  const WindowHandle gone = handle();
  // Closed behind the application's back: the handle is still recorded.
  app_.update([&](App& app) { app.window(gone.id)->remove_window(); });
  logger_->take();
  app_.update([&](App& app) {
    // Removing the window may already have cleared the record, so the old handle is put back.
    // Doing this in the same update as the request leaves no room for other work to clear it in
    // between.
    state_.update(app, [&](AppState& s, auto&) { s.settings_window = gone; });
    views::open_settings_window(app, state_);
  });
  run();
  // Counts only records that are errors and carry this message, so unrelated log lines do not
  // matter. Exactly one is expected.
  std::size_t released = 0;
  for (const auto& r : logger_->take())
    released += r.severity >= xlog::Severity::error &&
                r.message.find("window is released") != std::string::npos;
  EXPECT_EQ(released, 1u);
  // A stale handle does not lead to a replacement window: the request ends with the log entry.
  EXPECT_EQ(app_.update([](App& app) { return app.window_handles().size(); }), 0u);
}

TEST_F(SettingsViews, TabButtonsSwitchTheSection) {
  // Another provider in the application's list: the tab still shows OpenAI's form alone.
  app_.update([&](App& app) {
    // Inserted at the front and before the window opens, so a tab that simply took the first
    // provider in the list would show the wrong form.
    auto other = app.new_entity_value(
        ::ai::provider::Provider::make(::ai::provider::ProviderKind::Anthropic, nullptr));
    state_.read(app).providers.update(app,
                                      [&](auto& list, auto&) { list.insert(list.begin(), other); });
  });
  open();
  click("AI Providers");
  EXPECT_TRUE(shows("OpenAI"));
  EXPECT_FALSE(shows("Anthropic"));
  // A single Save button means a single form, whatever the form's title says.
  EXPECT_EQ(painted("Save").size(), 1u);
  EXPECT_TRUE(shows("Reset"));
  click("General");
  EXPECT_TRUE(shows("Appearance"));
  EXPECT_FALSE(shows("Save"));
}

TEST_F(SettingsViews, TheSidebarKeepsItsWidthWhenTheWindowIsResized) {
  open();
  const float general_x = painted("General").front().origin.x.value;
  const float content_x = painted("Appearance").front().origin.x.value;
  // Grows the window from 900 by 750 to 1400 by 900, so a sidebar sized in proportion to the
  // window would become wider.
  native().simulate_resize({px(1400), px(900)});
  redraw();
  // The sidebar's text must not move at all. The content may shift with the extra width, so for it
  // only a lower bound of 250 is checked, before and after the resize.
  EXPECT_EQ(painted("General").front().origin.x.value, general_x);
  EXPECT_GT(content_x, 250.0f);
  EXPECT_GT(painted("Appearance").front().origin.x.value, 250.0f);
}

// The title bar's button: the click stops at it and asks for the settings window.
TEST_F(SettingsViews, TheSettingsButtonsClickOpensTheWindowAndGoesNoFurther) {
  // Counts the clicks that reach the outer element. It is shared because the handler lives in the
  // window's elements, outside this scope.
  auto below = std::make_shared<int>(0);
  app_.update([&](App& app) {
    // The outer element fills the window and counts clicks, and the button under test lies inside
    // it. The click therefore falls within both, and the count stays at 0 only if the button's
    // listener stops it. The inner lambda holds the listener and passes its arguments on
    // unchanged.
    auto root = app.new_entity_value(davi::element::testing::Scripted{[this, below](Window&, App&) {
      return davi::element::into_any_element(
          davi::components::div()
              .id("TitleBar")
              .size_full()
              .on_click([below](const davi::components::ClickEvent&, Window&, App&) { ++*below; })
              .child(davi::components::div()
                         .id("Settings")
                         .on_click([listener = views::settings_button_click_listener(state_)](
                                       const davi::components::ClickEvent& e, Window& w, App& a) {
                           (*listener)(e, w, a);
                         })
                         .child("Settings")));
    }});
    davi::app::WindowOpenRequest request;
    request.options.window_bounds =
        davi::platform::WindowBounds::windowed({{px(0), px(0)}, {px(300), px(40)}});
    request.root_view_type = davi::app::type_id<davi::element::testing::Scripted>();
    request.build = [root](Window&, App&) { return davi::element::view_of(root); };
    // Makes click() act on this title bar window, while settings_handle() still reads the
    // application's record of the settings window.
    own_window_ = app.open_window(std::move(request)).value();
  });
  click("Settings");
  EXPECT_EQ(*below, 0);
  EXPECT_TRUE(settings_handle().has_value());
  // This test's own window and the settings window.
  EXPECT_EQ(platform_->windows().size(), 2u);
}

}  // namespace
}  // namespace settings_views_test
