#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "davi/app/app.h"
#include "davi/app/system_window_tab.h"
#include "davi/test/test_platform.h"

namespace davi::app {
namespace {

using testing::Headless;
using Log = std::vector<std::string>;

struct Model {
  int value = 0;
};

// A window whose frames read `shown`, so that notifying it invalidates the window.
WindowHandle showing(App& app, const Entity<Model>& shown, std::function<void(Window&, App&)> extra = {}) {
  return app.attach_window(type_id<Model>(), [shown, extra](Window& w, App&) mutable {
    w.set_root_draw([shown, extra](Window& w, App& app) mutable {
      (void)shown.read(app);
      if (extra) extra(w, app);
    });
  });
}

TEST(WindowInvalidation, NotifyMarksOnlyTheWindowsWhoseLastFrameReadTheEntityAndQueuesOneNotify) {
  struct Case {
    const char* name;
    int windows_showing;
  };
  for (const Case& c : {Case{"shown nowhere", 0}, Case{"shown in two windows", 2}}) {
    Headless h;
    h.app.update([&](App& app) {
      auto shown = app.new_entity_value(Model{});
      auto other = app.new_entity_value(Model{});
      std::vector<WindowHandle> windows;
      for (int i = 0; i < c.windows_showing; ++i) windows.push_back(showing(app, shown));
      WindowHandle bystander = showing(app, other);
      app.flush_effects();  // first frames drawn, EntityCreated applied
      app.notify(shown.id());
      app.notify(shown.id());
      EXPECT_EQ(app.pending_effect_count(), 1u) << c.name;
      for (auto handle : windows) EXPECT_TRUE(app.window(handle.id)->invalidator().is_dirty()) << c.name;
      EXPECT_FALSE(app.window(bystander.id)->invalidator().is_dirty()) << c.name;
    });
  }
}

TEST(WindowInvalidation, NotifyWhileTheOnlyWindowShowingTheEntityDrawsOnlyRecordsTheView) {
  Headless h;
  h.app.update([&](App& app) {
    auto shown = app.new_entity_value(Model{});
    std::optional<bool> dirty_during_draw;
    std::size_t queued = 0;
    bool armed = false;
    WindowHandle handle = showing(app, shown, [&](Window& w, App& app) {
      if (!armed) return;
      const std::size_t before = app.pending_effect_count();
      app.notify(shown.id());
      queued = app.pending_effect_count() - before;
      dirty_during_draw = w.invalidator().is_dirty();
      EXPECT_TRUE(w.invalidator().has_dirty_view(shown.id()));
    });
    app.flush_effects();
    armed = true;
    app.window(handle.id)->refresh();
    app.flush_effects();
    EXPECT_EQ(dirty_during_draw, false);
    EXPECT_EQ(queued, 0u);
  });
}

TEST(WindowInvalidation, RefreshDuringADrawIsIgnoredAndAfterItMarksAndRefreshes) {
  Headless h;
  h.app.update([&](App& app) {
    std::optional<bool> refreshing_in_draw;
    bool armed = false;
    WindowHandle handle = app.attach_window(type_id<Model>(), [&](Window& w, App&) {
      w.set_root_draw([&](Window& w, App&) {
        if (!armed) return;
        w.refresh();
        refreshing_in_draw = w.is_refreshing() && w.invalidator().is_dirty();
      });
    });
    Window* window = app.window(handle.id);
    armed = true;
    window->draw(app).clear();
    EXPECT_EQ(refreshing_in_draw, false);
    EXPECT_FALSE(window->invalidator().is_dirty());
    window->set_root_draw([](Window&, App&) {});  // the flush draws it again, after this scope
    window->refresh();
    EXPECT_TRUE(window->is_refreshing());
    EXPECT_TRUE(window->invalidator().is_dirty());
  });
}

TEST(WindowInvalidation, BlurWithFocusChangesDisabledChangesNothing) {
  Headless h;
  h.app.update([&](App& app) {
    Window* window = app.window(app.attach_window(type_id<Model>(), nullptr).id);
    window->set_focus(window::FocusId{1, 1});
    window->set_focus_enabled(false);
    window->blur();
    EXPECT_EQ(window->focused(), (window::FocusId{1, 1}));
    EXPECT_FALSE(window->invalidator().is_dirty());
    window->set_focus_enabled(true);
    window->blur();
    EXPECT_FALSE(window->focused().has_value());
    EXPECT_TRUE(window->invalidator().is_dirty());
  });
}

TEST(WindowDeathTest, CurrentViewWithNothingRenderedStops) {
  EXPECT_DEATH(
      {
        Headless h;
        h.app.update([](App& app) {
          (void)app.window(app.attach_window(type_id<Model>(), nullptr).id)->current_view();
        });
      },
      "called `Option::unwrap\\(\\)` on a `None` value");
}

struct OnPlatform {
  std::shared_ptr<test::TestPlatform> platform = test::TestPlatform::create();
  Application app = Application::create(platform);
  WindowHandle open() {
    return app.update([&](App& app) {
      return app
          .open_native_window(type_id<Model>(), platform::WindowParams{},
                              [](Window& w, App&) { w.set_root_draw([](Window&, App&) {}); })
          .value();
    });
  }
};

TEST(WindowEvents, ActivationRunsActivationThenBoundsObserversBeforeTheTabControllerRecords) {
  OnPlatform p;
  WindowHandle handle = p.open();
  Log log;
  Subscription a, b;
  auto recorded = [](App& app) {
    return app.global<SystemWindowTabController>().tab_groups().at(0)[0].last_activated.has_value()
               ? "recorded"
               : "not recorded";
  };
  p.app.update([&](App& app) {
    app.global_mut<SystemWindowTabController>().tab_groups()[0].push_back({handle.id, std::nullopt});
    Window* w = app.window(handle.id);
    a = w->observe_activation([&](Window& w, App& app) {
      log.push_back(std::string(w.is_active() ? "activation on, " : "activation off, ") + recorded(app));
      return true;
    });
    b = w->observe_bounds([&](Window&, App& app) {
      return log.push_back(std::string("bounds, ") + recorded(app)), true;
    });
  });
  test::TestWindow* native = p.platform->window(handle);
  native->set_modifiers(platform::Modifiers{.shift = true}, true);
  native->simulate_active_status(true);
  log.push_back(p.app.update([&](App& app) { return std::string(recorded(app)); }));
  EXPECT_EQ(log, (Log{"activation on, not recorded", "bounds, not recorded", "recorded"}));
  p.app.update([&](App& app) {
    Window* w = app.window(handle.id);
    EXPECT_TRUE(w->modifiers().shift);
    EXPECT_TRUE(w->capslock());
    EXPECT_FALSE(w->invalidator().is_dirty());  // drawn by the callback's flush
    EXPECT_EQ(w->frames_drawn(), 2u);
  });
}

TEST(WindowEvents, BoundsChangeWithoutADisplayLeavesNoDisplayIdAndStillNotifies) {
  OnPlatform p;
  WindowHandle handle = p.open();
  test::TestWindow* native = p.platform->window(handle);
  native->set_display(nullptr);
  native->set_scale_factor(2.0f);
  int notified = 0;
  p.app.update([&](App& app) {
    Window* w = app.window(handle.id);
    EXPECT_TRUE(w->display_id().has_value());
    w->observe_bounds([&](Window&, App&) { return ++notified, true; }).detach();
    w->bounds_changed(app);
    EXPECT_FALSE(w->display_id().has_value());
    EXPECT_EQ(w->scale_factor(), 2.0f);
    EXPECT_TRUE(w->invalidator().is_dirty());
  });
  EXPECT_EQ(notified, 1);
}

TEST(WindowEvents, EventsForAWindowClosedMeanwhileYieldWindowIsReleasedAndChangeNothing) {
  OnPlatform p;
  WindowHandle closed = p.open();
  WindowHandle other = p.open();
  p.app.update([&](App& app) {
    (void)app.update_window(closed, [](Window& w, App&) { w.remove_window(); });
  });
  // The path every native callback takes: a window update from outside the App.
  AsyncApp cx = p.app.to_async();
  auto result = cx.update_window(closed, [](Window& w, App&) { w.handle_hover_status_changed(true); });
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().message(), "window is released");
  p.app.update([&](App& app) { EXPECT_FALSE(app.window(other.id)->is_hovered()); });
}

}  // namespace
}  // namespace davi::app
