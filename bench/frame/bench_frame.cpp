// One window of 10,000 elements: 100 cached views, each a flex row of 9 rows of 10 text-like
// measured leaves; each view's block is focusable (focus id, tab stop and an action listener
// on its dispatch node), as a focus-tracking Div registers them. A cold frame renders, lays out, prepaints and paints everything; a warm frame
// re-renders only the root, whose 100 cached views replay their ranges. The summary printed
// after the benchmarks gives both, the ratio warm/cold (goal: at most 0.1) and the heap
// allocations of one warm frame (goal: none outside the element arena).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "support/bench_main.h"
#include "davi/action/action.h"
#include "davi/app/app.h"
#include "davi/element/element.h"
#include "davi/test/test_platform.h"

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

// Counting replacements of the global allocation functions; malloc and free pair up here, which
// the compiler cannot see across the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);  // a count, nothing ordered by it
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace davi;
using app::App;
using element::AnyElement;
using geometry::Bounds;
using geometry::Pixels;
using geometry::px;
using window::Window;
using xlayout::LayoutId;

constexpr int kViews = 100;
constexpr int kRowsPerView = 9;
constexpr int kLeavesPerRow = 10;

// A word of text: 7 px per character, 14 px high.
struct Word {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  int chars = 5;
  std::optional<window::ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<window::UniqueElementId>&,
                                                     Window& window, App&) {
    return {window.request_measured_layout(
                style::Style{},
                [chars = chars](geometry::Size<std::optional<Pixels>>,
                                geometry::Size<xlayout::AvailableSpace>, Window&, App&) {
                  return geometry::Size<Pixels>{px(7.0f * chars), px(14)};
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

struct Row {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  style::Style style;
  element::ArenaVector<AnyElement> children;
  const window::FocusHandle* focus = nullptr;  // registered at paint when set
  std::optional<window::ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<window::UniqueElementId>&,
                                                     Window& window, App& app) {
    element::ArenaVector<LayoutId> ids;
    ids.reserve(children.size());
    for (AnyElement& child : children) ids.push_back(child.request_layout(window, app));
    return {window.request_layout(style, ids, app), {}};
  }
  std::monostate prepaint(const std::optional<window::UniqueElementId>&, Bounds<Pixels>,
                          std::monostate&, Window& window, App& app) {
    for (AnyElement& child : children) (void)child.prepaint(window, app);
    return {};
  }
  void paint(const std::optional<window::UniqueElementId>&, Bounds<Pixels>, std::monostate&,
             std::monostate&, Window& window, App& app) {
    if (focus) {
      window.set_focus_handle(*focus);
      window.insert_tab_stop(*focus);
      window.on_action<focus_tab::Tab>([](const focus_tab::Tab&, window::DispatchPhase, Window&, App&) {});
    }
    for (AnyElement& child : children) child.paint(window, app);
  }
};

style::Style flex(style::FlexDirection direction) {
  style::Style s;
  s.display = style::Display::Flex;
  s.flex_direction = direction;
  s.gap = {geometry::DefiniteLength(px(4)), geometry::DefiniteLength(px(2))};
  return s;
}

struct Paragraph {
  int seed = 0;
  window::FocusHandle focus;
  AnyElement render(Window&, app::Context<Paragraph>&) {
    Row block{flex(style::FlexDirection::Column), {}, &focus};
    block.children.reserve(kRowsPerView);
    for (int r = 0; r < kRowsPerView; ++r) {
      Row line{flex(style::FlexDirection::Row), {}, nullptr};
      line.children.reserve(kLeavesPerRow);
      for (int w = 0; w < kLeavesPerRow; ++w)
        line.children.push_back(AnyElement::make(Word{3 + (seed + r + w) % 6}));
      block.children.push_back(AnyElement::make(std::move(line)));
    }
    return AnyElement::make(std::move(block));
  }
};

// Keeps its cached views, made once: a cache boundary's style is shared, not rebuilt per frame.
struct Page {
  std::vector<app::Entity<Paragraph>> paragraphs;
  std::vector<element::AnyView> views;
  AnyElement render(Window&, app::Context<Page>&) {
    if (views.empty()) {
      style::StyleRefinement cached;
      cached.size.width = geometry::Length(geometry::DefiniteLength(px(600)));
      cached.size.height = geometry::Length(geometry::DefiniteLength(px(150)));
      for (const auto& p : paragraphs) views.push_back(element::view_of(p).cached(cached));
    }
    Row column{flex(style::FlexDirection::Column), {}, nullptr};
    column.children.reserve(views.size());
    for (const element::AnyView& view : views)
      column.children.push_back(element::into_any_element(view));
    return AnyElement::make(std::move(column));
  }
};

struct Fixture {
  std::shared_ptr<test::TestPlatform> platform = test::TestPlatform::create();
  app::Application application = app::Application::create(platform);
  app::Entity<Page> page;
  window::WindowHandle handle;

  Fixture() {
    handle = application.update([&](App& app) {
      Page value;
      for (int i = 0; i < kViews; ++i) value.paragraphs.push_back(app.new_entity_value(Paragraph{i, std::move(app.focus_handle()).tab_stop(true)}));
      page = app.new_entity_value(std::move(value));
      platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(800), px(600)}};
      return app
          .open_native_window(app::type_id<Page>(), params,
                              [&](Window& w, App&) { w.set_root_view(element::view_of(page)); })
          .value();
    });
  }
  ~Fixture() {
    application.update([&](App& app) { app.window(handle.id)->remove_window(); });
    application.update([&](App&) { page = {}; });
  }
  void cold() {
    application.update([&](App& app) {
      Window& w = *app.window(handle.id);
      w.refresh();
      w.draw(app).clear();
    });
  }
  void warm() {
    application.update([&](App& app) {
      app.notify(page.id());
      app.window(handle.id)->draw(app).clear();
    });
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();  // lives for the whole program: benchmarks share it
  return *f;
}

void BM_ColdFrame10kElements(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) f.cold();
}
BENCHMARK(BM_ColdFrame10kElements)->Unit(benchmark::kMillisecond);

void BM_WarmFrame10kElementsAllCached(benchmark::State& state) {
  Fixture& f = fixture();
  f.cold();
  f.warm();
  for (auto _ : state) f.warm();
}
BENCHMARK(BM_WarmFrame10kElementsAllCached)->Unit(benchmark::kMicrosecond);

using bench_support::mean_ms;

void summary() {
  Fixture& f = fixture();
  f.cold();
  const double cold = mean_ms(20, [&] { f.cold(); });
  f.warm();
  const double warm = mean_ms(200, [&] { f.warm(); });
  f.warm();
  const std::size_t before = g_allocations.load(std::memory_order_relaxed);
  f.warm();
  const std::size_t allocations = g_allocations.load(std::memory_order_relaxed) - before;
  std::printf("cold frame: %.3f ms\nwarm frame: %.3f ms\nratio warm/cold: %.4f (goal <= 0.1)\n"
              "allocations per warm frame: %zu (goal: 0 outside the element arena)\n",
              cold, warm, warm / cold, allocations);
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_then_summarize(argc, argv, summary); }
