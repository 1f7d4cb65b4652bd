/*
 * Carries out the quit, About and close-window commands for the whole application. init stores the
 * release as a global and registers one handler per action; each handler then goes through the
 * platform, to quit or to find the active window. The About handler reads the stored release back,
 * so init has to run before it. With no platform or no active window there is nothing to act on,
 * and the handlers return without an error.
 */
#include "xapp/xapp.h"

#include "davi/platform/platform.h"
#include "xlog/log.h"

namespace xapp {

namespace {

constexpr xlog::Target kInitLog{"xapp::init"};
constexpr xlog::Target kActionLog{"xapp::xaction"};

using davi::app::App;
using davi::window::DispatchPhase;
using davi::window::Window;

void handle_quit(const action::Quit&, DispatchPhase phase, App& app) {
  // Acting in the bubble phase alone keeps a listener that is called in more than one phase from
  // quitting twice.
  if (phase != DispatchPhase::Bubble) return;
  kActionLog.debug("quit");
  // The quit sequence runs when the platform's run loop has ended.
  if (app.platform()) app.platform()->quit();
}

void handle_close_window(const action::CloseWindow&, DispatchPhase phase, App& app) {
  if (phase != DispatchPhase::Bubble) return;
  kActionLog.debug("close window");
  if (!app.platform()) return;
  const auto active = app.platform()->active_window();
  if (!active) return;
  // A failed update is logged and goes no further. Removing the last window also ends the
  // application, through the quit mode init sets.
  xlog::log_if_error(app.update_window(*active, [](Window& window, App&) { window.remove_window(); }));
}

void handle_about(const action::About&, DispatchPhase phase, App& app) {
  if (phase != DispatchPhase::Bubble) return;
  kActionLog.debug("about");
  const app_release::AppRelease& release = app.global<app_release::AppRelease>();
  const std::string message = about_message(release);
  if (!app.platform()) return;
  const auto active = app.platform()->active_window();
  if (!active) return;
  xlog::log_if_error(app.update_window(*active, [&](Window& window, App& app) {
    const davi::platform::PromptAnswer answers[] = {
        davi::platform::PromptAnswer::confirm(xstd::SharedString::from_static("Ok"))};
    // Through the window: an installed builder, else the platform's box, else one drawn in the
    // window. The reply is not awaited: closing the box has no further effect.
    (void)window.prompt(davi::platform::PromptSeverity::Info, message, release.description.view(),
                        answers, app);
  }));
}

}  // namespace

std::string about_message(const app_release::AppRelease& release) {
  // The v is added here, so a version stored as v0.4.0 would show as vv0.4.0.
  return std::string(release.name.view()) + " " + std::string(xupdate::display(release.channel)) + " v" +
         std::string(release.version.view());
}

void init(App& app, app_release::AppRelease release) {
  app.set_global(std::move(release));
  app.bind_keys({});
  app.set_quit_mode(davi::app::QuitMode::LastWindowClosed);
  app.on_action<action::Quit>(handle_quit);
  app.on_action<action::About>(handle_about);
  app.on_action<action::CloseWindow>(handle_close_window);
  kInitLog.debug("app release is initialized");
}

}  // namespace xapp

// Registration lets the action registry build an action from its kName text, such as action::Quit.
DAVI_REGISTER_ACTION(xapp::action::Quit)
DAVI_REGISTER_ACTION(xapp::action::About)
DAVI_REGISTER_ACTION(xapp::action::CloseWindow)
