/*
 * Checks that RefCell enforces its borrow rules at run time: several shared guards or one
 * exclusive guard, but not both. The try_ calls report a conflict as an empty optional, while the
 * plain calls end the process, which the death tests match by message. Guards give their borrow
 * back when they are destroyed, so the inner blocks decide when a cell is free again.
 */
#include "xstd/cell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cell_test {
// The death tests match the qualified name cell_test::Counter, so moving or renaming this type
// changes the messages they expect.
struct Counter {
  int value = 0;
};
}  // namespace cell_test

namespace {

using cell_test::Counter;
using xstd::RefCell;

TEST(RefCell, SharedBorrowsCoexistAndSeeTheValue) {
  const RefCell<std::string> cell("hello");
  auto a = cell.borrow();
  auto b = cell.borrow();
  EXPECT_EQ(*a, "hello");
  EXPECT_EQ(b->size(), 5u);
  // Equal addresses show that both guards refer to the one stored object and not to copies.
  EXPECT_EQ(&a.get(), &b.get());
  // The guard inside this temporary is gone at the end of the statement; a and b are what block
  // the exclusive try below.
  EXPECT_TRUE(cell.try_borrow().has_value());
  EXPECT_FALSE(cell.try_borrow_mut().has_value());
}

TEST(RefCell, ExclusiveBorrowMutatesThroughAConstCell) {
  const RefCell<std::vector<int>> cell;
  {
    // The inner block ends this borrow; without it the shared borrow after the block would be
    // fatal.
    auto v = cell.borrow_mut();
    v->push_back(1);
    EXPECT_FALSE(cell.try_borrow().has_value());
    EXPECT_FALSE(cell.try_borrow_mut().has_value());
  }
  EXPECT_EQ(cell.borrow()->size(), 1u);
}

// The table of which borrow may follow which, each row starting from a free cell.
TEST(RefCell, TryBorrowFollowsTheBorrowRules) {
  // A failing row prints the enumerator as a number, so "held 2" means two shared guards.
  enum Held { kNone, kShared, kTwoShared, kExclusive };
  struct Case {
    Held held;
    bool shared_ok, exclusive_ok;
  };
  const Case cases[] = {
      {kNone, true, true},
      {kShared, true, false},
      {kTwoShared, true, false},
      {kExclusive, false, false},
  };
  for (const Case& c : cases) {
    RefCell<int> cell(1);
    std::vector<xstd::Ref<int>> shared;
    // An optional lets the exclusive guard be dropped by reset() while the cell lives on.
    std::optional<xstd::RefMut<int>> exclusive;
    if (c.held == kShared || c.held == kTwoShared) shared.push_back(cell.borrow());
    if (c.held == kTwoShared) shared.push_back(cell.borrow());
    if (c.held == kExclusive) exclusive.emplace(cell.borrow_mut());
    EXPECT_EQ(cell.try_borrow().has_value(), c.shared_ok) << "held " << c.held;
    EXPECT_EQ(cell.try_borrow_mut().has_value(), c.exclusive_ok) << "held " << c.held;
    // Failed tries take nothing: once the guards go, the cell is free again.
    shared.clear();
    exclusive.reset();
    EXPECT_TRUE(cell.try_borrow_mut().has_value()) << "held " << c.held;
  }
}

TEST(RefCell, MovedGuardsReleaseTheirBorrowExactlyOnce) {
  RefCell<Counter> cell;
  {
    auto first = cell.borrow();
    auto second = cell.borrow();
    xstd::Ref<Counter> moved = std::move(first);
    moved = std::move(second);  // releases first's borrow, takes second's
    // One shared borrow is still held by `moved`, so the exclusive try has to fail.
    EXPECT_FALSE(cell.try_borrow_mut().has_value());
  }
  {
    auto m = cell.borrow_mut();
    xstd::RefMut<Counter> moved(std::move(m));
    moved->value = 3;
    EXPECT_FALSE(cell.try_borrow().has_value());
  }
  EXPECT_EQ(cell.borrow()->value, 3);
  // Succeeds only if the moves above left no borrow behind.
  EXPECT_TRUE(cell.try_borrow_mut().has_value());
}

TEST(RefCell, HoldsNonMovableValuesBuiltInPlace) {
  // Deleting the move constructor also rules out copying, so the value can only be constructed
  // inside the cell from the arguments after std::in_place.
  struct Pinned {
    explicit Pinned(int v) : value(v) {}
    Pinned(Pinned&&) = delete;
    int value;
  };
  RefCell<Pinned> cell(std::in_place, 4);
  EXPECT_EQ(cell.borrow()->value, 4);
}

TEST(RefCellDeathTest, ConflictingBorrowsAreFatalAndNameTheType) {
  // EXPECT_DEATH runs its block in a child process, so this cell is still free at the start of
  // each case.
  RefCell<Counter> cell;
  EXPECT_DEATH(
      {
        auto m = cell.borrow_mut();
        auto r = cell.borrow();
      },
      "already mutably borrowed: cell_test::Counter");
  EXPECT_DEATH(
      {
        auto r = cell.borrow();
        auto m = cell.borrow_mut();
      },
      "already borrowed: cell_test::Counter");
  // A second exclusive borrow gives the same "already borrowed" text as an exclusive one after a
  // shared one; only a refused shared borrow says "mutably".
  EXPECT_DEATH(
      {
        auto m = cell.borrow_mut();
        auto m2 = cell.borrow_mut();
      },
      "already borrowed: cell_test::Counter");
  // The message points at the offending borrow, not into the header.
  EXPECT_DEATH(
      {
        auto m = cell.borrow_mut();
        auto r = cell.borrow();
      },
      "cell_test\\.cpp");
}

// The guard must outlive the cell here, hence the heap cell that reset() destroys while `r` is in
// scope. The message spells std::int32_t as i32.
TEST(RefCellDeathTest, DestroyingABorrowedCellIsFatal) {
  EXPECT_DEATH(
      {
        auto cell = std::make_unique<RefCell<std::int32_t>>(1);
        auto r = cell->borrow();
        cell.reset();
      },
      "RefCell destroyed while borrowed: i32");
}

}  // namespace
