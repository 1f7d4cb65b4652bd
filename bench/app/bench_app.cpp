// The App core's hot paths, on a headless App over a virtual-time dispatcher:
//   create+release of 1,000,000 entities (one update creates them, one flush releases them),
//   1,000,000 update+notify of one entity with one observer (each its own top-level update),
//   one flush of 10,000 queued effects (Defers, each applied in turn),
//   1,000,000 copy+drop (and upgrade+drop) of an entity handle, on one thread and on four, each
//   thread with its own entity: handles are copied on any thread, so threads must not serialise.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "davi/app/app.h"
#include "scheduler/virtual_time_dispatcher.h"

namespace {

using davi::app::App;
using davi::app::Application;
using davi::app::Context;
using davi::app::Entity;

struct Counter {
  long value = 0;
};

Application make_app() {
  return Application::create_headless(std::make_shared<scheduler::VirtualTimeDispatcher>());
}

// Arg: the number of entities (1,000,000 is the figure; the smaller one shows the scaling).
void BM_CreateAndReleaseEntities(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Application app = make_app();
  for (auto _ : state) {
    app.update([count](App& app) {
      std::vector<Entity<Counter>> entities;
      entities.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) entities.push_back(app.new_entity_value(Counter{i}));
    });  // the flush applies the EntityCreated effects and releases all of them
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CreateAndReleaseEntities)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_UpdateAndNotify1MWithOneObserver(benchmark::State& state) {
  Application app = make_app();
  long observed = 0;
  auto entity = app.update([&](App& app) {
    auto e = app.new_entity_value(Counter{});
    app.observe(e, [&observed](App&) { return ++observed, true; }).detach();
    return e;
  });
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      app.update([&](App& app) {
        app.update(entity, [](Counter& c, Context<Counter>& cx) {
          ++c.value;
          cx.notify();
        });
      });
    }
  }
  benchmark::DoNotOptimize(observed);
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_UpdateAndNotify1MWithOneObserver)->Unit(benchmark::kMillisecond);

void BM_FlushOf10kQueuedEffects(benchmark::State& state) {
  Application app = make_app();
  long ran = 0;
  for (auto _ : state) {
    app.update([&](App& app) {
      for (int i = 0; i < 10'000; ++i) app.defer([&ran](App&) { ++ran; });
    });
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_FlushOf10kQueuedEffects)->Unit(benchmark::kMicrosecond);

// One App and one entity per benchmark thread, made once and kept until exit (members are
// destroyed in reverse: the handles before their App).
struct HandleFixture {
  static constexpr int kThreads = 4;
  Application app = make_app();
  std::vector<Entity<Counter>> entities;

  HandleFixture() {
    app.update([&](App& app) {
      for (int i = 0; i < kThreads; ++i) entities.push_back(app.new_entity_value(Counter{i}));
    });
  }
  static HandleFixture& get() {
    static HandleFixture fixture;
    return fixture;
  }
};

void BM_CopyAndDropHandle1M(benchmark::State& state) {
  const Entity<Counter>& entity = HandleFixture::get().entities.at(
      static_cast<std::size_t>(state.thread_index()));
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      Entity<Counter> copy = entity;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_CopyAndDropHandle1M)
    ->Threads(1)
    ->Threads(HandleFixture::kThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_UpgradeAndDropHandle1M(benchmark::State& state) {
  const auto weak = HandleFixture::get()
                        .entities.at(static_cast<std::size_t>(state.thread_index()))
                        .downgrade();
  for (auto _ : state) {
    for (int i = 0; i < 1'000'000; ++i) {
      auto strong = weak.upgrade();
      benchmark::DoNotOptimize(strong);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_UpgradeAndDropHandle1M)
    ->Threads(1)
    ->Threads(HandleFixture::kThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
