#pragma once
// A test-platform window whose root is a WindowRoot (so popovers can add overlays) over a
// Scripted content view, with the library initialised (keys and default globals), and a log of
// the close protocol's events as they arrive.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/components/window_root.h"
#include "headless/components/popover/popover_content.h"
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

// Each event a content's renderer emits, with what the window showed when it arrived.
struct SeenEvent {
  std::string event;
  std::size_t frames_drawn;
  std::optional<davi::window::FocusId> focused;
  std::size_t overlays;
};
using SeenEvents = std::shared_ptr<std::vector<SeenEvent>>;

inline davi::app::Subscription record_popover_events(
    OverlayWindow& w, const davi::app::Entity<headless::components::popover::PopoverContentRenderer>& renderer,
    SeenEvents seen) {
  using headless::components::popover::PopoverContentEvent;
  const davi::window::WindowId id = w.handle.id;
  return w.with_window([&](davi::window::Window&, davi::app::App& app) {
    return app.subscribe<PopoverContentEvent>(
        renderer, [seen, id](const auto&, const PopoverContentEvent& e, davi::app::App& app) {
          davi::window::Window& window = *app.window(id);
          const std::size_t overlays =
              davi::components::window::window_root::window_root::window_root_from_window(window).update(
                  app, [](auto& root, auto&) { return root.overlays().size(); });
          seen->push_back({e.is_dismiss_requested()   ? "DismissRequested"
                           : e.is_dismiss_completed() ? "DismissCompleted"
                                                      : "other",
                           window.frames_drawn(), window.focused(), overlays});
        });
  });
}

// The close protocol ran once and in order: asked while the popover was still open and focused
// inside, answered from a later frame (the content drew nothing after the request), and then the
// overlay was gone and focus was back on `previous`.
inline void expect_closed_in_two_steps(OverlayWindow& w, const std::vector<SeenEvent>& seen,
                                       std::optional<davi::window::FocusId> previous) {
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].event, "DismissRequested");
  EXPECT_EQ(seen[0].overlays, 1u);
  EXPECT_NE(seen[0].focused, previous);
  EXPECT_EQ(seen[1].event, "DismissCompleted");
  EXPECT_GT(seen[1].frames_drawn, seen[0].frames_drawn);
  EXPECT_EQ(w.overlay_count(), 0u);
  EXPECT_EQ(w.with_window([](davi::window::Window& window, davi::app::App&) { return window.focused(); }), previous);
}

}  // namespace headless::testing
