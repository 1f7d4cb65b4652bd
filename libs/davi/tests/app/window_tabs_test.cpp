// The window-tab bookkeeping the tab callbacks run: a window's own group, merging every group
// into the window's, the neighbouring tab either way, and a window leaving.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "davi/app/system_window_tab.h"

namespace davi::app {
namespace {

using Tab = SystemWindowTabController::Tab;
using window::WindowHandle;
using window::WindowId;

WindowHandle handle(std::uint32_t index) { return {WindowId{index, 1}, TypeId{}}; }

// Maps a letter to a tab: 'A' gives index 1 and 'C' gives 3. The letter is also the title, which
// lets names() read the groups back. Two calls with the same letter build equal tabs, which the
// merging row with a shared tab relies on.
Tab tab(char name) {
  const auto index = static_cast<std::uint32_t>(name - 'A' + 1);
  return Tab{xstd::SharedString::copy_of(std::string(1, name)), std::nullopt, handle(index).id, handle(index)};
}

WindowId id(char name) { return tab(name).window; }

// Group number -> the names of its tabs, in order.
std::map<std::size_t, std::string> names(const SystemWindowTabController& c) {
  // An entry is made only when a tab is appended, so a group without tabs does not appear in the
  // result.
  std::map<std::size_t, std::string> out;
  for (const auto& [number, tabs] : c.tab_groups())
    for (const Tab& t : tabs) out[number] += std::string(t.title.view());
  return out;
}

// Fills the groups directly instead of through the controller's own operations, so a row can start
// from any numbering, gaps and shared tabs included.
SystemWindowTabController with(std::map<std::size_t, std::string> groups) {
  SystemWindowTabController c;
  for (const auto& [number, tabs] : groups)
    for (char name : tabs) c.tab_groups()[number].push_back(tab(name));
  return c;
}

TEST(WindowTabs, GroupsChangeAsTheCallbacksAsk) {
  using Groups = std::map<std::size_t, std::string>;
  struct Case {
    const char* name;
    Groups before;
    void (*act)(SystemWindowTabController&);
    Groups after;
  };
  // New groups take the largest number left plus one: with 0 and 5 in use, A moves to 6. When A
  // was alone in group 4, that group goes first, so numbering starts again at 0. A merge from A
  // turns C, AB, D into AB, then C, then D, all in group 0. Merging AB with BC from B adds only C,
  // since B is already there.
  const Case cases[] = {
      {"a closed window's only tab takes its group with it", {{0, "AB"}, {3, "C"}},
       [](SystemWindowTabController& c) { (void)c.remove_window(id('C')); }, {{0, "AB"}}},
      {"a closed window leaves every group it is in", {{0, "AB"}, {1, "BC"}},
       [](SystemWindowTabController& c) { (void)c.remove_window(id('B')); }, {{0, "A"}, {1, "C"}}},
      {"a new group is numbered past the largest", {{0, "AB"}, {5, "C"}},
       [](SystemWindowTabController& c) { c.new_tab_group(id('A')); }, {{0, "B"}, {5, "C"}, {6, "A"}}},
      {"a new group of the only tab is group 0", {{4, "A"}},
       [](SystemWindowTabController& c) { c.new_tab_group(id('A')); }, {{0, "A"}}},
      {"a window without a tab starts no group", {{0, "AB"}},
       [](SystemWindowTabController& c) { c.new_tab_group(id('Z')); }, {{0, "AB"}}},
      {"merging puts the window's group first, then the others in order", {{0, "C"}, {1, "AB"}, {2, "D"}},
       [](SystemWindowTabController& c) { c.merge_tab_groups(id('A')); }, {{0, "ABCD"}}},
      {"merging keeps one of equal tabs", {{1, "AB"}, {2, "BC"}},
       [](SystemWindowTabController& c) { c.merge_tab_groups(id('B')); }, {{0, "ABC"}}},
      {"merging from a window without a tab does nothing", {{1, "AB"}, {2, "C"}},
       [](SystemWindowTabController& c) { c.merge_tab_groups(id('Z')); }, {{1, "AB"}, {2, "C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemWindowTabController controller = with(c.before);
    c.act(controller);
    EXPECT_EQ(names(controller), c.after);
  }
}

TEST(WindowTabs, NextAndPreviousTabsWrapAroundTheirGroup) {
  // Two groups with a gap in their numbers show that a step stays inside its group: after Y comes
  // X, not A.
  const SystemWindowTabController c = with({{0, "XY"}, {2, "ABC"}});
  struct Case {
    char window;
    int step;
    std::optional<char> target;
  };
  // A step of 1 goes to the next tab and -1 to the previous one. Z is in no group and gets no
  // answer.
  const Case cases[] = {{'A', 1, 'B'}, {'C', 1, 'A'}, {'A', -1, 'C'}, {'B', -1, 'A'},
                        {'X', 1, 'Y'}, {'Y', 1, 'X'}, {'Z', 1, std::nullopt}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(1, k.window) + (k.step > 0 ? " next" : " previous"));
    const auto answer = c.neighbour_tab(id(k.window), k.step);
    // Stops the test on a mismatch, so the answer below is not dereferenced when it is empty.
    ASSERT_EQ(answer.has_value(), k.target.has_value());
    if (k.target) {
      EXPECT_EQ(*answer, tab(*k.target).handle);
    }
  }
  // A tab alone in its group is its own neighbour.
  EXPECT_EQ(with({{0, "A"}}).neighbour_tab(id('A'), 1), tab('A').handle);
}

TEST(WindowTabs, TheTabBarTakesTheFirstWindowsAnswerThenWhatTheToggleReports) {
  SystemWindowTabController c;
  EXPECT_EQ(c.tab_bar_visible(), std::nullopt);
  c.record_tabbing(true);
  // The first recorded answer holds, so this second one changes nothing. The explicit setter below
  // does replace it.
  c.record_tabbing(false);
  EXPECT_EQ(c.tab_bar_visible(), true);
  c.set_tab_bar_visible(false);
  EXPECT_EQ(c.tab_bar_visible(), false);
}

}  // namespace
}  // namespace davi::app
