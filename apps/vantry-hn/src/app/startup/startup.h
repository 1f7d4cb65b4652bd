#pragma once
// Start-up: everything the running reader needs, created in a fixed order inside the launch
// callback, before the first window opens. Nothing here waits for the network; the only disk
// access is the per-application folder and one read of "app_config.json".

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "app/app_state/app_state.h"
#include "davi/app/app.h"
#include "http-client/http_client.h"
#include "windows/hn_window/xstate/hn_window_state.h"

namespace vantry_hn::app::startup {

// The release service's id of this application.
inline constexpr std::string_view kAppId = "5f0c3a52-9d4e-4b7a-8e61-2c9f7d13a4b8";
inline constexpr std::chrono::seconds kHttpTimeout{60};

struct StartupOptions {
  // None: "app_config.json" in the per-application folder.
  std::optional<std::filesystem::path> config_file;
  // None: the default client with the browser User-Agent and 60 s time-outs.
  std::shared_ptr<const http_client::HttpClient> http_client;
};

// The image services of the application: remote images through `client`, embedded ones (and
// the SVG renderer's bundled fonts) from the program's own assets.
void install_image_services(davi::app::App& app, std::shared_ptr<const http_client::HttpClient> client);

// The math typesetter's fonts, from the program's own assets: Latin Modern Math for formulas
// and IBM Plex Sans for text inside them. Installed before anything can draw rich text.
void install_math(davi::app::App& app);

// The look of the saved variant: the unstyled components' defaults and key bindings, the kit's
// select elements and resizer handles, and the Theme global with the kit's icons and tooltips.
void install_looks(davi::app::App& app, const app_config_state::AppConfigState& config);

// The launch callback's body, without opening the window. Installs the globals and answers the
// application state. Among them the syntax manager with every bundled grammar, coloured by the
// theme and following its changes; its queries compile on the background executor (a code block
// drawn before its language's turn compiles that language itself).
davi::app::Entity<app_state::app_state::AppState> start(davi::app::App& app,
                                                        StartupOptions options = {});

// What the main window does for the flows when it is created: its state, the toaster in the
// application state, the default model selection, the update-check loop, the reading of every
// provider's stored API key, the auto-refresh loop (hourly) and the first News request.
davi::app::Entity<windows::hn_window::xstate::HNWindowState> create_main_window_state(
    davi::app::App& app, const davi::app::Entity<app_state::app_state::AppState>& app_state);

}  // namespace vantry_hn::app::startup
