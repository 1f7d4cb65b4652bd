// Opening windows: cascaded placement, saved bounds, maximised windows, the root view and the
// options' debug text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "davi/app/app.h"
#include "davi/element/element.h"
#include "davi/test/test_platform.h"

namespace davi::app {
namespace {

using geometry::Bounds;
using geometry::Pixels;
using geometry::px;
using platform::WindowBounds;

Bounds<Pixels> rect(float x, float y, float w, float h) { return {{px(x), px(y)}, {px(w), px(h)}}; }

// Bundles a fake platform with one 1920 by 1080 display, an application on it and one empty root
// entity. The root sits behind a shared_ptr so that the build closures of requests can share it
// with the fixture. platform must stay declared before app, whose initializer uses it.
struct Opener {
  std::shared_ptr<test::TestPlatform> platform = test::TestPlatform::create();
  Application app = Application::create(platform);
  std::shared_ptr<Entity<element::Empty>> root = std::make_shared<Entity<element::Empty>>();

  Opener() {
    platform->set_displays({std::make_shared<test::TestDisplay>(1, rect(0, 0, 1920, 1080))});
    app.update([&](App& app) { *root = app.new_entity_value(element::Empty{}); });
  }
  ~Opener() {
    // Empties the shared Entity inside an update while app still exists: a destructor's body runs
    // before the members are destroyed. Closures holding the same pointer see the emptied handle
    // too.
    app.update([&](App&) { *root = {}; });
  }
  // Without bounds the request leaves placement to open_window. The closure copies the shared_ptr,
  // so it does not refer back to the fixture.
  WindowOpenRequest request(std::optional<WindowBounds> bounds = std::nullopt) {
    WindowOpenRequest r;
    r.options.window_bounds = bounds;
    r.root_view_type = type_id<element::Empty>();
    r.build = [root = root](window::Window&, App&) { return element::view_of(*root); };
    return r;
  }
  test::TestWindow& open(WindowOpenRequest r) {
    WindowHandle handle = app.update([&](App& app) { return app.open_window(std::move(r)).value(); });
    return *platform->window(handle);
  }
};

TEST(OpenWindow, CascadesFromTheActiveWindowWithinTheDisplay) {
  Opener o;
  test::TestWindow& first = o.open(o.request());
  // Centring gives (1920 - 1024) / 2 = 448 and (1080 - 768) / 2 = 156, and the shift of 25 makes
  // that 473, 181. The next window shifts by 25 again, from the active one.
  EXPECT_EQ(first.bounds(), rect(473, 181, 1024, 768)) << "centred default plus 25";
  first.simulate_active_status(true);
  test::TestWindow& second = o.open(o.request());
  EXPECT_EQ(second.bounds(), rect(498, 206, 1024, 768));
  second.simulate_active_status(false);
  first.simulate_active_status(false);

  struct Case {
    const char* name;
    Bounds<Pixels> active;
    Bounds<Pixels> expected;
  };
  // The active windows fit the display, and only the shift takes the new one past an edge: 300 +
  // 25 + 780 = 1105 exceeds 1080, so y becomes 0, and 1100 + 25 + 800 = 1925 exceeds 1920, so x
  // becomes 0. When one axis overflows, the other keeps the active window's coordinate unshifted,
  // 100 and not 125. The size is the active window's too.
  const Case cases[] = {
      {"bottom would not fit", rect(100, 300, 800, 780), rect(100, 0, 800, 780)},
      {"right would not fit", rect(1100, 100, 800, 600), rect(0, 100, 800, 600)},
      {"neither fits", rect(1100, 300, 800, 780), rect(0, 0, 800, 780)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opener fresh;
    test::TestWindow& base = fresh.open(fresh.request(WindowBounds::windowed(c.active)));
    base.simulate_active_status(true);
    EXPECT_EQ(fresh.open(fresh.request()).bounds(), c.expected);
  }
}

TEST(OpenWindow, OpensAtSavedBoundsAndRestoresTheirState) {
  Opener o;
  test::TestWindow& saved = o.open(o.request(WindowBounds::windowed(rect(10, 20, 640, 480))));
  EXPECT_EQ(saved.bounds(), rect(10, 20, 640, 480));
  EXPECT_FALSE(saved.is_maximized());
  test::TestWindow& maximized = o.open(o.request(WindowBounds::maximized(rect(5, 5, 300, 200))));
  EXPECT_TRUE(maximized.is_maximized());
}

TEST(OpenWindow, WithoutADisplayOrActiveWindowOpensAtTheOrigin) {
  Opener o;
  o.platform->set_displays({});
  // With no display to centre on, the default size stays and no shift of 25 is added.
  EXPECT_EQ(o.open(o.request()).bounds(), rect(0, 0, 1024, 768));
}

TEST(OpenWindow, BuildsTheRootViewAndDrawsTheFirstFrameBeforeStoringTheWindow) {
  Opener o;
  // Starts as true, so a build that never ran would fail the check below.
  bool stored_during_build = true;
  WindowOpenRequest r = o.request();
  r.default_rem_size = px(20);
  r.build = [&, root = o.root](window::Window& w, App& app) {
    // The window already has a handle here, but the App does not find it by its id yet.
    stored_during_build = app.window(w.handle().id) != nullptr;
    return element::view_of(*root);
  };
  WindowHandle handle = o.app.update([&](App& app) { return app.open_window(std::move(r)).value(); });
  EXPECT_FALSE(stored_during_build);
  o.app.update([&](App& app) {
    window::Window* w = app.window(handle.id);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->frames_drawn(), 1u);
    EXPECT_EQ(w->base_rem_size(), px(20));
    EXPECT_TRUE(w->root_view().has_value());
  });
}

TEST(WindowBuilder, DebugTextNamesEveryField) {
  WindowBuilder b;
  // The whole text is compared, so a changed default, field name or field order shows up here.
  EXPECT_EQ(to_string(b),
            "WindowBuilder { window_bounds: None, is_focused: true, is_visible: true, window_kind: "
            "Normal, is_movable: true, is_movable_by_window_background: false, is_resizable: true, "
            "is_minimizable: true, display_id: None, window_background: Opaque, min_window_size: "
            "None, window_decorations: None }");
  b.window_bounds = WindowBounds::maximized(rect(1, 2, 3, 4));
  b.display_id = 7;
  b.min_window_size = geometry::Size<Pixels>{px(300), px(200)};
  b.window_decorations = platform::WindowDecorations::Client;
  const std::string text = to_string(b);
  EXPECT_NE(text.find("window_bounds: Some(Maximized(Bounds { origin: Point { x: 1 px, y: 2 px }, "
                      "size: Size { 3 px × 4 px } }))"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("display_id: Some(DisplayId(7))"), std::string::npos);
  EXPECT_NE(text.find("min_window_size: Some(Size { 300 px × 200 px })"), std::string::npos);
  EXPECT_NE(text.find("window_decorations: Some(Client)"), std::string::npos);
}

}  // namespace
}  // namespace davi::app
