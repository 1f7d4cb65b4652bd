/*
 * Checks how windows are marked for redrawing, and how reports from the platform reach a window,
 * its observers and the tab controller. The invalidation tests attach windows without a native
 * counterpart and look at dirty flags and queued effects inside one update, before the flush at
 * its end draws again. The event tests open windows on a fake platform, trigger the native side
 * from outside any update, and then look at logs, frame counts and App state in a later update.
 * Subscriptions are held in locals so that the observers live through the events.
 */
#include <gtest/gtest.h>

#include <functional>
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

// The tests never look at its value; its entities serve as something for a frame to read and for
// notify to name.
struct Model {
  int value = 0;
};

// A window whose frames read `shown`, so that notifying it invalidates the window.
WindowHandle showing(App& app, const Entity<Model>& shown, std::function<void(Window&, App&)> extra = {}) {
  return app.attach_window(type_id<Model>(), [shown, extra](Window& w, App&) mutable {
    // Reading the entity during the draw is what ties the window to it. The closure holds its own
    // copy of the entity handle, so the entity stays available for later frames.
    w.set_root_draw([shown, extra](Window& w, App& app) mutable {
      (void)shown.read(app);
      // An empty std::function tests false, so callers may leave extra out.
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
      // The second notify for the same entity must add nothing: one effect is pending, even when
      // no window shows the entity.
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
    // Empty until the armed draw runs, so the comparison with false below also fails if that draw
    // never happened.
    std::optional<bool> dirty_during_draw;
    std::size_t queued = 0;
    // Keeps the first frame plain: it only reads the entity, which makes this the window showing
    // it. The notify under test then happens in the second frame.
    bool armed = false;
    WindowHandle handle = showing(app, shown, [&](Window& w, App& app) {
      if (!armed) return;
      // Only the growth is measured, so effects already pending do not count.
      const std::size_t before = app.pending_effect_count();
      app.notify(shown.id());
      queued = app.pending_effect_count() - before;
      dirty_during_draw = w.invalidator().is_dirty();
      EXPECT_TRUE(w.invalidator().has_dirty_view(shown.id()));
    });
    app.flush_effects();
    armed = true;
    // The second flush draws only what is dirty, so the window has to be marked again first.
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
    // Keeps the root draw from calling refresh before the draw under test.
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
    // Draws directly instead of through a flush, so the flags can be read right after this one
    // frame.
    window->draw(app).clear();
    EXPECT_EQ(refreshing_in_draw, false);
    EXPECT_FALSE(window->invalidator().is_dirty());
    // The earlier root draw refers to locals of this lambda, which are gone by the time the update
    // flushes.
    window->set_root_draw([](Window&, App&) {});  // the flush draws it again, after this scope
    window->refresh();
    EXPECT_TRUE(window->is_refreshing());
    EXPECT_TRUE(window->invalidator().is_dirty());
  });
}

TEST(WindowInvalidation, BlurWithFocusChangesDisabledChangesNothing) {
  Headless h;
  h.app.update([&](App& app) {
    // A null build function is enough here, since nothing in this test needs a root draw.
    Window* window = app.window(app.attach_window(type_id<Model>(), nullptr).id);
    window->set_focus(window::FocusId{1, 1});
    window->set_focus_enabled(false);
    window->blur();
    EXPECT_EQ(window->focused(), (window::FocusId{1, 1}));
    EXPECT_FALSE(window->invalidator().is_dirty());
    // The same blur with focus changes enabled clears the focus and marks the window, so it was
    // the switch that held the first one back.
    window->set_focus_enabled(true);
    window->blur();
    EXPECT_FALSE(window->focused().has_value());
    EXPECT_TRUE(window->invalidator().is_dirty());
  });
}

// EXPECT_DEATH runs its statement in a child process, so the App is created inside it and the
// parent is left untouched. The expected text is a regular expression, hence the escaped
// parentheses.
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

// An App on a fake platform whose windows have a native side that the tests can drive. open()
// returns after its update has ended, so the window's first frame is already drawn and later frame
// counts start from 1.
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
  // Reads the first tab of group 0, so that tab must be in place before any observer calls this.
  auto recorded = [](App& app) {
    return app.global<SystemWindowTabController>().tab_groups().at(0)[0].last_activated.has_value()
               ? "recorded"
               : "not recorded";
  };
  p.app.update([&](App& app) {
    // The tab is added by hand, without an activation time, so a value found there later must come
    // from the event.
    app.global_mut<SystemWindowTabController>().tab_groups()[0].push_back({{}, std::nullopt, handle.id, handle});
    Window* w = app.window(handle.id);
    a = w->observe_activation([&](Window& w, App& app) {
      log.push_back(std::string(w.is_active() ? "activation on, " : "activation off, ") + recorded(app));
      return true;
    });
    b = w->observe_bounds([&](Window&, App& app) {
      // push_back returns nothing, so the comma operator supplies the bool that the observer has
      // to return.
      return log.push_back(std::string("bounds, ") + recorded(app)), true;
    });
  });
  test::TestWindow* native = p.platform->window(handle);
  native->set_modifiers(platform::Modifiers{.shift = true}, true);
  native->simulate_active_status(true);
  // Asked again once the native callback is over: the time is missing while both observers run and
  // present afterwards.
  log.push_back(p.app.update([&](App& app) { return std::string(recorded(app)); }));
  EXPECT_EQ(log, (Log{"activation on, not recorded", "bounds, not recorded", "recorded"}));
  p.app.update([&](App& app) {
    Window* w = app.window(handle.id);
    EXPECT_TRUE(w->modifiers().shift);
    EXPECT_TRUE(w->capslock());
    EXPECT_FALSE(w->invalidator().is_dirty());  // drawn by the callback's flush
    // One frame from opening and one from the activation.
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
    // The window still holds the display it had at opening; the native change above counts only
    // once bounds_changed reads it.
    EXPECT_TRUE(w->display_id().has_value());
    w->observe_bounds([&](Window&, App&) { return ++notified, true; }).detach();
    w->bounds_changed(app);
    EXPECT_FALSE(w->display_id().has_value());
    EXPECT_EQ(w->scale_factor(), 2.0f);
    // Checked before the update ends, because the flush would draw the window and clear the mark.
    EXPECT_TRUE(w->invalidator().is_dirty());
  });
  // Checked after the flush, so a second notification from there would be counted as well.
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
  // The update fails before its function runs, and the error comes back as a value, so a late
  // native event does no harm to the App.
  auto result = cx.update_window(closed, [](Window& w, App&) { w.handle_hover_status_changed(true); });
  ASSERT_TRUE(result.is_err());
  EXPECT_EQ(result.error().message(), "window is released");
  p.app.update([&](App& app) { EXPECT_FALSE(app.window(other.id)->is_hovered()); });
}

// What the platform reports of a window reaches it: its bounds and scale, its appearance, and a
// redraw where the viewport changed.
TEST(WindowEvents, NativeResizeMoveAndAppearanceReportsReachTheWindowAndItsObservers) {
  struct Case {
    const char* name;
    std::function<void(test::TestWindow&)> report;
    Log expected;
    bool redrawn;
  };
  // A move leaves size and scale as they were, so its row shows the starting 500x400 @1, yet it
  // still notifies and draws a frame. A change of appearance reaches its observer without a new
  // frame.
  const Case cases[] = {
      {"resize",
       [](test::TestWindow& w) { w.simulate_resize({geometry::px(640), geometry::px(480)}, 2.0f); },
       {"bounds 640x480 @2"}, true},
      {"move", [](test::TestWindow& w) { w.simulate_move({geometry::px(10), geometry::px(20)}); },
       {"bounds 500x400 @1"}, true},
      {"appearance", [](test::TestWindow& w) { w.simulate_appearance_change(platform::WindowAppearance::Dark); },
       {"appearance dark"}, false},
  };
  for (const Case& c : cases) {
    OnPlatform p;
    WindowHandle handle = p.open();
    test::TestWindow* native = p.platform->window(handle);
    // Sets a known size before the observers exist, so this resize is not in the log, and its
    // frame is already counted when frames is read below.
    native->simulate_resize({geometry::px(500), geometry::px(400)}, 1.0f);
    Log log;
    Subscription bounds, appearance;
    std::size_t frames = 0;
    p.app.update([&](App& app) {
      Window* w = app.window(handle.id);
      frames = w->frames_drawn();
      bounds = w->observe_bounds([&](Window& w, App&) {
        log.push_back("bounds " + std::to_string(int(w.viewport_size().width.value)) + "x" +
                      std::to_string(int(w.viewport_size().height.value)) + " @" +
                      std::to_string(int(w.scale_factor())));
        return true;
      });
      appearance = w->observe_appearance([&](Window& w, App&) {
        log.push_back(platform::is_dark(w.appearance()) ? "appearance dark" : "appearance light");
        return true;
      });
    });
    c.report(*native);
    EXPECT_EQ(log, c.expected) << c.name;
    p.app.update([&](App& app) {
      // The report ran its own update and flush, so the difference is the frames drawn for it
      // alone.
      EXPECT_EQ(app.window(handle.id)->frames_drawn() - frames, c.redrawn ? 1u : 0u) << c.name;
    });
  }
}

TEST(WindowEvents, AppearanceIsReportedOnceAsTheWindowOpensBeforeItsFirstFrame) {
  OnPlatform p;
  // Set before the window opens, so it is the appearance the window starts with and not a later
  // change.
  p.platform->set_window_appearance(platform::WindowAppearance::Dark);
  Log log;
  Subscription appearance;
  p.app.update([&](App& app) {
    (void)app.open_native_window(type_id<Model>(), platform::WindowParams{}, [&](Window& w, App&) {
      // Stored outside the build function, since a local Subscription would remove the observer
      // when the build returns.
      appearance = w.observe_appearance([&](Window& w, App&) {
        return log.push_back(platform::is_dark(w.appearance()) ? "dark" : "light"), true;
      });
      w.set_root_draw([&](Window&, App&) { log.push_back("frame"); });
    });
  });
  EXPECT_EQ(log, (Log{"dark", "frame"}));
}

// The user closes the window through the operating system: nothing vetoes it, the App forgets
// the window in the same update (close observers, tab, quitting with the last window), and the
// other windows stay.
TEST(WindowEvents, ClosingTheNativeWindowRemovesItsRecordTabAndRunsCloseObservers) {
  OnPlatform p;
  WindowHandle first = p.open();
  WindowHandle second = p.open();
  Log log;
  Subscription closed = p.app.update([&](App& app) {
    auto& groups = app.global_mut<SystemWindowTabController>().tab_groups();
    groups[3].push_back({{}, std::nullopt, first.id, first});
    // The first window is alone in group 3 and shares group 4, so closing it must delete one group
    // and only shorten the other.
    groups[4] = {{{}, std::nullopt, second.id, second}, {{}, std::nullopt, first.id, first}};
    return app.on_window_closed([&](Window& w, App& app, WindowId id) {
      // The observer still receives the closed window, although the App's list no longer has it:
      // of two windows, one is left.
      log.push_back(std::string(w.handle() == first && id == first.id ? "first" : "other") + " closed, " +
                    std::to_string(app.window_handles().size()) + " left");
    });
  });
  test::TestWindow* native = p.platform->window(first);
  // With no callback registered to ask whether to close, the native close goes ahead and
  // simulate_close answers true.
  EXPECT_FALSE(native->has_callback(test::TestWindow::Callback::ShouldClose));
  EXPECT_TRUE(native->simulate_close());
  EXPECT_EQ(log, Log{"first closed, 1 left"});
  p.app.update([&](App& app) {
    EXPECT_EQ(app.window(first.id), nullptr);
    EXPECT_EQ(app.window_handles(), std::vector<WindowHandle>{second});
    const auto& groups = app.global<SystemWindowTabController>().tab_groups();
    EXPECT_FALSE(groups.contains(3));
    ASSERT_EQ(groups.at(4).size(), 1u);
    EXPECT_EQ(groups.at(4)[0].window, second.id);
  });
  // One window is still open, so nothing has asked to quit. Closing the second, the last one,
  // makes the single request.
  EXPECT_EQ(p.platform->quit_requests(), 0u);
  p.platform->window(second)->simulate_close();
  EXPECT_EQ(p.platform->quit_requests(), 1u);
}

}  // namespace
}  // namespace davi::app
