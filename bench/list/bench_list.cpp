// Virtualised lists of 1,000 and 1,000,000 entries of varied heights in an 800 x 600 window.
// A scroll frame: one wheel step of three viewport heights (over entries measured before) and
// the frame that follows. A cold frame: a new list state and its first frame. The summary
// printed after the benchmarks gives each and the ratio large/small (goal for the scroll
// frame: at most 1.5, its cost independent of the list's length).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "support/bench_main.h"
#include "davi/app/app.h"
#include "davi/components/list/list.h"
#include "davi/element/element.h"
#include "davi/test/test_platform.h"

namespace {

using namespace davi;
using app::App;
using components::list::ListAnchor;
using components::list::ListOffset;
using components::list::ListState;
using element::AnyElement;
using geometry::Bounds;
using geometry::Pixels;
using geometry::px;
using window::Window;
using xlayout::LayoutId;

// Sets the window's height as well as the viewport height and distance given to the wheel step, so
// a changed value keeps window and scroll in step.
constexpr float kViewport = 600;

// An entry as wide as the list and 16 to 94 px high, by its index.
struct Entry {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  std::uint64_t ix = 0;
  std::optional<window::ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<window::UniqueElementId>&,
                                                     Window& window, App&) {
    style::Style s;
    s.size.width = geometry::relative(1.0f);
    // The height hangs on the index alone, so an entry measures the same each time it is built.
    // The product is taken in 64 bits and its remainder is 0 to 78: entry 0 is 16 px high, entry 1
    // has remainder 53 and is 69 px, entry 2 has 27 and is 43 px. The heights repeat after 79
    // entries and average 55 px.
    return {window.request_measured_layout(
                s,
                [h = 16.0f + static_cast<float>((ix * 2654435761u) % 79)](
                    geometry::Size<std::optional<Pixels>> known,
                    geometry::Size<xlayout::AvailableSpace>, Window&, App&) {
                  return geometry::Size<Pixels>{known.width.value_or(px(100)), px(h)};
                }),
            {}};
  }
  std::monostate prepaint(const std::optional<window::UniqueElementId>&, Bounds<Pixels>,
                          std::monostate&, Window&, App&) {
    return {};
  }
  void paint(const std::optional<window::UniqueElementId>&, Bounds<Pixels> bounds,
             std::monostate&, std::monostate&, Window& window, App&) {
    window.paint_context().paint_quad(window::fill_quad(bounds, color::hsla(0, 0, 0.2f, 1)));
  }
};

struct Root {
  // Shared with the fixture, which replaces the ListState inside it; the next render then picks up
  // the new one. The optional must hold a value before the first render, since render dereferences
  // it unchecked.
  std::shared_ptr<std::optional<ListState>> state;
  AnyElement render(Window&, app::Context<Root>&) {
    return components::list::list(**state,
                                  [](std::uint64_t ix, Window&, App&) {
                                    return AnyElement::make(Entry{ix});
                                  })
        .size_full()
        .into_any_element();
  }
};

struct Fixture {
  // Declared before application, whose initializer uses it.
  std::shared_ptr<test::TestPlatform> platform = test::TestPlatform::create();
  app::Application application = app::Application::create(platform);
  std::shared_ptr<std::optional<ListState>> state = std::make_shared<std::optional<ListState>>();
  app::Entity<Root> root;
  window::WindowHandle handle;
  std::uint64_t count;
  // Sign of the next wheel step. It carries over between benchmark runs, as the fixture does.
  float direction = -1;

  explicit Fixture(std::uint64_t entries) : count(entries) {
    // Filled before the window opens, because Root reads through it when rendered.
    state->emplace(count, ListAnchor::Top, px(128));
    handle = application.update([&](App& app) {
      // Set before the window is opened, as the callback below makes the root view from it.
      root = app.new_entity_value(Root{state});
      platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(800), px(kViewport)}};
      return app
          .open_native_window(app::type_id<Root>(), params,
                              [&](Window& w, App&) { w.set_root_view(element::view_of(root)); })
          .value();
    });
    // Measure the two places the scroll frames alternate between, in the middle of the list.
    (*state)->jump_to({count / 2, px(0)});
    draw();
    scroll_frame();
    scroll_frame();
  }
  // The window goes first, then the root handle in an update of its own, both while the
  // application still lives. The two fixtures kept by fixture() are never deleted, so this does
  // not run for them.
  ~Fixture() {
    application.update([&](App& app) { app.window(handle.id)->remove_window(); });
    application.update([&](App&) { root = {}; });
  }
  void draw() {
    application.update([&](App& app) {
      Window& w = *app.window(handle.id);
      // Replacing the list state through the shared pointer notifies nobody, so the redraw is
      // asked for here.
      w.refresh();
      w.draw(app).clear();
    });
  }
  void scroll_frame() {
    application.update([&](App& app) {
      Window& w = *app.window(handle.id);
      ListState& s = **state;
      // One step is 3 * 600 = 1800 px, about 33 entries of average height.
      s.scroll_by_wheel(s.resolved_anchor(), px(kViewport), px(direction * 3 * kViewport), root.id(),
                        w, app);
      w.draw(app).clear();
    });
    // Two calls in a row move by -1800 and +1800 px, which keeps the list between the same two
    // places instead of running on into unmeasured entries.
    direction = -direction;
  }
  void cold_frame() {
    // Drops every height measured so far. The arguments match those in the constructor, so only
    // the measurements and the position differ.
    state->emplace(count, ListAnchor::Top, px(128));
    draw();
  }
};

Fixture& fixture(std::uint64_t count) {
  // The first call builds both fixtures, whichever count it asks for; callers therefore fetch
  // theirs before timing starts.
  static Fixture* small = new Fixture(1000);  // live for the whole program: benchmarks share them
  static Fixture* large = new Fixture(1000000);
  return count == 1000 ? *small : *large;
}

void BM_ScrollFrame(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) f.scroll_frame();
}
BENCHMARK(BM_ScrollFrame)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_ColdFrame(benchmark::State& state) {
  Fixture& f = fixture(static_cast<std::uint64_t>(state.range(0)));
  for (auto _ : state) f.cold_frame();
  // The loop leaves a list with only its first frame measured. These untimed frames measure
  // entries for scroll frames that may follow on the shared fixture.
  f.cold_frame();
  f.scroll_frame();
  f.scroll_frame();
}
BENCHMARK(BM_ColdFrame)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

using bench_support::mean_ms;

void summary() {
  Fixture& small = fixture(1000);
  Fixture& large = fixture(1000000);
  // Scroll frames are timed before the cold ones, since a cold frame throws away the measured
  // heights they rely on.
  const double scroll_small = mean_ms(400, [&] { small.scroll_frame(); });
  const double scroll_large = mean_ms(400, [&] { large.scroll_frame(); });
  const double cold_small = mean_ms(20, [&] { small.cold_frame(); });
  const double cold_large = mean_ms(20, [&] { large.cold_frame(); });
  std::printf("scroll frame, 1,000 entries: %.4f ms\nscroll frame, 1,000,000 entries: %.4f ms\n"
              "ratio large/small: %.3f (goal <= 1.5)\n",
              scroll_small, scroll_large, scroll_large / scroll_small);
  std::printf("cold frame, 1,000 entries: %.4f ms\ncold frame, 1,000,000 entries: %.4f ms\n"
              "ratio large/small: %.3f\n",
              cold_small, cold_large, cold_large / cold_small);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_then_summarize(argc, argv, summary); }
