/*
 * Checks values stored in the app by type: how they are installed, read, changed and observed, and
 * what happens when one is absent. Access that allows a change marks the value, and its observers
 * run once at the flush that ends the update. Installing and plain reading do not wake them. Every
 * step therefore runs in an update of its own, and results are read after it returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_test_support.h"
#include "davi/app/app.h"

namespace davi::app::tests {
// Named (not anonymous) so that stop messages carry a stable type name.
struct Missing {
  int value = 0;
};
}  // namespace davi::app::tests

namespace davi::app {
namespace {

using testing::Headless;

struct Theme {
  int generation = 0;
};

// Each row changes or reads the global in one update and counts observer runs at the flush.
TEST(Globals, ObserversRunOnceAtTheFlushAfterTheGlobalWasHandedOutForChange) {
  struct Case {
    const char* name;
    void (*step)(App&);
    int observer_runs;
  };
  // Two global_mut calls in one update give a single run, which already sees generation 2, because
  // the observer waits for the flush.
  const Case cases[] = {
      {"default_global inserts the default", [](App& app) { app.default_global<Theme>(); }, 1},
      {"two global_mut calls",
       [](App& app) {
         app.set_global(Theme{});
         app.global_mut<Theme>().generation++;
         app.global_mut<Theme>().generation++;
       },
       1},
      {"global only reads",
       [](App& app) {
         app.set_global(Theme{});
         (void)app.global<Theme>();
       },
       0},
      {"installing does not notify", [](App& app) { app.set_global(Theme{5}); }, 0},
  };
  for (const Case& c : cases) {
    Headless h;
    int runs = 0;
    int seen = -1;
    Subscription s;
    h.app.update([&](App& app) {
      s = app.observe_global<Theme>([&](App& app) {
        ++runs;
        seen = app.global<Theme>().generation;
        return true;
      });
    });
    h.app.update([&](App& app) { c.step(app); });
    EXPECT_EQ(runs, c.observer_runs) << c.name;
    if (runs > 0) {
      EXPECT_EQ(seen, h.app.update([](App& app) { return app.global<Theme>().generation; }));
    }
  }
}

TEST(Globals, InstallingReplacesAndAnswersThePreviousValue) {
  Headless h;
  h.app.update([](App& app) {
    EXPECT_FALSE(app.set_global(Theme{1}).has_value());
    auto previous = app.set_global(Theme{2});
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(previous->generation, 1);
    EXPECT_EQ(app.global<Theme>().generation, 2);
    // try_global answers null for a type that was not installed, where global and global_mut stop
    // the process.
    EXPECT_EQ(app.try_global<tests::Missing>(), nullptr);
  });
}

// The app is built inside each statement, so it exists only in the child process that is expected
// to stop.
TEST(GlobalsDeathTest, MissingGlobalsStopWithTheirAccessorsMessage) {
  EXPECT_DEATH(
      {
        Headless h;
        h.app.update([](App& app) { (void)app.global<tests::Missing>(); });
      },
      "no global of type davi::app::tests::Missing exists");
  EXPECT_DEATH(
      {
        Headless h;
        h.app.update([](App& app) { (void)app.global_mut<tests::Missing>(); });
      },
      "no state of type davi::app::tests::Missing exists");
}

}  // namespace
}  // namespace davi::app
