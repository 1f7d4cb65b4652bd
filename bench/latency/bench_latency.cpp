// A change that arrives while a window is idle, as the first piece of an AI answer does: a task
// on the main thread wakes from a timer a few milliseconds after the window's last frame, changes
// the text the window shows and notifies. The update's flush lays out and paints the frame at
// once; it reaches the screen at the window's next frame callback, which rasterises and puts it.
// Timed from the change to the start of that callback (rasterising comes after, the same either
// way). Printed: the median and the
// worst of 40 changes, 3 ms after a frame, and of 40 more 12 ms after one; the goal is that a
// change while idle does not wait for the next tick of the 60 Hz cadence.
//
//   bench_latency             uses DISPLAY, or starts an Xvfb of its own

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb.h"
#include "davi-linux/x11/x11_platform.h"
#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "scheduler/async.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Piece {
  int count = 0;
};

struct AnswerView {
  davi::app::Entity<Piece> piece;
  davi::element::AnyElement render(davi::window::Window&, davi::app::Context<AnswerView>& cx) {
    using davi::geometry::px;
    const int count = piece.read(cx.app()).count;
    return davi::element::into_any_element(
        davi::components::div().size_full().p(px(16)).child(xstd::SharedString::copy_of("piece " + std::to_string(count))));
  }
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// `runs` times: a change after a pause, shown at once, then another `after` that frame; gives the
// second changes' delays to their frames.
scheduler::Async<void> measure(davi::app::AsyncApp cx, davi::window::WindowHandle window,
                               davi::app::Entity<Piece> piece, std::chrono::milliseconds after, int runs,
                               std::vector<double>* delays) {
  auto shown = std::make_shared<Clock::time_point>();
  const auto change = [&] {
    const Clock::time_point at = Clock::now();
    (void)cx.update([&](davi::app::App& app) {
      piece.update(app, [](Piece& p, davi::app::Context<Piece>& pcx) {
        ++p.count;
        pcx.notify();
      });
    });
    (void)cx.update_window(window, [&](davi::window::Window& w, davi::app::App&) {
      w.on_next_frame([shown](davi::window::Window&, davi::app::App&) { *shown = Clock::now(); });
    });
    return at;
  };
  for (int i = 0; i < runs; ++i) {
    co_await cx.background_executor().timer(std::chrono::milliseconds(100));  // idle
    const Clock::time_point first = change();
    while (*shown < first) co_await cx.background_executor().timer(std::chrono::milliseconds(1));
    const Clock::duration left = after - (Clock::now() - *shown);
    if (left > Clock::duration::zero()) {
      co_await cx.background_executor().timer(std::chrono::ceil<std::chrono::microseconds>(left));
    }
    const Clock::time_point changed = change();
    while (*shown < changed) co_await cx.background_executor().timer(std::chrono::milliseconds(1));
    delays->push_back(ms(*shown - changed));
  }
}

void report(const char* what, std::vector<double> delays) {
  std::sort(delays.begin(), delays.end());
  std::printf("change %s after a frame reaches the next frame in %.2f ms median, %.2f ms worst "
              "(goal: no wait for the next 60 Hz tick)\n",
              what, delays[delays.size() / 2], delays.back());
}

}  // namespace

int main() {
  std::optional<pid_t> xvfb;
  if (std::getenv("DISPLAY") == nullptr) {
    xvfb = bench_support::start_xvfb("1024x768x24");
    if (!xvfb) {
      std::fprintf(stderr, "bench_latency: no DISPLAY and no Xvfb\n");
      return 1;
    }
  }
  auto created = davi_linux::x11::X11Platform::create();
  if (!created.is_ok()) {
    std::fprintf(stderr, "bench_latency: %s\n", created.error().report().c_str());
    return 1;
  }
  auto platform = std::move(created).value();
  davi::app::Application application = davi::app::Application::create(platform);
  std::vector<double> soon, later;
  platform->run([&] {
    application.update([&](davi::app::App& app) {
      davi::platform::WindowParams params;
      params.bounds = {{davi::geometry::px(0), davi::geometry::px(0)},
                       {davi::geometry::px(850), davi::geometry::px(576)}};
      auto piece = app.new_entity_value(Piece{});
      auto root = app.new_entity_value(AnswerView{piece});
      auto opened = app.open_native_window(davi::app::type_id<AnswerView>(), params,
                                           [root](davi::window::Window& w, davi::app::App&) {
                                             w.set_root_view(davi::element::view_of(root));
                                           });
      if (!opened.is_ok()) {
        std::fprintf(stderr, "bench_latency: %s\n", opened.error().report().c_str());
        std::_Exit(1);
      }
      app.foreground_executor()
          .spawn([](davi::app::AsyncApp cx, davi::window::WindowHandle window, davi::app::Entity<Piece> piece,
                    std::vector<double>* soon, std::vector<double>* later,
                    std::shared_ptr<davi_linux::x11::X11Platform> platform) -> scheduler::Async<void> {
            co_await cx.background_executor().timer(std::chrono::milliseconds(500));  // mapped, drawn
            co_await measure(cx, window, piece, std::chrono::milliseconds(3), 40, soon);
            co_await measure(cx, window, piece, std::chrono::milliseconds(12), 40, later);
            platform->quit();
          }(app.to_async(), opened.value(), piece, &soon, &later, platform))
          .detach();
    });
  });
  report("3 ms", soon);
  report("12 ms", later);
  std::fflush(stdout);
  if (xvfb) kill(*xvfb, SIGTERM);
  std::_Exit(0);
}
