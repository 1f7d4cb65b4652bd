// A select opened from its trigger on the test platform: placed under the trigger (and kept in the
// window), focus moved by pointer and keys over the eligible rows, chosen by click, closed by a
// click outside, by Escape and by choosing, and its look as a scene.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "headless/components/popover/popover_root.h"
#include "headless/components/select/select_content.h"
#include "tests/components/golden_scene.h"
#include "tests/components/popover/overlay_fixture.h"

namespace headless::components::select {
namespace {

using davi::app::App;
using davi::app::Context;
using davi::app::Entity;
using davi::components::div;
using davi::components::StyleBuilder;
using davi::geometry::Corner;
using davi::window::ElementId;
using davi::window::Window;
using popover::PopoverAnchor;
using popover::PopoverAnchorType;
using popover::PopoverRoot;
using testing::px;

// Each colour differs in hue or saturation, so a dump line shows by its colour which style painted
// it. The dump prints the hue in degrees: 0.5 here reads as 180 there.
const davi::color::Hsla kRow = davi::color::hsla(0, 0, 0.5f, 1);
const davi::color::Hsla kFocused = davi::color::hsla(0.5f, 1, 0.5f, 1);
const davi::color::Hsla kSelected = davi::color::hsla(0.25f, 1, 0.5f, 1);
const davi::color::Hsla kTrigger = davi::color::hsla(0, 1, 0.5f, 1);

// Wraps a refinement as a shared function that lays r over whatever base it is given. Refiners can
// therefore be stacked: what r sets wins and the rest of the base stays.
davi::style::StyleRefiner refiner(davi::style::StyleRefinement r) {
  return std::make_shared<const std::function<davi::style::StyleRefinement(davi::style::StyleRefinement)>>(
      [r](davi::style::StyleRefinement base) {
        base.refine(r);
        return base;
      });
}

// Rows: 0 enabled, 1 separator, 2 disabled, 3 enabled; each 100 x 20, the separator 2 high.
std::vector<SelectItem> rows(std::shared_ptr<std::vector<std::size_t>> chosen) {
  // The handlers hold `chosen` by shared pointer, so a click reports its row index to the vector
  // the test reads, for as long as the items live.
  std::vector<SelectItem> items;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i == 1) {
      // The separator takes up an index of its own, so the indices in focused_ix, selected_ix and
      // `chosen` count it: the last row is 3, not 2.
      items.push_back(SelectItem::separator());
      continue;
    }
    SelectItem item = SelectItem::new_item(ElementId::integer(100 + i))
                          .disabled(i == 2)
                          .on_click(std::make_shared<const select_item::ClickFn::element_type>(
                              [chosen, i](const davi::components::ClickEvent&, Window&, App&) { chosen->push_back(i); }));
    // The reference points into `item`, so the styles have to be set before the item is moved into
    // the list below.
    SelectItemRow& row = *item.row();
    row.style = {{refiner(StyleBuilder{}.w(px(100)).h(px(20)).bg(kRow).value)}};
    // Sets the background and nothing else; the 100 x 20 size still comes from row.style, so a
    // focused row keeps its bounds and changes colour.
    row.focused_style = {{refiner(StyleBuilder{}.bg(kFocused).value)}};
    row.selected_style = {{refiner(StyleBuilder{}.bg(kSelected).value)}};
    items.push_back(std::move(item));
  }
  return items;
}

// A 300 x 200 window with an 80 x 20 trigger at `trigger`, opening the rows below it, and an
// unpainted focusable button at (200, 20).
struct SelectFixture {
  // These cells are declared before `w` because members are initialised in declaration order and
  // the render function handed to `w` copies their pointers. The test and the window then share
  // the same state.
  SelectContentStateCell state = SelectContentState::create();
  // Stays empty until the list is first opened. The extra shared pointer lets the opening callback
  // fill in the entity where the test can see it.
  std::shared_ptr<std::optional<Entity<SelectContent>>> content = std::make_shared<std::optional<Entity<SelectContent>>>();
  std::shared_ptr<std::vector<std::size_t>> chosen = std::make_shared<std::vector<std::size_t>>();
  std::shared_ptr<std::optional<davi::window::FocusHandle>> button =
      std::make_shared<std::optional<davi::window::FocusHandle>>();
  testing::OverlayWindow w;

  explicit SelectFixture(davi::geometry::Point<davi::geometry::Pixels> trigger = {px(20), px(20)})
      : w(
            [state = state, content = content, button = button, trigger](Window&, App& app) {
              // The render function runs again for each frame, so the handle is made once. A new
              // one per frame would leave an earlier focus on a handle that no element tracks.
              if (!*button) *button = app.focus_handle();
              PopoverAnchor anchor;
              anchor.popover_anchor_type = PopoverAnchorType::Component;
              anchor.component_corner = Corner::BottomLeft;
              auto open = std::make_shared<std::function<std::optional<Entity<SelectContent>>(Window&, App&)>>(
                  [state, content](Window&, App& app) {
                    // Created at the first opening and handed out again afterwards, so a reopened
                    // list is the same entity over the same state.
                    if (!*content) *content = SelectContent::create(state, popover::PopoverContentState::create(app), app);
                    return *content;
                  });
              // The popover gets two callbacks: one draws the trigger, whose mouse-down handler
              // does the opening, and `open` supplies the content.
              auto root = PopoverRoot<SelectContent>(
                              ElementId::name(xstd::SharedString::from_static("select")),
                              [](Entity<popover::PopoverRootRenderer> renderer, popover::popover_root::popover_root_like::ContentFn<SelectContent> content) {
                                return std::optional(davi::element::into_any_element(
                                    div().id("trigger").w(px(80)).h(px(20)).bg(kTrigger).on_any_mouse_down(
                                        popover::popover_open_handler<SelectContent>(renderer, content))));
                              },
                              open)
                              .anchor(anchor);
              // The trigger and the button are placed absolutely, so the coordinates in the tests
              // follow directly from the numbers here. The button has no background and adds no
              // quad to the dump.
              return davi::element::into_any_element(
                  div()
                      .size_full()
                      .child(div().absolute().left(trigger.x).top(trigger.y).child(std::move(root)))
                      .child(div().absolute().left(px(200)).top(px(20)).w(px(10)).h(px(10)).track_focus(**button)));
            },
            300, 200) {
    // The window has already been built here, but its render function holds the same state cell,
    // so the rows still reach the list.
    state->borrow_mut()->items = rows(chosen);
  }

  // The content must go before the App does.
  ~SelectFixture() { content->reset(); }

  // Reads the state cell and not the content entity, so it also answers before the first opening
  // and after closing.
  std::optional<std::size_t> focused() const { return state->borrow()->focused_ix; }
  // False before the first opening: has_value() is tested first, which keeps the dereference
  // behind it from touching an empty optional.
  bool has_focus() {
    return w.with_window([&](Window& window, App& app) {
      return content->has_value() &&
             window.focused() == (*content)->read(app).popover_content_state()->borrow()->focus_handle.id();
    });
  }
};

TEST(Select, OpensBelowItsTriggerAndClosesOnAClickOutside) {
  SelectFixture f;
  EXPECT_EQ(f.w.overlay_count(), 0u);
  // (30, 30) lies inside the trigger, which covers x 20 to 100 and y 20 to 40. The other tests
  // open the list with this same click.
  f.w.click({px(30), px(30)});
  EXPECT_EQ(f.w.overlay_count(), 1u);
  EXPECT_TRUE(f.has_focus());
  // The trigger's bottom-left corner (20, 40), 5 px lower: rows at 45, 65 and 85 (the separator
  // has no style, so no height).
  EXPECT_EQ(f.w.dump(),
            "quad order=1 bounds=(20, 20, 80, 20) color=hsla(0, 100%, 50%, 1)\n"
            "quad order=2 bounds=(20, 45, 100, 20) color=hsla(0, 0%, 50%, 1)\n"
            "quad order=3 bounds=(20, 65, 100, 20) color=hsla(0, 0%, 50%, 1)\n"
            "quad order=4 bounds=(20, 85, 100, 20) color=hsla(0, 0%, 50%, 1)\n");
  // Outside both the trigger and the rows, which end at x 120 and y 105.
  f.w.click({px(250), px(180)});
  EXPECT_EQ(f.w.overlay_count(), 0u);
  EXPECT_FALSE(f.has_focus());
  // Just the trigger's quad is left, so closing also takes the rows out of the scene.
  EXPECT_EQ(f.w.dump(), "quad order=1 bounds=(20, 20, 80, 20) color=hsla(0, 100%, 50%, 1)\n");
  EXPECT_TRUE(f.chosen->empty());
  // It opens again.
  f.w.click({px(30), px(30)});
  // The second opening goes through the branch that returns the existing content, so this covers
  // reuse of a closed entity.
  EXPECT_EQ(f.w.overlay_count(), 1u);
}

TEST(Select, NearTheWindowsBottomItIsMovedUpInsideTheMargin) {
  SelectFixture f({px(20), px(150)});
  // The trigger now covers y 150 to 170. The expected first row is at 200 - 8 - 60 = 132, which
  // puts it over the trigger.
  f.w.click({px(30), px(160)});
  // 60 px of rows from y 175 would end at 235: moved up to end 8 px above 200.
  EXPECT_NE(f.w.dump().find("bounds=(20, 132, 100, 20) color=hsla(0, 0%, 50%, 1)"), std::string::npos)
      << f.w.dump();
}

TEST(Select, KeysMoveTheFocusOverEligibleRowsAndEscapeCloses) {
  SelectFixture f;
  f.w.click({px(30), px(30)});
  // Nothing is focused after opening, so the first "down" lands on row 0 and does not step past
  // it.
  f.w.key("down");
  EXPECT_EQ(f.focused(), 0u);
  f.w.key("down");  // skips the separator and the disabled row
  EXPECT_EQ(f.focused(), 3u);
  f.w.key("down");  // no wrap
  EXPECT_EQ(f.focused(), 3u);
  // Row 3 is the third row with a height, hence y 85, and it is painted with kFocused in place of
  // kRow.
  EXPECT_NE(f.w.dump().find("bounds=(20, 85, 100, 20) color=hsla(180, 100%, 50%, 1)"), std::string::npos);
  f.w.key("up");
  EXPECT_EQ(f.focused(), 0u);
  f.w.key("escape");
  EXPECT_EQ(f.w.overlay_count(), 0u);
  EXPECT_TRUE(f.chosen->empty());
  // The state outlives the opening.
  EXPECT_EQ(f.focused(), 0u);
}

// Escape (the Cancel action) closes through the popover's two steps and gives focus back.
TEST(Select, EscapeClosesInTwoStepsThenFocusReturns) {
  SelectFixture f;
  // The button takes the focus before the list opens, so there is a known handle for the focus to
  // come back to.
  f.w.with_window([&](Window& window, App& app) { window.focus(**f.button, app); });
  f.w.click({px(30), px(30)});
  ASSERT_TRUE(f.has_focus());
  auto seen = std::make_shared<std::vector<testing::SeenEvent>>();
  // The state gives a reference that has to be upgraded to a strong entity. The result is
  // dereferenced unchecked, which relies on the list being open, as asserted above.
  Entity<popover::PopoverContentRenderer> renderer = f.w.with_window([&](Window&, App& app) {
    return *(*f.content)->read(app).popover_content_state()->borrow()->renderer().upgrade();
  });
  // Recording starts before the key press so that no closing event is missed, and the subscription
  // sits in a named local so that it lasts until the check.
  davi::app::Subscription recording = testing::record_popover_events(f.w, renderer, seen);

  f.w.key("escape");
  testing::expect_closed_in_two_steps(f.w, *seen, (*f.button)->id());
}

TEST(Select, PointingFocusesAnyRowAndClickingAnEnabledOneChoosesAndCloses) {
  SelectFixture f;
  f.w.click({px(30), px(30)});
  // y 75 falls in the third drawn row (65 to 85), which is index 2. The pointer may focus a
  // disabled row, although the keys skip it.
  f.w.native().simulate_mouse_move({px(50), px(75)});  // the disabled row
  EXPECT_EQ(f.focused(), 2u);
  // A click on a disabled row neither chooses nor closes: the list stays open and `chosen` stays
  // empty.
  f.w.click({px(50), px(75)});
  EXPECT_TRUE(f.chosen->empty());
  EXPECT_EQ(f.w.overlay_count(), 1u);
  // The keys carry on from the row the pointer focused: from 2, past the separator at 1, to 0.
  f.w.key("up");  // from the disabled row, past the separator
  EXPECT_EQ(f.focused(), 0u);
  f.w.click({px(50), px(95)});  // row 3
  EXPECT_EQ(*f.chosen, std::vector<std::size_t>{3});
  EXPECT_EQ(f.w.overlay_count(), 0u);
}

TEST(Select, FocusMovesFollowTheRules) {
  using Move = void (SelectContent::*)(Context<SelectContent>&);
  // One call of a focus method: the starting focus, the method, the focus expected afterwards and
  // whether observers of the content are told.
  struct Case {
    const char* what;
    std::vector<bool> eligible;  // false: a separator
    std::optional<std::size_t> from;
    Move move;
    std::optional<std::size_t> to;
    bool notified;
  };
  // Eligible rows sit at both ends with two separators between them, so a wrong direction gives a
  // different index: 0 for next, 3 for previous.
  const std::vector<bool> mixed{true, false, false, true};
  // The two ends differ when no row is eligible: select_first clears the focus and notifies, while
  // select_last leaves 1 in place and stays silent. select_next from unset behaves like
  // select_first and notifies even though the focus stays unset.
  const Case cases[] = {
      {"next from unset: the first", mixed, std::nullopt, &SelectContent::select_next, 0, true},
      {"previous from unset: the last", mixed, std::nullopt, &SelectContent::select_previous, 3, true},
      {"previous from the first: unchanged", mixed, 0, &SelectContent::select_previous, 0, false},
      {"first with none eligible: unset", {false, false}, 1, &SelectContent::select_first, std::nullopt, true},
      {"last with none eligible: nothing", {false, false}, 1, &SelectContent::select_last, 1, false},
      {"next from unset with none eligible: as first", {false}, std::nullopt, &SelectContent::select_next,
       std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The window draws an empty div and exists to supply an App. The content is never placed in
    // it, so the rows may all share the id 1.
    testing::OverlayWindow w([](Window&, App&) { return davi::element::into_any_element(div()); }, 100, 100);
    SelectContentStateCell state = SelectContentState::create();
    for (bool e : c.eligible) state->borrow_mut()->items.push_back(e ? SelectItem::new_item(ElementId::integer(1)) : SelectItem::separator());
    // Written straight into the state before the content and its observer exist, so the starting
    // focus cannot count as a notification.
    state->borrow_mut()->focused_ix = c.from;
    auto notified = std::make_shared<bool>(false);
    // Keeps the content alive after the update below. It is declared after `w`, so it is destroyed
    // first, as the content must go before the App.
    std::optional<Entity<SelectContent>> kept;
    w.app.update([&](App& app) {
      Entity<SelectContent> content = SelectContent::create(state, popover::PopoverContentState::create(app), app);
      kept = content;
      app.observe(content, [notified](App&) { return *notified = true; }).detach();
      // Deferred so that the move runs after the body of this update, when the observer is in
      // place to see its notification.
      app.defer([content, move = c.move](App& app) {
        content.update(app, [&](SelectContent& s, Context<SelectContent>& cx) { (s.*move)(cx); });
      });
    });
    EXPECT_EQ(state->borrow()->focused_ix, c.to);
    EXPECT_EQ(*notified, c.notified);
  }
}

// Twenty 20 px rows in a 200 px high window: the list stops at 150 px and scrolls inside.
TEST(Select, ALongListIsCappedAtThreeQuartersOfTheWindowAndScrolls) {
  SelectFixture f;
  for (std::size_t i = 0; i < 16; ++i) {
    // Four items are built each time and the first, an enabled row, is taken. The list ends with
    // 20 items, 19 of them 20 px high: 380 px, far over the cap.
    std::vector<SelectItem> more = rows(f.chosen);
    f.state->borrow_mut()->items.push_back(std::move(more[0]));
  }
  f.w.click({px(30), px(30)});
  // The height is read from the list's mouse-blocking hitbox, since the list has no quad of its
  // own to look for: 3/4 of 200 is 150.
  const bool capped = f.w.with_window([](Window& w, App&) {
    for (const davi::window::Hitbox& h : w.rendered_frame().hitboxes)
      if (h.behavior == davi::window::HitboxBehavior::BlockMouse && h.bounds.size.height == px(150)) return true;
    return false;
  });
  EXPECT_TRUE(capped);
  // The pointer is moved over the list before the wheel turns, so the scroll is aimed at an
  // element already under it.
  f.w.native().simulate_mouse_move({px(50), px(100)});
  f.w.native().simulate_scroll_wheel({px(50), px(100)}, davi::platform::ScrollDelta::pixels(0, -100));
  f.w.redraw();
  EXPECT_FLOAT_EQ(f.state->borrow()->scroll_handle.offset().y.value, -100);
  // Scrolled by five rows: the rows above the list's top (45) are clipped away, and the thumb
  // shows on the list's right edge.
  const std::string dump = f.w.dump();
  // A row at y 25 would be the one just above the list's top edge; finding it would mean that
  // scrolled-out rows are still painted.
  EXPECT_EQ(dump.find("bounds=(20, 25, 100, 20)"), std::string::npos) << dump;
  // Order 2 comes right after the trigger's quad, so the first row painted is the one sitting
  // exactly at the list's top.
  EXPECT_NE(dump.find("quad order=2 bounds=(20, 45, 100, 20)"), std::string::npos) << dump;
  // The list ends at x 120, so a quad starting at x 108 is the thumb, 12 px in from that edge; the
  // rows start at x 20.
  EXPECT_NE(dump.find("bounds=(108, "), std::string::npos) << dump;
}

// The open list with row 3 selected and row 0 under the pointer.
TEST(Select, GoldenSceneOfTheOpenList) {
  SelectFixture f;
  f.state->borrow_mut()->selected_ix = 3;
  // Unlike in the other tests the separator has a style here, so it takes 2 px and the rows after
  // it start at 67 and 87.
  f.state->borrow_mut()->separator_style = {{refiner(StyleBuilder{}.h(px(2)).bg(davi::color::hsla(0, 0, 0, 1)).value)}};
  f.w.click({px(30), px(30)});
  // (50, 50) is in row 0, which covers y 45 to 65. The redraw then paints its focused style next
  // to row 3's selected one.
  f.w.native().simulate_mouse_move({px(50), px(50)});
  f.w.redraw();
  testing::expect_scene_golden(f.w.dump(), "select", "open_list");
}

}  // namespace
}  // namespace headless::components::select
