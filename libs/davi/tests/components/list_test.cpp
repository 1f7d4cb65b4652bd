// The virtualised list on the test platform: entry sums and anchors, which entries a frame
// renders, scrolling by wheel, scrollbar and jumps, splicing above the view, tail follow and
// re-measuring after a width change.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "davi/components/div.h"
#include "davi/components/list/list.h"
#include "davi/test/blocks.h"

namespace davi::components::list {
namespace {

using app::App;
using element::testing::ViewWindow;
using geometry::px;
using window::ElementId;
using window::UniqueElementId;
using window::Window;
using xlayout::LayoutId;

// One entry: `area` square pixels wrapped to the width it is given (as text would be), and a
// record of the frames that painted it.
struct Row {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  std::uint64_t ix;
  float area;
  std::shared_ptr<std::vector<std::uint64_t>> painted;
  std::shared_ptr<std::vector<float>> painted_y;
  // When it names this entry: a rectangle (relative to the entry's top) to bring into view.
  std::shared_ptr<std::optional<std::pair<std::uint64_t, Bounds<Pixels>>>> autoscroll;
  window::HitboxBehavior hitbox = window::HitboxBehavior::Normal;
  // How many lines the window's line cache had handed out this frame when the entry painted.
  std::shared_ptr<std::size_t> lines_at_paint;

  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<UniqueElementId>&,
                                                     Window& window, App&) {
    // Its label, laid out as a text element would.
    const std::string label = "row " + std::to_string(ix);
    text_system::WindowTextSystem& text = window.text_system();
    const text_system::LineLayoutRun run{
        label.size(),
        text.text_system->resolve_font(
            text_system::Font::from_static_family(xstd::SharedString::from_static("Plex"))),
        10, 16};
    (void)text.line_layout_cache.line_box_state(
        {label, std::span(&run, 1), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    style::Style full_width;
    full_width.size.width = geometry::relative(1.0f);
    return {window.request_measured_layout(
                full_width, [area = area](Size<std::optional<Pixels>> known,
                                              Size<xlayout::AvailableSpace> available, Window&, App&) {
                  const float width = known.width ? known.width->value
                                      : available.width.kind == xlayout::AvailableSpace::Kind::Definite
                                          ? available.width.value.value
                                          : 100.0f;
                  return Size<Pixels>{px(width), px(area / width)};
                }),
            {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels> bounds,
                          std::monostate&, Window& window, App&) {
    window.insert_hitbox(bounds, hitbox);
    if (autoscroll && *autoscroll && (*autoscroll)->first == ix) {
      Bounds<Pixels> r = (*autoscroll)->second;
      r.origin = r.origin + bounds.origin;
      window.request_autoscroll(r);
    }
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
             std::monostate&, Window& window, App&) {
    *lines_at_paint = window.text_system().line_layout_cache.layout_index();
    painted->push_back(ix);
    painted_y->push_back(bounds.origin.y.value);
  }
};

// A 200 x 100 window showing one list whose entry i is heights[i] tall at width 200.
struct ListFixture {
  std::shared_ptr<std::vector<float>> heights = std::make_shared<std::vector<float>>();
  std::shared_ptr<std::vector<std::uint64_t>> painted = std::make_shared<std::vector<std::uint64_t>>();
  std::shared_ptr<std::vector<float>> painted_y = std::make_shared<std::vector<float>>();
  std::shared_ptr<int> renders = std::make_shared<int>(0);
  std::shared_ptr<std::size_t> lines_at_paint = std::make_shared<std::size_t>(0);
  std::shared_ptr<float> width = std::make_shared<float>(200);
  std::shared_ptr<window::HitboxBehavior> row_hitbox =
      std::make_shared<window::HitboxBehavior>(window::HitboxBehavior::Normal);
  std::shared_ptr<std::optional<std::pair<std::uint64_t, Bounds<Pixels>>>> autoscroll =
      std::make_shared<std::optional<std::pair<std::uint64_t, Bounds<Pixels>>>>();
  ListState state;
  std::unique_ptr<ViewWindow> w;

  explicit ListFixture(std::vector<float> h, ListAnchor edge = ListAnchor::Top, float overscan = 128)
      : state(h.size(), edge, px(overscan)) {
    *heights = std::move(h);
    w = std::make_unique<ViewWindow>([this](Window&, App&) {
      return list(
                 state,
                 [heights = heights, painted = painted, painted_y = painted_y, renders = renders,
                  autoscroll = autoscroll, row_hitbox = row_hitbox,
                  lines = lines_at_paint](std::uint64_t ix, Window&, App&) {
                   ++*renders;
                   return element::AnyElement::make(Row{ix, (*heights)[ix] * 200, painted,
                                                        painted_y, autoscroll, *row_hitbox, lines});
                 })
          .w(px(*width))
          .h(geometry::relative(1.0f))
          .into_any_element();
    });
  }
  // Draws a new frame and answers the entries it painted.
  std::vector<std::uint64_t> frame() {
    painted->clear();
    painted_y->clear();
    w->redraw();
    return *painted;
  }
  void wheel(float dy, float dx = 0) {
    painted->clear();
    painted_y->clear();
    w->native().simulate_mouse_move({px(50), px(50)});
    w->native().simulate_scroll_wheel({px(50), px(50)}, platform::ScrollDelta::pixels(dx, dy));
  }
  // Entries [first, last] visible at pixel top `top` of the content.
  std::pair<std::uint64_t, std::uint64_t> visible_at(double top) const {
    double y = 0;
    std::uint64_t first = 0;
    while (y + (*heights)[first] <= top) y += (*heights)[first++];
    std::uint64_t last = first;
    while (y + (*heights)[last] < top + 100 && last + 1 < heights->size()) y += (*heights)[last++];
    return {first, last};
  }
};

std::vector<float> random_heights(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(8, 70);
  std::vector<float> h(count);
  for (float& v : h) v = static_cast<float>(dist(rng));
  return h;
}

std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> v;
  for (std::uint64_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}

// [State]

TEST(ListState, SumsAnchorsAndSplices) {
  ListState state(10, ListAnchor::Top, px(0));
  {
    auto s = state.cell()->borrow_mut();
    for (std::uint64_t i = 0; i < 10; ++i) s->entries.set_measured_size(i, Size<Pixels>{px(5), px(10)});
    s->entries.set_measured_size(4, std::nullopt);  // unmeasured: adds nothing
  }
  EXPECT_EQ(state.offset_to_pixels({3, px(2)}), px(32));
  EXPECT_EQ(state.offset_to_pixels({6, px(0)}), px(50));
  EXPECT_EQ(state.offset_to_pixels({99, px(4)}), px(94));
  struct Case {
    float y;
    std::uint64_t ix;
    float offset;
  };
  // A boundary belongs to the later entry; the unmeasured entry 4 has no span.
  for (const Case& c : std::vector<Case>{{0, 0, 0}, {30, 3, 0}, {29.5f, 2, 9.5f}, {40, 5, 0},
                                         {89.9f, 9, 9.9f}, {90, 10, 0}, {95, 10, 5}, {-3, 0, -3}}) {
    SCOPED_TRACE(c.y);
    auto [before, entry] = state.offset_at_pixels(px(c.y));
    EXPECT_EQ(before.count, c.ix);
    EXPECT_EQ(entry.has_value(), c.ix < 10);
    EXPECT_NEAR(c.y - before.height.value, c.offset, 1e-4);
    const ListOffset o = offset_at(state.cell()->borrow()->entries, px(c.y));
    EXPECT_EQ(o.item_ix, c.ix);
    EXPECT_NEAR(o.offset_in_item.value, c.offset, 1e-4);
  }
  EXPECT_EQ(state.cell()->borrow()->entries.total().unmeasured_count, 1u);

  struct Splice {
    ListOffset anchor;
    std::uint64_t end, count;
    ListOffset expected;
  };
  for (const Splice& c : std::vector<Splice>{{{3, px(7)}, 5, 2, {0, px(0)}},
                                             {{9, px(7)}, 5, 2, {6, px(7)}},
                                             {{9, px(7)}, 0, 4, {13, px(7)}}}) {
    ListState s(10, ListAnchor::Top, px(0));
    s.jump_to(c.anchor);
    s.replace_leading(c.end, c.count);
    EXPECT_EQ(s.resolved_anchor(), c.expected);
    EXPECT_EQ(s.entry_count(), 10 - c.end + c.count);
  }
  ListState short_list(4, ListAnchor::Top, px(0));
  short_list.replace_leading(9, 1);  // past the end: nothing old is kept
  EXPECT_EQ(short_list.entry_count(), 1u);

  ListState empty_bottom(0, ListAnchor::Bottom, px(0));
  EXPECT_EQ(empty_bottom.resolved_anchor(), (ListOffset{0, px(0)}));
  EXPECT_EQ(empty_bottom.offset_to_pixels({3, px(6)}), px(6));

  ListState four(4, ListAnchor::Top, px(0));
  four.cell()->borrow_mut()->tail_follow = TailFollow::Following;
  four.jump_to({10, px(3)});
  EXPECT_EQ(four.resolved_anchor(), (ListOffset{4, px(0)}));
  EXPECT_EQ(four.cell()->borrow()->tail_follow, TailFollow::Following);
  four.jump_to({2, px(3)});
  EXPECT_EQ(four.cell()->borrow()->tail_follow, TailFollow::Detached);
}

// [Frames]

TEST(List, TenThousandEntriesRenderOnlyWhatIsInView) {
  ListFixture f(random_heights(10000, 7));
  const auto [first, last] = f.visible_at(0);
  EXPECT_EQ(*f.painted, range(first, last));
  // Entries in view plus those measured for the overscan band below (128 px, at most 70 each).
  EXPECT_LE(*f.renders, static_cast<int>(last - first + 1) + 128 / 8 + 1);
  const int before = *f.renders;
  EXPECT_EQ(f.frame(), range(first, last));
  EXPECT_LE(*f.renders - before, static_cast<int>(last - first + 1) + 1);
  EXPECT_EQ(f.painted_y->front(), 0.0f);
}

TEST(List, WheelScrollbarAndJumpLandWhereAsked) {
  ListFixture f(random_heights(10000, 11));
  f.frame();
  auto prefix = [&](std::uint64_t n) {
    double y = 0;
    for (std::uint64_t i = 0; i < n; ++i) y += (*f.heights)[i];
    return y;
  };
  // Wheel steps: each lands the content `top` pixels down; entries come in as they are measured.
  double top = 0;
  for (float dy : {-60.0f, -45.5f, 30.0f, -200.0f, -200.0f, 1000.0f}) {
    SCOPED_TRACE(dy);
    const double measured_end = f.state.cell()->borrow()->entries.total_height();
    top = std::clamp(top - dy, 0.0, std::max(0.0, measured_end - 100));
    f.wheel(dy);
    const auto [first, last] = f.visible_at(top);
    EXPECT_EQ(*f.painted, range(first, last));
    ASSERT_FALSE(f.painted_y->empty());
    EXPECT_NEAR(f.painted_y->front(), prefix(first) - top, 1e-3);
  }

  // Scrollbar: the thumb position is minus the content distance scrolled.
  f.state.begin_scrollbar_drag();
  const Pixels max_before = f.state.scrollbar_max_offset().height;
  f.state.scroll_from_scrollbar({px(0), px(-150)});
  f.frame();
  {
    const auto [first, last] = f.visible_at(150);
    EXPECT_EQ(*f.painted, range(first, last));
  }
  // Measuring entries below during the drag does not move the thumb's scale.
  EXPECT_EQ(f.state.scrollbar_max_offset().height, max_before);
  EXPECT_NEAR(f.state.scrollbar_offset().y.value, -150, 1e-3);
  f.state.end_scrollbar_drag();

  // A jump puts the entry at the top, even far outside what was measured.
  f.state.jump_to({5000, px(4)});
  f.frame();
  EXPECT_EQ(f.painted->front(), 5000u);
  EXPECT_EQ(f.painted_y->front(), -4.0f);
}

TEST(List, AWheelTurnIsTakenOnlyOnTheAxesItMoves) {
  // The entries' hitboxes lie above the list's and may block one scroll axis or both.
  using B = window::HitboxBehavior;
  struct Case {
    const char* name;
    B entries;
    float dx, dy;
    bool taken;
  };
  const Case cases[] = {
      {"no delta, nothing blocked", B::Normal, 0, 0, true},
      {"no delta, vertical blocked", B::BlockVerticalScroll, 0, 0, false},
      {"no delta, horizontal blocked", B::BlockHorizontalScroll, 0, 0, false},
      {"vertical delta, horizontal blocked", B::BlockHorizontalScroll, 0, -10, true},
      {"vertical delta, vertical blocked", B::BlockVerticalScroll, 0, -10, false},
      {"horizontal delta, vertical blocked", B::BlockVerticalScroll, -10, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFixture f(std::vector<float>(20, 30.0f));
    *f.row_hitbox = c.entries;
    auto notices = std::make_shared<int>(0);
    f.state.cell()->borrow_mut()->on_scroll = OnScroll(
        [notices](const ListScrollNotice&, Window&, App&) { ++*notices; });
    f.frame();
    f.wheel(c.dy, c.dx);
    EXPECT_EQ(*notices, c.taken ? 1 : 0);
  }
}

TEST(List, SplicingAboveTheViewKeepsTheVisibleEntryStill) {
  ListFixture f(random_heights(500, 3));
  f.state.jump_to({100, px(6)});
  f.frame();
  const std::vector<std::uint64_t> shown = *f.painted;
  const std::vector<float> at = *f.painted_y;
  // Ten entries above become twenty-five new ones.
  std::vector<float> spliced(25, 33.0f);
  spliced.insert(spliced.end(), f.heights->begin() + 10, f.heights->end());
  *f.heights = spliced;
  f.state.replace_leading(10, 25);
  f.frame();
  ASSERT_EQ(f.painted->size(), shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ((*f.painted)[i], shown[i] + 15);
  EXPECT_EQ(*f.painted_y, at);
}

TEST(List, TailFollowStaysAtTheEndUntilTheUserScrollsUp) {
  ListFixture f(std::vector<float>(20, 30.0f));
  f.state.cell()->borrow_mut()->tail_follow = TailFollow::Following;
  auto grow = [&](std::size_t n) {
    f.heights->resize(f.heights->size() + n, 30.0f);
    const ListOffset keep = f.state.resolved_anchor();
    f.state.reset_entries(f.heights->size());
    if (f.state.cell()->borrow()->tail_follow != TailFollow::Following) f.state.jump_to(keep);
    return f.frame();
  };
  for (int round = 0; round < 3; ++round) {
    const std::uint64_t last = grow(4).back();
    EXPECT_EQ(last, f.heights->size() - 1);
    EXPECT_EQ(f.painted_y->back(), 70.0f);  // the last entry's bottom on the list's bottom
  }
  f.wheel(50);  // towards the first entry
  EXPECT_EQ(f.state.cell()->borrow()->tail_follow, TailFollow::Detached);
  const std::vector<std::uint64_t> reading = *f.painted;
  EXPECT_EQ(grow(5), reading);
  // Back to the end (each step measures a little more of it): following again.
  for (int i = 0; i < 10 && f.state.cell()->borrow()->tail_follow != TailFollow::Following; ++i)
    f.wheel(-1000);
  EXPECT_EQ(f.state.cell()->borrow()->tail_follow, TailFollow::Following);
  const std::uint64_t last = grow(2).back();
  EXPECT_EQ(last, f.heights->size() - 1);
}

TEST(List, AWidthChangeReMeasuresAndAHeightChangeDoesNot) {
  ListFixture f(std::vector<float>(100, 20.0f));
  f.frame();
  auto measured = [&](std::uint64_t ix) { return f.state.cell()->borrow()->entries.measured_size(ix); };
  ASSERT_TRUE(measured(0));
  EXPECT_EQ(measured(0)->height, px(20));
  *f.width = 100;  // entries wrap to twice their height
  f.frame();
  EXPECT_EQ(measured(0)->height, px(40));
  EXPECT_EQ(*f.painted, range(0, 2));
  // Entries beyond the new overscan band were forgotten, not kept at the old height.
  EXPECT_FALSE(measured(20));
}

}  // namespace
}  // namespace davi::components::list

namespace davi::components::list {
namespace {

// An entry that asks for a rectangle to be shown moves the list on the same frame: above the
// view its top lands at the content's top; below, its bottom at the content's bottom, anchored
// on the highest entry that still fits. The first attempt leaves nothing behind in the frame.
TEST(List, AutoscrollRequestsScrollOnTheSameFrame) {
  ListFixture f(std::vector<float>(40, 30));  // 100 px view: entries 0..3 at the top
  f.state.jump_to({10, px(0)});
  EXPECT_EQ(f.frame(), range(10, 13));

  // Entry 12 wants 40 px starting 50 px into it: bottom at 2*30+50+40 = 150 > 100.
  *f.autoscroll = std::pair{std::uint64_t{12}, Bounds<Pixels>::from_xywh(px(0), px(50), px(10), px(40))};
  std::vector<std::uint64_t> painted = f.frame();
  // The rectangle ends 60+90 = 150 px below entry 10's top, so the top of the view moves to 50:
  // entry 11 at offset 20.
  EXPECT_EQ(f.state.resolved_anchor(), (ListOffset{11, px(20)}));
  EXPECT_EQ(painted, range(11, 14));
  EXPECT_EQ(f.painted_y->front(), -20.0f);
  // One hitbox per painted entry and the list's own: the first attempt's were dropped.
  EXPECT_EQ(f.w->with_window([](Window& w, App&) { return w.rendered_frame().hitboxes.size(); }),
            painted.size() + 1);

  // Entry 12 now wants a rectangle 25 px above its top: it lands at the top of the view.
  *f.autoscroll = std::pair{std::uint64_t{12}, Bounds<Pixels>::from_xywh(px(0), px(-25), px(10), px(5))};
  f.frame();
  EXPECT_EQ(f.state.resolved_anchor(), (ListOffset{12, px(-25)}));

  // A request inside the view changes nothing.
  f.state.jump_to({10, px(0)});
  *f.autoscroll = std::pair{std::uint64_t{11}, Bounds<Pixels>::from_xywh(px(0), px(0), px(10), px(10))};
  EXPECT_EQ(f.frame(), range(10, 13));
  EXPECT_EQ(f.state.resolved_anchor(), (ListOffset{10, px(0)}));
}

// The lines a discarded attempt laid out are not part of the frame: a frame that scrolled by
// autoscroll uses the lines of the entries it shows, as many as a frame drawn there at once.
TEST(List, AnAutoscrollRetryLeavesOnlyTheShownEntriesLinesInTheFrame) {
  ListFixture f(std::vector<float>(40, 30));
  f.state.jump_to({11, px(20)});
  f.frame();
  ASSERT_EQ(f.frame(), range(11, 14));  // everything around measured: one line per entry shown
  const std::size_t direct = *f.lines_at_paint;
  EXPECT_EQ(direct, 4u);

  f.state.jump_to({10, px(0)});
  f.frame();
  *f.autoscroll =
      std::pair{std::uint64_t{12}, Bounds<Pixels>::from_xywh(px(0), px(50), px(10), px(40))};
  EXPECT_EQ(f.frame(), range(11, 14));
  EXPECT_EQ(f.state.resolved_anchor(), (ListOffset{11, px(20)}));
  EXPECT_EQ(*f.lines_at_paint, direct);
}

}  // namespace
}  // namespace davi::components::list

namespace davi::components::list {
namespace {

// [Edges, modes and reports]

TEST(List, ABottomListRestsOnItsBottomEdgeAndKeepsShowingItsEnd) {
  // Shorter than the view: the entries sit on the bottom edge, and no anchor is set.
  ListFixture short_list({20, 20, 20}, ListAnchor::Bottom);
  EXPECT_EQ(*short_list.painted, range(0, 2));
  EXPECT_EQ(*short_list.painted_y, (std::vector<float>{40, 60, 80}));
  EXPECT_FALSE(short_list.state.cell()->borrow()->anchor);

  // Longer: its end is shown, and stays shown as entries are added while no anchor is set.
  ListFixture f(std::vector<float>(10, 30), ListAnchor::Bottom);
  EXPECT_EQ(*f.painted, range(6, 9));
  EXPECT_EQ(f.painted_y->back(), 70.0f);
  f.heights->resize(14, 30);
  f.state.reset_entries(14);
  EXPECT_EQ(f.frame(), range(10, 13));
  EXPECT_EQ(f.painted_y->back(), 70.0f);
  // Scrolled up it stays where the reader is; wheeled back to the end it lets go of its anchor.
  f.wheel(50);
  EXPECT_TRUE(f.state.cell()->borrow()->anchor);
  EXPECT_LT(f.painted->back(), 13u);
  f.wheel(-1000);
  EXPECT_FALSE(f.state.cell()->borrow()->anchor);
  EXPECT_EQ(f.painted->back(), 13u);
  EXPECT_EQ(f.painted_y->back(), 70.0f);
}

TEST(List, APendingAnchorPlacesItsEntryByFractionOnceItIsMeasuredAgain) {
  struct Case {
    const char* name;
    PendingAnchor pending;
    ListOffset expected;
  };
  // Entry 5 is 30 px tall, then 60 px after the width halves.
  const Case cases[] = {
      {"for the anchored entry: half of its new height above the view", {5, 0.5f}, {5, px(30)}},
      {"for another entry: taken and ignored", {7, 0.5f}, {5, px(15)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFixture f(std::vector<float>(30, 30));
    f.state.jump_to({5, px(15)});
    f.frame();
    *f.width = 100;
    f.state.cell()->borrow_mut()->pending_anchor = c.pending;
    f.frame();
    EXPECT_EQ(f.state.resolved_anchor(), c.expected);
    EXPECT_EQ(f.painted->front(), 5u);
    EXPECT_EQ(f.painted_y->front(), -c.expected.offset_in_item.value);
    EXPECT_FALSE(f.state.cell()->borrow()->pending_anchor);
  }
}

TEST(List, AFocusedEntryScrolledOutOfViewKeepsItsKeyHandling) {
  ListState state(40, ListAnchor::Top, px(128));
  auto handles = std::make_shared<std::vector<window::FocusHandle>>();
  auto keys = std::make_shared<std::vector<std::uint64_t>>();
  // Each entry tracks its own handle; entry 2 holds a focusable button.
  ViewWindow w(
      [state, handles, keys](Window&, App&) {
        return list(state,
                    [handles, keys](std::uint64_t ix, Window&, App&) {
                      auto row = div()
                                     .w_full()
                                     .h(px(30))
                                     .track_focus((*handles)[ix])
                                     .on_key_down([keys, ix](const platform::KeyDownEvent&, Window&,
                                                             App&) { keys->push_back(ix); });
                      if (ix != 2) return element::into_any_element(std::move(row));
                      return element::into_any_element(
                          std::move(row).child(div().size(px(10)).track_focus(handles->back())));
                    })
            .w(px(200))
            .h(px(100))
            .into_any_element();
      },
      [state, handles](App& app) {
        for (std::uint64_t ix = 0; ix <= 40; ++ix) handles->push_back(app.focus_handle());
        auto s = state.cell()->borrow_mut();
        for (std::uint64_t ix = 0; ix < 40; ++ix) s->entries.focus().emplace(ix, (*handles)[ix]);
      });
  w.with_window([&](Window& window, App& app) { window.focus(handles->back(), app); });
  w.redraw();
  auto press = [&] {
    w.native().simulate_input(platform::KeyDownEvent{platform::Keystroke{{}, "a", std::nullopt}});
  };
  auto contains_focused = [&](std::uint64_t ix) {
    return w.with_window([&](Window& window, App&) {
      return state.cell()->borrow()->entries.entry(ix).contains_focused(window);
    });
  };
  press();
  EXPECT_EQ(*keys, std::vector<std::uint64_t>{2});
  // The button lies inside entry 2: that entry, and no other, holds the focus.
  EXPECT_TRUE(contains_focused(2));
  EXPECT_FALSE(contains_focused(1));
  EXPECT_FALSE(
      w.with_window([](Window& window, App&) { return ListEntry{}.contains_focused(window); }));

  state.jump_to({20, px(0)});  // entry 2 is 600 px above the view, far past the overscan
  w.redraw();
  press();
  EXPECT_EQ(*keys, (std::vector<std::uint64_t>{2, 2}));
  EXPECT_TRUE(contains_focused(2));
  w.with_window([&](Window& window, App& app) { window.focus((*handles)[21], app); });
  w.redraw();
  EXPECT_FALSE(contains_focused(2));
  w.app.update([&](App&) {
    handles->clear();
    state.cell()->borrow_mut()->entries.focus().clear();
  });
}

TEST(List, MeasuringAllEntriesRendersEachOnceAndAgainAfterAReset) {
  ListFixture f(random_heights(50, 5));
  double total = 0;
  for (float h : *f.heights) total += h;
  const auto [first, last] = f.visible_at(0);
  const int in_view = static_cast<int>(last - first + 1);
  // A list that measures everything asks for it again whenever its entries are reset.
  f.state.cell()->borrow_mut()->measure_mode = ListMeasureMode::AllDone;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    f.state.reset_entries(50);
    EXPECT_EQ(f.state.cell()->borrow()->measure_mode, ListMeasureMode::AllPending);
    *f.renders = 0;
    EXPECT_EQ(f.frame(), range(first, last));
    // Every entry once, and those in view again for their elements.
    EXPECT_EQ(*f.renders, 50 + in_view);
    EXPECT_EQ(f.state.cell()->borrow()->measure_mode, ListMeasureMode::AllDone);
    EXPECT_EQ(f.state.cell()->borrow()->entries.total().unmeasured_count, 0u);
    EXPECT_NEAR(f.state.cell()->borrow()->entries.total_height(), total, 1e-3);
    *f.renders = 0;
    f.frame();
    EXPECT_EQ(*f.renders, in_view);
  }
}

TEST(List, WheelStepsAfterAResetAreDroppedUntilTheListIsDrawn) {
  ListFixture f(std::vector<float>(20, 30));
  auto notices = std::make_shared<int>(0);
  f.state.cell()->borrow_mut()->on_scroll =
      OnScroll([notices](const ListScrollNotice&, Window&, App&) { ++*notices; });
  f.frame();
  const int renders = f.w->renders();
  f.state.reset_entries(20);
  f.wheel(-50);
  EXPECT_EQ(*notices, 0);
  EXPECT_FALSE(f.state.cell()->borrow()->anchor);
  EXPECT_EQ(f.w->renders(), renders);  // the view was not told to draw again
  f.frame();
  f.wheel(-50);
  EXPECT_EQ(*notices, 1);
  EXPECT_EQ(f.state.resolved_anchor(), (ListOffset{1, px(20)}));
  EXPECT_EQ(f.painted->front(), 1u);
}

// Measures an element built anew each frame as a root with the given space, while prepainting.
struct MeasureProbe {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  std::function<element::AnyElement()> build;
  Size<xlayout::AvailableSpace> available;
  std::shared_ptr<Size<Pixels>> measured;

  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<LayoutId, std::monostate> request_layout(const std::optional<UniqueElementId>&,
                                                     Window& window, App& app) {
    return {window.request_layout(style::Style{}, {}, app), {}};
  }
  std::monostate prepaint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                          Window& window, App& app) {
    *measured = build().measure(available, window, app);
    return {};
  }
  void paint(const std::optional<UniqueElementId>&, Bounds<Pixels>, std::monostate&,
             std::monostate&, Window&, App&) {}
};

TEST(List, SizedFromItsEntriesItIsAsWideAsTheWidestAndAsTallAsAllWithinItsRoom) {
  using Space = xlayout::AvailableSpace;
  // 20 px entries. Before its first prepaint the list lays out for its overscan (40 px) as its
  // height, and measures down to twice that: entries 0..3, so entry 4 does not count.
  const std::vector<float> widths = {40, 60, 50, 30, 90, 20, 20, 20, 20, 20};
  struct Case {
    const char* name;
    Size<Space> available;
    Size<Pixels> expected;
  };
  const Case cases[] = {
      {"indefinite", {Space::min_content(), Space::max_content()}, {px(60), px(80)}},
      {"less room than entries", {Space::min_content(), Space::definite(px(50))}, {px(60), px(50)}},
      {"more room than entries",
       {Space::max_content(), Space::definite(px(500))},
       {px(60), px(80)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto measured = std::make_shared<Size<Pixels>>();
    ViewWindow w([&](Window&, App&) {
      ListState state(widths.size(), ListAnchor::Top, px(40));
      return element::AnyElement::make(
          MeasureProbe{[state, widths]() {
                         return list(state,
                                     [widths](std::uint64_t ix, Window&, App&) {
                                       element::testing::Leaf leaf;
                                       leaf.size = {px(widths[ix]), px(20)};
                                       return element::AnyElement::make(std::move(leaf));
                                     })
                             .with_sizing(ListSizing::FromEntries)
                             .into_any_element();
                       },
                       c.available, measured});
    });
    EXPECT_EQ(*measured, c.expected);
  }
}

TEST(List, ADetachedTailIsFollowedAgainWithinOnePixelOfTheEnd) {
  // 20 entries of 30 px in 100 px: the view's top can go down to 500.
  struct Case {
    float offset_in_16;  // entry 16 starts at 480
    TailFollow expected;
  };
  for (const Case& c : {Case{20, TailFollow::Following}, Case{19, TailFollow::Following},
                        Case{18.5f, TailFollow::Detached}, Case{0, TailFollow::Detached}}) {
    SCOPED_TRACE(c.offset_in_16);
    ListFixture f(std::vector<float>(20, 30));
    f.state.cell()->borrow_mut()->tail_follow = TailFollow::Following;
    f.frame();
    f.state.jump_to({16, px(c.offset_in_16)});
    ASSERT_EQ(f.state.cell()->borrow()->tail_follow, TailFollow::Detached);
    f.frame();
    EXPECT_EQ(f.state.cell()->borrow()->tail_follow, c.expected);
  }
}

TEST(List, EachWheelStepReportsTheRangeItStartedFrom) {
  struct Case {
    const char* name;
    std::size_t entries;
    ListAnchor edge;
    std::optional<ListOffset> jump;
    TailFollow tail;
    std::uint64_t start, end;
    bool has_anchor, following;
  };
  // 30 px entries in 100 px; every step scrolls 10 px down.
  const Case cases[] = {
      {"at the top", 20, ListAnchor::Top, std::nullopt, TailFollow::Off, 0, 4, true, false},
      {"an entry ending on the bottom edge is in", 20, ListAnchor::Top, ListOffset{0, px(20)},
       TailFollow::Off, 0, 4, true, false},
      {"into entry 1", 20, ListAnchor::Top, ListOffset{1, px(10)}, TailFollow::Off, 1, 5, true,
       false},
      {"content ending above the edge", 3, ListAnchor::Top, std::nullopt, TailFollow::Off, 0, 4,
       true, false},
      {"a bottom list at its end", 20, ListAnchor::Bottom, std::nullopt, TailFollow::Off, 16, 20,
       false, false},
      {"following the tail", 20, ListAnchor::Top, std::nullopt, TailFollow::Following, 16, 20, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFixture f(std::vector<float>(c.entries, 30), c.edge);
    auto notices = std::make_shared<std::vector<ListScrollNotice>>();
    {
      auto s = f.state.cell()->borrow_mut();
      s->tail_follow = c.tail;
      s->on_scroll =
          OnScroll([notices](const ListScrollNotice& n, Window&, App&) { notices->push_back(n); });
    }
    if (c.jump) f.state.jump_to(*c.jump);
    f.frame();
    f.wheel(-10);
    ASSERT_EQ(notices->size(), 1u);
    const ListScrollNotice& n = notices->front();
    EXPECT_EQ(n.visible_start, c.start);
    EXPECT_EQ(n.visible_end, c.end);
    EXPECT_EQ(n.entry_count, c.entries);
    EXPECT_EQ(n.has_anchor, c.has_anchor);
    EXPECT_EQ(n.following_tail, c.following);
  }
}

}  // namespace
}  // namespace davi::components::list
