/*
 * Opens, builds and draws the settings window. The handle in the application state decides the
 * path: when set, the open window is activated; otherwise a request is queued whose build step
 * creates the entities and stores the handle, and a close observer clears it again. One tab entity
 * links the two halves of the window: the sidebar's clicks write it, and the content reads it to
 * choose its section. Sections are rebuilt at each render, so lasting state has to live in
 * entities or element state.
 */
#include "views/settings/settings_window.h"

#include <utility>

#include "ai/provider/provider.h"
#include "app/product.h"
#include "davi/components/div.h"
#include "davi/platform/platform.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/button/button.h"
#include "vantry-ui/xinit.h"
#include "views/settings/ai_providers_section.h"
#include "views/settings/general_section.h"
#include "xlog/log.h"

namespace vantry_hn::views::settings {

namespace {

using app::app_state::app_state::AppState;
using app::app_state::app_state::ProviderList;
using davi::app::App;
using davi::app::Entity;
using davi::components::Div;
using davi::components::div;
using davi::element::AnyElement;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::Window;
using davi::window::WindowHandle;
namespace tms = app::app_state::theme_mode_state;

// Compared with the provider's id as an exact match, so a provider with any other spelling is left
// out of the tab.
constexpr std::string_view kOpenAiId = "open-ai";
// At the opening width of 900 px this leaves 650 px for the content.
constexpr float kSidebarWidth = 250;

Entity<SettingsWindow> build_settings_window(Window& window, App& app,
                                             const AppStateEntity& app_state) {
  // From here on open_settings_window finds this window and activates it; the close observer below
  // undoes this.
  app_state.update(app, [&](AppState& s, auto&) { s.settings_window = window.handle(); });
  // The sidebar and the window state must get this same entity; with one each, a click would mark
  // a tab without changing the content.
  const Entity<SettingsContentTab> content_tab = app.new_entity_value(SettingsContentTab::General);
  const Entity<SettingsWindowState> state = app.new_entity_value(SettingsWindowState{content_tab});
  const std::vector<SettingsContentTab> tabs(kSettingsContentTabs.begin(),
                                             kSettingsContentTabs.end());
  const Entity<SettingsSidebar> sidebar = app.new_entity_value(
      SettingsSidebar{xstd::SharedString::from_static(app::kVersion), tabs, content_tab});

  std::vector<davi::app::Subscription> subscriptions;
  // The system's appearance as this window reports it, as the main window follows it; closing
  // is the framework's (its close observers below then run).
  subscriptions.push_back(window.observe_appearance(
      [theme_state = app_state.read(app).theme_mode_state.downgrade()](Window& w, App& a) {
        const auto live = theme_state.upgrade();
        if (live) tms::ThemeModeState::follow_window_appearance(a, *live, w.appearance());
        w.refresh();
        return live.has_value();
      }));
  // This observer hears of other windows closing too, hence the handle comparison: without it,
  // closing another window would clear the handle of a settings window that is still open.
  subscriptions.push_back(
      app.on_window_closed([handle = window.handle(), weak_state = app_state.downgrade()](
                               Window& closing, App& a, davi::app::WindowId) {
        if (closing.handle() != handle) return;
        if (auto live = weak_state.upgrade())
          live->update(a, [](AppState& s, auto&) { s.settings_window.reset(); });
      }));
  return app.new_entity_value(SettingsWindow{std::move(subscriptions), sidebar, state, app_state});
}

}  // namespace

// Every value but General reads "AI Providers", and SettingsContent::render branches the same way,
// so a new tab needs a case in both. The texts must differ, as the sidebar also uses them as
// element ids.
std::string_view display_text(SettingsContentTab tab) {
  return tab == SettingsContentTab::General ? "General" : "AI Providers";
}

davi::app::WindowOpenRequest settings_window_request(App& app, const AppStateEntity& app_state) {
  davi::app::WindowOpenRequest request;
  request.titlebar =
      davi::platform::TitlebarOptions{xstd::SharedString::from_static("Settings"), false};
  request.app_id = "vantry-hn";
  // Stays null when the app has no platform.
  std::shared_ptr<davi::platform::PlatformDisplay> display;
  if (app.platform()) display = app.platform()->primary_display();
  request.options.window_bounds = davi::app::centered_window_bounds(
      {px(kSettingsWindowWidth), px(kSettingsWindowHeight)}, std::move(display));
  request.root_view_type = davi::app::type_id<SettingsWindow>();
  // Runs after this function has returned, so it holds its own copy of the state handle and uses
  // the App it is given, not `app`.
  request.build = [app_state](Window& window, App& a) {
    const Entity<SettingsWindow> root = build_settings_window(window, a, app_state);
    return vantry_ui::components::window::window_root(davi::element::view_of(root), a);
  };
  return request;
}

void open_settings_window(App& app, const AppStateEntity& app_state, std::source_location where) {
  if (const std::optional<WindowHandle> open = app_state.read(app).settings_window) {
    // The handle and `where` are captured by value because the deferred call outlives this one. A
    // window without a native window is left as it is.
    app.defer([handle = *open, where](App& a) {
      xlog::log_if_error(a.update_window(handle,
                                         [](Window& w, App&) {
                                           if (w.native_window() != nullptr)
                                             w.native_window()->activate();
                                         }),
                         where);
    });
    return;
  }
  app.queue_window_open(settings_window_request(app, app_state));
}

davi::components::ClickListener settings_button_click_listener(AppStateEntity app_state) {
  return std::make_shared<std::function<void(const davi::components::ClickEvent&, Window&, App&)>>(
      [app_state = std::move(app_state)](const davi::components::ClickEvent&, Window& window,
                                         App& app) {
        window.stop_propagation();
        // `where` takes its default here, so a failed activation is logged with this line,
        // whichever button was clicked.
        open_settings_window(app, app_state);
      });
}

AnyElement SettingsSidebar::render(Window&, davi::app::Context<SettingsSidebar>& cx) {
  App& app = cx.app();
  const theme::Theme& t = theme::global_theme(app);
  const SettingsContentTab current = content_tab.read(app);
  // Growing lets the button column take the spare height, which pushes the version to the foot.
  Div buttons = div().flex().flex_col().flex_grow(1).gap(
      DefiniteLength(davi::geometry::AbsoluteLength(rems(0.5f))));
  for (const SettingsContentTab tab : tabs) {
    const xstd::SharedString label = xstd::SharedString::from_static(display_text(tab));
    vantry_ui::components::button::button::Button button =
        vantry_ui::components::button::button::Button::with_id(davi::window::ElementId::name(label))
            .variant(vantry_ui::ButtonVariant::Ghost)
            .selected(tab == current)
            // The looks centre a button's content; a growing label puts the text at the start.
            .child(div().flex_grow(1).child(label));
    // The listener runs long after this render, so it copies the entity handle and the tab instead
    // of capturing `this` or the loop variable.
    vantry_ui::button_base_element(button).click_listeners.push_back(
        std::make_shared<std::function<void(const davi::components::ClickEvent&, Window&, App&)>>(
            [content_tab = content_tab, tab](const davi::components::ClickEvent&, Window&, App& a) {
              content_tab.update(a, [&](SettingsContentTab& selected, auto& tab_cx) {
                // The assignment alone announces nothing; notify is what tells observers of the
                // tab that it changed. A click on the selected tab notifies as well.
                selected = tab;
                tab_cx.notify();
              });
            }));
    buttons.push_child(davi::element::into_any_element(std::move(button)));
  }
  Div foot =
      div().flex().flex_row().justify_center().text_color(t.muted_scale().step(6)).child(version);
  Div column = div().flex().flex_col().h_full().child(std::move(buttons)).child(std::move(foot));

  // Equal minimum and maximum pin the width at 250 px whatever the theme's spacing gives: were
  // space[8] 64, 3 * 64 = 192 would be raised to 250, and 96 would give 288, cut to 250.
  Div sidebar = div()
                    .flex()
                    .flex_col()
                    .w(Length(DefiniteLength(px(3 * t.space[8]))))
                    .min_w(Length(DefiniteLength(px(kSidebarWidth))))
                    .max_w(Length(DefiniteLength(px(kSidebarWidth))))
                    .h_full()
                    .p(DefiniteLength(davi::geometry::AbsoluteLength(rems(1))))
                    .gap(DefiniteLength(px(t.space[1])))
                    .border_r(davi::geometry::AbsoluteLength(px(1)));
  t.apply_sidebar_colors(sidebar.style());
  return davi::element::into_any_element(std::move(sidebar).child(std::move(column)));
}

AnyElement SettingsContent::render(Window&, App& app) && {
  if (content_tab.read(app) == SettingsContentTab::General)
    return davi::element::into_any_element(GeneralSection{theme_mode_state, app_config_state});
  // The list is new at each render but holds handles to the same providers, so what a form saves
  // reaches the real ones. With no match the section gets an empty list.
  ProviderList shown;
  for (const Entity<::ai::provider::Provider>& p : providers.read(app))
    if (p.read(app).inner().id.view() == kOpenAiId) shown.push_back(p);
  return davi::element::into_any_element(
      AIProvidersSection{app.new_entity_value(std::move(shown))});
}

// The sidebar is an entity with a view of its own, while SettingsContent is a plain value filled
// with handles from the application state at each render.
AnyElement SettingsWindow::render(Window&, davi::app::Context<SettingsWindow>& cx) {
  App& app = cx.app();
  const AppState& s = app_state.read(app);
  return davi::element::into_any_element(
      div()
          .id("SettingsWindow")
          .font_family(xstd::SharedString::from_static("IBM Plex Sans"))
          .flex()
          .flex_row()
          .size_full()
          .child(davi::element::view_of(sidebar))
          .child(SettingsContent{s.providers, s.theme_mode_state, s.app_config_state,
                                 state.read(app).content_tab}));
}

}  // namespace vantry_hn::views::settings
