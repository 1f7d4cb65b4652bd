/*
 * Runs a real application against a test platform, so that tests control time and can inspect what
 * was drawn. Code that needs the app goes through with_app, advance moves the clock and runs what
 * became due, and dump redraws and returns the scene as text. The members of TextWindow are
 * initialised in declaration order: the platform must exist before the app, which creates the
 * entities and the window.
 */
#pragma once
// A 200 x 100 window of the test platform whose root view draws whatever the test builds, and
// an owner entity whose notifications are counted.

#include <functional>
#include <memory>
#include <string>

#include "davi/app/app.h"
#include "davi/element/element.h"
#include "davi/scene/scene.h"
#include "davi/test/test_platform.h"
#include "scheduler/scheduler.h"

namespace text::testing {

using davi::app::App;
using davi::element::AnyElement;
using davi::window::Window;

// The build function runs on each render, so a test can change captured state and see the result
// in the next dump.
struct Root {
  std::function<AnyElement(Window&, App&)> build;
  AnyElement render(Window& window, davi::app::Context<Root>& cx) { return build(window, cx.app()); }
};

struct Owner {
  int value = 0;
};

struct TextWindow {
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  davi::app::Entity<Root> root;
  davi::app::Entity<Owner> owner;
  // Shared because the detached observer keeps its own reference to the counter.
  std::shared_ptr<int> notifications = std::make_shared<int>(0);
  davi::window::WindowHandle handle;

  explicit TextWindow(std::function<AnyElement(Window&, App&)> build = {}) {
    handle = app.update([&](App& app) {
      owner = app.new_entity_value(Owner{});
      app.observe(owner, [n = notifications](App&) {
           ++*n;
           return true;
         })
          .detach();
      // Without a builder the root is an empty element, enough for tests that need only the app
      // and the clock.
      root = app.new_entity_value(Root{build ? std::move(build) : [](Window&, App&) {
        return AnyElement::make(davi::element::Empty{});
      }});
      davi::platform::WindowParams params;
      params.bounds = {{davi::geometry::px(0), davi::geometry::px(0)},
                       {davi::geometry::px(200), davi::geometry::px(100)}};
      return app
          .open_native_window(davi::app::type_id<Root>(), params,
                              [&](Window& w, App&) { w.set_root_view(davi::element::view_of(root)); })
          .value();
    });
  }
  template <typename F>
  decltype(auto) with_app(F&& f) {
    return app.update(std::forward<F>(f));
  }
  void advance(scheduler::Duration by) {
    // The clock moves first; running the tasks before it would leave the newly due timers waiting
    // while the test checks its results.
    platform->advance_clock(by);
    platform->run_until_parked();
  }
  // Refreshing and reading take two separate updates, so the first has finished before the
  // rendered frame is read.
  std::string dump() {
    app.update([&](App& app) { app.window(handle.id)->refresh(); });
    return app.update([&](App& app) { return davi::scene::scene_dump(app.window(handle.id)->rendered_frame().scene); });
  }
};

}  // namespace text::testing
