#include "bounds-tree/bounds_tree.h"

#include <limits>

#include <gtest/gtest.h>

namespace bounds_tree {
namespace {

TEST(BoundsTree, OrdersStartAtOneAndFollowInsertionOrder) {
  BoundsTree tree;
  EXPECT_EQ(tree.insert({0, 0, 10, 10}), 1u);
  EXPECT_EQ(tree.insert({100, 100, 10, 10}), 2u);  // disjoint
  EXPECT_EQ(tree.insert({100, 100, 10, 10}), 3u);  // identical to the last
  EXPECT_EQ(tree.insert({0, 0, 10, 10}), 4u);      // below an older leaf only
}

TEST(BoundsTree, IdenticalSecondInsertAlsoGetsTwo) {
  BoundsTree tree;
  tree.insert({0, 0, 10, 10});
  EXPECT_EQ(tree.insert({0, 0, 10, 10}), 2u);
}

TEST(BoundsTree, SecondInsertMakesAnInternalRootWithTheFirstLeafFirst) {
  BoundsTree tree;
  tree.insert({0, 0, 10, 10});
  EXPECT_TRUE(tree.node(*tree.root()).is_leaf());
  tree.insert({50, 0, 10, 10});
  const BoundsTreeNode& root = tree.node(*tree.root());
  ASSERT_TRUE(root.is_internal());
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(tree.node(root.children[0]).order, 1u);
  EXPECT_EQ(tree.node(root.children[1]).order, 2u);
  EXPECT_EQ(root.bounds, (Bounds{0, 0, 60, 10}));
  EXPECT_EQ(root.max_order, 2u);
}

TEST(BoundsTree, ThirteenthInsertSplitsTheChosenLeafAndTheRootKeepsTwelveChildren) {
  BoundsTree tree;
  for (int i = 0; i < 12; ++i) tree.insert({float(i) * 100, 0, 10, 10});
  {
    const BoundsTreeNode& root = tree.node(*tree.root());
    ASSERT_TRUE(root.is_internal());
    ASSERT_EQ(root.children.size(), 12u);
  }
  // Closest to the leaf at x = 500 (order 6).
  EXPECT_EQ(tree.insert({505, 0, 10, 10}), 13u);
  const BoundsTreeNode& root = tree.node(*tree.root());
  ASSERT_EQ(root.children.size(), 12u);
  EXPECT_EQ(root.max_order, 13u);
  // The split node holds the new highest order, so it moved to the last position.
  const BoundsTreeNode& split = tree.node(root.children[11]);
  ASSERT_TRUE(split.is_internal());
  ASSERT_EQ(split.children.size(), 2u);
  EXPECT_EQ(tree.node(split.children[0]).order, 6u);
  EXPECT_EQ(tree.node(split.children[1]).order, 13u);
  EXPECT_EQ(split.max_order, 13u);
  // Its old last child took the split's place.
  EXPECT_EQ(tree.node(root.children[5]).order, 12u);
  // Deeper inserts keep working and keep the ancestors consistent.
  EXPECT_EQ(tree.insert({506, 1, 2, 2}), 14u);
  EXPECT_EQ(tree.node(*tree.root()).max_order, 14u);
}

TEST(BoundsTree, ZeroSizeBoundsStillGetTheNextOrder) {
  BoundsTree tree;
  tree.insert({0, 0, 10, 10});
  EXPECT_EQ(tree.insert({50, 50, 0, 0}), 2u);
  EXPECT_EQ(tree.insert({5, 5, 0, 0}), 3u);
}

TEST(BoundsTree, ClearStartsOrdersAgainAtOne) {
  BoundsTree tree;
  for (int i = 0; i < 20; ++i) tree.insert({float(i), 0, 5, 5});
  tree.clear();
  EXPECT_FALSE(tree.root().has_value());
  EXPECT_EQ(tree.node_count(), 0u);
  EXPECT_EQ(tree.insert({0, 0, 1, 1}), 1u);
}

TEST(BoundsTree, ManyInsertsKeepEveryInternalNodeWithinItsInvariants) {
  BoundsTree tree;
  std::uint32_t expected = 0;
  for (int i = 0; i < 500; ++i) {
    const float x = float((i * 37) % 211);
    const float y = float((i * 53) % 197);
    EXPECT_EQ(tree.insert({x, y, float(i % 7 + 1), float(i % 5 + 1)}), ++expected);
  }
  for (NodeIndex n = 0; n < tree.node_count(); ++n) {
    const BoundsTreeNode& node = tree.node(n);
    if (!node.is_internal()) continue;
    ASSERT_GE(node.children.size(), 2u);
    ASSERT_LE(node.children.size(), kMaxChildren);
    std::uint32_t highest = 0;
    for (NodeIndex child : node.children.view()) {
      const BoundsTreeNode& c = tree.node(child);
      highest = std::max(highest, c.max_order);
      EXPECT_EQ(node.bounds.union_(c.bounds), node.bounds) << "child outside its parent";
    }
    EXPECT_EQ(node.max_order, highest);
    // Every insert raises the whole insert path, so the last child always holds the highest
    // order: the search pops it first.
    EXPECT_EQ(tree.node(node.children[node.children.size() - 1]).max_order, node.max_order);
  }
}

struct IntersectCase {
  Bounds a;
  Bounds b;
  bool intersects;
};

class BoundsIntersects : public testing::TestWithParam<IntersectCase> {};

TEST_P(BoundsIntersects, NeedsPositiveAreaOverlap) {
  const IntersectCase& c = GetParam();
  EXPECT_EQ(c.a.intersects(c.b), c.intersects);
  EXPECT_EQ(c.b.intersects(c.a), c.intersects);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundsIntersects,
    testing::Values(IntersectCase{{0, 0, 10, 10}, {5, 5, 10, 10}, true},
                    IntersectCase{{0, 0, 10, 10}, {10, 0, 10, 10}, false},  // shares an edge
                    IntersectCase{{0, 0, 10, 10}, {0, 10, 10, 10}, false},
                    IntersectCase{{0, 0, 10, 10}, {10, 10, 5, 5}, false},   // shares a corner
                    IntersectCase{{0, 0, 10, 10}, {10, 2, 0, 5}, false},    // no width, on the edge
                    // The test is the four strict comparisons: a line strictly inside counts.
                    IntersectCase{{0, 0, 10, 10}, {2, 2, 0, 5}, true},
                    IntersectCase{{0, 0, 10, 10},
                                  {std::numeric_limits<float>::quiet_NaN(), 0, 1, 1}, false}));

TEST(BoundsTreeDeathTest, ChildBeyondTheTwelfthIsFatal) {
  Children children;
  for (NodeIndex i = 0; i < kMaxChildren; ++i) children.push_back(i);
  EXPECT_DEATH(children.push_back(99), "index out of bounds");
  EXPECT_DEATH((void)children[12], "index out of bounds");
}

}  // namespace
}  // namespace bounds_tree
