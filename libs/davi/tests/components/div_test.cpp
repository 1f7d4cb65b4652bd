// Div: building, layout and paint, clicks and the state styles, on the test platform with
// simulated pointer input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "davi/test/blocks.h"
#include "davi/components/div.h"
#include "support.h"

namespace davi::components {
namespace {

using element::testing::ViewWindow;
using geometry::px;
using namespace testing;
using platform::MouseButton;


// The root has no size of its own and wraps its content: 2 + 10 + 4 + 20 + 4 + 3 + 2 = 45 wide and
// 2 + 10 + 2 = 14 high. The children start at x = 2, then 2 + 10 + 4 = 16, then 16 + 20 + 4 = 40.
// The third child has an id and so a different builder type, yet it lays out like the others.
TEST(Div, LaysOutAndPaintsNestedChildrenInOrder) {
  ViewWindow w([](Window&, App&) {
    return element::into_any_element(div()
                                         .flex()
                                         .gap(px(4))
                                         .p(px(2))
                                         .bg(kRed)
                                         .child(div().w(px(10)).h(px(10)).bg(kGreen))
                                         .child(div().w(px(20)).h(px(5)).bg(kBlue))
                                         .child(div().id("third").size(px(3)).bg(kGreen)));
  });
  // The parent has the lowest order, so its background lies beneath the children, which follow in
  // the order they were added.
  EXPECT_EQ(w.dump(),
            "quad order=1 bounds=(0, 0, 45, 14) color=hsla(0, 100%, 50%, 1)\n"
            "quad order=2 bounds=(2, 2, 10, 10) color=hsla(120, 100%, 50%, 1)\n"
            "quad order=3 bounds=(16, 2, 20, 5) color=hsla(240, 100%, 50%, 1)\n"
            "quad order=4 bounds=(40, 2, 3, 3) color=hsla(120, 100%, 50%, 1)\n");
}

TEST(Div, AnElementChildAddsADispatchLevelButNoLayoutNode) {
  std::vector<std::size_t> parents;
  ViewWindow w([&](Window& window, App& app) {
    (void)app;
    (void)window;
    // The inner div is turned into an AnyElement before it is added, which is what brings in the
    // extra wrapper level counted below.
    element::AnyElement inner = element::into_any_element(div().size(px(5)).bg(kRed));
    return element::into_any_element(div().child(std::move(inner)));
  });
  w.with_window([&](Window& window, App&) {
    const window::DispatchTree& tree = window.rendered_frame().dispatch_tree;
    // view, outer div, wrapper, inner div: each nested in the one before.
    ASSERT_EQ(tree.len(), 4u);
    for (std::size_t i = 1; i < tree.len(); ++i) EXPECT_EQ(tree.node(i).parent, i - 1);
  });
  // Only the inner div has a background, so there is one quad. It sits at the origin with its own
  // 5 x 5 size, showing that the wrapper neither takes space nor shifts its content.
  EXPECT_EQ(w.dump(), "quad order=1 bounds=(0, 0, 5, 5) color=hsla(0, 100%, 50%, 1)\n");
}

TEST(Div, IdReplacesTheElementIdAndTheWrapperHoldsAnEqualOne) {
  StatefulElement<Div> s = div().id("a");
  EXPECT_EQ(s.element_id(), ElementId::name(xstd::SharedString::from_static("a")));
  // Moving the Div out of its stateful wrapper lets id() be applied afresh; the new id must
  // replace "a" both in the wrapper and in the div itself.
  Div d = std::move(s.expect_element());
  StatefulElement<Div> again = std::move(d).id("b");
  EXPECT_EQ(again.element_id(), ElementId::name(xstd::SharedString::from_static("b")));
  EXPECT_EQ(again.id(), std::optional<ElementId>(again.element_id()));
  // A fully transparent colour is still a value: the background becomes set, which differs from a
  // background that was never given.
  StatefulElement<Div> transparent = std::move(again).set_style_field(color::Hsla{0, 0, 0, 0});
  EXPECT_EQ(transparent.style().background, std::optional<style::Background>(color::Hsla{0, 0, 0, 0}));
}

// The first conversion takes the div out of the wrapper and leaves its optional empty, so the
// second has nothing to convert and must stop with the message below. The block runs in a
// death-test child process, so the abort does not end the test program.
TEST(DivDeathTest, AStatefulElementConvertedTwiceStops) {
  EXPECT_DEATH(
      {
        StatefulElement<Div> s = div().id("x");
        element::AnyElement first = std::move(s).into_any_element();
        element::AnyElement second = std::move(s).into_any_element();
      },
      "default option value must be present");
}

TEST(DivDeathTest, EveryBuilderOfAStatefulElementWhoseDivWasTakenStops) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*use)(StatefulElement<Div>&&);
  };
  // The table mixes calls made on the element in place (push_child, style) with builders that
  // consume it (child, set_style_field, size_full), since each kind has to check for the missing
  // div.
  const Case cases[] = {
      {"push_child", [](StatefulElement<Div>&& s) { s.push_child(element::into_any_element(div())); }},
      {"child", [](StatefulElement<Div>&& s) { (void)std::move(s).child(div()); }},
      {"set_style_field", [](StatefulElement<Div>&& s) { (void)std::move(s).set_style_field(kRed); }},
      {"size_full", [](StatefulElement<Div>&& s) { (void)std::move(s).size_full(); }},
      {"style", [](StatefulElement<Div>&& s) { (void)s.style(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The element is built and emptied inside the death statement, so each case starts with its
    // own freshly emptied wrapper.
    EXPECT_DEATH(
        {
          StatefulElement<Div> s = div().id("x");
          element::AnyElement taken = std::move(s).into_any_element();
          c.use(std::move(s));
        },
        "default option value must be present");
  }
}

// [Clicks]

struct Clicks {
  // Listeners append here as they run, so the order of entries is the order of dispatch.
  std::vector<std::string> log;
};

TEST(Div, ClicksByButtonAndCount) {
  auto clicks = std::make_shared<Clicks>();
  ViewWindow w([clicks](Window&, App&) {
    // Builds a listener that logs its name and the click count, so a double click on the left box
    // gives the single entry "left:2" and not two entries.
    auto record = [clicks](std::string name) {
      return [clicks, name](const ClickEvent& e, Window&, App&) {
        clicks->log.push_back(name + std::to_string(e.click_count()));
      };
    };
    // The parent is not a flex row, so the two 50 px boxes stack: "left" covers y 0 to 50 and
    // "aux" y 50 to 100, both over x 0 to 50. That is why (10, 60) hits "aux" and (150, 90) hits
    // neither.
    return element::into_any_element(
        div().size_full().child(div().id("left").size(px(50)).on_click(record("left:")))
            .child(div().id("aux").size(px(50)).on_aux_click(record("aux:"))));
  });
  struct Case {
    const char* name;
    Point<Pixels> position;
    MouseButton button;
    std::size_t count;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"left click", at(10, 10), MouseButton::left(), 1, {"left:1"}},
      {"double click", at(10, 10), MouseButton::left(), 2, {"left:2"}},
      {"right press on a left-only element", at(10, 10), MouseButton::right(), 1, {}},
      // An element with only auxiliary-click listeners still takes the pointer.
      {"aux click", at(10, 60), MouseButton::right(), 1, {"aux:1"}},
      {"middle aux click", at(10, 60), MouseButton::middle(), 1, {"aux:1"}},
      {"left press on an aux-only element", at(10, 60), MouseButton::left(), 1, {}},
      {"outside", at(150, 90), MouseButton::left(), 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one window and one log, so what the previous case recorded must go first.
    clicks->log.clear();
    w.native().simulate_click(c.position, c.button, c.count);
    EXPECT_EQ(clicks->log, c.expected);
  }
}

TEST(Div, PressInsideReleaseOutsideGivesNoClickAndNestedClicksRunInnermostFirst) {
  auto clicks = std::make_shared<Clicks>();
  ViewWindow w([clicks](Window&, App&) {
    auto record = [clicks](std::string name) {
      return [clicks, name](const ClickEvent&, Window&, App&) { clicks->log.push_back(name); };
    };
    return element::into_any_element(
        div().id("outer").size(px(60)).on_click(record("outer"))
            .child(div().id("inner").size(px(20)).on_click(record("inner"))));
  });
  w.native().simulate_mouse_move(at(5, 5));
  w.native().simulate_mouse_down(at(5, 5));
  // The outer box ends at 60 px on both axes, so this point is outside both elements when the
  // button is released.
  w.native().simulate_mouse_move(at(100, 90));
  w.native().simulate_mouse_up(at(100, 90));
  EXPECT_TRUE(clicks->log.empty());
  // The point lies in both boxes. The exact list also shows that the abandoned press left nothing
  // behind: each listener runs once, and the inner one does not keep the click from the outer.
  w.native().simulate_click(at(5, 5));
  EXPECT_EQ(clicks->log, (std::vector<std::string>{"inner", "outer"}));
}

}  // namespace
}  // namespace davi::components
