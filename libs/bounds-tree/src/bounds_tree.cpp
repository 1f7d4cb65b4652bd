#include "bounds-tree/bounds_tree.h"

#include <algorithm>

#include <fmt/format.h>

#include "xstd/fatal.h"
#include "xstd/float.h"

namespace bounds_tree {

namespace {

float cost(const Bounds& a, const Bounds& b) noexcept {
  const Bounds joined = a.union_(b);
  return joined.width + joined.height;
}

}  // namespace

const BoundsTreeNode& BoundsTree::node(NodeIndex index) const {
  if (index >= nodes_.size())
    xstd::fatal(fmt::format("index out of bounds: the len is {} but the index is {}",
                            nodes_.size(), index));
  return nodes_[index];
}

BoundsTreeNode& BoundsTree::node_mut(NodeIndex index) {
  return const_cast<BoundsTreeNode&>(node(index));
}

void BoundsTree::clear() noexcept {
  root_.reset();
  last_leaf_.reset();
  nodes_.clear();
  insert_path_.clear();
  search_stack_.clear();
  last_order_ = 0;
}

// The highest order among stored leaves whose bounds intersect `bounds` (0 when none does).
std::uint32_t BoundsTree::highest_intersecting_order(const Bounds& bounds) {
  std::uint32_t m = 0;
  if (!root_) return m;
  // Fast path: the last leaf holds the highest order of the tree.
  if (last_leaf_) {
    const BoundsTreeNode& last = node(*last_leaf_);
    if (last.bounds.intersects(bounds)) return last.max_order;
  }
  search_stack_.clear();
  search_stack_.push_back(*root_);
  while (!search_stack_.empty()) {
    const NodeIndex n = search_stack_.back();
    search_stack_.pop_back();
    const BoundsTreeNode& current = node(n);
    if (current.max_order <= m || !current.bounds.intersects(bounds)) continue;
    if (current.is_internal()) {
      for (const NodeIndex child : current.children.view())
        if (node(child).max_order > m) search_stack_.push_back(child);
    } else {
      m = std::max(m, current.order);
    }
  }
  return m;
}

// A new internal node over two existing nodes, the lower order first.
NodeIndex BoundsTree::push_internal(NodeIndex a, NodeIndex b) {
  const BoundsTreeNode& na = node(a);
  const BoundsTreeNode& nb = node(b);
  BoundsTreeNode internal;
  internal.kind = BoundsTreeNode::Kind::Internal;
  if (na.max_order <= nb.max_order) {
    internal.children.push_back(a);
    internal.children.push_back(b);
  } else {
    internal.children.push_back(b);
    internal.children.push_back(a);
  }
  internal.bounds = na.bounds.union_(nb.bounds);
  internal.max_order = std::max(na.max_order, nb.max_order);
  nodes_.push_back(internal);
  return nodes_.size() - 1;
}

std::uint32_t BoundsTree::insert(Bounds bounds) {
  // The order: one above the highest intersecting order and above every order handed out. The
  // search cannot change the answer (last_order bounds every stored order) but is part of the
  // contract: it is what a variant with reusable orders would rely on.
  const std::uint32_t m = highest_intersecting_order(bounds);
  const std::uint32_t order = std::max(m + 1u, last_order_ + 1u);
  last_order_ = order;

  // The new leaf, appended to the node store.
  BoundsTreeNode leaf;
  leaf.kind = BoundsTreeNode::Kind::Leaf;
  leaf.order = order;
  leaf.bounds = bounds;
  leaf.max_order = order;
  nodes_.push_back(leaf);
  const NodeIndex l = nodes_.size() - 1;

  if (!root_) {
    // First leaf: it is the root.
    root_ = l;
  } else if (node(*root_).is_leaf()) {
    // A lone leaf at the root: a new internal root holds both.
    root_ = push_internal(*root_, l);
  } else {
    // Descend to the parent of the leaf whose union with `bounds` is cheapest.
    insert_path_.clear();
    NodeIndex n = *root_;
    NodeIndex parent = 0;
    NodeIndex sibling = 0;
    std::size_t position = 0;
    for (;;) {
      if (!node(n).is_internal())
        xstd::fatal("internal error: entered unreachable code: Should only traverse internal nodes");
      insert_path_.push_back(n);
      const Children& children = node(n).children;
      std::size_t chosen = 0;
      float best = cost(bounds, node(children[0]).bounds);
      for (std::size_t i = 1; i < children.size(); ++i) {
        const float c = cost(bounds, node(children[i]).bounds);
        if (xstd::total_order_compare(c, best) < 0) {
          best = c;
          chosen = i;
        }
      }
      if (node(children[chosen]).is_internal()) {
        n = children[chosen];
        continue;
      }
      parent = n;
      sibling = children[chosen];
      position = chosen;
      break;
    }

    // Attach the leaf below the parent, splitting the chosen leaf when it is full.
    if (!node(parent).children.full()) {
      BoundsTreeNode& p = node_mut(parent);
      p.children.push_back(l);
      if (!(order > p.max_order)) p.children.swap(p.children.size() - 2, p.children.size() - 1);
      p.bounds = p.bounds.union_(bounds);
      p.max_order = std::max(p.max_order, order);
    } else {
      const NodeIndex split = push_internal(sibling, l);
      const std::uint32_t split_max = node(split).max_order;
      BoundsTreeNode& p = node_mut(parent);
      p.children[position] = split;
      if (split_max > p.max_order) p.children.swap(position, p.children.size() - 1);
    }

    // Grow the ancestors and keep the child holding the new highest order last.
    for (std::size_t i = insert_path_.size(); i-- > 0;) {
      BoundsTreeNode& a = node_mut(insert_path_[i]);
      a.bounds = a.bounds.union_(bounds);
      if (a.max_order < order) {
        a.max_order = order;
        if (i + 1 < insert_path_.size()) {
          const NodeIndex came_from = insert_path_[i + 1];
          const std::size_t last = a.children.size() - 1;
          for (std::size_t c = 0; c < last; ++c) {
            if (a.children[c] == came_from) {
              a.children.swap(c, last);
              break;
            }
          }
        }
      }
    }
  }

  // Remember the leaf with the highest order for the search's fast path.
  if (!last_leaf_ || node(*last_leaf_).max_order < order) last_leaf_ = l;
  return order;
}

}  // namespace bounds_tree
