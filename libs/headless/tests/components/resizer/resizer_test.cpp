// Resizable panels on the test platform: the fit to the group's size, dragging handles with the
// limits honoured and the sizes reported, and the look of a group's handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "headless/components/resizer/resizable_handle.h"
#include "tests/components/golden_scene.h"
#include "tests/components/scroll/scroll_fixture.h"

namespace headless::components::resizer {
namespace {

using davi::app::App;
using davi::app::Entity;
using davi::components::div;
using davi::window::ElementId;
using davi::window::Window;
using testing::px;
using testing::ViewWindow;

// Filled by position in the tests: {200} is a default of 200 with the minimum of 100 and no
// maximum, {200, 100, 250} adds a maximum of 250, and an empty second value takes the minimum
// away.
struct PanelSizes {
  std::optional<float> default_size;
  std::optional<float> min_size = 100;
  std::optional<float> max_size = std::nullopt;
};
// Leaves just the default size empty; the minimum of 100 still holds.
PanelSizes unsized() { return PanelSizes{std::nullopt}; }

// The test window's native size and the window's view of it.
void resize(ViewWindow& w, float width) {
  // The height stays at 100, which the expected line bounds and the pointer's y of 50 in drag()
  // rely on.
  w.native().simulate_resize({px(width), px(100)});
  w.with_window([](Window& window, App& app) { window.bounds_changed(app); });
}

// The name is the decimal index. Building a panel and looking up its size both go through this
// function, so the two ids agree.
ElementId panel_id(std::size_t i) { return ElementId::name(xstd::SharedString::copy_of(std::to_string(i))); }

// A horizontal group filling a window `width` x 100, its panels built from `panel_sizes` every frame.
// on_resize and on_resize_end record the panel sizes they read.
struct GroupFixture {
  // Held by shared pointer because the view and its callbacks keep their own copies while a test
  // reads the same vector through the fixture.
  std::shared_ptr<std::vector<PanelSizes>> panel_sizes;
  // One entry for each on_resize call, holding the panels' sizes in panel order.
  std::shared_ptr<std::vector<std::vector<float>>> resized = std::make_shared<std::vector<std::vector<float>>>();
  std::shared_ptr<int> ended = std::make_shared<int>(0);
  std::shared_ptr<bool> shown = std::make_shared<bool>(false);  // first fitted at the full width
  // Declared last because its initialiser copies the shared pointers above, and members are
  // initialised in declaration order.
  ViewWindow w;

  // Opens the window with nothing in it, gives it the wanted width and only then lets the group
  // appear. A group present from the start would be fitted to the window's initial size first, and
  // the tests would see sizes rescaled from that.
  GroupFixture(float width, std::vector<PanelSizes> panels, Axis axis = Axis::Horizontal)
      : panel_sizes(std::make_shared<std::vector<PanelSizes>>(std::move(panels))),
        w(
            [panel_sizes = panel_sizes, resized = resized, ended = ended, shown = shown, axis](Window&, App&) {
              if (!*shown) return davi::element::into_any_element(div());
              // Reads the sizes by panel id. A panel without a size gives -1, which no expected
              // list contains, so it fails the comparison instead of being skipped.
              auto sizes = [panel_sizes](const Entity<ResizerRenderer>& group, App& app) {
                std::vector<float> out;
                for (std::size_t i = 0; i < panel_sizes->size(); ++i)
                  out.push_back(ResizerRenderer::size_of(group.read(app).resizable_renderers, panel_id(i), app)
                                    .value_or(-1));
                return out;
              };
              Resizer group = Resizer()
                                  .id("group")
                                  .axis(axis)
                                  .on_resize(std::make_shared<const std::function<void(
                                                 const Entity<ResizerRenderer>&, App&)>>(
                                      [=](const Entity<ResizerRenderer>& g, App& app) {
                                        // Pushes the whole list instead of replacing it, so a test
                                        // can check both the number of reports and the sizes in
                                        // each.
                                        resized->push_back(sizes(g, app));
                                      }))
                                  .on_resize_end(std::make_shared<const std::function<void(
                                                     const Entity<ResizerRenderer>&, App&)>>(
                                      [=](const Entity<ResizerRenderer>&, App&) { ++*ended; }));
              for (std::size_t i = 0; i < panel_sizes->size(); ++i) {
                const PanelSizes& s = (*panel_sizes)[i];
                Resizable panel = Resizable().id(panel_id(i)).min_size(s.min_size).max_size(s.max_size);
                // The setter is called on an rvalue but its result is dropped and the same panel
                // is added below, so this relies on the setter changing the object in place. The
                // call is left out for an unsized panel, so the group has to find a size itself.
                if (s.default_size) (void)std::move(panel).default_size(*s.default_size);
                (void)std::move(group).child(std::move(panel));
              }
              // The full-size parent makes the group's extent the window's, so a window width of
              // 800 is 800 to share out.
              return davi::element::into_any_element(div().size_full().child(std::move(group)));
            },
            [](App& app) { app.set_global(ResizerComponents::defaults()); }) {
    resize(w, width);
    *shown = true;
    w.redraw();
    w.redraw();  // sizes set in a prepaint show in the next frame
  }

  // Press on the handle at x, drag to each of `to`, release at the last.
  void drag(float x, std::initializer_list<float> to) {
    // The height is 100, so y = 50 is halfway down the handle, away from its ends.
    testing::press(w, {px(x), px(50)});
    testing::drag_to(w, {px(x + 5), px(50)});  // past the drag threshold: the resize starts
    // With an empty list the release falls back to the place of the press.
    float last = x;
    // Each target is a single move with nothing in between, so the number of targets is also the
    // number of reports a test can expect.
    for (float t : to) {
      testing::drag_to(w, {px(t), px(50)});
      last = t;
    }
    testing::release(w, {px(last), px(50)});
  }
};

// Where panel boundaries are drawn: the handles' lines, 1 px inside each panel's right edge.
std::vector<std::string> lines(ViewWindow& w) { return testing::quads_with(w, "color=hsla(0, 0%, 0%, 1)"); }

TEST(Resizer, UnsizedPanelsShareTheRowAndTheLastOneAbsorbsGrowth) {
  // 900 shared by three is 300 each, so the right edges are 300, 600 and 900 and the lines start 1
  // px before them, at 299, 599 and 899.
  GroupFixture f(900, {unsized(), unsized(), unsized()});
  // Stops the test here on a wrong count, since the checks further down index into the list.
  ASSERT_EQ(lines(f.w).size(), 3u) << f.w.dump();
  EXPECT_EQ(lines(f.w),
            (std::vector<std::string>{"quad order=1 bounds=(299, 0, 1, 100) color=hsla(0, 0%, 0%, 1)",
                                      "quad order=2 bounds=(599, 0, 1, 100) color=hsla(0, 0%, 0%, 1)",
                                      "quad order=3 bounds=(899, 0, 1, 100) color=hsla(0, 0%, 0%, 1)"}));
  // The extra 100 goes to the last panel, which becomes 400 wide: the second line stays at 599 and
  // the third moves from 899 to 999. Equal sharing would have moved both.
  resize(f.w, 1000);
  // Two frames again, as in the constructor: one to fit the sizes and one to show them.
  f.w.redraw();
  f.w.redraw();
  EXPECT_EQ(lines(f.w)[1], "quad order=2 bounds=(599, 0, 1, 100) color=hsla(0, 0%, 0%, 1)");
  EXPECT_EQ(lines(f.w)[2], "quad order=3 bounds=(999, 0, 1, 100) color=hsla(0, 0%, 0%, 1)");
}

TEST(Resizer, UnsizedPanelsShareWhatTheSizedOnesLeave) {
  // 500 less the sized 200 leaves 300, so the two others get 150 each. The edges are 200, 350 and
  // 500.
  GroupFixture f(500, {{200}, unsized(), unsized()});
  EXPECT_EQ(lines(f.w),
            (std::vector<std::string>{"quad order=1 bounds=(199, 0, 1, 100) color=hsla(0, 0%, 0%, 1)",
                                      "quad order=2 bounds=(349, 0, 1, 100) color=hsla(0, 0%, 0%, 1)",
                                      "quad order=3 bounds=(499, 0, 1, 100) color=hsla(0, 0%, 0%, 1)"}));
}

TEST(Resizer, DraggingAHandleMovesTheBoundaryWithinTheLimits) {
  struct Case {
    const char* what;
    float width;
    std::vector<PanelSizes> panels;
    float handle;  // the boundary dragged
    float to;
    // Expected sizes once the pointer has reached `to`.
    std::vector<float> sizes;
  };
  // An empty minimum, needed to override the 100 that PanelSizes would otherwise supply.
  const std::optional<float> none;
  // In each case the sizes add up to the width, so what one side loses the other gains. With a
  // maximum of 250 on the left, a drag to 300 stops at 250 and the right gets 550. A drag to 900
  // stops at 700, because the right keeps its minimum of 100. In the three-panel case the handle
  // at 400 ends the middle panel (100 + 300); moved to 300, it leaves the first panel at 100 and
  // gives the last one 500.
  const Case cases[] = {
      {"forward: the right side shrinks first", 800, {{200}, {600}}, 200, 300, {300, 500}},
      {"forward, left at its maximum: the right takes the rest", 800, {{200, 100, 250}, {600}}, 200, 300,
       {250, 550}},
      {"back, middle handle: the middle shrinks, the last grows", 800, {{100}, {300}, {400}}, 400, 300,
       {100, 200, 500}},
      {"back past the start: minimums hold", 800, {{200}, {600}}, 200, -50, {100, 700}},
      {"back past the start without a minimum: not below nothing", 800, {{200, none}, {600}}, 200, -50, {0, 800}},
      {"forward past the end: the right stops at its minimum", 800, {{200}, {600}}, 200, 900, {700, 100}},
      {"fractional positions give whole pixels", 800, {{200}, {600}}, 200, 250.4f, {250, 550}},
      {"the last handle moves nothing", 800, {{200}, {600}}, 798, 700, {200, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, so the reports and the count of ended drags start from nothing.
    GroupFixture f(c.width, c.panels);
    f.drag(c.handle, {c.to});
    // Holds for the last handle too: its drag is reported although the sizes stay as they were.
    ASSERT_FALSE(f.resized->empty());
    EXPECT_EQ(f.resized->back(), c.sizes);
    EXPECT_EQ(*f.ended, 1);
    // The next frame lays the panels out at those sizes (a panel of no width shows no line).
    if (std::find(c.sizes.begin(), c.sizes.end(), 0.0f) != c.sizes.end()) continue;
    // Running right edge of the panels. Sizes of 100, 200 and 500 give edges 100, 300 and 800, and
    // so lines at 99, 299 and 799.
    float edge = 0;
    const std::vector<std::string> drawn = lines(f.w);
    ASSERT_EQ(drawn.size(), c.sizes.size());
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      edge += c.sizes[i];
      // Looks for the bounds alone, leaving the order number and colour in the dump line out of
      // the comparison.
      EXPECT_NE(drawn[i].find("bounds=(" + std::to_string(static_cast<int>(edge) - 1) + ", 0, 1, 100)"),
                std::string::npos)
          << drawn[i];
    }
  }
}

TEST(Resizer, PointerActivityWithoutADragReportsNothing) {
  GroupFixture f(800, {{200}, {600}});
  f.w.native().simulate_mouse_move({px(100), px(50)});
  // x = 100 is in the middle of the first panel, far from the handle at 200, so the press takes
  // hold of nothing and the move that follows is no resize.
  testing::press(f.w, {px(100), px(50)});
  testing::drag_to(f.w, {px(150), px(50)});
  testing::release(f.w, {px(150), px(50)});
  EXPECT_TRUE(f.resized->empty());
  EXPECT_EQ(*f.ended, 0);
}

TEST(Resizer, EveryMoveOfADragIsReported) {
  GroupFixture f(800, {{200}, {600}});
  // The target 220 is given twice to show that a move which changes no size is reported as well.
  f.drag(200, {220, 220, 260});
  // The move that starts the drag is the drag's own; the three after it are reported.
  ASSERT_EQ(f.resized->size(), 3u);
  // The right panel takes the rest of 800: 580 at 220, and 540 at 260.
  EXPECT_EQ((*f.resized)[0], (std::vector<float>{220, 580}));
  EXPECT_EQ((*f.resized)[1], (std::vector<float>{220, 580}));
  EXPECT_EQ((*f.resized)[2], (std::vector<float>{260, 540}));
}

TEST(Resizer, NaNTargetsLeaveSizesAlone) {
  GroupFixture f(800, {{200}, {600}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The release is at NaN as well, since drag() lets go at its last target. Comparisons with NaN
  // are false, so limits alone would not be sure to stop it from reaching a size.
  f.drag(200, {nan});
  ASSERT_FALSE(f.resized->empty());
  // Still the starting sizes, so the opening move to 205 has not changed them either.
  EXPECT_EQ(f.resized->back(), (std::vector<float>{200, 600}));
}

// Vertically the boundary follows the pointer's y.
TEST(Resizer, AVerticalGroupIsDraggedAlongY) {
  // Filled when the drag ends. The callback appends, so a second call would leave four values and
  // fail the comparison.
  auto sizes = std::make_shared<std::vector<float>>();
  ViewWindow w(
      [sizes](Window&, App&) {
        return davi::element::into_any_element(div().size_full().child(
            Resizer()
                .id("v")
                .axis(Axis::Vertical)
                .on_resize_end(std::make_shared<const std::function<void(const Entity<ResizerRenderer>&, App&)>>(
                    [sizes](const Entity<ResizerRenderer>& g, App& app) {
                      for (std::size_t i = 0; i < 2; ++i)
                        sizes->push_back(*ResizerRenderer::size_of(g.read(app).resizable_renderers, panel_id(i), app));
                    }))
                .child(Resizable().id(panel_id(0)).default_size(40).min_size(10))
                .child(Resizable().id(panel_id(1)).default_size(60).min_size(10))));
      },
      [](App& app) { app.set_global(ResizerComponents::defaults()); });
  w.redraw();
  // The boundary is at y = 40, the first panel's default height. The move to 45 starts the drag
  // and the one to 70 sets the sizes: 70 for the first panel and 30 left for the second, out of
  // 100.
  testing::press(w, {px(100), px(40)});
  testing::drag_to(w, {px(100), px(45)});
  testing::drag_to(w, {px(100), px(70)});
  testing::release(w, {px(100), px(70)});
  EXPECT_EQ(*sizes, (std::vector<float>{70, 30}));
}

// A vertical group of two panels in a 60 x 100 window, each holding a coloured block.
TEST(Resizer, GoldenSceneOfAVerticalGroup) {
  ViewWindow w(
      [](Window&, App&) {
        return davi::element::into_any_element(div().size_full().child(
            Resizer()
                .id("v")
                .axis(Axis::Vertical)
                .child(Resizable().id(panel_id(0)).default_size(40).min_size(10).child(
                    div().size_full().bg(davi::color::hsla(0.5f, 0.5f, 0.5f, 1))))
                .child(Resizable().id(panel_id(1)).min_size(10).child(
                    div().size_full().bg(davi::color::hsla(0.25f, 0.5f, 0.5f, 1))))));
      },
      [](App& app) { app.set_global(ResizerComponents::defaults()); });
  // The window opens at its own size, so it is narrowed before the two frames whose result is
  // compared.
  resize(w, 60);
  w.redraw();
  w.redraw();
  // Compares the whole dump, so the blocks' bounds and colours and the paint order are covered
  // along with the handles.
  testing::expect_scene_golden(w.dump(), "resizer", "vertical_group");
}

}  // namespace
}  // namespace headless::components::resizer
