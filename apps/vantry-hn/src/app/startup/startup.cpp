/*
 * Builds the reader's application state and the globals it runs on, then, in a second call, the
 * state of its main window. start reads the configuration while it creates the state entities,
 * hands one HTTP client to the updater, the OpenAI provider and the image services, and installs
 * the rest as globals of App. The order counts: the syntax manager and the theme must both be in
 * place before code colours can follow the theme. create_main_window_state takes the entity start
 * returned, gives it a toaster and then sets the background flows going.
 */
#include "app/startup/startup.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/provider/provider.h"
#include "app/app_asset_manager.h"
#include "app/app_globals.h"
#include "app/app_state/xhelper/story_previews.h"
#include "app/product.h"
#include "davi/asset/asset_source.h"
#include "davi/asset/image_source.h"
#include "davi/element/element.h"
#include "davi/geometry.h"
#include "davi/platform/platform.h"
#include "davi/svg/svg_renderer.h"
#include "default-http-client/default_http_client.h"
#include "headless/components/code_block/syntax_colors.h"
#include "http-client/service_url.h"
#include "headless/xinit.h"
#include "app/app_state/xhelper/xcompute_provider_models.h"
#include "scheduler/async.h"
#include "app/app_state/xhelper/main_window_start.h"
#include "app/app_state/theme_mode_state.h"
#include "syntax/syntax_manager.h"
#include "vantry-ui/xinit.h"
#include "theme/theme_global.h"
#include "xapp/xapp.h"
#include "xkeychain/keychain.h"
#include "xlog/log.h"
#include "xruntime/xruntime.h"
#include "xstd/fatal.h"
#include "xtypst/typst_manager.h"
#include "xupdate/semver.h"

namespace vantry_hn::app::startup {

namespace {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using app_config_state::AppConfigState;
using app_state::app_state::AppState;
using app_state::app_state::ProviderList;
using app_state::app_state::ProviderModelList;
using app_state::app_state::ThemeModeState;
using models::ai::conversation::Conversation;
using models::ai::conversation::MessageList;
namespace geometry = davi::geometry;

// The fallback for start when its options bring no client. The head and idle limits share the one
// constant, so changing kHttpTimeout moves both.
std::shared_ptr<const http_client::HttpClient> build_http_client() {
  default_http_client::Settings settings;
  settings.head_timeout = kHttpTimeout;
  settings.idle_timeout = kHttpTimeout;
  return default_http_client::DefaultHttpClient::create_or_stop(std::move(settings));
}

// Gathers the listed fonts first and registers them with the text system in one call. An App
// without a platform has no text system to fill, so it returns early and start carries on.
void load_fonts(App& app) {
  if (!app.platform()) return;
  const app_asset_manager::Assets assets;
  std::vector<davi::platform::Bytes> fonts;
  for (const xstd::SharedString& path : assets.list("fonts")) {
    // This filter also passes over the .otf math font, which install_math loads by its own path.
    if (!path.view().ends_with(".ttf")) continue;
    xstd::Result<std::span<const std::uint8_t>> bytes = assets.load(path.view());
    if (!bytes.is_ok()) xstd::fatal("Fonts should initialized");
    // Borrowed, not copied: the bytes must stay valid for as long as the text system uses them,
    // which is longer than the local Assets object lives.
    fonts.push_back(davi::platform::Bytes::borrowed(bytes.value()));
  }
  if (!app.platform()->text_system()->add_fonts(std::move(fonts)).is_ok()) {
    xstd::fatal("Fonts should initialized");
  }
}

std::shared_ptr<const std::vector<std::uint8_t>> embedded_font(std::string_view path) {
  // The Assets object is a temporary that is gone before the bytes are read below, so they must
  // not belong to it. The copy into a shared vector then gives the typesetter bytes it owns.
  xstd::Result<std::span<const std::uint8_t>> bytes = app_asset_manager::Assets{}.load(path);
  if (!bytes.is_ok()) xstd::fatal("Fonts should initialized");
  return std::make_shared<const std::vector<std::uint8_t>>(bytes.value().begin(), bytes.value().end());
}

std::vector<davi::platform::Menu> menus() {
  using davi::platform::MenuItem;
  std::vector<davi::platform::Menu> out;
  davi::platform::Menu app_menu{xstd::SharedString::from_static("Vantry HN"), {}, false};
  app_menu.items.emplace_back(MenuItem::ActionItem{
      xstd::SharedString::from_static("About Vantry HN…"), std::make_unique<xapp::action::About>(),
      std::nullopt, false, false});
  app_menu.items.emplace_back(MenuItem::Separator{});
  app_menu.items.emplace_back(MenuItem::ActionItem{xstd::SharedString::from_static("Quit"),
                                                   std::make_unique<xapp::action::Quit>(),
                                                   std::nullopt, false, false});
  davi::platform::Menu file{xstd::SharedString::from_static("File"), {}, false};
  file.items.emplace_back(MenuItem::ActionItem{xstd::SharedString::from_static("Close Window"),
                                               std::make_unique<xapp::action::CloseWindow>(),
                                               std::nullopt, false, false});
  // The platform receives the menus in the order they are pushed here. The Window menu is handed
  // over with no items.
  out.push_back(std::move(app_menu));
  out.push_back(std::move(file));
  out.push_back(davi::platform::Menu{xstd::SharedString::from_static("Window"), {}, false});
  return out;
}

// Every bundled grammar; the queries compile in the background, on a copy that shares the
// manager's compiled configurations.
void install_syntax_manager(App& app) {
  // The global has to be set first, because the call below reads it back to make the copy for the
  // background.
  app.set_global(syntax::SyntaxManager::bundled());
  // The manager is passed as a parameter and not captured: a coroutine keeps its parameters in its
  // own frame, while the lambda object, captures included, is destroyed at the end of this
  // statement, possibly before the task has run.
  app.background_executor()
      .spawn([](syntax::SyntaxManager manager) -> scheduler::Async<void> {
        manager.compile_configurations();
        co_return;
      }(app.global<syntax::SyntaxManager>()))
      .detach();
}

// Code colours follow the theme: its pack, its appearance.
void follow_theme_with_code_colors(App& app) {
  // Captures nothing and takes the App as a parameter, so the observer can keep it after this
  // function has returned. It reads the theme and changes the syntax manager, so both globals must
  // exist before the first call.
  auto recolor = [](App& app) {
    headless::components::code_block::syntax_colors::apply_theme_colors(app.global_mut<syntax::SyntaxManager>(),
                                                                        theme::global_theme(app));
    return true;
  };
  // The observer below reports later changes of the theme; this direct call applies the one
  // already installed.
  recolor(app);
  app.observe_global<theme::Theme>(std::move(recolor)).detach();
}

// OpenAI at its public address, or at VANTRY_OPENAI_URL when that names a loopback address
// (tests point it at a fake); any other host would receive the user's API key.
::ai::provider::Provider open_ai_provider(std::shared_ptr<const http_client::HttpClient> client) {
  ::ai::provider::Provider provider = ::ai::provider::Provider::open_ai(std::move(client));
  // The host is not checked in this function, so the loopback rule above rests on service_url.
  // Reading the environment variable directly would bypass it.
  const std::string url = http_client::service_url("VANTRY_OPENAI_URL", "");
  // An empty result means no override, and api_url keeps the value Provider::open_ai gave it.
  if (!url.empty()) provider.inner_mut().api_url = xstd::SharedString::copy_of(url);
  return provider;
}

// The embedded assets as the framework's asset source; every path Assets does not know is
// simply absent (it has no other failure).
class EmbeddedAssetSource final : public davi::asset::AssetSource {
 public:
  xstd::Result<std::optional<davi::platform::Bytes>> load(std::string_view path) const override {
    xstd::Result<std::span<const std::uint8_t>> bytes = assets_.load(path);
    // An unknown path is a successful result holding nothing, not an error, so a caller can tell
    // an absent asset from a failed load.
    if (!bytes.is_ok()) return std::optional<davi::platform::Bytes>();
    return std::optional(davi::platform::Bytes::borrowed(bytes.value()));
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view path) const override {
    return assets_.list(path);
  }

 private:
  app_asset_manager::Assets assets_;
};

}  // namespace

void install_image_services(App& app, std::shared_ptr<const http_client::HttpClient> client) {
  // Shared ownership at both levels keeps the asset source alive with the renderer, and the
  // renderer with the image services, after this function returns.
  auto svg = std::make_shared<const davi::svg::SvgRenderer>(std::make_shared<const EmbeddedAssetSource>());
  app.set_global(davi::asset::ImageServices({std::move(client), std::move(svg)}));
}

// The unstyled components' defaults, then the element sets of the saved variant's kit, then the
// Theme with that kit's icons and tooltips.
void install_looks(App& app, const AppConfigState& config) {
  headless::xinit(app);
  // Without a saved variant the look falls back to Ruravav. The elements and the icons below both
  // use this one value, so they come from the same kit.
  const theme::ThemeVariant variant = config.theme_variant.value_or(theme::ThemeVariant::Ruravav);
  app.set_global(vantry_ui::select_elements(variant));
  vantry_ui::components::resizer::xinit(app);
  // The saved choices come first; the kit's icons and the tooltip builder are then set on top of
  // them, before the theme is installed.
  theme::ThemeChoices choices = config.theme_choices();
  choices.kit_icons = vantry_ui::kit_icons(variant);
  choices.tooltip_builder = vantry_ui::tooltip_builder();
  theme::install_theme(app, choices);
}

Entity<AppState> start(App& app, StartupOptions options) {
  // A client from the options replaces the default everywhere below: provider, updater, image
  // services and the SharedHttpClient global. It is therefore copied at each use, not moved.
  std::shared_ptr<const http_client::HttpClient> client =
      options.http_client ? std::move(options.http_client) : build_http_client();

  // Declared outside the builder because it is filled in there, while the state is created, and
  // needed again by install_looks near the end.
  AppConfigState config;
  Entity<AppState> state = app.new_entity<AppState>([&](Context<AppState>& cx) {
    auto messages = app.new_entity_value(MessageList{});
    auto conversation = app.new_entity_value(Conversation{std::move(messages), 0});
    config = options.config_file ? AppConfigState::load_from(*options.config_file)
                                 : AppConfigState::load();
    auto config_state = app.new_entity_value(config);
    ThemeModeState mode;
    // With no saved mode, ThemeModeState keeps its own default.
    if (config.app_theme_mode) mode.app_theme_mode = *config.app_theme_mode;
    auto theme_mode = app.new_entity_value(mode);
    // kVersion must parse as a semantic version. A malformed constant ends the program at every
    // start, before any window opens.
    xstd::Result<xupdate::semver::Version> version = xupdate::semver::Version::parse(kVersion);
    if (!version.is_ok()) xstd::fatal("app version should be valid");
    auto update_state = app.new_entity_value(xupdate::UpdateState{
        xstd::SharedString::from_static(kAppId), xstd::SharedString::from_static(kProductName),
        xupdate::update_state::Idle{}, std::move(version).value(),
        xupdate::ReleaseChannel::STABLE});
    auto open_ai = app.new_entity_value(open_ai_provider(client));
    // The list and the state's open_ai_provider refer to the same entity, so a change made through
    // one is seen through the other.
    auto providers = app.new_entity_value(ProviderList{open_ai});
    auto provider_models = app.new_entity_value(ProviderModelList{});
    // Weak handles, since the subscriptions made from them are stored in the AppState itself;
    // strong ones would let the state keep itself alive. They are taken here, before providers and
    // provider_models are moved away below.
    app::app_state::xhelper::ProviderModelTargets targets{cx.weak_entity(), providers.downgrade(),
                                             provider_models.downgrade()};
    // The toaster stays empty until create_main_window_state supplies one. unsaved_settings is
    // asked for after the configuration was loaded, and just for the default file: with a file
    // from the options it stays empty and no error toast follows.
    return AppState{
        .ai_selection = std::nullopt,
        .provider_subscriptions = app::app_state::xhelper::observe_providers(app, targets),
        .conversation = std::move(conversation),
        .app_config_state = std::move(config_state),
        .update_state = update_state,
        .theme_mode_state = std::move(theme_mode),
        .open_ai_provider = std::move(open_ai),
        .providers = std::move(providers),
        .provider_models = std::move(provider_models),
        .hn_window = std::nullopt,
        .settings_window = std::nullopt,
        .toaster = std::nullopt,
        .unsaved_settings = options.config_file ? std::nullopt : AppConfigState::unsaved_reason(),
    };
  });

  // Has to wait until new_entity has returned, as the update state is reached through the finished
  // application state.
  xupdate::init(app, client, state.read(app).update_state);
  app.set_global(xkeychain::keychain::Keychain::platform_store());
  xapp::init(app, xapp::app_release::AppRelease{
                      xstd::SharedString::from_static(kProductName),
                      xstd::SharedString::from_static("A desktop reader for Hacker News"),
                      xstd::SharedString::from_static(kVersion), xupdate::ReleaseChannel::STABLE});
  // A runtime that the caller installed beforehand is kept; one is created just when none exists.
  if (app.try_global<xruntime::runtime::AsyncRuntime>() == nullptr) {
    app.set_global(xruntime::runtime::AsyncRuntime::create());
  }
  load_fonts(app);
  // Installed before anything can draw rich text, so that the first code block or formula of a
  // summary finds them.
  install_syntax_manager(app);
  install_math(app);
  install_looks(app, config);
  // Comes after install_syntax_manager and install_looks because it uses both of their globals at
  // once.
  follow_theme_with_code_colors(app);
  app.set_menus(menus());
  install_image_services(app, client);
  app.set_global(SharedHttpClient{client});
  return state;
}

void install_math(App& app) {
  std::vector<xtypst::typst_manager::FontSource> fonts;
  fonts.push_back({"Latin Modern Math", embedded_font("fonts/latin-modern-math/latinmodern-math.otf"), 0});
  fonts.push_back({"IBM Plex Sans", embedded_font("fonts/ibm-plex-sans/IBMPlexSans-Regular.ttf"), 0});
  // The last argument repeats the name the second font was registered under, so the two have to
  // change together.
  app.set_global(xtypst::typst_manager::TypstManager(std::move(fonts), "IBM Plex Sans"));
}

Entity<windows::hn_window::xstate::HNWindowState> create_main_window_state(
    App& app, const Entity<AppState>& app_state) {
  using windows::hn_window::xstate::HNWindowState;
  auto window_state = app.new_entity_value(
      HNWindowState::create(app, app_state.read(app).app_config_state.read(app)));
  // The window state creates the toaster; the application state gets a handle to the same one, so
  // toasts added through either reach this window.
  const auto toaster = window_state.read(app).toaster;
  // Done before the tasks below start, so that a flow with something to report already finds the
  // toaster in the state.
  app_state.update(app, [&](AppState& s, Context<AppState>& cx) {
    s.toaster = toaster;
    cx.notify();
  });
  // Holds the reason start recorded. It could not be shown there, as no toaster existed yet.
  if (const auto& reason = app_state.read(app).unsaved_settings) {
    toaster::show_toast(app, toaster, toaster::ToastKind::Error, *reason);
  }
  app_state::xhelper::select_default_model(app, app_state);
  app::app_state::xhelper::main_window_start::start_main_window_tasks(app, app_state);
  app_state::xhelper::schedule_request_story_previews(window_state, app_state::xhelper::kAutoRefreshPeriod,
                                                      app)
      .detach();
  // The first request is separate from the refresh loop above. Its error goes to the log helper
  // and not to the caller, so the window state is returned whether or not the request succeeds.
  detach_and_log_err(app, app_state::xhelper::request_story_previews(
                              models::hn::story_preview::StoryType::News, window_state, app));
  return window_state;
}

}  // namespace vantry_hn::app::startup
