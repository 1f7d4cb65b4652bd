#pragma once
// The node of a bounds tree: a leaf holding one inserted bounds and its draw order, or an
// internal node holding 2 to 12 children inline.

#include <array>
#include <cstdint>
#include <span>

namespace bounds_tree {

using NodeIndex = std::uint64_t;

// Plain float rectangle. The tree needs nothing else of geometry; callers convert their own
// bounds records into it.
struct Bounds {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  // a.x < b.x + b.width, b.x < a.x + a.width, and the same vertically: every comparison strict,
  // in IEEE total order, so bounds that only touch along an edge never intersect.
  bool intersects(const Bounds& other) const noexcept;
  // Smallest bounds holding both (minimum origin, maximum far corner, total order).
  Bounds union_(const Bounds& other) const noexcept;

  friend bool operator==(const Bounds&, const Bounds&) = default;
};

inline constexpr std::size_t kMaxChildren = 12;

// Children of an internal node, stored inline. A 13th child or a position past the count is a
// broken invariant and fatal.
class Children {
 public:
  std::size_t size() const noexcept { return count_; }
  bool full() const noexcept { return count_ == kMaxChildren; }
  NodeIndex operator[](std::size_t position) const;
  NodeIndex& operator[](std::size_t position);
  NodeIndex back() const { return (*this)[count_ == 0 ? kMaxChildren : count_ - 1u]; }
  void push_back(NodeIndex child);
  void swap(std::size_t a, std::size_t b);
  std::span<const NodeIndex> view() const noexcept { return {slots_.data(), count_}; }

 private:
  std::array<NodeIndex, kMaxChildren> slots_{};
  std::uint8_t count_ = 0;
};

struct BoundsTreeNode {
  enum class Kind : std::uint8_t { Leaf, Internal };

  Kind kind = Kind::Leaf;
  std::uint32_t order = 0;  // leaf only
  Children children;        // internal only
  Bounds bounds;
  std::uint32_t max_order = 0;

  bool is_leaf() const noexcept { return kind == Kind::Leaf; }
  bool is_internal() const noexcept { return kind == Kind::Internal; }
};

}  // namespace bounds_tree
