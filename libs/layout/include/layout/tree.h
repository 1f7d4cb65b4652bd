#pragma once
// The layout tree: nodes with a style and children, leaves that measure their own content,
// layout computation for an available space, and per-node results relative to the parent.
//
// Nodes are created bottom-up (children first) and live until `clear`. A node's results are
// cached per (known size, available space); `mark_dirty` drops the caches of a node and its
// ancestors. With rounding on (the default), results are snapped to whole units: each box's
// absolute edges are rounded, sizes derived from them, so adjacent boxes tile without gaps.
// A computation recurses once per tree level; each level checks the stack left and moves to a
// new segment when it runs short (xstd/stack.h), so depth is bounded by memory only.

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "layout/style.h"

namespace layout {

using NodeId = std::uint32_t;

// A node's box: its border-box origin relative to the parent's border box, and its size.
struct Layout {
  Point<float> location;
  Size<float> size;
  friend constexpr bool operator==(const Layout&, const Layout&) = default;
};

// A non-owning reference to a callable; the callable must outlive the reference.
template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
 public:
  template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit by design
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// Sizes a measured leaf's content box: given the known content width/height (each optional) and
// the space available to the content, returns the content size.
using MeasureFn =
    FunctionRef<Size<float>(NodeId, Size<std::optional<float>>, Size<AvailableSpace>)>;

namespace detail {

// Accumulated collapsing margins: the largest positive and the most negative one.
struct MarginSet {
  float positive = 0;
  float negative = 0;
  void add(float m) noexcept {
    if (m > positive) positive = m;
    if (m < negative) negative = m;
  }
  void add(const MarginSet& o) noexcept {
    add(o.positive);
    add(o.negative);
  }
  float value() const noexcept { return positive + negative; }
};

enum class RunMode : std::uint8_t { ComputeSize, PerformLayout };

struct Inputs {
  Size<std::optional<float>> known;        // border-box sizes fixed by the parent
  Size<std::optional<float>> parent_size;  // reference for percentages
  Size<AvailableSpace> available;          // space for the margin box
  RunMode mode = RunMode::ComputeSize;
  bool content_only = false;  // ignore the node's own size properties (content-based sizes)
  bool in_block_flow = false;  // an in-flow child of a block container: margins may collapse
  friend bool operator==(const Inputs&, const Inputs&) = default;
};

struct Output {
  Size<float> size;
  MarginSet top_margin;     // margins of descendants that collapse through the top edge
  MarginSet bottom_margin;  // and through the bottom edge
  bool collapses_through = false;
};

// The inputs that decide a result, packed for fast comparison: unset sizes are NaN, an
// intrinsic available space a negative marker; compared bit for bit.
struct CacheKey {
  std::uint32_t bits[6] = {};
  std::uint32_t flags = 0;
  friend bool operator==(const CacheKey&, const CacheKey&) = default;
};

struct CacheEntry {
  CacheKey key;
  Output output;
};

inline constexpr int kSizeCacheSlots = 8;

struct Cache {
  CacheEntry slots[kSizeCacheSlots];
  CacheEntry final_layout;
  std::uint8_t used = 0;         // filled size slots
  std::uint8_t next = 0;         // slot replaced next
  bool has_final = false;
  void clear() noexcept { used = next = 0, has_final = false; }
};

struct Node {
  Style style;
  std::vector<NodeId> children;
  std::optional<NodeId> parent;
  bool measured = false;
  bool uses_percent = false;  // some length of the style is a percentage
  bool has_own_size = false;  // some size, min/max size or aspect ratio is set
  Cache cache;
  Layout unrounded;
  Layout rounded;
  Point<float> static_position;  // of an absolutely positioned box, set by its parent's layout
};

class Engine;

// Fills the style-derived flags of a node.
void classify(Node& node);

}  // namespace detail

class Tree {
 public:
  Tree() = default;

  NodeId new_leaf(Style style);
  // A leaf whose content size comes from the measure function of each computation.
  NodeId new_measured_leaf(Style style);
  // Children must be live nodes without a parent; they become this node's, in order.
  NodeId new_node(Style style, std::span<const NodeId> children);

  bool contains(NodeId id) const noexcept { return id < nodes_.size(); }
  std::size_t size() const noexcept { return nodes_.size(); }
  const Style& style(NodeId id) const { return nodes_.at(id).style; }
  void set_style(NodeId id, Style style);
  std::span<const NodeId> children(NodeId id) const { return nodes_.at(id).children; }
  std::optional<NodeId> parent(NodeId id) const { return nodes_.at(id).parent; }
  bool is_measured(NodeId id) const { return nodes_.at(id).measured; }

  // Drops the cached results of the node and of every ancestor (its content changed).
  void mark_dirty(NodeId id);

  // Lays out the subtree of `root` for the available space. Measured leaves are sized with
  // `measure`. Results of the root are relative to a parent at (0, 0).
  void compute_layout(NodeId root, Size<AvailableSpace> available, MeasureFn measure);
  void compute_layout(NodeId root, Size<AvailableSpace> available);

  // The last computed box: snapped when rounding is on, else as computed.
  const Layout& layout(NodeId id) const {
    const auto& n = nodes_.at(id);
    return rounding_ ? n.rounded : n.unrounded;
  }
  const Layout& unrounded_layout(NodeId id) const { return nodes_.at(id).unrounded; }

  void set_rounding(bool on) noexcept { rounding_ = on; }
  bool rounding() const noexcept { return rounding_; }

  // Removes every node; ids of earlier nodes are no longer valid. The children lists are kept
  // for the next nodes, so a tree rebuilt every frame stops allocating once warm.
  void clear();

 private:
  friend class detail::Engine;
  std::vector<detail::Node> nodes_;
  std::vector<std::vector<NodeId>> spare_children_;
  bool rounding_ = true;
};

}  // namespace layout
