// Interactive text on the test platform (every glyph 8 px wide): clicks reported as press and
// release offsets, hover changes, the pointing hand over clickable ranges, and tooltips for the
// character under the pointer on virtual time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "davi/test/blocks.h"
#include "davi/components/div.h"
#include "davi/components/interactive_text/interactive_text.h"

namespace davi::components::interactive_text {
namespace {

using namespace std::chrono_literals;
using element::AnyElement;
using element::testing::Scripted;
using element::testing::ViewWindow;
using geometry::px;
using platform::MouseButton;
using style::CursorStyle;

// "ab cd ef": "cd" (bytes 3 and 4, x 24 to 40) is the link.
constexpr const char* kText = "ab cd ef";
const std::vector<ByteRange> kLinks = {{3, 5}};

Point<Pixels> at(float x, float y) { return {px(x), px(y)}; }
// The middle of the line at byte `ix`, give or take a few pixels within the glyph.
Point<Pixels> on(std::uint64_t ix, float nudge = 0) { return at(8.0f * ix + 4 + nudge, 5); }
const Point<Pixels> kOutside = at(100, 80);  // below the line, inside the window

struct Spy {
  std::vector<std::string> events;
  bool clickable = true;
  bool with_tooltip = true;
};

AnyElement text_of(const std::shared_ptr<Spy>& spy, const std::shared_ptr<app::Entity<Scripted>>& tip) {
  InteractiveText text(ElementId::name(xstd::SharedString::from_static("text")), span::span(xstd::SharedString::from_static(kText)));
  // The builders answer the element itself; chained here step by step.
  if (spy->clickable) {
    (void)std::move(text).on_click(kLinks, [spy](const std::vector<ByteRange>& ranges, std::uint64_t down,
                                                  std::uint64_t up, Window&, App&) {
      spy->events.push_back("click " + std::to_string(down) + "-" + std::to_string(up) + " of " +
                            std::to_string(ranges.size()));
    });
  }
  (void)std::move(text).on_hover([spy](std::optional<std::uint64_t> ix, const MouseMoveEvent&, Window&, App&) {
    spy->events.push_back(ix ? "hover " + std::to_string(*ix) : "hover none");
  });
  if (spy->with_tooltip && tip) {
    (void)std::move(text).tooltip(std::make_shared<std::function<std::optional<AnyView>(std::uint64_t, Window&, App&)>>(
        [tip](std::uint64_t ix, Window&, App&) -> std::optional<AnyView> {
          if (ix < 3 || ix >= 5) return std::nullopt;  // tooltips on the link only
          return element::view_of(*tip);
        }));
  }
  return element::into_any_element(div().w(px(200)).h(px(100)).child(std::move(text)));
}

struct Fixture {
  std::shared_ptr<Spy> spy = std::make_shared<Spy>();
  std::shared_ptr<app::Entity<Scripted>> tip = std::make_shared<app::Entity<Scripted>>();
  ViewWindow w{[spy = spy, tip = tip](Window&, App&) { return text_of(spy, tip); },
               [tip = tip](App& app) {
                 *tip = app.new_entity_value(Scripted{[](Window&, App&) {
                   return element::into_any_element(div().size(px(12)).bg(color::hsla(2.0f / 3, 1, 0.5f, 1)));
                 }});
               }};
  Fixture() { w.native().simulate_hover_status(true); }
  ~Fixture() {
    w.app.update([&](App&) { *tip = {}; });
  }
  std::vector<std::string> take() { return std::exchange(spy->events, {}); }
  bool tooltip_shown() { return w.dump().find("hsla(240, 100%, 50%, 1)") != std::string::npos; }
};

TEST(InteractiveTextClick, ReportsThePressAndReleaseOffsetsOfEveryCompletedClick) {
  Fixture f;
  auto& n = f.w.native();
  struct Step {
    const char* name;
    std::function<void()> input;
    std::vector<std::string> events;
  };
  const std::vector<Step> steps = {
      {"click on the link", [&] { n.simulate_click(on(3)); }, {"click 3-3 of 1"}},
      {"press on the link, release outside",
       [&] {
         n.simulate_mouse_down(on(4));
         n.simulate_mouse_up(kOutside);
       },
       {}},
      // The press stays pending: the next release over the text completes it.
      {"a later release over the text", [&] { n.simulate_mouse_up(on(6)); }, {"click 4-6 of 1"}},
      {"press on plain text, release on the link",
       [&] {
         n.simulate_mouse_down(on(0));
         n.simulate_mouse_up(on(3));
       },
       {"click 0-3 of 1"}},
      {"a second press keeps the first offset",
       [&] {
         n.simulate_mouse_down(on(1));
         n.simulate_mouse_down(on(7));
         n.simulate_mouse_up(on(7));
       },
       {"click 1-7 of 1"}},
      {"press outside the text", [&] { n.simulate_click(kOutside); }, {}},
      {"a right-button click counts too",
       [&] {
         n.simulate_mouse_down(on(2), MouseButton::right());
         n.simulate_mouse_up(on(2), MouseButton::right());
       },
       {"click 2-2 of 1"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.input();
    std::vector<std::string> clicks;
    for (std::string& e : f.take())
      if (e.starts_with("click")) clicks.push_back(std::move(e));
    EXPECT_EQ(clicks, step.events);
  }
}

TEST(InteractiveTextHover, ReportsEachChangeOfTheOffsetUnderThePointerOnce) {
  Fixture f;
  f.spy->with_tooltip = false;
  auto& n = f.w.native();
  struct Step {
    Point<Pixels> to;
    std::vector<std::string> events;
    CursorStyle cursor;
  };
  const std::vector<Step> steps = {
      {on(0), {"hover 0"}, CursorStyle::Arrow},
      {on(0, 3), {}, CursorStyle::Arrow},  // within the same glyph
      {on(3), {"hover 3"}, CursorStyle::PointingHand},
      {on(4, 3), {"hover 4"}, CursorStyle::PointingHand},
      {on(5), {"hover 5"}, CursorStyle::Arrow},  // the range's end is not in it
      {kOutside, {}, CursorStyle::Arrow},         // leaving reports nothing
      {on(5, -2), {}, CursorStyle::Arrow},        // back on the glyph it left from
      {at(150, 5), {"hover 8"}, CursorStyle::Arrow},  // right of the line: its end
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.to.x.value << "," << step.to.y.value);
    n.simulate_mouse_move(step.to);
    EXPECT_EQ(f.take(), step.events);
    EXPECT_EQ(f.w.platform->cursor_style(), step.cursor);
  }
}

TEST(InteractiveTextHover, WithoutAClickCallbackNoCursorAndNoPressTracking) {
  Fixture f;
  f.spy->clickable = false;
  f.w.redraw();
  auto& n = f.w.native();
  n.simulate_mouse_move(on(3));
  EXPECT_EQ(f.w.platform->cursor_style(), CursorStyle::Arrow);
  n.simulate_click(on(3));
  EXPECT_EQ(f.take(), std::vector<std::string>{"hover 3"});
  // No press is pending, so the tooltip still shows.
  f.w.platform->run_until_parked();
  f.w.platform->advance_clock(500ms);
  EXPECT_TRUE(f.tooltip_shown()) << f.w.dump();
}

TEST(InteractiveTextTooltip, ShowsForTheCharacterUnderThePointerAndGoesWithItsBuilder) {
  Fixture f;
  auto& n = f.w.native();
  auto wait = [&](scheduler::Duration d) {
    f.w.platform->run_until_parked();
    f.w.platform->advance_clock(d);
  };
  // Plain text: the builder gives no view, so nothing shows.
  n.simulate_mouse_move(on(0));
  wait(500ms);
  EXPECT_FALSE(f.tooltip_shown());
  n.simulate_mouse_move(kOutside);
  wait(1s);

  // A pending press keeps the tooltip from starting.
  n.simulate_mouse_down(on(1));
  n.simulate_mouse_move(on(3));
  wait(500ms);
  EXPECT_FALSE(f.tooltip_shown());
  n.simulate_mouse_up(on(3));
  n.simulate_mouse_move(kOutside);
  wait(1s);

  n.simulate_mouse_move(on(4));
  wait(499ms);
  EXPECT_FALSE(f.tooltip_shown());
  wait(1ms);
  EXPECT_TRUE(f.tooltip_shown()) << f.w.dump();

  // The next frame without a builder drops the visible tooltip.
  f.spy->with_tooltip = false;
  f.w.redraw();
  EXPECT_FALSE(f.tooltip_shown()) << f.w.dump();
  // Dropped, not hidden: a builder set again later does not bring the old tooltip back.
  f.spy->with_tooltip = true;
  f.w.redraw();
  EXPECT_FALSE(f.tooltip_shown()) << f.w.dump();
}

}  // namespace
}  // namespace davi::components::interactive_text
