// Drawables: the phase machine, measuring, element ids around each phase, prepaint offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/test/blocks.h"

namespace davi::element {
namespace {

using namespace testing;

Size<AvailableSpace> definite(float w, float h) {
  return {AvailableSpace::definite(px(w)), AvailableSpace::definite(px(h))};
}

// Enough of a root for tests that need only a live Window and App; the elements under test are
// built and driven by hand inside with_window.
AnyElement empty_root(Window&, App&) { return AnyElement::make(Empty{}); }

TEST(Drawable, MeasuresAgainOnlyWhenTheAvailableSpaceChanges) {
  ViewWindow w(empty_root);
  w.with_window([](Window& window, App& app) {
    Leaf leaf;
    leaf.size = {px(10), px(5)};
    // Taken before the leaf is moved into the element. The copy shares the leaf's counter, so the
    // test can go on reading it after the move.
    auto measured = leaf.measured;
    AnyElement element = AnyElement::make(std::move(leaf));
    // Measuring without a layout request requests it first.
    EXPECT_EQ(element.measure(definite(100, 50), window, app), (Size<Pixels>{px(10), px(5)}));
    // How often one layout calls the leaf is left open: the test wants at least one call, and
    // compares later counts with this one.
    const int once = *measured;
    EXPECT_GT(once, 0);
    (void)element.measure(definite(100, 50), window, app);
    // The space is 100 x 50 again, so the stored size must answer and the leaf must not be asked.
    EXPECT_EQ(*measured, once);
    (void)element.measure(definite(100, 60), window, app);
    // Only the height changed, from 50 to 60; a difference in one dimension is enough to measure
    // again.
    EXPECT_GT(*measured, once);
  });
}

TEST(Drawable, PushesItsIdAroundEachPhaseAndBuildsTheUniqueIdOnce) {
  ViewWindow w(empty_root);
  w.with_window([](Window& window, App& app) {
    std::vector<std::string> seen;
    // Builds a named block that records, during its prepaint, both the unique id it is handed and
    // the top of the window's id stack, so one string shows that the two agree.
    auto probe = [&](const char* name) {
      Block b;
      b.element_id = ElementId::name(xstd::SharedString::from_static(name));
      b.on_prepaint = [&seen](const std::optional<UniqueElementId>& uid, Bounds<Pixels>,
                              Window& window) {
        // The dereference relies on the block having an element id, which is set above for every
        // probe.
        seen.push_back(to_string(*uid) + " top=" + to_string(window.element_id_stack().back()));
      };
      return AnyElement::make(std::move(b));
    };
    // Without an element id this block adds nothing to the path: "b" inside it gets [Integer(1),
    // Name("b")], just as deep as "a", which sits directly in the parent.
    Block anonymous;
    anonymous.children.push_back(probe("b"));
    Block parent;
    parent.element_id = ElementId::integer(1);
    parent.children.push_back(probe("a"));
    parent.children.push_back(AnyElement::make(std::move(anonymous)));
    AnyElement root = AnyElement::make(std::move(parent));
    (void)root.prepaint_as_root({}, definite(200, 100), window, app);
    // Painting has to run as well, so that the check for an empty stack below covers all the
    // phases and not just layout and prepaint.
    root.paint(window, app);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "UniqueElementId([Integer(1), Name(\"a\")]) top=Name(\"a\")",
                        "UniqueElementId([Integer(1), Name(\"b\")]) top=Name(\"b\")"}));
    // Each push must have been matched by a pop; an id left behind would become a prefix of every
    // id built after it.
    EXPECT_TRUE(window.element_id_stack().empty());
  });
}

TEST(Drawable, PrepaintAtAddsTheOriginToLayoutBounds) {
  ViewWindow w(empty_root);
  w.with_window([](Window& window, App& app) {
    Bounds<Pixels> seen;
    Block b;
    b.style = sized(30, 40);
    b.on_prepaint = [&](const std::optional<UniqueElementId>&, Bounds<Pixels> bounds, Window&) {
      seen = bounds;
    };
    // Lays the element out first, since prepaint needs a layout request before it.
    AnyElement element = AnyElement::make(std::move(b));
    (void)element.measure(definite(200, 100), window, app);
    (void)element.prepaint_at({px(10), px(20)}, window, app);
    // Layout places the element at (0, 0) with size 30 x 40, so adding the origin gives (10, 20)
    // and leaves the size alone.
    EXPECT_EQ(seen, (Bounds<Pixels>{{px(10), px(20)}, {px(30), px(40)}}));
    // The offset applies only while the element is prepainted; if it stayed set, whatever is
    // prepainted next would be shifted too.
    EXPECT_EQ(window.element_offset(), (Point<Pixels>{}));
  });
}

TEST(Drawable, PrepaintYieldsAHandleOnTheFocusItTookOnlyWhileTheEntryLives) {
  ViewWindow w(empty_root);
  w.with_window([](Window& window, App& app) {
    // One way for an element to set the focus during its prepaint, and whether prepaint then hands
    // back a focus handle.
    struct Case {
      const char* name;
      bool focused_before;
      bool keep_handle;  // the element keeps a handle on what it focuses
      bool yields;
    };
    const Case cases[] = {
        {"took the first focus", false, true, true},
        {"focus was already held", true, true, false},
        {"the focused entry has no handle left", false, false, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::optional<FocusHandle> before;
      // All cases share one window, so the focus left by the case before is cleared first.
      window.set_focus(std::nullopt);
      if (c.focused_before) {
        // Stored outside the if block so that the earlier focus still has a live handle while the
        // element is prepainted.
        before = app.focus_handle();
        window.focus(*before, app);
      }
      // Outlives the prepaint callback. When keep_handle is false nothing is stored here, the
      // callback's local handle is the only one, and the entry has no handle left once the
      // callback returns.
      std::optional<FocusHandle> kept;
      FocusId taken;
      Block b;
      b.on_prepaint = [&](const std::optional<UniqueElementId>&, Bounds<Pixels>, Window& window) {
        FocusHandle handle = app.focus_handle();
        taken = handle.id();
        // Focus is set by id, not through a handle, so this alone does not keep the entry alive;
        // the third case depends on that.
        window.set_focus(taken);
        if (c.keep_handle) kept = handle;
      };
      AnyElement element = AnyElement::make(std::move(b));
      const std::optional<FocusHandle> yielded =
          element.prepaint_as_root({}, definite(10, 10), window, app);
      // Fatal on a mismatch, because the lines below dereference the result.
      ASSERT_EQ(yielded.has_value(), c.yields);
      if (!yielded) continue;
      EXPECT_EQ(yielded->id(), taken);
      // The yielded handle counts on its own: the entry outlives the element's handle.
      kept.reset();
      // With `kept` reset, the yielded handle is the only one left that this test holds for the
      // entry, so a successful upgrade proves that it counts.
      EXPECT_TRUE(FocusHandle::upgrade(taken, app.focus_map()).has_value());
    }
  });
}

TEST(Drawable, EmptyTakesNoSpaceAmongSiblings) {
  // Filled while the window below is constructed, as its first frame is drawn; declared before it
  // so that the callbacks never refer to a dead vector.
  std::vector<Bounds<Pixels>> seen;
  auto probe = [&seen](float width) {
    Block b;
    b.style = sized(width, 10);
    b.on_prepaint = [&seen](const std::optional<UniqueElementId>&, Bounds<Pixels> bounds,
                            Window&) { seen.push_back(bounds); };
    return AnyElement::make(std::move(b));
  };
  ViewWindow w([&](Window&, App&) {
    Block r;
    r.style = row();
    r.children.push_back(probe(20));
    r.children.push_back(AnyElement::make(Empty{}));
    r.children.push_back(probe(30));
    return AnyElement::make(std::move(r));
  });
  // Two entries mean that each probe was prepainted once. The second starts at x = 20, right after
  // the first one's width, so the Empty between them added 0.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].origin.x, px(20));
}

using DrawableDeathTest = ::testing::Test;

TEST_F(DrawableDeathTest, StopsWhenPhasesComeOutOfOrder) {
  struct Case {
    const char* name;
    // A plain function pointer, so the misuses must be lambdas without captures; everything they
    // touch comes in as arguments.
    void (*misuse)(AnyElement&, Window&, App&);
    const char* message;
  };
  // Each misuse breaks one step of the order request_layout, prepaint, paint. Painting twice gives
  // the same message as painting too early, because the first paint takes the element out of the
  // prepainted phase.
  const Case cases[] = {
      {"request layout twice",
       [](AnyElement& e, Window& w, App& a) {
         (void)e.request_layout(w, a);
         (void)e.request_layout(w, a);
       },
       "must call request_layout only once"},
      {"prepaint first", [](AnyElement& e, Window& w, App& a) { (void)e.prepaint(w, a); },
       "must call request_layout before prepaint"},
      {"paint before prepaint",
       [](AnyElement& e, Window& w, App& a) {
         (void)e.request_layout(w, a);
         e.paint(w, a);
       },
       "must call prepaint before paint"},
      {"paint twice",
       [](AnyElement& e, Window& w, App& a) {
         (void)e.prepaint_as_root({}, definite(10, 10), w, a);
         e.paint(w, a);
         e.paint(w, a);
       },
       "must call prepaint before paint"},
      {"measure after prepaint",
       [](AnyElement& e, Window& w, App& a) {
         (void)e.prepaint_as_root({}, definite(10, 10), w, a);
         (void)e.measure(definite(10, 10), w, a);
       },
       "cannot measure after painting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window is built inside the statement, which runs in a child process, so every case
    // starts with a fresh window and element and leaves nothing behind in the parent.
    EXPECT_DEATH(
        {
          ViewWindow w(empty_root);
          w.with_window([&](Window& window, App& app) {
            AnyElement element = AnyElement::make(Block{});
            c.misuse(element, window, app);
          });
        },
        c.message);
  }
}

TEST_F(DrawableDeathTest, StopsWhenAnElementOutlivesItsFrame) {
  EXPECT_DEATH(
      {
        std::optional<AnyElement> kept;
        ViewWindow w([&](Window&, App&) {
          AnyElement e = AnyElement::make(Block{});
          // Filled on the first build only. The element is made while a frame is being built but
          // is not part of the returned tree; by the time it is used below, the arena it lives in
          // has been cleared.
          if (!kept) kept.emplace(AnyElement::make(Block{}));
          return e;
        });
        w.with_window([&](Window& window, App& app) { (void)kept->request_layout(window, app); });
      },
      "attempted to dereference an ArenaRef after its Arena was cleared");
}

}  // namespace
}  // namespace davi::element
