#pragma once
// A test-platform window whose root is a WindowRoot (so popovers can add overlays) over a
// Scripted content view, with the library initialised (keys and default globals).

#include <functional>
#include <memory>
#include <string>

#include "davi/components/window_root.h"
#include "headless/xinit.h"
#include "tests/components/scroll/scroll_fixture.h"

namespace headless::testing {

using davi::element::testing::Scripted;

struct OverlayWindow {
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  davi::app::Entity<Scripted> content;
  davi::window::WindowHandle handle;

  OverlayWindow(std::function<davi::element::AnyElement(davi::window::Window&, davi::app::App&)> build, float width,
                float height) {
    using davi::components::window::window_root::window_root::new_window_root;
    handle = app.update([&](davi::app::App& app) {
      headless::xinit(app);
      content = app.new_entity_value(Scripted{std::move(build)});
      davi::platform::WindowParams params;
      params.bounds = {{px(0), px(0)}, {px(width), px(height)}};
      return app
          .open_native_window(davi::app::type_id<davi::components::window::window_root::window_root::WindowRoot>(),
                              params,
                              [&](davi::window::Window& w, davi::app::App& app) {
                                w.set_root_view(davi::element::view_of(
                                    new_window_root(davi::element::view_of(content), app)));
                              })
          .value();
    });
  }
  davi::test::TestWindow& native() { return *platform->window(handle); }
  template <typename F>
  decltype(auto) with_window(F&& f) {
    return app.update([&](davi::app::App& app) -> decltype(auto) { return f(*app.window(handle.id), app); });
  }
  void redraw() {
    with_window([](davi::window::Window& w, davi::app::App&) { w.refresh(); });
  }
  std::string dump() {
    return with_window([](davi::window::Window& w, davi::app::App&) {
      return davi::scene::scene_dump(w.rendered_frame().scene);
    });
  }
  std::size_t overlay_count() {
    return with_window([](davi::window::Window& w, davi::app::App& app) {
      return davi::components::window::window_root::window_root::window_root_from_window(w)
          .update(app, [](auto& root, auto&) { return root.overlays().size(); });
    });
  }
  void click(Point<Pixels> at, davi::platform::MouseButton button = davi::platform::MouseButton::left()) {
    native().simulate_mouse_move(at);
    native().simulate_mouse_down(at, button);
    native().simulate_mouse_up(at, button);
    redraw();
  }
  void key(const char* keystroke) {
    native().simulate_input(davi::platform::KeyDownEvent{*davi::keymap::parse_keystroke(keystroke), false, false});
    redraw();
  }
};

}  // namespace headless::testing
