#pragma once
// Application-level commands every window shares (quit, About, close the active window) and the
// release information the About box shows.
//
// xapp::init(app, release), once at start-up before the first window: stores the release as a
// global, binds no keys (but counts as a keymap change), makes the last closed window quit the
// application, and registers global listeners for the three actions. Being global, they take a
// menu command of their type before any window could.

#include <string_view>

#include "davi/action/action.h"
#include "davi/app/app.h"
#include "xstd/shared_string.h"
#include "xupdate/release.h"

namespace xapp {

namespace app_release {
struct AppRelease {
  xstd::SharedString name;
  xstd::SharedString description;  // the About box's detail text
  xstd::SharedString version;      // without a leading "v"
  xupdate::ReleaseChannel channel = xupdate::ReleaseChannel::STABLE;
};
}  // namespace app_release

namespace action {
struct Quit final : davi::action::ActionBase<Quit> {
  static constexpr std::string_view kName = "action::Quit";
};
struct About final : davi::action::ActionBase<About> {
  static constexpr std::string_view kName = "action::About";
};
struct CloseWindow final : davi::action::ActionBase<CloseWindow> {
  static constexpr std::string_view kName = "action::CloseWindow";
};
}  // namespace action

void init(davi::app::App& app, app_release::AppRelease release);

// "Vantry HN STABLE v0.4.0".
std::string about_message(const app_release::AppRelease& release);

}  // namespace xapp
