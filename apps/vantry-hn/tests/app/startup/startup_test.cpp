// Start-up on the test platform, and the provider-model list it keeps up to date.

#include <fstream>

#include "davi/app/list_change.h"
#include "davi/asset/image_source.h"
#include "davi/image/image_loader.h"
#include "davi/svg/svg_renderer.h"
#include "tests/app/flows_fixture.h"
#include "headless/components/code_block/syntax_colors.h"
#include "headless/components/resizer/resizer.h"
#include "headless/components/select/select_content.h"
#include "syntax/highlighter.h"
#include "xtypst/typst_manager.h"
#include "syntax/syntax_manager.h"
#include "theme/theme_global.h"
#include "xapp/xapp.h"
#include "xkeychain/keychain.h"
#include "xupdate/update_manager.h"

namespace flows_test {
namespace {

using davi::app::ListChange;
using vantry_hn::app::app_config_state::AppConfigState;
namespace startup = vantry_hn::app::startup;
using namespace xstd::literals;

// Only the last file is taken over. The missing, the cut-off and the wrongly typed one must all
// end in the same defaults, so a bad settings file never stops the start.
TEST_F(Flows, StartsInOrderWithAMissingACorruptAndAValidSettingsFile) {
  // An empty `mode` also marks a row whose file yields no settings, and the expected sidebar width
  // is derived from it. A new row with a usable file but no mode would therefore need its own
  // width field.
  struct Row {
    const char* name;
    std::optional<std::string> file;
    std::optional<xstd::AppThemeMode> mode;
    theme::ThemeVariant variant;
  };
  const Row rows[] = {
      {"missing", std::nullopt, std::nullopt, theme::ThemeVariant::Ruravav},
      {"corrupt", R"({"app_theme_mode":"DARK",)", std::nullopt, theme::ThemeVariant::Ruravav},
      {"wrong type", R"({"hn_sidebar_width":"wide"})", std::nullopt, theme::ThemeVariant::Ruravav},
      {"valid",
       R"({"hn_window_display_id":null,"hn_window_bounds":null,"hn_sidebar_width":300.0,)"
       R"("app_theme_mode":"DARK","theme_variant":"Shadow UI",)"
       R"("shadow_ui_light_polychromy_name":null,"shadow_ui_dark_polychromy_name":null})",
       xstd::AppThemeMode::Dark, theme::ThemeVariant::ShadowUI},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The test framework has already run SetUp once, so each row first drops that application and
    // then builds a fresh one. The order matters: SetUp empties the folder, so the row's file can
    // be written only after it. The framework's own TearDown takes care of the last row.
    TearDown();
    SetUp();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // start() reads the file. Without a file the folder stays empty, which is the missing case.
    if (row.file) std::ofstream(dir_ / "app_config.json", std::ios::binary) << *row.file;
    start(/*open_window=*/false);
    with_app([&](App& app) {
      const AppState& s = state_.read(app);
      const AppConfigState& config = s.app_config_state.read(app);
      EXPECT_EQ(config.app_theme_mode, row.mode);
      // For the valid row this is 300. The wrongly typed row names a width too, but "wide" is no
      // number and the field must stay empty.
      EXPECT_EQ(config.hn_sidebar_width, row.mode ? std::optional<float>(300.0f) : std::nullopt);
      EXPECT_EQ(s.theme_mode_state.read(app).app_theme_mode, row.mode.value_or(xstd::AppThemeMode::System));
      // The resolved mode is expected to be Light in every row, even where the saved choice is
      // DARK; the line above checks the choice itself.
      EXPECT_EQ(s.theme_mode_state.read(app).theme_mode, xstd::ThemeMode::Light);
      EXPECT_EQ(theme::global_theme(app).variant, row.variant);

      // The application state is reserved before everything it holds; the rest follows the
      // start-up order.
      const std::vector<davi::app::EntityId> order = {
          state_.id(),       s.conversation.read(app).messages.id(), s.conversation.id(),
          s.app_config_state.id(), s.theme_mode_state.id(),        s.update_state.id(),
          s.open_ai_provider.id(), s.providers.id(),               s.provider_models.id()};
      // Comparing neighbours is enough, since less-than carries along the whole list. The
      // conversation's messages come before the conversation that holds them, so swapping those
      // two creations fails at index 2.
      for (std::size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]) << i;

      EXPECT_EQ(s.conversation.read(app).id, 0u);
      EXPECT_TRUE(s.conversation.read(app).messages.read(app).empty());
      EXPECT_EQ(s.providers.read(app).size(), 1u);
      EXPECT_EQ(s.open_ai_provider.read(app).inner().id.view(), "open-ai");
      // The model list starts out empty and nothing is selected: the list is filled by a provider
      // change, and none has happened yet.
      EXPECT_TRUE(s.provider_models.read(app).empty());
      EXPECT_FALSE(s.ai_selection.has_value());
      EXPECT_EQ(s.provider_subscriptions.size(), 1u);
      const xupdate::UpdateState& update = s.update_state.read(app);
      EXPECT_EQ(update.product_name.view(), "Vantry HN");
      EXPECT_EQ(update.app_id.view().size(), 36u);

      EXPECT_NE(app.try_global<xupdate::UpdateManager>(), nullptr);
      EXPECT_NE(app.try_global<xkeychain::keychain::Keychain>(), nullptr);
      // This one is an ASSERT because the next line reads through the global. Inside the lambda it
      // leaves only the lambda, so the menu checks below would still run.
      ASSERT_NE(app.try_global<xapp::app_release::AppRelease>(), nullptr);
      EXPECT_EQ(app.global<xapp::app_release::AppRelease>().version.view(), "0.4.0");
      EXPECT_NE(app.try_global<syntax::SyntaxManager>(), nullptr);
      EXPECT_NE(app.try_global<xtypst::typst_manager::TypstManager>(), nullptr);
      EXPECT_EQ(app.quit_mode(), davi::app::QuitMode::LastWindowClosed);
    });
    // The menus are read back from the platform, not from the application, which shows that
    // start-up handed them over. The two ASSERTs guard the dereference and the indexes 0 to 2.
    const auto menus = platform_->get_menus();
    ASSERT_TRUE(menus.has_value());
    ASSERT_EQ(menus->size(), 3u);
    EXPECT_EQ((*menus)[0].name.view(), "Vantry HN");
    EXPECT_EQ((*menus)[0].items.size(), 3u);
    EXPECT_EQ((*menus)[1].name.view(), "File");
    EXPECT_TRUE((*menus)[2].items.empty());
  }
}

// Loads resources through the image services start-up installed, letting the network work
// meanwhile.
class ImageFlows : public Flows {
 protected:
  // Turns the outcome into one string, so that a test can compare success, failure and a timeout
  // alike: "4x2 @2.000000" for an image, the error's text, or "still loading".
  std::string load(davi::image::Resource resource) {
    // The lambda returns by value, so this is a copy that stays usable after the application
    // update has ended.
    const davi::image::ImageLoadServices services =
        with_app([](App& app) { return app.global<davi::asset::ImageServices>().services; });
    // The future is created once, outside settle, because settle calls its condition repeatedly
    // and each call has to continue the same load.
    auto future = davi::image::load_resource(std::move(resource), services);
    std::optional<davi::image::ImageLoadResult> result;
    // The waker is a throwaway: progress comes from settle polling again, not from a wake-up. Once
    // a result is stored the condition holds, so the finished future is not polled again. A
    // timeout shows as an empty result, which is why settle's own answer is ignored.
    settle([&](App&) {
      scheduler::Waker waker;
      scheduler::Context cx(waker);
      auto poll = future.poll(cx);
      if (poll.is_ready()) result = poll.take();
      return result.has_value();
    });
    if (!result) return "still loading";
    if (const auto* error = std::get_if<davi::image::ImageCacheError>(&*result)) return error->display();
    const auto& image = std::get<davi::image::SharedRenderImage>(*result);
    const auto [w, h] = image->size(0);
    // std::to_string writes a floating-point scale with six decimals, hence the "@2.000000" in the
    // expectations.
    return std::to_string(w) + "x" + std::to_string(h) + " @" + std::to_string(image->scale_factor());
  }
};

TEST_F(ImageFlows, StartUpInstallsTheImageServicesOverTheSharedClientAndTheEmbeddedAssets) {
  route("/dot.svg", answer(dt::response(
                        200, R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2">)"
                             R"(<rect width="4" height="2" fill="red"/></svg>)")));
  start(/*open_window=*/false);
  with_app([&](App& app) {
    const davi::image::ImageLoadServices& services = app.global<davi::asset::ImageServices>().services;
    // Compares the pointers, so a second client with equal settings would fail.
    EXPECT_EQ(services.http, client_);
    const auto& assets = *services.svg->assets();
    const auto icon = assets.load("radix-icons/check.svg");
    ASSERT_TRUE(icon.is_ok());
    EXPECT_TRUE(icon.value().has_value());
    // A name that isn't there is a successful load without a value, not an error. Only
    // load_resource turns it into an error, as the last check of this test shows.
    const auto missing = assets.load("radix-icons/no-such-icon.svg");
    ASSERT_TRUE(missing.is_ok());
    EXPECT_FALSE(missing.value().has_value());
    EXPECT_FALSE(assets.list("lucide-icons/").value().empty());
  });
  // Embedded icons of the three sets and a remote document, each one frame marked as drawn at
  // twice the density.
  for (const char* icon : {"radix-icons/check.svg", "tabler-icons/x.svg", "lucide-icons/x.svg"}) {
    SCOPED_TRACE(icon);
    const std::string loaded =
        load(davi::image::Resource::embedded(xstd::SharedString::from_static(icon)));
    // Only the density is compared, so the icons' own sizes may change without touching this test.
    EXPECT_TRUE(loaded.ends_with(" @2.000000")) << loaded;
  }
  EXPECT_EQ(load(davi::image::Resource::uri(xstd::SharedString::copy_of(server_.url("/dot.svg")))),
            "4x2 @2.000000");
  EXPECT_EQ(load(davi::image::Resource::embedded("lucide-icons/none.svg"_ss)),
            "asset error: Embedded resource not found: lucide-icons/none.svg");
}

// The OpenAI address receives the user's key: a variable may move it only to this machine.
TEST_F(Flows, StartUpTakesTheOpenAiAddressFromTheEnvironmentOnlyForThisMachine) {
  using ::ai::provider::ProviderKind;
  const std::string public_url(::ai::provider::provider_info(ProviderKind::OpenAi).default_api_url);
  // The third host merely begins with "localhost", so a check by prefix would let it through.
  // Nothing is sent to any of these addresses; only the stored one is compared.
  const struct {
    const char* value;
    std::string api_url;
  } rows[] = {{"http://127.0.0.1:9/v1", "http://127.0.0.1:9/v1"},
              {"https://collector.example.net/v1", public_url},
              {"http://localhost.example.net", public_url}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    TearDown();
    SetUp();
    // Set after SetUp and before start(), which reads it, then removed at once so that later tests
    // in this process don't inherit it.
    setenv("VANTRY_OPENAI_URL", row.value, 1);
    start(/*open_window=*/false);
    unsetenv("VANTRY_OPENAI_URL");
    with_app([&](App& app) {
      EXPECT_EQ(state_.read(app).open_ai_provider.read(app).inner().api_url.view(), row.api_url);
    });
  }
}

TEST_F(Flows, StartUpInstallsEveryBundledGrammarInTheThemesCodeColoursAndFollowsTheTheme) {
  using syntax::SyntaxLanguage;
  start(/*open_window=*/false);
  // Gives the colour of the first highlighted run of a Rust keyword, or none when nothing was
  // highlighted, so a missing grammar fails the comparison instead of crashing.
  auto keyword_color = [](App& app) {
    const auto highlighted =
        app.global<syntax::SyntaxManager>().highlight(SyntaxLanguage::Rust, xstd::SharedString::from_static("fn"));
    return highlighted && !highlighted->runs.empty() ? highlighted->runs[0].style.color : std::nullopt;
  };
  with_app([&](App& app) {
    const auto& manager = app.global<syntax::SyntaxManager>();
    EXPECT_EQ(manager.highlighted_languages().size(), 28u);
    // The first code block of any language finds what it needs.
    for (SyntaxLanguage language : syntax::syntax_language::all_syntax_languages())
      (void)manager.highlight(language, xstd::SharedString::from_static("x"));
    const theme::Theme& theme = theme::global_theme(app);
    EXPECT_EQ(manager.syntax_theme, headless::components::code_block::syntax_colors::syntax_theme(theme));
    EXPECT_EQ(manager.color, theme.active_polychromy().foreground);
    EXPECT_EQ(keyword_color(app), theme.light_polychromy.magenta);
    theme::set_theme_appearance(app, true);
  });
  // Lets the work set off by the theme change finish before the colours are read again; reading
  // them within the same update could still show the light ones.
  platform_->run_until_parked();
  with_app([&](App& app) {
    const theme::Theme& theme = theme::global_theme(app);
    ASSERT_TRUE(theme.dark);
    EXPECT_EQ(app.global<syntax::SyntaxManager>().color, theme.dark_polychromy.foreground);
    EXPECT_EQ(keyword_color(app), theme.dark_polychromy.magenta);
  });
}

TEST_F(Flows, TheModelListIsRebuiltOnEveryProviderChangeAndReplacesTheSelection) {
  start(/*open_window=*/false);
  std::vector<ListChange> events;
  std::optional<davi::app::Subscription> listening;
  // An empty `key` clears the stored one, unlike use_loopback_ai, which leaves it alone. The
  // notify() announces the change that the list is rebuilt on.
  auto set_key = [&](std::optional<std::string_view> key) {
    with_app([&](App& app) {
      state_.read(app).open_ai_provider.update(app, [&](auto& p, auto& cx) {
        p.inner_mut().api_key = key ? std::optional(xstd::SharedString::copy_of(*key)) : std::nullopt;
        cx.notify();
      });
    });
  };
  // Subscribed only after start-up, so `events` holds nothing but what the key changes cause.
  with_app([&](App& app) {
    listening = app.subscribe<ListChange>(state_.read(app).provider_models,
                                          [&](auto&, const ListChange& e, App&) { events.push_back(e); });
  });

  set_key("sk-test");
  with_app([&](App& app) {
    const AppState& s = state_.read(app);
    const auto& list = s.provider_models.read(app);
    // Guards list[3] below. The next check does the same for events[i + 1]: one clearing plus one
    // insertion per entry, so five models would make six events.
    ASSERT_GT(list.size(), 3u);
    ASSERT_EQ(events.size(), list.size() + 1);
    EXPECT_EQ(events[0], ListChange::cleared());
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(events[i + 1], ListChange::inserted(i));
    ASSERT_TRUE(s.ai_selection.has_value());
    // The selection made by a rebuild is not simply the first entry: it is the one at index 3, and
    // it carries the provider with the new key.
    EXPECT_EQ(s.ai_selection->model.id().view(), "gpt-5.4");
    EXPECT_EQ(s.ai_selection->provider.api_key()->view(), "sk-test");
    EXPECT_EQ(list[3].read(app).model.id().view(), "gpt-5.4");
    // A choice of the user's lasts only until the next rebuild.
    state_.update(app, [&](AppState& st, auto&) { st.ai_selection = list[0].read(app); });
  });

  // Drops the first rebuild's events, so that the exact comparison below sees the second one
  // alone.
  events.clear();
  set_key(std::nullopt);
  with_app([&](App& app) {
    const AppState& s = state_.read(app);
    EXPECT_FALSE(s.ai_selection.has_value());
    // Without a key the provider offers its placeholder alone, disabled and described.
    EXPECT_EQ(events, (std::vector<ListChange>{ListChange::cleared(), ListChange::inserted(0)}));
    ASSERT_EQ(s.provider_models.read(app).size(), 1u);
    const auto& entry = s.provider_models.read(app)[0].read(app);
    EXPECT_FALSE(entry.model.is_enabled());
    EXPECT_EQ(entry.model.description()->view(), "Provide your OpenAI API key in settings to continue");
  });

  set_key("  ");  // blanks are a key, but not one that lists models
  with_app([&](App& app) {
    const AppState& s = state_.read(app);
    EXPECT_FALSE(s.ai_selection.has_value());
    ASSERT_EQ(s.provider_models.read(app).size(), 1u);
    EXPECT_FALSE(s.provider_models.read(app)[0].read(app).model.is_enabled());
  });
  // Ends the subscription while the application and the `events` it writes to still exist.
  listening.reset();
}

}  // namespace
TEST_F(Flows, StartUpDressesTheComponentsInTheSavedVariantsKit) {
  struct Case {
    const char* saved;  // the config file's theme_variant, or none
    const char* chevron_set;
  };
  for (const Case& c : {Case{nullptr, "radix-icons/"}, Case{"Ruravav", "radix-icons/"},
                        Case{"Shadow UI", "lucide-icons/"}}) {
    SCOPED_TRACE(c.saved ? c.saved : "(none)");
    TearDown();
    SetUp();
    // The file holds this single field, so the row also relies on the other settings being
    // optional. The block closes the stream before start() reads it.
    if (c.saved) {
      std::ofstream(dir_ / "app_config.json") << R"({"theme_variant":")" << c.saved << R"("})";
    }
    start(/*open_window=*/false);
    with_app([&](App& app) {
      const theme::Theme& theme = theme::global_theme(app);
      // Both sides are truth values: the variant must be ShadowUI exactly when that name was
      // saved. The null test comes first because a string_view must not be built from a null
      // pointer.
      EXPECT_EQ(theme.variant == theme::ThemeVariant::ShadowUI, c.saved && std::string_view(c.saved) == "Shadow UI");
      // The prefix applies to every icon of the kit, not just to chevrons. The ASSERT stops at an
      // unset icon before it is dereferenced.
      for (const auto& icon : theme.kit_icons) {
        ASSERT_TRUE(icon);
        EXPECT_TRUE(icon->view().starts_with(c.chevron_set)) << icon->view();
      }
      EXPECT_NE(theme.tooltip_builder, nullptr);
      const auto& elements = app.global<headless::components::select::SelectElements>();
      EXPECT_NE(elements.trigger_element, nullptr);
      EXPECT_NE(elements.selected_indicator, nullptr);
      EXPECT_NE(app.global<headless::components::resizer::ResizerComponents>().handle_builder, nullptr);
    });
  }
}

}  // namespace flows_test
