// Layout through a real window: rem size and scale factor in requests, bounds in window
// coordinates, measure callbacks, recomputation, the engine lent out, and the per-frame clear.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "davi/app/app.h"
#include "davi/test/test_platform.h"

namespace davi::window {
namespace {

using app::Application;
using geometry::Bounds;
using geometry::Length;
using geometry::Pixels;
using geometry::Point;
using geometry::px;
using geometry::rems;
using geometry::Size;
using style::Style;

// Carries no data; its type id is only the key under which the window is opened.
struct Root {};

// One window of the test platform at scale factor 2 and the default rem size.
struct OnPlatform {
  // Declared before app because members are initialised in declaration order and app is created
  // from the platform.
  std::shared_ptr<test::TestPlatform> platform = test::TestPlatform::create();
  Application app = Application::create(platform);
  WindowHandle handle;

  // Opens the window with a root draw that does nothing, so the layouts in these tests are made by
  // the tests themselves. The value() call takes it for granted that opening succeeds.
  OnPlatform() {
    handle = app.update([&](App& app) {
      return app
          .open_native_window(app::type_id<Root>(), platform::WindowParams{},
                              [](Window& w, App&) { w.set_root_draw([](Window&, App&) {}); })
          .value();
    });
    // The scale is set on the platform's window first, and bounds_changed is then called on the
    // Window so that it takes up the new value. In the other order the Window would have nothing
    // new to pick up.
    platform->window(handle)->set_scale_factor(2.0f);
    with_window([](Window& w, App& app) { w.bounds_changed(app); });
  }
  // Looks the window up by id inside an app update and hands both to f. The references are meant
  // for use during that call, and the window must still be open, since the lookup result is
  // dereferenced directly.
  void with_window(const std::function<void(Window&, App&)>& f) {
    app.update([&](App& app) { f(*app.window(handle.id), app); });
  }
};

Size<AvailableSpace> definite(float w, float h) {
  return {AvailableSpace::definite(px(w)), AvailableSpace::definite(px(h))};
}

Style sized(Length w, Length h) {
  Style s;
  s.size = {w, h};
  return s;
}

Style flex_row() {
  Style s;
  s.display = style::Display::Flex;
  s.align_items = style::AlignItems::FlexStart;
  return s;
}

TEST(WindowLayout, RemLengthsScaleIntoTheEngineAndReadBackInLogicalPixels) {
  // Scale 2: at rem 16 a 2-rem width is 64 engine units; a 20 px padding puts the child at 40
  // of them. Both read back halved.
  struct Case {
    const char* name;
    std::optional<Pixels> rem_override;
    float engine_width;
  };
  // With the override, 2 rem × 8 = 16 logical pixels, × scale 2 = 32 engine units, which read back
  // as 16. The fixture is rebuilt for each case, so both start from the base rem size.
  for (const Case& c :
       {Case{"base rem size", std::nullopt, 64}, Case{"overridden rem", px(8), 32}}) {
    OnPlatform p;
    p.with_window([&](Window& w, App& app) {
      EXPECT_EQ(w.scale_factor(), 2.0f);
      EXPECT_EQ(w.rem_size(), px(16)) << c.name;
      // The override surrounds only the leaf's request. Rem lengths are resolved when a node is
      // requested, so popping before compute_layout doesn't change the leaf's width.
      if (c.rem_override) w.push_rem_size(*c.rem_override);
      const LayoutId leaf = w.request_layout(sized(Length(rems(2)), Length(px(10))), {}, app);
      if (c.rem_override) w.pop_rem_size();
      Style root = flex_row();
      // Given in pixels, so the rem override has no effect on it and the child starts at 40 engine
      // units in both cases.
      root.padding.left = px(20);
      const LayoutId top = w.request_layout(root, {leaf}, app);
      w.compute_layout(top, definite(200, 100), app);
      EXPECT_EQ(w.layout_engine().raw_layout(leaf).location.x, 40) << c.name;
      EXPECT_EQ(w.layout_engine().raw_layout(leaf).size.width, c.engine_width) << c.name;
      const Bounds<Pixels> b = w.layout_bounds(leaf);
      EXPECT_EQ(b.origin.x, px(20)) << c.name;
      EXPECT_EQ(b.size.width, px(c.engine_width / 2)) << c.name;
      EXPECT_EQ(b.size.height, px(10)) << c.name;
    });
  }
}

// The tree places the child at 10 + 5 = 15 on both axes. The window keeps a stack of element
// offsets, and only its top entry is added: with (7, 7) below (100, 0) the result is (115, 15),
// not (122, 22).
TEST(WindowLayout, BoundsAddTheParentOriginAndOnlyTheTopElementOffset) {
  struct Case {
    const char* name;
    std::vector<Point<Pixels>> offsets;
    Point<Pixels> expected;
  };
  const Case cases[] = {
      {"no offset", {}, {px(15), px(15)}},
      {"one offset", {{px(100), px(0)}}, {px(115), px(15)}},
      {"innermost offset wins", {{px(7), px(7)}, {px(100), px(0)}}, {px(115), px(15)}},
  };
  OnPlatform p;
  p.with_window([&](Window& w, App& app) {
    const LayoutId child = w.request_layout(sized(Length(px(10)), Length(px(10))), {}, app);
    Style parent = flex_row();
    parent.padding = geometry::Edges<geometry::DefiniteLength>::all(px(5));
    const LayoutId middle = w.request_layout(parent, {child}, app);
    Style root = flex_row();
    root.padding = geometry::Edges<geometry::DefiniteLength>::all(px(10));
    const LayoutId top = w.request_layout(root, std::vector<LayoutId>{middle}, app);
    w.compute_layout(top, definite(300, 300), app);
    // Read before an offset is pushed, so this is the plain position given by the root's padding.
    EXPECT_EQ(w.layout_bounds(middle).origin, (Point<Pixels>{px(10), px(10)}));
    for (const Case& c : cases) {
      // Pushed in the listed order, so the last one ends up on top. The layout is computed once,
      // before the loop, which shows that offsets are applied when bounds are read.
      for (Point<Pixels> o : c.offsets) w.push_element_offset(o);
      EXPECT_EQ(w.layout_bounds(child).origin, c.expected) << c.name;
      // An offset moves the origin and leaves the size alone.
      EXPECT_EQ(w.layout_bounds(child).size, (Size<Pixels>{px(10), px(10)})) << c.name;
      // One pop for each push, so the next case starts with an empty stack.
      for (std::size_t i = 0; i < c.offsets.size(); ++i) w.pop_element_offset();
    }
  });
}

TEST(WindowLayout, AMeasureCallbackGetsTheWindowTheAppAndLogicalPixels) {
  OnPlatform p;
  p.with_window([&](Window& w, App& app) {
    Window* seen_window = nullptr;
    App* seen_app = nullptr;
    // Collects the arguments of every call, since the engine may measure a leaf several times. The
    // checks below have to hold for each of them.
    std::vector<std::pair<Size<std::optional<Pixels>>, Size<AvailableSpace>>> calls;
    // A measured root with a fixed 60 px height: the engine knows 120 units of it and offers
    // 400 by 200; the callback sees halves and its 30 px width comes back doubled.
    const LayoutId leaf = w.request_measured_layout(
        sized(Length::auto_(), Length(px(60))),
        [&](Size<std::optional<Pixels>> known, Size<AvailableSpace> space, Window& mw, App& ma) {
          seen_window = &mw;
          seen_app = &ma;
          calls.emplace_back(known, space);
          return Size<Pixels>{px(30), px(12)};
        });
    // The measured leaf is the root of the computation itself, so no parent's padding or alignment
    // plays a part in its size.
    w.compute_layout(leaf, definite(200, 100), app);
    EXPECT_EQ(seen_window, &w);
    EXPECT_EQ(seen_app, &app);
    ASSERT_FALSE(calls.empty());
    for (const auto& [known, space] : calls) {
      // The width is auto, so it is never known in advance and the callback decides it. The height
      // is fixed by the style and arrives as 120 / 2 = 60.
      EXPECT_FALSE(known.width.has_value());
      EXPECT_EQ(known.height, px(60));
      // Undivided values (120 of height, 400 of width) would exceed the logical offer.
      if (space.width.kind == AvailableSpace::Kind::Definite) {
        EXPECT_LE(space.width.value, px(200));
      }
      if (space.height.kind == AvailableSpace::Kind::Definite) {
        EXPECT_LE(space.height.value, px(100));
      }
    }
    // The callback's 30 logical pixels become 60 engine units. The height of 12 it returned is
    // dropped, because the style's 60 takes precedence.
    EXPECT_EQ(w.layout_engine().raw_layout(leaf).size.width, 60);
    EXPECT_EQ(w.layout_bounds(leaf).size, (Size<Pixels>{px(30), px(60)}));
  });
}

// The same ids are computed three times without new requests. The bounds read in each round must
// belong to that round, for the root, its children and the grandchild alike.
TEST(WindowLayout, ComputingTheSameRootTwiceReadsTheSecondResultForTheWholeSubtree) {
  OnPlatform p;
  p.with_window([&](Window& w, App& app) {
    // A row of a growing leaf and a 30 px wrapper holding a 10 px leaf: the wrapper and its
    // child move with the available width.
    Style grow;
    // Takes whatever the wrapper's fixed 30 leaves over: 170, 70 and 120 for the three widths.
    grow.flex_grow = 1;
    const LayoutId grower = w.request_layout(grow, {}, app);
    const LayoutId inner = w.request_layout(sized(Length(px(10)), Length(px(10))), {}, app);
    Style wrap = flex_row();
    wrap.size.width = Length(px(30));
    const LayoutId wrapper = w.request_layout(wrap, {inner}, app);
    Style row = flex_row();
    row.size.width = Length(geometry::relative(1));
    const LayoutId top = w.request_layout(row, {grower, wrapper}, app);
    // The width goes down and then up again, so a value kept from an earlier round is wrong in
    // either direction.
    for (float width : {200.0f, 100.0f, 150.0f}) {
      w.compute_layout(top, definite(width, 50), app);
      EXPECT_EQ(w.layout_bounds(grower).size.width, px(width - 30)) << width;
      EXPECT_EQ(w.layout_bounds(wrapper).origin.x, px(width - 30)) << width;
      // The wrapper has no padding, so its child starts exactly where it does. Its position
      // depends on the wrapper's, which makes it the entry that would be stale if only direct
      // children were refreshed.
      EXPECT_EQ(w.layout_bounds(inner).origin.x, px(width - 30)) << width;
      EXPECT_EQ(w.layout_bounds(top).size.width, px(width)) << width;
    }
  });
}

// The window lends its engine out while computing, so a callback that goes back through the window
// finds it gone. Requesting, reading bounds and starting another computation must each stop with
// the same message.
TEST(WindowLayoutDeathTest, ReachingTheEngineFromAMeasureCallbackStopsTheProgram) {
  using Reach = std::function<void(Window&, App&, LayoutId)>;
  struct Case {
    const char* name;
    Reach reach;
  };
  // The last two cases use the sibling, a live node of the same tree, so the failure comes from
  // the lent engine and not from a bad id.
  const Case cases[] = {
      {"request layout",
       [](Window& w, App& app, LayoutId) { (void)w.request_layout(Style{}, {}, app); }},
      {"layout bounds", [](Window& w, App&, LayoutId sibling) { (void)w.layout_bounds(sibling); }},
      {"nested compute",
       [](Window& w, App& app, LayoutId sibling) {
         w.compute_layout(sibling, definite(10, 10), app);
       }},
  };
  for (const Case& c : cases) {
    // The whole fixture is built inside the death statement, so it exists only in the child
    // process that dies and the cases can't affect each other.
    EXPECT_DEATH(
        {
          OnPlatform p;
          p.with_window([&](Window& w, App& app) {
            const LayoutId sibling = w.request_layout(sized(Length(px(5)), Length(px(5))), {}, app);
            const LayoutId leaf = w.request_measured_layout(
                Style{},
                [&](Size<std::optional<Pixels>>, Size<AvailableSpace>, Window& mw, App& ma) {
                  c.reach(mw, ma, sibling);
                  return Size<Pixels>{};
                });
            const LayoutId top = w.request_layout(flex_row(), {sibling, leaf}, app);
            w.compute_layout(top, definite(100, 100), app);
          });
        },
        "layout engine is lent out for a computation")
        << c.name;
  }
}

// Covers one full draw: nodes are made, computed and read inside the root draw, and the engine is
// cleared once it is over.
TEST(WindowLayoutDeathTest, TheDrawClearsTheEngineAfterPaintingSoOldIdsAreDead) {
  OnPlatform p;
  p.with_window([&](Window& w, App& app) {
    std::optional<LayoutId> drawn;
    std::optional<Bounds<Pixels>> painted;
    // A weak pointer watches the callback's captured state without keeping it alive. When the root
    // draw returns, its local shared pointer is gone and only the stored callback can still own
    // the state, so expiry shows that the node was dropped.
    std::weak_ptr<int> callback_state;
    bool alive_while_painting = false;
    w.set_root_draw([&](Window& w, App& app) {
      auto state = std::make_shared<int>(0);
      callback_state = state;
      const LayoutId leaf = w.request_measured_layout(
          Style{}, [state](Size<std::optional<Pixels>>, Size<AvailableSpace>, Window&, App&) {
            return Size<Pixels>{px(4), px(4)};
          });
      w.compute_layout(leaf, definite(50, 50), app);
      painted = w.layout_bounds(leaf);  // painting reads bounds before the clear
      alive_while_painting = !callback_state.expired();
      drawn = leaf;
    });
    w.draw(app).clear();
    // Makes sure the root draw really ran, because the checks below dereference both optionals.
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(painted->size, (Size<Pixels>{px(4), px(4)}));
    EXPECT_TRUE(alive_while_painting);
    EXPECT_TRUE(callback_state.expired());  // dropped with the frame's nodes
    // The engine is back and empty: a new request works, the old id is dead.
    (void)w.request_layout(Style{}, {}, app);
    // The request just above put a new node into the cleared engine, and the old id must not
    // resolve to it. The message is the one for a dead id, not for a lent engine, so it also shows
    // that the engine was given back.
    EXPECT_DEATH((void)w.layout_bounds(*drawn), "layout id is not a live node");
  });
}

}  // namespace
}  // namespace davi::window
