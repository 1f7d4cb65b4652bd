#pragma once
// Small elements for the element and frame-draw tests: a styled box with children, a measured
// leaf, a deferring wrapper, and a window of the test platform to draw them in.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "davi/app/app.h"
#include "davi/element/element.h"
#include "davi/test/test_platform.h"

namespace davi::element::testing {

using geometry::px;
using window::Hitbox;
using window::HitboxBehavior;

// A box: lays its children out by its style, paints the style around them, and can register
// a hitbox and run a hook at prepaint.
struct Block {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  style::Style style;
  std::optional<ElementId> element_id;
  std::vector<AnyElement> children;
  std::optional<HitboxBehavior> hitbox;
  std::function<void(const std::optional<UniqueElementId>&, Bounds<Pixels>, Window&)> on_prepaint;

  std::optional<ElementId> id() const { return element_id; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<UniqueElementId>&,
                                                     Window& window, App& app) {
    std::vector<LayoutId> ids;
    for (AnyElement& child : children) ids.push_back(child.request_layout(window, app));
    return {window.request_layout(style, ids, app), {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>& uid, Bounds<Pixels> bounds,
                          std::monostate&, Window& window, App& app) {
    if (hitbox) window.insert_hitbox(bounds, *hitbox);
    if (on_prepaint) on_prepaint(uid, bounds, window);
    for (AnyElement& child : children) (void)child.prepaint(window, app);
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
             std::monostate&, Window& window, App& app) {
    style.paint(bounds, window.paint_context(), [&](window::PaintContext&) {
      for (AnyElement& child : children) child.paint(window, app);
    });
  }

  Block&& child(AnyElement element) && {
    children.push_back(std::move(element));
    return std::move(*this);
  }
};

inline style::Style sized(float w, float h, std::optional<color::Hsla> fill = std::nullopt) {
  style::Style s;
  s.size = {geometry::DefiniteLength(px(w)), geometry::DefiniteLength(px(h))};
  if (fill) s.background = style::Background(*fill);
  return s;
}

inline style::Style row(float gap = 0) {
  style::Style s;
  s.display = style::Display::Flex;
  s.flex_direction = style::FlexDirection::Row;
  s.align_items = style::AlignItems::FlexStart;
  s.gap = {geometry::DefiniteLength(px(gap)), geometry::DefiniteLength(px(gap))};
  return s;
}

// Hands its child to the window's deferred draws at prepaint.
struct Deferred {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  std::optional<AnyElement> child;
  std::uint64_t priority = 0;

  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<UniqueElementId>&,
                                                     Window& window, App& app) {
    return {child->request_layout(window, app), {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                          Window& window, App&) {
    window.defer_draw(std::move(*child), priority);
    child.reset();
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
             std::monostate&, Window&, App&) {}
};

// A view whose element tree is whatever `build` makes; counts its renders.
struct Scripted {
  std::function<AnyElement(Window&, App&)> build;
  int renders = 0;
  AnyElement render(Window& window, app::Context<Scripted>& cx) {
    ++renders;
    return build(window, cx.app());
  }
};

// Opens a window of `size` at the origin whose root view is `root`, a new Scripted entity that
// runs `build`.
inline window::WindowHandle open_scripted_window(App& app, app::Entity<Scripted>& root,
                                                 std::function<AnyElement(Window&, App&)> build,
                                                 Size<Pixels> size) {
  root = app.new_entity_value(Scripted{std::move(build)});
  platform::WindowParams params;
  params.bounds = {{px(0), px(0)}, size};
  return app
      .open_native_window(app::type_id<Scripted>(), params,
                          [&](Window& w, App&) { w.set_root_view(view_of(root)); })
      .value();
}

// Where the text element `text` was painted in `window`'s last frame, in paint order (empty when
// it was not).
inline std::vector<Bounds<Pixels>> painted_text(const Window& window, const std::string& text) {
  const auto& texts = window.rendered_frame().rendered_texts;
  const auto it = texts.find(text);
  return it == texts.end() ? std::vector<Bounds<Pixels>>{} : it->second;
}

// A window of the test platform, 200 x 100 unless told otherwise, whose root view is a Scripted
// entity.
struct ViewWindow {
  std::shared_ptr<test::TestPlatform> platform = test::TestPlatform::create();
  app::Application app = app::Application::create(platform);
  app::Entity<Scripted> root;
  window::WindowHandle handle;

  // `setup` runs before the window opens (entities made there are not read by the first frame
  // until it reads them).
  explicit ViewWindow(std::function<AnyElement(Window&, App&)> build,
                      const std::function<void(App&)>& setup = {},
                      Size<Pixels> size = {px(200), px(100)}) {
    if (setup) app.update(setup);
    handle = app.update(
        [&](App& app) { return open_scripted_window(app, root, std::move(build), size); });
  }
  test::TestWindow& native() { return *platform->window(handle); }
  template <typename F>
  decltype(auto) with_window(F&& f) {
    return app.update([&](App& app) -> decltype(auto) { return f(*app.window(handle.id), app); });
  }
  // Marks the window dirty and lets the flush draw it.
  void redraw() {
    with_window([](Window& w, App&) { w.refresh(); });
  }
  int renders() {
    return app.update([&](App& app) { return root.read(app).renders; });
  }
  std::string dump() {
    return with_window([](Window& w, App&) { return scene::scene_dump(w.rendered_frame().scene); });
  }
};

}  // namespace davi::element::testing

namespace davi::element::testing {

// A leaf measured as `size`, counting the engine's measure calls.
struct Leaf {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  Size<Pixels> size;
  std::shared_ptr<int> measured = std::make_shared<int>(0);
  std::optional<color::Hsla> fill;

  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<UniqueElementId>&,
                                                     Window& window, App&) {
    return {window.request_measured_layout(
                style::Style{},
                [size = size, measured = measured](Size<std::optional<Pixels>>,
                                                   Size<AvailableSpace>, Window&, App&) {
                  ++*measured;
                  return size;
                }),
            {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                          Window&, App&) {
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
             std::monostate&, Window& window, App&) {
    if (fill) window.paint_context().paint_quad(window::fill_quad(bounds, *fill));
  }
};

}  // namespace davi::element::testing
