// The settings window: one at a time, its options, its tabs, and what closing it does.
#include <gtest/gtest.h>

#include "settings_views_fixture.h"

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
  davi::test::TestWindow& window = native();
  const std::size_t activations = window.activations();
  app_.update([&](App& app) {
    views::open_settings_window(app, state_);
    EXPECT_EQ(window.activations(), activations) << "activation waits for the update's end";
  });
  run();
  EXPECT_EQ(platform_->windows().size(), 1u);
  EXPECT_EQ(handle(), first);
  EXPECT_EQ(native().activations(), activations + 1);
  EXPECT_FALSE(shows("Appearance"));
}

TEST_F(SettingsViews, ClosingForgetsTheWindowAndTheNextOneStartsOnGeneral) {
  open();
  click("AI Providers");
  EXPECT_FALSE(shows("Appearance"));
  ASSERT_TRUE(native().simulate_close());
  run();
  EXPECT_FALSE(settings_handle().has_value());
  open();
  ASSERT_TRUE(settings_handle().has_value());
  EXPECT_TRUE(shows("Appearance"));
}

TEST_F(SettingsViews, AWindowThatVanishedBeforeActivationIsLoggedAndNothingOpens) {
  open();
  const WindowHandle gone = handle();
  // Closed behind the application's back: the handle is still recorded.
  app_.update([&](App& app) { app.window(gone.id)->remove_window(); });
  logger_->take();
  app_.update([&](App& app) {
    state_.update(app, [&](AppState& s, auto&) { s.settings_window = gone; });
    views::open_settings_window(app, state_);
  });
  run();
  std::size_t released = 0;
  for (const auto& r : logger_->take())
    released += r.severity >= xlog::Severity::error && r.message.find("window is released") != std::string::npos;
  EXPECT_EQ(released, 1u);
  EXPECT_EQ(app_.update([](App& app) { return app.window_handles().size(); }), 0u);
}

TEST_F(SettingsViews, TabButtonsSwitchTheSection) {
  open();
  click("AI Providers");
  // The providers tab shows only the OpenAI provider's form.
  EXPECT_TRUE(shows("OpenAI"));
  EXPECT_TRUE(shows("Save"));
  EXPECT_TRUE(shows("Reset"));
  click("General");
  EXPECT_TRUE(shows("Appearance"));
  EXPECT_FALSE(shows("Save"));
}

TEST_F(SettingsViews, TheSidebarKeepsItsWidthWhenTheWindowIsResized) {
  open();
  const float general_x = painted("General").front().origin.x.value;
  const float content_x = painted("Appearance").front().origin.x.value;
  native().simulate_resize({px(1400), px(900)});
  redraw();
  EXPECT_EQ(painted("General").front().origin.x.value, general_x);
  EXPECT_GT(content_x, 250.0f);
  EXPECT_GT(painted("Appearance").front().origin.x.value, 250.0f);
}

}  // namespace
}  // namespace settings_views_test
