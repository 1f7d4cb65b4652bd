// Wake-ups per second of the main thread with one window open and nothing to do: no animation,
// no frame asked for, no input. The run loop should sleep in poll the whole time. Counted from
// the thread's voluntary context switches (/proc/thread-self/status), each one a sleep ended by
// a wake-up, over a measuring period after the window has settled.
//
//   bench_idle [seconds]      default 5; uses DISPLAY, or starts an Xvfb of its own
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/xvfb.h"
#include "davi-linux/x11/x11_platform.h"
#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"

extern char** environ;

namespace {

struct IdleView {
  davi::element::AnyElement render(davi::window::Window&, davi::app::Context<IdleView>&) {
    using davi::geometry::px;
    return davi::element::into_any_element(davi::components::div().size_full().p(px(8)).child(
        davi::components::div().size(px(40)).bg(davi::color::hsla(0.6f, 0.5f, 0.5f, 1))));
  }
};

// Voluntary context switches of thread `tid` of this process.
long switches(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::optional<pid_t> xvfb;
  if (std::getenv("DISPLAY") == nullptr) {
    xvfb = bench_support::start_xvfb("800x600x24");
    if (!xvfb) {
      std::fprintf(stderr, "bench_idle: no DISPLAY and no Xvfb\n");
      return 1;
    }
  }
  auto created = davi_linux::x11::X11Platform::create();
  if (!created.is_ok()) {
    std::fprintf(stderr, "bench_idle: %s\n", created.error().report().c_str());
    return 1;
  }
  auto platform = std::move(created).value();
  davi::app::Application application = davi::app::Application::create(platform);
  const pid_t main_tid = gettid();

  // The measuring thread ends the program: the loop itself is what is measured, so nothing of
  // ours may wake it.
  std::thread([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));  // opening, first frames, mapping
    const long before = switches(main_tid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long after = switches(main_tid);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("idle window: %.1f wake-ups per second of the main thread (%ld in %.1f s)\n",
                static_cast<double>(after - before) / elapsed, after - before, elapsed);
    std::fflush(stdout);
    if (xvfb) kill(*xvfb, SIGTERM);
    std::_Exit(0);
  }).detach();

  platform->run([&] {
    application.update([](davi::app::App& app) {
      davi::platform::WindowParams params;
      params.bounds = {{davi::geometry::px(0), davi::geometry::px(0)},
                       {davi::geometry::px(320), davi::geometry::px(200)}};
      auto root = app.new_entity_value(IdleView{});
      auto opened = app.open_native_window(davi::app::type_id<IdleView>(), params,
                                           [root](davi::window::Window& w, davi::app::App&) {
                                             w.set_root_view(davi::element::view_of(root));
                                           });
      if (!opened.is_ok()) {
        std::fprintf(stderr, "bench_idle: %s\n", opened.error().report().c_str());
        std::_Exit(1);
      }
    });
  });
  return 0;
}
