/*
 * Follows what happens when the main window starts: the stored API key is read into the OpenAI
 * provider, one update check and one front page request go out, and the model list is filled. The
 * tests call start without a window, arrange or check the state, and only then create the window's
 * state or open the real window. The work is asynchronous, so settle waits for a condition, and
 * run_until_parked then lets any surplus request show itself before the requests are counted.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "tests/app/flows_fixture.h"
#include "app/app_state/theme_mode_state.h"
#include "views/main_window/hn_window.h"

namespace flows_test {
namespace {

TEST_F(Flows, OpeningTheMainWindowReadsTheStoredKeyAndChecksForUpdates) {
  start(/*open_window=*/false);
  const std::string key = "sk-stored-5d8e1f";
  with_app([&](App& app) {
    // The entry is named after the provider's own base URL, so it is taken from the state; under
    // another name the start would find no key.
    const std::string url(state_.read(app).open_ai_provider.read(app).inner().api_url.view());
    const std::vector<std::uint8_t> bytes(key.begin(), key.end());
    app.platform()->write_credentials(url + "#Vantry-hn", "Bearer", bytes).detach();
  });
  platform_->run_until_parked();
  // Without this, a request sent before the window existed could pass for the window's own check.
  ASSERT_TRUE(releases_.requests().empty());
  with_app([&](App& app) {
    // The key is in the store but not yet in the provider, so only the window's start can bring it
    // there.
    EXPECT_FALSE(state_.read(app).open_ai_provider.read(app).api_key().has_value());
    window_ = vantry_hn::app::startup::create_main_window_state(app, state_);
  });
  EXPECT_TRUE(settle([&](App& app) {
    const auto& stored = state_.read(app).open_ai_provider.read(app).api_key();
    return stored.has_value() && stored->view() == key;
  }));
  // The first update check goes out at once, to the loopback release service; the next one only
  // after the check interval.
  EXPECT_TRUE(settle([&](App&) { return !releases_.requests().empty(); }));
  // Gives a second check that was wrongly sent at once the chance to arrive before the count is
  // taken.
  platform_->run_until_parked();
  const auto checks = releases_.requests();
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].target.rfind("/release?", 0), 0u) << checks[0].target;
  // The front page's request is independent of the check: it is awaited on its own.
  EXPECT_TRUE(settle([&](App&) { return !targets().empty(); }));
  platform_->run_until_parked();
  EXPECT_EQ(targets(), std::vector<std::string>{"/news"});
  if (logger_ != nullptr) {
    // Every captured message is searched for the key, since the start handles it in plain text.
    for (const auto& r : logger_->take()) EXPECT_EQ(r.message.find(key), std::string::npos) << r.message;
  }
}

TEST_F(Flows, WithNoStoredKeyTheModelListOffersTheOpenAiPlaceholderOnceTheWindowOpens) {
  start(/*open_window=*/false);
  with_app([&](App& app) {
    EXPECT_TRUE(state_.read(app).provider_models.read(app).empty());
    window_ = vantry_hn::app::startup::create_main_window_state(app, state_);
  });
  EXPECT_TRUE(
      settle([&](App& app) { return !state_.read(app).provider_models.read(app).empty(); }));
  with_app([&](App& app) {
    const auto& s = state_.read(app);
    EXPECT_FALSE(s.open_ai_provider.read(app).api_key().has_value());
    ASSERT_EQ(s.provider_models.read(app).size(), 1u);
    const auto& entry = s.provider_models.read(app)[0].read(app);
    EXPECT_EQ(entry.model.id().view(), "open-ai");
    EXPECT_EQ(entry.model.name().view(), "OpenAI Models");
    EXPECT_FALSE(entry.model.is_enabled());
    EXPECT_EQ(entry.model.description()->view(),
              "Provide your OpenAI API key in settings to continue");
    // The only entry is a disabled placeholder, so it must not become the selection.
    EXPECT_FALSE(s.ai_selection.has_value());
  });
}

// The window the program opens: its root builds the same start, and the appearance choice
// follows into the settings record while the window lives.
TEST_F(Flows, TheOpenedMainWindowChecksOnceAndCopiesTheAppearanceChoice) {
  using vantry_hn::app::app_state::theme_mode_state::ThemeModeState;
  start(/*open_window=*/false);
  with_app([&](App& app) {
    // A copy and not a reference into app, because opening the window goes on to change app.
    const auto config = state_.read(app).app_config_state.read(app);
    ASSERT_TRUE(app.open_window(vantry_hn::views::main_window::main_window_request(app, config, state_)).is_ok());
    EXPECT_TRUE(state_.read(app).hn_window.has_value());
  });
  EXPECT_TRUE(settle([&](App&) { return !releases_.requests().empty(); }));
  platform_->run_until_parked();
  // The root view builds the start itself, so opening the window must lead to one check in total.
  EXPECT_EQ(releases_.requests().size(), 1u);
  with_app([&](App& app) {
    const auto& s = state_.read(app);
    EXPECT_EQ(s.app_config_state.read(app).app_theme_mode, std::nullopt);
    ThemeModeState::set_app_theme_mode(app, s.theme_mode_state, xstd::AppThemeMode::Dark);
    // The copy into the record is made by an observer, so effects are flushed before the record is
    // read.
    app.flush_effects();
    EXPECT_EQ(s.app_config_state.read(app).app_theme_mode, xstd::AppThemeMode::Dark);
  });
}

}  // namespace
}  // namespace flows_test
