// Pointer input through Div on the test platform: hover, group and active styles, drag and drop
// with a preview, file drops, scrolling through a scroll handle, tooltips on virtual time and
// the window border's resize edges.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/test/blocks.h"
#include "davi/components/div.h"
#include "support.h"
#include "davi/components/window_border.h"
#include "xlog/capture_logger.h"

namespace davi::components {
namespace {

using namespace std::chrono_literals;
using namespace xstd::literals;
using element::testing::Scripted;
using element::testing::ViewWindow;
using geometry::px;
using namespace testing;
using platform::MouseButton;

// These strings must match, character for character, how the dump prints a fill. Hue 0 is red, 120
// green and 240 blue, so a test can tell from the dump which style won.
const char* const kRedText = "hsla(0, 100%, 50%, 1)";
const char* const kGreenText = "hsla(120, 100%, 50%, 1)";
const char* const kBlueText = "hsla(240, 100%, 50%, 1)";

// A plain substring search over the whole dump: a bare color matches whichever item has it. Where
// the element matters, callers put its bounds in front of the color.
bool shows(ViewWindow& w, const std::string& text) { return w.dump().find(text) != std::string::npos; }

// Lets the tasks the last input started begin, then lets virtual time pass.
void wait(ViewWindow& w, scheduler::Duration duration) {
  // The order matters. A timer that a parked task has yet to create would count from the already
  // advanced clock, and the checks one millisecond before and at a delay would no longer hold.
  w.platform->run_until_parked();
  w.platform->advance_clock(duration);
}

// A view drawing one filled square, for drag previews and tooltips.
app::Entity<Scripted> square_view(App& app, float side, color::Hsla fill) {
  // Side and fill are captured by value because the closure runs when the view is drawn, after
  // this function has returned.
  return app.new_entity_value(Scripted{[side, fill](Window&, App&) {
    return element::into_any_element(div().size(px(side)).bg(fill));
  }});
}

// [Styles]

TEST(PointerStyles, HoverGroupHoverAndActiveStylesFollowThePointer) {
  ViewWindow w([](Window&, App&) {
    return element::into_any_element(
        div().size_full().child(
            div().id("card").group("card"_ss).w(px(100)).h(px(40)).bg(kRed)
                .hover([](StyleBuilder s) { return std::move(s).bg(kGreen); })
                .active([](StyleBuilder s) { return std::move(s).bg(kBlue); })
                .child(div().id("badge").size(px(10)).bg(kRed).group_hover(
                    "card"_ss, [](StyleBuilder s) { return std::move(s).bg(kBlue); }))));
  });
  // Each step starts from the pointer and button state the step before it left, so the steps can't
  // be reordered or run alone. The expected colors are those drawn once the input has been
  // handled.
  struct Step {
    const char* name;
    std::function<void()> input;
    std::string card, badge;
  };
  auto& n = w.native();
  // The point (50, 20) is on the 100 x 40 card but outside the 10 x 10 badge in its corner. The
  // badge therefore turns blue through the group's hover and not through being hit itself. While
  // pressed, the card is hovered and active at once, and blue shows that the active style wins
  // over the green hover style.
  const std::vector<Step> steps = {
      {"pointer outside", [&] { n.simulate_mouse_move(at(150, 80)); }, kRedText, kRedText},
      {"pointer on the card", [&] { n.simulate_mouse_move(at(50, 20)); }, kGreenText, kBlueText},
      {"pressed", [&] { n.simulate_mouse_down(at(50, 20)); }, kBlueText, kBlueText},
      {"released", [&] { n.simulate_mouse_up(at(50, 20)); }, kGreenText, kBlueText},
      {"pointer leaves", [&] { n.simulate_mouse_move(at(150, 80)); }, kRedText, kRedText},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.input();
    // The bounds tell the card from the badge, which may have the same color: when pressed both
    // are blue, and when the pointer is away both are red.
    EXPECT_TRUE(shows(w, "bounds=(0, 0, 100, 40) color=" + step.card)) << w.dump();
    EXPECT_TRUE(shows(w, "bounds=(0, 0, 10, 10) color=" + step.badge)) << w.dump();
  }
}

TEST(PointerStyles, MovesWithinOrOutsideAHoveredElementDrawNothingNew) {
  // One refinement serves the three elements below, so they differ only in how hover is tracked:
  // with an id, without one, and through a group name that no element here declares.
  auto hover = [](StyleBuilder s) { return std::move(s).bg(kGreen); };
  ViewWindow w([hover](Window&, App&) {
    return element::into_any_element(
        div().size_full()
            .child(div().id("kept").w(px(50)).h(px(20)).hover(hover))
            .child(div().w(px(50)).h(px(20)).hover(hover))  // no id: no state across frames
            .child(div().size(px(10)).group_hover("none"_ss, hover)));
  });
  struct Case {
    Point<Pixels> to;
    int new_renders;
  };
  // The children stack from the top: the one with an id covers y 0 to 20, the one without covers y
  // 20 to 40, both 50 px wide. Going from (12, 11) to (10, 30) leaves one and enters the other,
  // yet costs a single render. The moves run in order, since the count for each depends on where
  // the last one ended.
  const std::vector<Case> moves = {{at(150, 90), 0}, {at(160, 95), 0}, {at(10, 10), 1},
                                   {at(12, 11), 0},  {at(10, 30), 1},  {at(11, 31), 0},
                                   {at(150, 90), 1}, {at(151, 91), 0}};
  // Puts the pointer outside both hover boxes before counting, so that the first case measures a
  // move from outside to outside.
  w.native().simulate_mouse_move(at(150, 91));
  for (const Case& c : moves) {
    SCOPED_TRACE(::testing::Message() << c.to.x.value << "," << c.to.y.value);
    // Only the difference is compared, so renders from setting up the window and from earlier
    // moves don't count.
    const int before = w.renders();
    w.native().simulate_mouse_move(c.to);
    EXPECT_EQ(w.renders() - before, c.new_renders);
  }
}

TEST(PointerStyles, ATranslatedElementIsHitWhereItIsDrawnAtScaleTwo) {
  // Translated by (40, 20) logical pixels, (80, 40) device pixels at scale 2.
  auto build = [](Window&, App&) {
    // Layout puts the box at (0, 0) to (30, 20) and the translation draws it at (40, 20) to (70,
    // 40). Hit testing has to use the second rectangle.
    auto moved = div().id("moved").w(px(30)).h(px(20)).bg(kRed).hover(
        [](StyleBuilder s) { return std::move(s).bg(kGreen); });
    moved.style().translate = Point<Pixels>{px(40), px(20)};
    return element::into_any_element(div().size_full().child(std::move(moved)));
  };
  // The same logical pointer positions are used at both scales, so the expected hits must not
  // change with the scale.
  for (float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    ViewWindow w(build);
    w.native().simulate_resize({px(200), px(100)}, scale);
    struct Case {
      Point<Pixels> pointer;
      bool hovered;
    };
    // (45, 25) and (69, 39) lie just inside opposite corners of the drawn box. (10, 10) would hit
    // if the untranslated layout box were used. (85, 45) would hit at scale 2 if logical pointer
    // coordinates were compared with the device pixel box, which spans (80, 40) to (140, 80).
    for (const Case& c : {Case{at(45, 25), true}, Case{at(69, 39), true}, Case{at(10, 10), false},
                          Case{at(85, 45), false}}) {
      SCOPED_TRACE(::testing::Message() << c.pointer.x.value << "," << c.pointer.y.value);
      w.native().simulate_mouse_move(c.pointer);
      EXPECT_EQ(shows(w, kGreenText), c.hovered) << w.dump();
    }
  }
}

TEST(PaintRecords, TextStylesAndAnimationFrameRequestsAreLoggedAtDebugLevel) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  // The level is saved only after the assertion above, which can leave the test early. From here
  // to the point where it is put back there is no assertion that returns, so the debug level
  // doesn't stay on for later tests.
  const xlog::LevelFilter level = xlog::max_level();
  xlog::set_max_level(xlog::LevelFilter::debug);
  (void)log->take();
  // Shared with the render closure, which can run more than once. The flag makes the first render
  // alone ask for a frame; otherwise the frame it asked for would ask for another.
  auto asked = std::make_shared<bool>(false);
  {
    ViewWindow w([asked](Window& window, App&) {
      if (!*asked) {
        *asked = true;
        window.request_animation_frame();
      }
      return element::into_any_element(div().size(px(10)).text_color(kRed));
    });
    // Lets pending work finish while the window still exists. The window is gone at the end of
    // this scope, before the records are read.
    w.platform->run_until_parked();
  }
  xlog::set_max_level(level);
  // The three flags are filled differently. The layout flag is set only by a colored record that
  // comes before a colored paint record, which also checks the order. The other two are assigned
  // again at each matching record, so the last one decides.
  bool layout_text = false, text_style = false, animation = false;
  for (const xlog::CapturedRecord& r : log->take()) {
    const bool colored = r.message.find("color: Some(") != std::string::npos;
    if (r.target == "davi::components::interactive::interactivity") {
      // Request layout logs the text refinement before any paint does.
      if (r.message.starts_with("style.text=") && colored && !text_style) layout_text = true;
      if (r.message.starts_with("text_style=")) text_style = colored;
    }
    if (r.target == "davi::window::window::animation")
      animation = r.message.starts_with("entity_id=EntityId(");
  }
  EXPECT_TRUE(layout_text);
  EXPECT_TRUE(text_style);
  EXPECT_TRUE(animation);
}

// [Drag and drop]

struct Chip {
  // The value travels from the drag source to the drop listener, so finding 7 in the list shows
  // that the dragged payload itself arrived.
  int value;
};

TEST(PointerDrag, DragShowsAPreviewUnderThePointerAndDropsOntoTheTarget) {
  // Held through a shared pointer because the render closure and the listeners it builds keep
  // copies, and the test reads the result through its own.
  auto dropped = std::make_shared<std::vector<int>>();
  // An empty slot for the preview view. Creating the view needs an App, so the setup callback
  // passed to the window fills it, and the drag listener reads it when a drag begins.
  auto preview = std::make_shared<app::Entity<Scripted>>();
  ViewWindow w(
      [dropped, preview](Window&, App&) {
        return element::into_any_element(
            div().size_full().flex()
                .child(div().id("source").size(px(40)).bg(kRed).cursor(style::CursorStyle::ClosedHand)
                           .on_drag(Chip{7}, [preview](const Chip&, Point<Pixels>, Window&, App&) {
                             return element::view_of(*preview);
                           }))
                .child(div().id("target").size(px(40)).bg(kRed)
                           .drag_over<Chip>([](StyleBuilder s, const Chip&, Window&, App&) {
                             return std::move(s).bg(kGreen);
                           })
                           .on_drop<Chip>([dropped](const Chip& c, Window&, App&) {
                             dropped->push_back(c.value);
                           })));
      },
      [preview](App& app) { *preview = square_view(app, 8, kBlue); });
  auto& n = w.native();
  n.simulate_hover_status(true);
  n.simulate_mouse_move(at(10, 10));
  n.simulate_mouse_down(at(10, 10));
  // (11, 11) is about 1.41 px from the press at (10, 10).
  n.simulate_mouse_move(at(11, 11));  // within the 2 px threshold: no drag yet
  EXPECT_FALSE(shows(w, kBlueText));
  // The drag starts here, with the pointer at (50, 12) and the source's origin at (0, 0). The kept
  // offset is thus (50, 12), which puts the preview at (50 - 50, 12 - 12) = (0, 0).
  n.simulate_mouse_move(at(50, 12));
  // The preview keeps the offset at which the drag started from the source's origin.
  EXPECT_TRUE(shows(w, "bounds=(0, 0, 8, 8) color=" + std::string(kBlueText))) << w.dump();
  // With the same offset the preview moves to (60 - 50, 20 - 12) = (10, 8). The pointer is now
  // inside the target, which the flex row places at x 40 to 80, so its drag-over style applies as
  // well.
  n.simulate_mouse_move(at(60, 20));
  EXPECT_TRUE(shows(w, "bounds=(10, 8, 8, 8) color=" + std::string(kBlueText))) << w.dump();
  EXPECT_TRUE(shows(w, "bounds=(40, 0, 40, 40) color=" + std::string(kGreenText))) << w.dump();
  // The pointer is over the target, which sets no cursor; the closed hand comes from the source
  // being dragged.
  EXPECT_EQ(w.platform->cursor_style(), style::CursorStyle::ClosedHand);
  n.simulate_mouse_up(at(60, 20));
  EXPECT_EQ(*dropped, std::vector<int>{7});
  EXPECT_FALSE(shows(w, kBlueText));
  EXPECT_TRUE(w.app.update([](App& app) { return !app.has_active_drag(); }));
  // The slot is declared before the window and so would outlive it. Emptying it inside an update
  // releases the view's handle while the app still exists.
  w.app.update([&](App&) { *preview = {}; });
}

TEST(PointerDrag, AVetoedDropCallsNoListenerAndStillEndsTheDrag) {
  auto dropped = std::make_shared<int>(0);
  auto preview = std::make_shared<app::Entity<Scripted>>();
  ViewWindow w(
      [dropped, preview](Window&, App&) {
        return element::into_any_element(
            div().size_full().flex()
                .child(div().id("source").size(px(40)).on_drag(
                    Chip{1}, [preview](const Chip&, Point<Pixels>, Window&, App&) {
                      return element::view_of(*preview);
                    }))
                .child(div().id("target").size(px(40))
                           .can_drop([](const window::AnyValue&, Window&, App&) { return false; })
                           .on_drop<Chip>([dropped](const Chip&, Window&, App&) { ++*dropped; })));
      },
      [preview](App& app) { *preview = square_view(app, 8, kBlue); });
  auto& n = w.native();
  // No move comes first here: the press alone fixes the start point, and the following 40 px move
  // passes the default threshold and ends inside the target.
  n.simulate_mouse_down(at(10, 10));
  n.simulate_mouse_move(at(50, 10));
  n.simulate_mouse_up(at(50, 10));
  EXPECT_EQ(*dropped, 0);
  // A refused drop must still clear the app's active drag; otherwise the preview would go on
  // following the pointer after the release.
  EXPECT_TRUE(w.app.update([](App& app) { return !app.has_active_drag(); }));
  w.app.update([&](App&) { *preview = {}; });
}

// A press that moves no further than the threshold (2 px unless the element sets one; a
// negative or NaN one counts as 0) is still a click; one that moves further starts the drag,
// and its release clicks nothing.
TEST(PointerDrag, ADragStartsOnlyPastItsThresholdAndTakesTheClick) {
  struct Case {
    const char* name;
    // Empty means that the element sets no threshold at all, which is how the default is tested.
    std::optional<float> threshold;
    float move;
    bool drags;
  };
  // The comparison is strict: exactly 2 px against a threshold of 2 doesn't drag. With -5 taken as
  // 0, half a pixel is enough. NaN needs its own treatment because an ordinary comparison with it
  // is false, so "moved further than NaN" would never start a drag.
  const Case cases[] = {
      {"2 px, the default threshold", std::nullopt, 2, false},
      {"2.5 px, past the default", std::nullopt, 2.5f, true},
      {"9 px under a threshold of 10", 10, 9, false},
      {"10.5 px past a threshold of 10", 10, 10.5f, true},
      {"half a pixel under a negative threshold", -5, 0.5f, true},
      {"half a pixel under a NaN threshold", std::nanf(""), 0.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto clicks = std::make_shared<int>(0);
    auto preview = std::make_shared<app::Entity<Scripted>>();
    ViewWindow w(
        [&c, clicks, preview](Window&, App&) {
          auto source = div()
                            .id("source")
                            .size(px(40))
                            .on_click([clicks](const ClickEvent&, Window&, App&) { ++*clicks; })
                            .on_drag(Chip{1}, [preview](const Chip&, Point<Pixels>, Window&, App&) {
                              return element::view_of(*preview);
                            });
          // The two branches differ only in the threshold call. Passing 2 explicitly in the first
          // would no longer exercise the default.
          if (!c.threshold)
            return element::into_any_element(div().size_full().child(std::move(source)));
          return element::into_any_element(
              div().size_full().child(std::move(source).drag_threshold(*c.threshold)));
        },
        [preview](App& app) { *preview = square_view(app, 8, kBlue); });
    auto& n = w.native();
    n.simulate_mouse_move(at(10, 10));
    n.simulate_mouse_down(at(10, 10));
    // The move is purely horizontal, so the distance equals the case's value. The farthest one
    // ends at x 20.5, still inside the 40 px source, so a missing click is due to the drag and not
    // to releasing elsewhere.
    n.simulate_mouse_move(at(10 + c.move, 10));
    // Checked before the release, since the release ends the drag.
    EXPECT_EQ(w.app.update([](App& app) { return app.has_active_drag(); }), c.drags);
    n.simulate_mouse_up(at(10 + c.move, 10));
    EXPECT_EQ(*clicks, c.drags ? 0 : 1);
    w.app.update([&](App&) { *preview = {}; });
  }
}

// Only the left button drags: a right press with aux click and drag listeners that moves far
// past the threshold builds no drag view, and its release is an aux click, not a click.
TEST(PointerDrag, ARightButtonPressMovedPastTheThresholdStartsNoDragAndGivesAnAuxClick) {
  auto clicks = std::make_shared<std::vector<std::string>>();
  // Counts calls of the drag listener, which shows whether a drag was begun even if no preview
  // were drawn.
  auto views_built = std::make_shared<int>(0);
  auto preview = std::make_shared<app::Entity<Scripted>>();
  ViewWindow w(
      [clicks, views_built, preview](Window&, App&) {
        return element::into_any_element(div().size_full().child(
            div()
                .id("source")
                .size(px(40))
                .on_click(
                    [clicks](const ClickEvent&, Window&, App&) { clicks->push_back("click"); })
                .on_aux_click([clicks](const ClickEvent& e, Window&, App&) {
                  // The event kind is a variant, and std::get throws if it doesn't hold the mouse
                  // alternative. The button is read from the press half of the click.
                  const auto& mouse = std::get<ClickEvent::Mouse>(e.kind);
                  clicks->push_back(mouse.down.button == MouseButton::right() ? "aux right"
                                                                              : "aux other");
                })
                .on_drag(Chip{1},
                         [views_built, preview](const Chip&, Point<Pixels>, Window&, App&) {
                           ++*views_built;
                           return element::view_of(*preview);
                         })));
      },
      [preview](App& app) { *preview = square_view(app, 8, kBlue); });
  auto& n = w.native();
  n.simulate_mouse_move(at(10, 10));
  n.simulate_mouse_down(at(10, 10), MouseButton::right());
  n.simulate_mouse_move(at(30, 30), MouseButton::right());  // 28 px away
  // A second move past the threshold, so a drag that began one event late would be caught too.
  // (35, 30) is still inside the 40 px source, so the release can count as an aux click.
  n.simulate_mouse_move(at(35, 30), MouseButton::right());
  EXPECT_FALSE(w.app.update([](App& app) { return app.has_active_drag(); }));
  EXPECT_EQ(*views_built, 0);
  n.simulate_mouse_up(at(35, 30), MouseButton::right());
  EXPECT_EQ(*clicks, (std::vector<std::string>{"aux right"}));
  // The left button still drags the same element afterwards.
  n.simulate_mouse_down(at(10, 10));
  // The same 28 px move as before, now with the left button: it builds the view once, and the
  // release at the end adds nothing to the click list, which keeps its single entry.
  n.simulate_mouse_move(at(30, 30), MouseButton::left());
  EXPECT_TRUE(w.app.update([](App& app) { return app.has_active_drag(); }));
  EXPECT_EQ(*views_built, 1);
  n.simulate_mouse_up(at(30, 30));
  EXPECT_EQ(clicks->size(), 1u);
  w.app.update([&](App&) { *preview = {}; });
}

TEST(PointerDrag, FilesDroppedFromOutsideArriveAsExternalPaths) {
  auto received = std::make_shared<std::vector<std::string>>();
  // Files from outside use the same typed drop listener as drags inside the app, with the path
  // list as the payload type. The box covers (0, 0) to (50, 50), so (20, 20) is a hit and (150,
  // 80) is not.
  ViewWindow w([received](Window&, App&) {
    return element::into_any_element(div().size_full().child(
        div().id("drop").size(px(50)).on_drop<platform::ExternalPaths>(
            [received](const platform::ExternalPaths& paths, Window&, App&) {
              for (const auto& p : paths.paths()) received->push_back(p.string());
            })));
  });
  w.native().simulate_file_drop(platform::ExternalPaths({"/tmp/a.txt", "/tmp/b.png"}), at(150, 90),
                                at(20, 20));
  EXPECT_EQ(*received, (std::vector<std::string>{"/tmp/a.txt", "/tmp/b.png"}));
  EXPECT_TRUE(w.app.update([](App& app) { return !app.has_active_drag(); }));
  // Files dropped outside any target end the drag as well.
  w.native().simulate_file_drop(platform::ExternalPaths({"/tmp/c"}), at(150, 90), at(150, 80));
  // Still the two paths from the first drop: the third file reached no listener.
  EXPECT_EQ(received->size(), 2u);
  EXPECT_TRUE(w.app.update([](App& app) { return !app.has_active_drag(); }));
}

// [Scrolling]

TEST(PointerScroll, WheelScrollsThroughTheHandleAndPrepaintClamps) {
  // The closure keeps a copy of this handle, and the test reads offsets through its own. That
  // works because copies of a handle share one scroll state.
  scroll::ScrollHandle handle;
  ViewWindow w([handle](Window&, App&) {
    return element::into_any_element(
        div().size_full().child(div().id("list").w(px(100)).h(px(50)).overflow_y_scroll()
                                    .track_scroll(handle)
                                    .child(div().w(px(100)).h(px(200)).bg(kRed))));
  });
  // The greatest offset is content size minus viewport size: 200 - 50 = 150 vertically and 100 -
  // 100 = 0 horizontally. It is stored as a positive size, while scrolling down makes the offset
  // itself negative.
  EXPECT_EQ(handle.max_offset(), (Size<Pixels>{px(0), px(150)}));
  const float line = w.with_window([](Window& window, App&) { return window.line_height().value; });
  struct Case {
    const char* name;
    platform::ScrollDelta delta;
    float expected_y;
  };
  // The offsets build on each other: 0 - 30 = -30, then the horizontal 10 gives -40, then three
  // lines more. The line case holds only while three lines fit in the 110 px left before the end
  // at -150. The last two cases overshoot on purpose and stop at -150 and 0.
  const std::vector<Case> cases = {
      {"pixels down", platform::ScrollDelta::pixels(0, -30), -30},
      {"horizontal wheel scrolls the only scrolling axis", platform::ScrollDelta::pixels(-10, 0), -40},
      {"three lines", platform::ScrollDelta::lines(0, -3), -40 - 3 * line},
      {"past the end clamps", platform::ScrollDelta::pixels(0, -1000), -150},
      {"back past the start clamps", platform::ScrollDelta::pixels(0, 1000), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.native().simulate_mouse_move(at(20, 20));
    w.native().simulate_scroll_wheel(at(20, 20), c.delta);
    EXPECT_NEAR(handle.offset().y.value, c.expected_y, 1e-3f);
    // Compares the drawn content's y with the offset, so a handle that changes without the content
    // moving fails. The check passes by default when the expected offset isn't a whole number,
    // which depends on the line height.
    EXPECT_TRUE(shows(w, "bounds=(0, " + std::to_string(static_cast<int>(std::lround(c.expected_y))))
                || c.expected_y != std::round(c.expected_y))
        << w.dump();
  }
  // Scrolling outside the list moves nothing.
  w.native().simulate_scroll_wheel(at(150, 90), platform::ScrollDelta::pixels(0, -30));
  // The offset was left at 0 by the last case, so any movement from the wheel outside would show.
  EXPECT_EQ(handle.offset().y.value, 0.0f);
  // Setting the offset stores it as given, even out of range. The limit is applied when the next
  // frame is laid out, which is why -1000 can be read back until the redraw turns it into -150.
  handle.set_offset(px(0), px(-1000));
  EXPECT_EQ(handle.offset().y.value, -1000.0f);
  w.redraw();
  EXPECT_EQ(handle.offset().y.value, -150.0f);
}

// A wheel or touchpad delta over a scroll container: one axis scrollable takes a delta of the
// other axis unless the style restricts scrolling to its axis; both scrollable without
// concurrent scrolling keep only the larger component (the vertical one on a tie).
TEST(PointerScroll, ADeltaOnBothAxesKeepsTheLargerOneAndAnAxisRestrictionDropsTheOther) {
  enum class Axes { X, Y, Both };
  struct Case {
    const char* name;
    Axes axes;
    bool restrict_to_axis;
    bool concurrent;
    platform::ScrollDelta delta;
    float dx, dy;  // expected movement, in lines for a line delta
  };
  using platform::ScrollDelta;
  // Size is compared without the sign: (5, -4) keeps x because 5 > 4, and so does (-5, 4). (4, -4)
  // and (-4, 4) are ties and keep y. On a list with one scrolling axis, a diagonal delta uses that
  // axis's own component, and the other component stands in only when the wheel moves purely along
  // the other axis.
  const Case cases[] = {
      {"(3, -4): only y", Axes::Both, false, false, ScrollDelta::pixels(3, -4), 0, -4},
      {"(4, -4): a tie keeps y", Axes::Both, false, false, ScrollDelta::pixels(4, -4), 0, -4},
      {"(-4, 4): a tie keeps y", Axes::Both, false, false, ScrollDelta::pixels(-4, 4), 0, 4},
      {"(5, -4): only x", Axes::Both, false, false, ScrollDelta::pixels(5, -4), 5, 0},
      {"(-5, 4): only x", Axes::Both, false, false, ScrollDelta::pixels(-5, 4), -5, 0},
      {"(-0.5, 0.25): only x", Axes::Both, false, false, ScrollDelta::pixels(-0.5f, 0.25f), -0.5f,
       0},
      {"lines (1, -2): only y", Axes::Both, false, false, ScrollDelta::lines(1, -2), 0, -2},
      {"lines (-3, 2): only x", Axes::Both, false, false, ScrollDelta::lines(-3, 2), -3, 0},
      {"concurrent scrolling keeps both", Axes::Both, false, true, ScrollDelta::pixels(3, -4), 3,
       -4},
      {"restricted, both axes: unaffected", Axes::Both, true, false, ScrollDelta::pixels(-6, 2), -6,
       0},
      {"y only: x of a diagonal delta dropped", Axes::Y, false, false, ScrollDelta::pixels(30, -4),
       0, -4},
      {"y only: horizontal delta scrolls y", Axes::Y, false, false, ScrollDelta::pixels(-10, 0), 0,
       -10},
      {"y only, restricted: horizontal delta moves nothing", Axes::Y, true, false,
       ScrollDelta::pixels(-10, 0), 0, 0},
      {"y only, restricted: vertical delta", Axes::Y, true, false, ScrollDelta::pixels(0, 7), 0, 7},
      {"x only: vertical delta scrolls x", Axes::X, false, false, ScrollDelta::pixels(0, 9), 9, 0},
      {"x only, restricted: vertical delta moves nothing", Axes::X, true, false,
       ScrollDelta::pixels(0, 9), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scroll::ScrollHandle handle;
    ViewWindow w([&c, handle](Window&, App&) {
      auto list = div().id("list").w(px(100)).h(px(50)).track_scroll(handle);
      // For lists that scroll both ways, this condition and the next one both hold, so both
      // builders run on the same element.
      if (c.axes != Axes::Y)
        (void)std::move(list).overflow_x_scroll();  // the builders set in place
      if (c.axes != Axes::X) (void)std::move(list).overflow_y_scroll();
      // The two flags are set straight on the style for every case, false included, so no case
      // depends on their defaults.
      list.style().restrict_scroll_to_axis = c.restrict_to_axis;
      list.style().allow_concurrent_scroll = c.concurrent;
      return element::into_any_element(
          div().size_full().child(std::move(list).child(div().w(px(400)).h(px(400)).bg(kRed))));
    });
    // Room to move both ways on a scrollable axis.
    const float start_x = c.axes == Axes::Y ? 0 : -100, start_y = c.axes == Axes::X ? 0 : -100;
    handle.set_offset(px(start_x), px(start_y));
    // The starting offset goes through a frame before the wheel arrives, so the expected values
    // are measured from an offset that has already been laid out.
    w.redraw();
    // Expected movements of line deltas are given in lines and multiplied by the window's line
    // height: (1, -2) lines moves y by minus two line heights. Pixel deltas use a factor of 1.
    const float unit =
        c.delta.kind == ScrollDelta::Kind::Lines
            ? w.with_window([](Window& window, App&) { return window.line_height().value; })
            : 1.0f;
    w.native().simulate_mouse_move(at(20, 20));
    w.native().simulate_scroll_wheel(at(20, 20), c.delta);
    EXPECT_FLOAT_EQ(handle.offset().x.value, start_x + c.dx * unit);
    EXPECT_FLOAT_EQ(handle.offset().y.value, start_y + c.dy * unit);
  }
}

// [Tooltips]

TEST(PointerTooltip, ShowsAfterTheDelayAndHidesOnLeave) {
  auto tip = std::make_shared<app::Entity<Scripted>>();
  ViewWindow w(
      [tip](Window&, App&) {
        return element::into_any_element(div().size_full().child(
            div().id("button").size(px(30)).tooltip([tip](Window&, App&) { return element::view_of(*tip); })));
      },
      [tip](App& app) { *tip = square_view(app, 12, kBlue); });
  auto& n = w.native();
  // Entering starts the delay of 500 ms. The waits of 300 and 199 ms add up to 499, so nothing
  // shows yet, and one more millisecond brings the tooltip. If the move in between restarted the
  // delay, it would still be hidden then.
  n.simulate_mouse_move(at(10, 10));
    wait(w, 300ms);
  n.simulate_mouse_move(at(12, 10));  // moving within the element does not restart the delay
  wait(w, 199ms);
  EXPECT_FALSE(shows(w, kBlueText));
  wait(w, 1ms);
  // Placed one pixel right of and below the pointer where it was when built.
  EXPECT_TRUE(shows(w, "bounds=(13, 11, 12, 12) color=" + std::string(kBlueText))) << w.dump();
  // Leaving hides it without any clock advance, unlike the hoverable kind tested further down.
  n.simulate_mouse_move(at(100, 80));
    EXPECT_FALSE(shows(w, kBlueText)) << w.dump();

  // Leaving before the delay shows nothing.
  n.simulate_mouse_move(at(10, 10));
  // Half the delay passes, then the pointer leaves. The full second afterwards goes well past the
  // original deadline and shows that the pending tooltip was dropped, not merely late.
  wait(w, 250ms);
  n.simulate_mouse_move(at(100, 80));
  wait(w, 1s);
  EXPECT_FALSE(shows(w, kBlueText));
  w.app.update([&](App&) { *tip = {}; });
}

TEST(PointerTooltip, StaysInsideTheViewportNearItsEdges) {
  // A 200 x 100 window; the tooltip goes right of and below the pointer when it fits there,
  // else left of or above it, else against the window's start.
  struct Case {
    const char* name;
    Point<Pixels> pointer;
    float side;
    float x, y;
  };
  // Along each axis the tooltip starts at pointer + 1. From 187 it ends at 188 + 12 = 200, which
  // still fits. From 190 it would end at 203, so it flips to 190 - 1 - 12 = 177. Likewise 95 flips
  // to 82 vertically. The 90 px one at y 50 would end at 141 below and start at -41 above, so it
  // falls back to 0, while x = 11 still fits.
  const Case cases[] = {
      {"room after the pointer", at(10, 10), 12, 11, 11},
      {"ends exactly on the right edge", at(187, 10), 12, 188, 11},
      {"past the right edge", at(190, 10), 12, 177, 11},
      {"past the bottom edge", at(10, 95), 12, 11, 82},
      {"past both edges", at(190, 95), 12, 177, 82},
      {"no room on either side", at(10, 50), 90, 11, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tip = std::make_shared<app::Entity<Scripted>>();
    ViewWindow w(
        [tip](Window&, App&) {
          return element::into_any_element(div().id("area").size_full().tooltip(
              [tip](Window&, App&) { return element::view_of(*tip); }));
        },
        [tip, side = c.side](App& app) { *tip = square_view(app, side, kBlue); });
    w.native().simulate_mouse_move(c.pointer);
    wait(w, 500ms);
    // The coordinates are floats with whole values and must print without a fraction to match the
    // dump's text.
    EXPECT_TRUE(shows(w, fmt::format("bounds=({}, {}, {}, {}) color={}", c.x, c.y, c.side, c.side,
                                     kBlueText)))
        << w.dump();
    w.app.update([&](App&) { *tip = {}; });
  }
}

TEST(PointerTooltip, APressHidesAPlainTooltipAndAHoverableOneLingers) {
  auto tip = std::make_shared<app::Entity<Scripted>>();
  ViewWindow w(
      [tip](Window&, App&) {
        // Both elements share one builder and so show the same view. Any difference in behavior
        // comes from the kind of tooltip.
        auto build = [tip](Window&, App&) { return element::view_of(*tip); };
        return element::into_any_element(div().size_full().child(div().id("plain").size(px(30)).tooltip(build))
                                             .child(div().id("rich").size(px(30)).hoverable_tooltip(build)));
      },
      [tip](App& app) { *tip = square_view(app, 12, kBlue); });
  auto& n = w.native();
  n.simulate_mouse_move(at(10, 10));
  wait(w, 500ms);
  ASSERT_TRUE(shows(w, kBlueText));
  n.simulate_mouse_down(at(10, 10));
  EXPECT_FALSE(shows(w, kBlueText));
  n.simulate_mouse_up(at(10, 10));

  // The second box lies below the first, from y 30 to 60, so (10, 40) is on the hoverable one.
  n.simulate_mouse_move(at(10, 40));
  wait(w, 500ms);
  ASSERT_TRUE(shows(w, kBlueText)) << w.dump();
  n.simulate_mouse_down(at(10, 40));
  n.simulate_mouse_up(at(10, 40));
  EXPECT_TRUE(shows(w, kBlueText));
  // This point is away from both the box and the tooltip, which sits near (11, 41). The move
  // starts a hide delay of 500 ms, checked below as 499 ms still shown and 1 ms more gone.
  n.simulate_mouse_move(at(150, 90));
  EXPECT_TRUE(shows(w, kBlueText));  // waiting to hide
  wait(w, 499ms);
  EXPECT_TRUE(shows(w, kBlueText));
  wait(w, 1ms);
  EXPECT_FALSE(shows(w, kBlueText));
  w.app.update([&](App&) { *tip = {}; });
}

// [Window border]

TEST(WindowBorder, EdgesAndCursors) {
  using platform::ResizeEdge;
  using style::CursorStyle;
  struct Case {
    float x, y;
    std::optional<ResizeEdge> edge;
  };
  const Size<Pixels> window{px(800), px(600)};
  // The window's own corners (0, 0) and (800, 600) count as inside; an edge needs a point beyond
  // them. A point beyond on both axes gives a corner, as (-3, 700) gives the bottom left. Negative
  // zero counts as left of the window although it compares equal to 0, so a plain less-than test
  // would miss that case.
  const std::vector<Case> cases = {
      {-1, -1, ResizeEdge::TopLeft},   {801, -5, ResizeEdge::TopRight},  {400, -1, ResizeEdge::Top},
      {801, 300, ResizeEdge::Right},   {400, 601, ResizeEdge::Bottom},   {-3, 700, ResizeEdge::BottomLeft},
      {900, 700, ResizeEdge::BottomRight}, {-0.0f, 10, ResizeEdge::Left}, {400, 300, std::nullopt},
      {0, 0, std::nullopt},            {800, 600, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(window_border::resize_edge(at(c.x, c.y), window), c.edge);
  }
  EXPECT_EQ(window_border::resize_cursor(ResizeEdge::TopLeft), CursorStyle::ResizeUpLeftDownRight);
  EXPECT_EQ(window_border::resize_cursor(ResizeEdge::BottomLeft), CursorStyle::ResizeUpRightDownLeft);
  EXPECT_EQ(window_border::resize_cursor(ResizeEdge::Left), CursorStyle::ResizeLeftRight);
  EXPECT_EQ(window_border::resize_cursor(ResizeEdge::Bottom), CursorStyle::ResizeUpDown);
}

TEST(WindowBorder, ALeftPressBeyondTheWindowsBoundsStartsAResizeWithClientDecorations) {
  ViewWindow w([](Window& window, App&) {
    return element::into_any_element(
        window_border::window_border(element::into_any_element(div().size_full()), window));
  });
  auto& n = w.native();
  n.simulate_hover_status(true);
  n.set_decorations(platform::WindowDecorations::Client);
  // Draws a frame after the switch to client decorations, so that the border element is built for
  // them before input arrives.
  w.redraw();
  // The drawn surface (200 x 100) reaches past the window's bounds, as a shadow margin does.
  n.set_content_size({px(180), px(90)});
  n.simulate_mouse_move(at(190, 50));
  // The cursor requests belong to the rendered frame, so a frame has to be drawn with the pointer
  // at its new place. At (190, 50) it is past the 180 px width but within the height, which makes
  // it the right edge.
  w.redraw();
  const auto requests = w.with_window([](Window& window, App&) { return window.rendered_frame().cursor_styles; });
  // Stops the test here if the count is wrong, since the next line indexes the first entry.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].style, style::CursorStyle::ResizeLeftRight);
  n.simulate_mouse_down(at(190, 50), MouseButton::right());
  EXPECT_TRUE(n.resize_starts().empty());
  // Past 180 horizontally and past 90 vertically, hence the bottom right corner.
  n.simulate_mouse_down(at(190, 95));
  EXPECT_EQ(n.resize_starts(), std::vector<platform::ResizeEdge>{platform::ResizeEdge::BottomRight});
  // A left press inside the bounds adds no entry, so the list still holds just the one resize from
  // before.
  n.simulate_mouse_down(at(50, 50));
  EXPECT_EQ(n.resize_starts().size(), 1u);
}

}  // namespace
}  // namespace davi::components
