// The window's frame draw: view trees, element state across frames, cached views, deferred
// draws, the mouse hit test and the frames the frame callback drives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "davi/test/blocks.h"

namespace davi::element::draw_test {
namespace {

using namespace testing;
using color::hsla;

// Checks how a window turns its view tree into a frame. A ViewWindow draws once when it is built;
// afterwards redraw(), a notify or a simulated frame request leads to further draws, and tests
// compare the scene dump, render counts or frame counts. Entities are created in the setup
// callback and kept in shared slots that the render callbacks read, and the tests empty these
// slots inside an app update before they end. Hit testing is checked both through a window and
// directly on hand-made hitboxes.
const color::Hsla kRed = hsla(0, 1, 0.5f, 1);
const color::Hsla kGreen = hsla(1.0f / 3, 1, 0.5f, 1);
const color::Hsla kBlue = hsla(2.0f / 3, 1, 0.5f, 1);

// A coloured leaf of fixed size, so every expected quad can be worked out from the layout around
// it.
AnyElement filled(float w, float h, color::Hsla fill) {
  Block b;
  b.style = sized(w, h, fill);
  return AnyElement::make(std::move(b));
}

TEST(WindowDraw, RendersNestedViewsIntoTheScene) {
  // An empty slot at first: setup creates the entity with the App at hand, and the root's render
  // callback reads it through the shared pointer.
  auto inner = std::make_shared<app::Entity<Scripted>>();
  auto setup = [inner](App& app) {
    *inner = app.new_entity_value(Scripted{[](Window&, App&) {
      Block b;
      b.style = sized(40, 20, kBlue);
      b.style.padding = {geometry::DefiniteLength(px(5)), geometry::DefiniteLength(px(5)),
                         geometry::DefiniteLength(px(5)), geometry::DefiniteLength(px(5))};
      return AnyElement::make(std::move(b).child(filled(10, 10, kGreen)));
    }});
  };
  ViewWindow w([inner](Window&, App&) {
    Block r;
    r.style = row(8);
    r.style.padding.left = geometry::DefiniteLength(px(4));
    return AnyElement::make(std::move(r)
                                .child(filled(30, 30, kRed))
                                .child(into_any_element(view_of(*inner))));
  }, setup);
  // Red starts after the 4 px padding and is 30 wide; with the gap of 8 the nested view begins at
  // 4 + 30 + 8 = 42. Its 5 px padding puts the green box at (47, 5).
  EXPECT_EQ(w.dump(),
            "quad order=1 bounds=(4, 0, 30, 30) color=hsla(0, 100%, 50%, 1)\n"
            "quad order=2 bounds=(42, 0, 40, 20) color=hsla(240, 100%, 50%, 1)\n"
            "quad order=3 bounds=(47, 5, 10, 10) color=hsla(120, 100%, 50%, 1)\n");
  // Everything built for the frame went with the arena clear after the draw.
  w.with_window([](Window&, App& app) { EXPECT_EQ(app.element_arena().value_count(), 0u); });
  // The default arena may never have been created; that counts as empty too.
  EXPECT_EQ(default_arena_if_made() ? default_arena_if_made()->value_count() : 0u, 0u);
  w.app.update([&](App&) { *inner = {}; });
}

// Four frames are drawn: with the counter, with it again, without it, and with it once more. It
// reads 0, then 1; the frame without it drops the state, so the last read is 0 again.
TEST(WindowDraw, KeepsElementStateWhileTheElementIsDrawnAndDropsItAfter) {
  auto shown = std::make_shared<bool>(true);
  auto seen = std::make_shared<std::vector<int>>();
  ViewWindow w([shown, seen](Window&, App&) {
    Block r;
    if (*shown) {
      Block counter;
      counter.element_id = ElementId::name(xstd::SharedString::from_static("counter"));
      counter.on_prepaint = [seen](const std::optional<UniqueElementId>& uid, Bounds<Pixels>,
                                   Window& window) {
        // The callback gets the previous state, if there is one, and returns a pair of the call's
        // result and the state to keep. The result is unused here.
        window.with_element_state<int>(*uid, [&](std::optional<int> previous, Window&) {
          seen->push_back(previous.value_or(0));
          return std::pair{0, previous.value_or(0) + 1};
        });
      };
      r.children.push_back(AnyElement::make(std::move(counter)));
    }
    return AnyElement::make(std::move(r));
  });
  w.redraw();
  *shown = false;
  w.redraw();
  *shown = true;
  w.redraw();
  EXPECT_EQ(*seen, (std::vector<int>{0, 1, 0}));
}

struct Model {
  int value = 0;
};

// Compares render counts after four kinds of invalidation: the root, a model read by the cached
// view, a view nested in it, and a full refresh. An unchanged dump shows that replayed and freshly
// rendered output agree.
TEST(WindowDraw, ReusesACachedViewUntilItOrAViewInsideItNotifies) {
  struct Fixture {
    app::Entity<Scripted> cached;
    app::Entity<Scripted> nested;
    app::Entity<Model> model;
  };
  auto f = std::make_shared<Fixture>();
  auto setup = [f](App& app) {
    f->model = app.new_entity_value(Model{});
    f->nested = app.new_entity_value(Scripted{[](Window&, App&) { return filled(5, 5, kGreen); }});
    // Holds the fixture by raw pointer: a shared one would form a cycle, as the fixture owns this
    // entity and the entity owns the callback. The read of the model below makes the view depend
    // on it.
    f->cached = app.new_entity_value(Scripted{[f = f.get()](Window&, App& app) {
      (void)f->model.read(app);
      Block b;
      b.style = sized(50, 40, kBlue);
      // Gives the cached view something besides quads to replay; the hitbox count shows whether it
      // survives a reuse.
      b.hitbox = HitboxBehavior::Normal;
      b.element_id = ElementId::name(xstd::SharedString::from_static("inner"));
      return AnyElement::make(std::move(b).child(into_any_element(view_of(f->nested))));
    }});
  };
  ViewWindow w(
      [f](Window&, App&) {
        // The cached view is laid out with this size, which equals the 50 x 40 block it renders.
        style::StyleRefinement cache_style;
        cache_style.size.width = geometry::Length(geometry::DefiniteLength(px(50)));
        cache_style.size.height = geometry::Length(geometry::DefiniteLength(px(40)));
        Block r;
        r.style = row(10);
        return AnyElement::make(std::move(r)
                                    .child(filled(20, 20, kRed))
                                    .child(into_any_element(view_of(f->cached).cached(cache_style))));
      },
      setup);
  auto renders = [&](const app::Entity<Scripted>& e) {
    return w.app.update([&](App& app) { return e.read(app).renders; });
  };
  // The window is drawn again by the time the update returns, so counts can be read right after a
  // notify.
  auto notify = [&](app::EntityId id) { w.app.update([&](App& app) { app.notify(id); }); };
  auto frames = [&] { return w.with_window([](Window& window, App&) { return window.frames_drawn(); }); };
  auto hitboxes = [&] {
    return w.with_window([](Window& window, App&) { return window.rendered_frame().hitboxes.size(); });
  };
  const std::string first = w.dump();
  ASSERT_EQ(renders(f->cached), 1);
  ASSERT_EQ(hitboxes(), 1u);

  // The root renders again; the cached view replays its ranges.
  notify(w.root.id());
  EXPECT_EQ(renders(w.root), 2);
  // Still 1: only the root was notified, and the cached view kept its bounds.
  EXPECT_EQ(renders(f->cached), 1);
  EXPECT_EQ(renders(f->nested), 1);
  EXPECT_EQ(w.dump(), first);
  EXPECT_EQ(hitboxes(), 1u);

  // What the reused view read still invalidates the window.
  const std::size_t before = frames();
  // The model was read in an earlier frame, and the view has since been replayed without reading
  // it. The new frame shows that the dependency was carried over with the replay.
  notify(f->model.id());
  EXPECT_EQ(frames(), before + 1);
  EXPECT_EQ(renders(f->cached), 1);

  // A view nested inside the cached one makes every cached view around it render afresh.
  notify(f->nested.id());
  // The nested view's own count rises as well, since it is drawn as part of the cached view around
  // it.
  EXPECT_EQ(renders(f->cached), 2);
  EXPECT_EQ(renders(f->nested), 2);
  EXPECT_EQ(w.dump(), first);

  // A refresh bypasses every cache.
  w.redraw();
  EXPECT_EQ(renders(f->cached), 3);
  w.app.update([&](App&) { *f = Fixture{}; });
}

// Notifies just the root, whose padding went from 0 to 3. The cached view itself was not touched,
// but its new position makes the earlier output unusable, so its render count goes to 2.
TEST(WindowDraw, CachedViewThatMovedRendersAfresh) {
  auto shift = std::make_shared<float>(0);
  auto cached = std::make_shared<app::Entity<Scripted>>();
  auto setup = [cached](App& app) {
    *cached = app.new_entity_value(Scripted{[](Window&, App&) { return filled(5, 5, kGreen); }});
  };
  ViewWindow w([shift, cached](Window&, App&) {
    style::StyleRefinement cache_style;
    cache_style.size.width = geometry::Length(geometry::DefiniteLength(px(10)));
    cache_style.size.height = geometry::Length(geometry::DefiniteLength(px(10)));
    Block r;
    r.style = row();
    r.style.padding.left = geometry::DefiniteLength(px(*shift));
    return AnyElement::make(std::move(r).child(into_any_element(view_of(*cached).cached(cache_style))));
  }, setup);
  auto renders = [&] { return w.app.update([&](App& app) { return cached->read(app).renders; }); };
  *shift = 3;
  w.app.update([&](App& app) { app.notify(w.root.id()); });
  EXPECT_EQ(renders(), 2);
  EXPECT_EQ(w.dump(), "quad order=1 bounds=(3, 0, 5, 5) color=hsla(120, 100%, 50%, 1)\n");
  w.app.update([&](App&) { *cached = {}; });
}

// The three boxes keep their places in the row at x = 0, 20 and 40, while the paint order differs.
// Red is not deferred and comes first, then blue with priority 1, then green with priority 2,
// although green is the first child.
TEST(WindowDraw, DeferredDrawsPaintAboveTheirParentsByPriority) {
  auto deferred = [](std::uint64_t priority, color::Hsla fill) {
    Deferred d;
    d.child = filled(20, 20, fill);
    d.priority = priority;
    return AnyElement::make(std::move(d));
  };
  ViewWindow w([&](Window&, App&) {
    Block r;
    r.style = row();
    return AnyElement::make(std::move(r)
                                .child(deferred(2, kGreen))
                                .child(deferred(1, kBlue))
                                .child(filled(20, 20, kRed)));
  });
  EXPECT_EQ(w.dump(),
            "quad order=1 bounds=(40, 0, 20, 20) color=hsla(0, 100%, 50%, 1)\n"
            "quad order=2 bounds=(20, 0, 20, 20) color=hsla(240, 100%, 50%, 1)\n"
            "quad order=3 bounds=(0, 0, 20, 20) color=hsla(120, 100%, 50%, 1)\n");
}

// Wraps a red box in `depth` deferred elements, each the child of the next. Nine is the deepest
// nesting that still draws; the death test below uses ten.
AnyElement nested_deferrals(int depth) {
  AnyElement inner = filled(5, 5, kRed);
  for (int i = 0; i < depth; ++i) {
    Deferred d;
    d.child = std::move(inner);
    inner = AnyElement::make(std::move(d));
  }
  return inner;
}

TEST(WindowDraw, DeferralNestsNineLevelsDeep) {
  ViewWindow w([](Window&, App&) { return nested_deferrals(9); });
  EXPECT_EQ(w.dump(), "quad order=1 bounds=(0, 0, 5, 5) color=hsla(0, 100%, 50%, 1)\n");
}

using WindowDrawDeathTest = ::testing::Test;

TEST_F(WindowDrawDeathTest, StopsAtTheTenthDeferralLevel) {
  // The parentheses are escaped because the expected text is a regular expression.
  EXPECT_DEATH({ ViewWindow w([](Window&, App&) { return nested_deferrals(10); }); },
               "Exceeded maximum \\(10\\) deferred depth");
}

TEST_F(WindowDrawDeathTest, StopsWhenAWindowWithoutARootViewDraws) {
  // The build callback returns without setting a root view, so the first draw has nothing to
  // render.
  EXPECT_DEATH(
      {
        auto platform = test::TestPlatform::create();
        app::Application app = app::Application::create(platform);
        app.update([&](App& app) {
          platform::WindowParams params;
          params.bounds = {{px(0), px(0)}, {px(20), px(20)}};
          (void)app.open_native_window(app::type_id<Empty>(), params, [](Window&, App&) {});
        });
      },
      "root view should not be empty");
}

TEST_F(WindowDrawDeathTest, StopsWhenAViewRendersInsideItsOwnUpdate) {
  EXPECT_DEATH(
      {
        ViewWindow w([](Window&, App&) { return AnyElement::make(Empty{}); });
        w.app.update([&](App& app) {
          // The update holds the root entity's lease, and render_view() needs the same lease to
          // run its render.
          w.root.update(app, [&](Scripted&, app::Context<Scripted>& cx) {
            (void)render_view<Scripted>(view_of(w.root), *app.window(w.handle.id), cx.app());
          });
        });
      },
      "cannot lease .*Scripted while it is already being updated");
}

// The absolute block lies over the top left 40 x 40 of its parent. At (10, 10) both are hit and
// the child, registered later, is listed first; at (60, 10) the parent alone is left.
TEST(WindowDraw, HitTestAnswersTheTopmostHitboxUnderTheMouse) {
  ViewWindow w([](Window&, App&) {
    Block below;
    below.style = sized(100, 50);
    below.hitbox = HitboxBehavior::Normal;
    Block above;
    above.style = sized(40, 40);
    above.style.position = style::Position::Absolute;
    above.hitbox = HitboxBehavior::Normal;
    return AnyElement::make(std::move(below).child(AnyElement::make(std::move(above))));
  });
  w.native().set_mouse_position({px(10), px(10)});
  // The hit test is read after a draw with the new pointer position, which also registers the
  // hitboxes anew.
  w.redraw();
  w.with_window([](Window& window, App&) {
    const auto& boxes = window.rendered_frame().hitboxes;
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(window.mouse_hit_test().ids, (std::vector<window::HitboxId>{boxes[1].id, boxes[0].id}));
  });
  w.native().set_mouse_position({px(60), px(10)});
  w.redraw();
  w.with_window([](Window& window, App&) {
    EXPECT_EQ(window.mouse_hit_test().ids,
              (std::vector<window::HitboxId>{window.rendered_frame().hitboxes[0].id}));
  });
}

TEST(HitTest, CountsAndCutsFollowTheHitboxBehaviours) {
  using B = HitboxBehavior;
  // Unless told otherwise a box covers 0 to 10 on both axes, under a content mask of 0 to 100 that
  // does not cut it.
  auto box = [](std::uint64_t id, B behavior, Bounds<Pixels> bounds = {{px(0), px(0)}, {px(10), px(10)}}) {
    Hitbox h;
    h.id = window::HitboxId{id};
    h.bounds = bounds;
    h.content_mask.bounds = {{px(0), px(0)}, {px(100), px(100)}};
    h.behavior = behavior;
    return h;
  };
  struct Case {
    const char* name;
    std::vector<Hitbox> bottom_to_top;
    Point<Pixels> at;
    std::vector<std::uint64_t> ids;
    // Counts of leading entries in `ids`: hover, horizontal and vertical scrolling may each stop
    // at a different box while the scan goes on.
    std::size_t hover, horizontal, vertical;
  };
  // Box and mask overlap for x from 5 to 10, so (1, 1) is inside the box but clipped away.
  Hitbox masked = box(2, B::Normal);
  masked.content_mask.bounds = {{px(5), px(0)}, {px(5), px(10)}};
  // With a zero on the diagonal the matrix cannot be inverted. The box is then just moved by the
  // translation, to x from 3 to 13, and so contains the point at x = 12, which the unmoved box
  // would miss.
  Hitbox singular = box(2, B::Normal);
  singular.transform.rotation_scale[0][0] = 0;
  singular.transform.translation[0] = 3;
  // A blocking box is itself counted; what lies under it is not. With BlockMouseExceptScroll in
  // the middle of three, hover stops at 2 while both scroll counts reach 3. With the two scroll
  // blockers, horizontal stops at box 3 with 1 and vertical at box 2 with 2. BlockMouse also ends
  // the scan, so box 1 is not even listed.
  const std::vector<Case> cases = {
      {"nothing under the point", {box(1, B::Normal)}, {px(50), px(50)}, {}, 0, 0, 0},
      {"far edges are outside", {box(1, B::Normal)}, {px(10), px(5)}, {}, 0, 0, 0},
      {"near edges are inside", {box(1, B::Normal)}, {px(0), px(0)}, {1}, 1, 1, 1},
      {"later registered first", {box(1, B::Normal), box(2, B::Normal)}, {px(1), px(1)}, {2, 1}, 2, 2, 2},
      {"hover stops", {box(1, B::Normal), box(2, B::BlockMouseExceptScroll), box(3, B::Normal)},
       {px(1), px(1)}, {3, 2, 1}, 2, 3, 3},
      {"scroll axes stop apart",
       {box(1, B::Normal), box(2, B::BlockVerticalScroll), box(3, B::BlockHorizontalScroll)},
       {px(1), px(1)}, {3, 2, 1}, 3, 1, 2},
      {"blocking ends the scan", {box(1, B::Normal), box(2, B::BlockMouse)}, {px(1), px(1)}, {2}, 1, 1, 1},
      {"content mask clips", {box(1, B::Normal), masked}, {px(1), px(1)}, {1}, 1, 1, 1},
      {"singular matrix uses the translation", {singular}, {px(12), px(1)}, {2}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const window::MouseHitTest result = window::hit_test(c.bottom_to_top, c.at);
    std::vector<std::uint64_t> ids;
    for (auto id : result.ids) ids.push_back(id.value);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(result.hover_count, c.hover);
    EXPECT_EQ(result.horizontal_scroll_count, c.horizontal);
    EXPECT_EQ(result.vertical_scroll_count, c.vertical);
  }
}

TEST(FrameCallback, AnimationFrameAndNextFrameCallbacksDriveOneFrameEach) {
  auto asked = std::make_shared<bool>(false);
  ViewWindow w([asked](Window& window, App&) {
    // Asks for an animation frame during the first render alone; asking every time would keep the
    // window drawing at each frame request.
    if (!*asked) {
      *asked = true;
      window.request_animation_frame();
    }
    return AnyElement::make(Empty{});
  });
  auto frames = [&] { return w.with_window([](Window& window, App&) { return window.frames_drawn(); }); };
  ASSERT_EQ(frames(), 1u);
  w.native().simulate_request_frame();
  EXPECT_EQ(frames(), 2u);
  // Nothing asked for this frame, so the callback runs without a draw.
  w.native().simulate_request_frame();
  EXPECT_EQ(frames(), 2u);

  w.with_window([](Window& window, App&) {
    // Runs at the next frame request, before the draw decision, so its refresh leads to a draw
    // within the same call.
    window.on_next_frame([](Window& window, App&) { window.refresh(); });
  });
  w.native().simulate_request_frame();
  EXPECT_EQ(frames(), 3u);
  w.native().simulate_request_frame();
  EXPECT_EQ(frames(), 3u);
  // A forced frame draws a clean window; every call completes the frame.
  w.native().simulate_request_frame({.present_requested = false, .draw_forced = true});
  EXPECT_EQ(frames(), 4u);
  // Five requests were simulated and each was completed, though just three of them drew. The
  // fourth drawn frame is the one from opening the window, which no request caused.
  EXPECT_EQ(w.native().completed_frames(), 5u);
}

}  // namespace
}  // namespace davi::element::draw_test
