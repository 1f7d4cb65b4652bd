#pragma once
// BoundsTree: hands out draw orders for painted bounds. Each insert stores the bounds as a leaf
// and returns an order above every intersecting order already stored and above every order
// returned before, so the orders since the last clear are 1, 2, 3, ... in insertion order.
//
// The tree is an R-tree-like structure that only ever grows until `clear`: nodes are appended,
// never removed. Internal nodes keep 2 to 12 children, and the child through which the highest
// order was inserted is kept last so that the search (which pops the last child first) finds
// high orders early and prunes everything at or below the best answer so far.

#include <cstdint>
#include <optional>
#include <vector>

#include "bounds-tree/node.h"

namespace bounds_tree {

class BoundsTree {
 public:
  // Stores `bounds` as a new leaf and returns its draw order.
  std::uint32_t insert(Bounds bounds);
  // Empties the tree; orders start again at 1. Vector capacities are kept.
  void clear() noexcept;

  // Read access, for diagnostics and tests. `node` of an index outside the tree is fatal.
  std::optional<NodeIndex> root() const noexcept { return root_; }
  std::optional<NodeIndex> last_leaf() const noexcept { return last_leaf_; }
  std::size_t node_count() const noexcept { return nodes_.size(); }
  const BoundsTreeNode& node(NodeIndex index) const;
  std::uint32_t last_order() const noexcept { return last_order_; }

 private:
  BoundsTreeNode& node_mut(NodeIndex index);
  std::uint32_t highest_intersecting_order(const Bounds& bounds);
  NodeIndex push_internal(NodeIndex a, NodeIndex b);

  std::optional<NodeIndex> root_;
  std::optional<NodeIndex> last_leaf_;
  std::vector<BoundsTreeNode> nodes_;
  std::vector<NodeIndex> insert_path_;
  std::vector<NodeIndex> search_stack_;
  std::uint32_t last_order_ = 0;
};

}  // namespace bounds_tree
