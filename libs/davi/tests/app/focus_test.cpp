// Focus handles and their entries, the focus moves of a window, and tab order.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_test_support.h"
#include "davi/app/app.h"

namespace davi::app {
namespace {

using window::FocusHandle;
using window::FocusId;
using window::FocusMap;
using window::TabStopMap;

// The first update creates, focuses and drops the handles, and the flush at its end releases the
// entry. The checks need a second update, because inside the first one the entry is still counted.
TEST(FocusHandle, CountsHandlesAndReleasesTheEntryAtTheNextFlushClearingTheWindowFocus) {
  testing::Headless h;
  std::optional<FocusId> id;
  WindowHandle handle{};
  h.app.update([&](App& app) {
    FocusHandle focus = app.focus_handle().tab_index(3).tab_stop(true);
    id = focus.id();
    // A live entry has an odd generation here, and the id carries it, so the id can later be told
    // apart from another user of the same slot.
    EXPECT_EQ(id->generation % 2, 1u);
    handle = app.attach_window(type_id<int>(), {});
    // Being focused does not count as a handle: the window still has this focus when the closure
    // ends, yet the entry is released and the focus is cleared with it.
    app.window(handle.id)->focus(focus, app);
    FocusHandle copy = focus;  // reads the tab fields from the entry
    EXPECT_EQ(copy.tab_index(), 3);
    EXPECT_TRUE(copy.is_tab_stop());
    // The upgraded handle in the check below is a temporary, so it gives its count back at the end
    // of that statement and does not delay the release.
    auto weak = focus.downgrade();
    EXPECT_TRUE(weak.upgrade().has_value());
  });  // every handle dropped; the flush releases the entry
  h.app.update([&](App& app) {
    EXPECT_FALSE(app.focus_map()->is_live(*id));
    EXPECT_FALSE(app.window(handle.id)->focused().has_value());
    // Upgrading from a bare id has to fail once the entry is released, otherwise a stale id could
    // bring back a dead element.
    EXPECT_FALSE(FocusHandle::upgrade(*id, app.focus_map()).has_value());
    // The slot is reused under a new generation; the old id stays dead.
    FocusHandle next = app.focus_handle();
    EXPECT_EQ(next.id().index, id->index);
    EXPECT_NE(next.id().generation, id->generation);
    EXPECT_FALSE(app.focus_map()->is_live(*id));
  });
}

// Counts are raised and lowered from four threads at once on a single entry, so an update that was
// not atomic could lose a step.
TEST(FocusHandle, CopiesAndDropsFromManyThreadsKeepTheCountExact) {
  auto map = std::make_shared<FocusMap>();
  const FocusHandle handle = FocusHandle::create(map);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        // Each round adds one count for the copy and one for the upgraded handle, then drops both
        // at the end of the loop body. All 4000 rounds together therefore change the count by
        // zero.
        FocusHandle copy = handle;
        auto weak = copy.downgrade().upgrade();
      }
    });
  for (auto& t : threads) t.join();
  // If a count had been lost, the entry could look unreferenced here and its id would be in the
  // returned list.
  EXPECT_TRUE(map->release_unreferenced().empty());  // the original still counts
}

// A handle whose entry was released behind its back (its count given back by hand).
void with_released_handle(void (*use)(FocusHandle&)) {
  auto map = std::make_shared<FocusMap>();
  FocusHandle handle = FocusHandle::create(map);
  // The only handle holds a count of one, so giving it back leaves zero and the next call removes
  // the entry. The handle object still exists and its destructor runs when this function returns,
  // after use().
  map->release_one(handle.id());
  map->release_unreferenced();
  use(handle);
}

// EXPECT_DEATH runs each statement in a child process, so the stop does not end the test run. The
// first callback dies while copying; the second does nothing, so its stop comes from the handle's
// destructor.
TEST(FocusHandleDeathTest, CopyingOrDroppingAReleasedHandleStops) {
  EXPECT_DEATH(with_released_handle([](FocusHandle& h) { FocusHandle copy = h; }),
               "called `Option::unwrap\\(\\)` on a `None` value");
  EXPECT_DEATH(with_released_handle([](FocusHandle&) {}),
               "called `Option::unwrap\\(\\)` on a `None` value");
}

// Tab positions are compared as paths: the indices of the open groups followed by the handle's own
// index. Equal paths keep the order in which they were inserted.
TEST(TabStopMap, OrdersByGroupPathThenInsertion) {
  auto map = std::make_shared<FocusMap>();
  auto stop = [&](std::int64_t index) { return FocusHandle::create(map).tab_index(index).tab_stop(true); };
  TabStopMap tabs;
  const FocusHandle two = stop(2), zero = stop(0), negative = stop(-1), in_group_5 = stop(5),
                    in_group_0 = stop(0), group_itself = stop(1), zero_again = stop(0);
  tabs.insert(two);
  tabs.insert(zero);
  tabs.insert(negative);
  tabs.insert(group_itself);  // registered before its group opens
  // Opening a group adds an entry of its own with path [1]. Handles inserted until end_group() get
  // that path as a prefix, so in_group_5 becomes [1, 5].
  tabs.begin_group(1);
  tabs.insert(in_group_5);
  tabs.insert(in_group_0);
  tabs.end_group();
  // The group is closed again, so the path is [0] and not [1, 0]. It equals the path of `zero` and
  // sorts after it by insertion.
  tabs.insert(zero_again);
  // [-1] < [0] < [0] (later) < [1] < [1, 0] < [1, 5] < [2]
  std::vector<FocusId> order;
  // first() and next() pass over the group's own entry, which has no handle, so the result of
  // handle_at() can be dereferenced here.
  for (auto node = tabs.first(); node; node = tabs.next(*node)) order.push_back(tabs.handle_at(node->index)->id());
  EXPECT_EQ(order, (std::vector<FocusId>{negative.id(), zero.id(), zero_again.id(), group_itself.id(),
                                          in_group_0.id(), in_group_5.id(), two.id()}));
  std::vector<FocusId> backwards;
  for (auto node = tabs.last(); node; node = tabs.prev(*node)) backwards.push_back(tabs.handle_at(node->index)->id());
  EXPECT_EQ(backwards.size(), order.size());
  EXPECT_EQ(backwards.front(), two.id());
  // Entries are numbered by insertion: two, zero, negative and group_itself take 0 to 3, and
  // begin_group() takes 4.
  EXPECT_FALSE(tabs.handle_at(4).has_value());  // the group entry
}

// Registrations in a shuffled paint order: after every one, walking the map forwards and back
// gives the order of every id's latest registration, by path (a prefix first) and then by
// registration, as a plain stable sort of what was registered so far would.
TEST(TabStopMap, IsInOrderAfterEveryRegistrationWhateverTheirOrder) {
  struct Registration {
    std::size_t handle;
    std::optional<std::int64_t> group;  // registered inside a tab group of this index
    std::int64_t tab_index;
  };
  // Handle 0 registers twice: its second registration replaces the first wherever it falls.
  const std::vector<Registration> registrations = {
      {0, std::nullopt, 3},
      {1, std::nullopt, 0},
      {2, std::nullopt, 0},
      {3, std::nullopt, -2},
      {4, 5, 0},
      {5, 5, 0},
      {6, 5, -1},
      {7, std::nullopt, 5},
      {8, 0, 0},
      {9, std::nullopt, 0},
      {0, 5, 0},
      {10, std::int64_t{-7}, 9},
  };
  auto map = std::make_shared<FocusMap>();
  std::vector<FocusHandle> handles;
  // Eleven handles serve twelve registrations, because handle 0 appears twice.
  for (std::size_t i = 0; i < 11; ++i) handles.push_back(FocusHandle::create(map).tab_stop(true));
  // A fixed seed repeats the same shuffles on every run with a given standard library, so a
  // failing shuffle and step can be found again.
  std::mt19937 random(7);
  for (int shuffle = 0; shuffle < 20; ++shuffle) {
    std::vector<Registration> order = registrations;
    std::shuffle(order.begin(), order.end(), random);
    TabStopMap tabs;
    std::vector<std::pair<std::vector<std::int64_t>, std::size_t>> registered;  // (path, handle)
    for (std::size_t step = 0; step < order.size(); ++step) {
      const Registration& r = order[step];
      SCOPED_TRACE("shuffle " + std::to_string(shuffle) + ", step " + std::to_string(step));
      // The index is set just before the insert because handle 0 registers once with 3 and once
      // with 0, and the map has to see the value that belongs to this registration.
      handles[r.handle].set_tab_index(r.tab_index);
      // Each grouped registration opens and closes a group of its own. Groups with the same index
      // share the path prefix, so handles 4, 5 and 6 are ordered together although their groups
      // were opened separately.
      if (r.group) tabs.begin_group(*r.group);
      tabs.insert(handles[r.handle]);
      if (r.group) tabs.end_group();
      // The model forgets the handle's earlier registration and appends the new one at the end, so
      // a handle registered again ranks behind others with the same path.
      std::erase_if(registered, [&](const auto& e) { return e.second == r.handle; });
      std::vector<std::int64_t> path;
      if (r.group) path.push_back(*r.group);
      path.push_back(r.tab_index);
      registered.emplace_back(path, r.handle);

      auto expected_pairs = registered;
      // Only the paths are compared, so the stable sort keeps registration order among equals.
      // Vectors compare element by element with a prefix first: handle 7 at [5] precedes handle 4
      // at [5, 0] but follows handle 8 at [0, 0].
      std::stable_sort(expected_pairs.begin(), expected_pairs.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      std::vector<FocusId> expected;
      for (const auto& e : expected_pairs) expected.push_back(handles[e.second].id());
      std::vector<FocusId> forwards;
      for (auto node = tabs.first(); node; node = tabs.next(*node))
        forwards.push_back(tabs.handle_at(node->index)->id());
      ASSERT_EQ(forwards, expected);
      std::vector<FocusId> backwards;
      // Each step is put at the front, so the walk from the last entry can be checked against the
      // same expected order.
      for (auto node = tabs.last(); node; node = tabs.prev(*node))
        backwards.insert(backwards.begin(), tabs.handle_at(node->index)->id());
      ASSERT_EQ(backwards, expected);
      ASSERT_EQ(tabs.node(handles[r.handle].id())->path, path);
    }
  }
}

// A window painting focusable elements with the given tab stops, in paint order.
struct TabFixture {
  testing::Headless h;
  // Declared after h, so the handles are dropped while the app still exists.
  std::vector<FocusHandle> handles;
  WindowHandle handle{};

  explicit TabFixture(std::vector<bool> tab_stops, bool focus_enabled = true) {
    h.app.update([&](App& app) {
      for (bool s : tab_stops) handles.push_back(app.focus_handle().tab_stop(s));
      // This callback captures the constructor's parameters by reference, so it may only run
      // before the constructor returns. The draw callback runs on later draws as well and captures
      // `this` alone, so the fixture must stay at its address.
      handle = app.attach_window(type_id<int>(), [&](Window& w, App&) {
        w.set_focus_enabled(focus_enabled);
        w.set_root_draw([this](Window& w, App&) {
          for (const FocusHandle& f : handles) {
            // Each handle gets a dispatch node of its own; the node has to be open while the
            // handle is attached to it and closed before the next one starts.
            w.next_frame().dispatch_tree.push_node();
            w.set_focus_handle(f);
            // Elements that are not tab stops are inserted too. They are skipped when focus moves,
            // yet still mark a position to start from.
            w.insert_tab_stop(f);
            w.next_frame().dispatch_tree.pop_node();
          }
        });
      });
    });
  }
  // Index of the focused handle, -1 for none.
  int tab(bool forward, std::optional<int> from = std::nullopt) {
    int focused = -1;
    h.app.update([&](App& app) {
      Window& w = *app.window(handle.id);
      if (from) w.focus(handles[static_cast<std::size_t>(*from)], app);
      if (forward) w.focus_next_tab_stop(app); else w.focus_prev_tab_stop(app);
      // An empty optional equals no id, so a window without focus leaves the result at -1.
      for (std::size_t i = 0; i < handles.size(); ++i)
        if (w.focused() == handles[i].id()) focused = static_cast<int>(i);
    });
    return focused;
  }
};

// Starting from a non-stop still uses its place in the order: with stops {true, false, true},
// moving forward from 1 gives 2 and does not start over at 0.
TEST(TabOrder, MovesToTheNextTabStopWrappingAndSkippingElementsThatAreNotStops) {
  struct Case {
    const char* name;
    std::vector<bool> stops;
    bool forward;
    std::optional<int> from;
    int expected;
  };
  const Case cases[] = {
      {"no focus: first", {true, true, true}, true, std::nullopt, 0},
      {"no focus: last", {true, true, true}, false, std::nullopt, 2},
      {"last wraps to first", {true, true, true}, true, 2, 0},
      {"first wraps to last", {true, true, true}, false, 0, 2},
      {"skips non-stops", {true, false, true}, true, 0, 2},
      {"from a non-stop", {true, false, true}, true, 1, 2},
      {"first is no stop", {false, true, false}, true, std::nullopt, 1},
      {"last is no stop", {false, true, false}, false, std::nullopt, 1},
      {"no stops at all", {false, false}, true, std::nullopt, -1},
      {"nothing painted", {}, true, std::nullopt, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TabFixture f(c.stops);
    EXPECT_EQ(f.tab(c.forward, c.from), c.expected);
  }
}

// With focus enabled the same call would give 0, as in the "no focus: first" case above, so -1
// shows that the move was ignored.
TEST(TabOrder, FocusDisabledLeavesFocusAlone) {
  TabFixture f({true, true}, /*focus_enabled=*/false);
  EXPECT_EQ(f.tab(true), -1);
}

TEST(WindowFocus, RefocusingTheSameElementKeepsThePendingSequenceAndSkipsTheRefresh) {
  testing::Headless h;
  h.app.update([&](App& app) {
    FocusHandle a = app.focus_handle();
    WindowHandle handle = app.attach_window(type_id<int>(), {});
    Window& w = *app.window(handle.id);
    w.focus(a, app);
    // The flush settles the work of the first focus and gives a clean starting point. The second
    // focus is checked inside the same update, before the flush at its end could hide a refresh.
    app.flush_effects();
    EXPECT_FALSE(w.invalidator().is_dirty());
    w.focus(a, app);
    EXPECT_FALSE(w.invalidator().is_dirty());
  });
}

}  // namespace
}  // namespace davi::app
