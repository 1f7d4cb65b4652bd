// The program's entry: the Linux platform (X11), the App over it, and one launch callback that
// runs start-up and opens the main window. Returns when the platform's run loop ends.
#include <cstdio>
#include <memory>
#include <utility>

#include "app/startup.h"
#include "davi-linux/x11/x11_platform.h"
#include "davi/app/app.h"
#include "views/main_window/hn_window.h"
#include "xstd/fatal.h"

int main() {
  namespace startup = vantry_hn::app::startup;
  xstd::Result<std::shared_ptr<davi_linux::x11::X11Platform>> created =
      davi_linux::x11::X11Platform::create();
  if (!created.is_ok()) {
    std::fprintf(stderr, "Vantry HN cannot start: %s\n", created.error().report().c_str());
    return 1;
  }
  std::shared_ptr<davi_linux::x11::X11Platform> platform = std::move(created).value();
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
