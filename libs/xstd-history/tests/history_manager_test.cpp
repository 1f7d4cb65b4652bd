/*
 * Runs the history on a clock that stands still until a test changes it, so group numbers follow
 * from exact pauses instead of real time. The tests push short texts, then look at the two public
 * stacks and at the lists that undo and redo return. Grouping comes first, with the limits of the
 * interval and a clock that runs backwards. The rest follow whole groups between the stacks and
 * check an empty stack, a full one and ignored pushes.
 */
#include "xstd-history/history_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using xstd_history::HistoryManager;
using Instant = xstd_history::history_manager::Instant;

struct Edit {
  std::string text;
  std::uint64_t group = 0;
};

// A history on a clock the test moves by hand.
struct Fixture {
  // Must stay declared before `history`: members are initialised in order, and the history's
  // constructor already calls the clock, which reads `now` through `this`. A copied Fixture would
  // still read the original's `now`.
  Instant now{};
  HistoryManager<Edit> history{[this] { return now; }};

  void push(std::string text) { history.push({std::move(text)}); }
  static std::vector<std::string> texts(const std::vector<Edit>& edits) {
    std::vector<std::string> out;
    for (const Edit& e : edits) out.push_back(e.text);
    return out;
  }
  template <typename Stack>
  static std::vector<std::uint64_t> groups(const Stack& stack) {
    std::vector<std::uint64_t> out;
    for (const Edit& e : stack) out.push_back(e.group);
    return out;
  }
};

// Each row: the pause before each push, and the group numbers the pushes get.
struct GroupingCase {
  const char* name;
  // The first pause runs from the creation of the history, since there is no earlier push. So {5s,
  // 0ms} gives {1, 1}: 5s exceeds the interval and raises 0 to 1, then 0ms keeps 1.
  std::vector<Instant::duration> pauses;
  std::vector<std::uint64_t> groups;
};

TEST(HistoryManager, PushesWithinTheIntervalShareAGroup) {
  const std::vector<GroupingCase> cases = {
      {"typing right away joins the creation's group", {0ms, 300ms, 999ms}, {0, 0, 0}},
      {"a pause of more than a second starts a group", {0ms, 1001ms, 10ms}, {0, 1, 1}},
      {"a pause of exactly a second keeps the group", {1s, 1s, 1s}, {0, 0, 0}},
      {"a first push long after creation starts group 1", {5s, 0ms}, {1, 1}},
      {"each long pause starts another", {2s, 2s, 2s}, {1, 2, 3}},
  };
  for (const GroupingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (std::size_t k = 0; k < c.pauses.size(); ++k) {
      f.now += c.pauses[k];
      f.push(std::to_string(k));
    }
    EXPECT_EQ(Fixture::groups(f.history.undo_stack), c.groups);
    EXPECT_EQ(f.history.last_edit_at, f.now);
  }
}

TEST(HistoryManager, AClockGoingBackwardsKeepsTheGroup) {
  Fixture f;
  f.now += 5s;
  f.push("a");
  f.now -= 3s;
  // At 2s the clock is behind the last push at 5s, so the group stays 1, yet the reference instant
  // moves back to 2s. "c" at 3.5s is then 1.5s later and gets group 2; measured from 5s it would
  // have stayed in group 1.
  f.push("b");
  EXPECT_EQ(Fixture::groups(f.history.undo_stack), (std::vector<std::uint64_t>{1, 1}));
  f.now += 1500ms;  // measured from the last push, not from the latest instant seen
  f.push("c");
  EXPECT_EQ(f.history.undo_stack.back().group, 2u);
}

TEST(HistoryManager, WithoutAnIntervalEveryPushIsAGroup) {
  Fixture f;
  f.history.group_interval.reset();
  // The clock does not move here, so the numbers rise only because there is no interval.
  for (const char* t : {"a", "b", "c"}) f.push(t);
  EXPECT_EQ(Fixture::groups(f.history.undo_stack), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(HistoryManager, UndoAndRedoMoveWholeGroupsNewestOnTop) {
  Fixture f;
  f.push("a");
  f.push("b");
  f.now += 2s;
  f.push("c");
  f.push("d");

  EXPECT_EQ(Fixture::texts(f.history.undo()), (std::vector<std::string>{"d", "c"}));
  EXPECT_EQ(Fixture::texts({f.history.redo_stack.begin(), f.history.redo_stack.end()}),
            (std::vector<std::string>{"c", "d"}));
  EXPECT_EQ(Fixture::texts(f.history.undo()), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(f.history.undo_stack.empty());
  // Groups lie in the order they were undone, each with its oldest entry first. The group of "a"
  // and "b" is therefore on top and is redone first.
  EXPECT_EQ(Fixture::texts({f.history.redo_stack.begin(), f.history.redo_stack.end()}),
            (std::vector<std::string>{"c", "d", "a", "b"}));

  EXPECT_EQ(Fixture::texts(f.history.redo()), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Fixture::texts(f.history.redo()), (std::vector<std::string>{"d", "c"}));
  EXPECT_EQ(Fixture::texts({f.history.undo_stack.begin(), f.history.undo_stack.end()}),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_TRUE(f.history.redo().empty());
}

TEST(HistoryManager, UndoOnAnEmptyStackChangesNothing) {
  Fixture f;
  EXPECT_TRUE(f.history.undo().empty());
  EXPECT_TRUE(f.history.redo_stack.empty());
  EXPECT_EQ(f.history.group_id, 0u);
}

// A new edit after an undo leaves the undone group redoable; the group test looks at the whole
// stack, so an entry that shares the number of a group below it goes with that group.
TEST(HistoryManager, ANewEditKeepsTheRedoStack) {
  Fixture f;
  f.push("a");
  f.history.undo();
  f.push("b");  // same group number as "a": within the interval
  ASSERT_EQ(f.history.redo_stack.size(), 1u);
  EXPECT_EQ(Fixture::texts(f.history.redo()), (std::vector<std::string>{"a"}));
  // Redo put "a" above "b" and both have group 0, so one undo takes both, in stack order and not
  // in the order they were pushed.
  EXPECT_EQ(Fixture::texts(f.history.undo()), (std::vector<std::string>{"a", "b"}));
}

TEST(HistoryManager, TheUndoStackDropsItsOldestEntryWhenFull) {
  Fixture f;
  for (int k = 0; k < 1000; ++k) f.push(std::to_string(k));
  ASSERT_EQ(f.history.undo_stack.size(), 1000u);
  // All entries share group 0, but the limit counts entries, not groups: this push removes "0"
  // alone.
  f.push("1000");
  EXPECT_EQ(f.history.undo_stack.size(), 1000u);
  EXPECT_EQ(f.history.undo_stack.front().text, "1");
  EXPECT_EQ(f.history.undo_stack.back().text, "1000");
}

TEST(HistoryManager, IgnoredPushesAreDropped) {
  Fixture f;
  f.history.ignore = true;
  f.now += 5s;
  f.push("a");
  EXPECT_TRUE(f.history.undo_stack.empty());
  EXPECT_EQ(f.history.group_id, 0u);
  f.history.ignore = false;
  // The ignored push returned before it touched `last_edit_at`, so the 5s pause still counts and
  // "b" opens group 1.
  f.push("b");
  EXPECT_EQ(f.history.undo_stack.back().group, 1u);
}

}  // namespace
