// The program's entry: the platform (Win32 on Windows, X11 elsewhere), the App over it, and one
// launch callback that runs start-up and opens the main window. Returns when the platform's run
// loop ends.
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "app/startup/startup.h"
#include "davi/app/app.h"
#include "views/main_window/hn_window.h"
#include "xlog/default_logger.h"
#include "xstd/fatal.h"

#ifdef _WIN32
#include "davi-windows/platform.h"
#else
#include "davi-linux/x11/x11_platform.h"
#endif

namespace {

template <typename Platform>
int run(std::shared_ptr<Platform> platform) {
  namespace startup = vantry_hn::app::startup;
  std::optional<davi::app::Application> application = davi::app::Application::create(platform);
  platform->run([&application] {
    application->update([](davi::app::App& app) {
      auto state = startup::start(app);
      const auto config = state.read(app).app_config_state.read(app);
      xstd::Result<davi::app::WindowHandle> window =
          app.open_window(vantry_hn::views::main_window::main_window_request(app, config, state));
      if (!window.is_ok()) xstd::fatal(window.error().report());
    });
  });
  // The App goes before the platform it runs on.
  application.reset();
  platform.reset();
  return 0;
}

}  // namespace

int main() {
#ifdef _WIN32
  // A platform that cannot start has said so in a message box and stopped the program.
  return run(davi_windows::WindowsPlatform::launch());
#else
  // The program's logger, before anything can log; the Windows platform installs the same one
  // while it is created.
  xlog::install_default();
  xstd::Result<std::shared_ptr<davi_linux::x11::X11Platform>> created =
      davi_linux::x11::X11Platform::create();
  if (!created.is_ok()) {
    std::fprintf(stderr, "Vantry HN cannot start: %s\n", created.error().report().c_str());
    return 1;
  }
  return run(std::move(created).value());
#endif
}
