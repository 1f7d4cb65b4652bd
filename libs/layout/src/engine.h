#pragma once
// Shared machinery of the layout algorithms: the per-computation engine, node dispatch with
// caching, box resolution and the absolute-positioning pass.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "layout/tree.h"

namespace layout::detail {

// A list lent from a per-thread pool for one run of an algorithm. Runs nest (a container lays
// out its children from inside its own run), so each takes a list of its own and gives it back
// with its storage: once warm, laying out the same tree allocates nothing.
template <typename T>
class PooledVector {
 public:
  PooledVector() {
    std::vector<std::vector<T>>& pool = free_lists();
    if (!pool.empty()) {
      list_ = std::move(pool.back());
      pool.pop_back();
    }
  }
  ~PooledVector() {
    list_.clear();
    free_lists().push_back(std::move(list_));
  }
  PooledVector(const PooledVector&) = delete;
  PooledVector& operator=(const PooledVector&) = delete;
  std::vector<T>& get() noexcept { return list_; }

 private:
  static std::vector<std::vector<T>>& free_lists() {
    thread_local std::vector<std::vector<T>> pool;
    return pool;
  }
  std::vector<T> list_;
};

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

inline float clamp_size(float v, std::optional<float> lo, std::optional<float> hi) noexcept {
  // max wins over min, as in CSS: apply the maximum first, then the minimum.
  if (hi && v > *hi) v = *hi;
  if (lo && v < *lo) v = *lo;
  return v;
}
inline std::optional<float> clamp_opt(std::optional<float> v, std::optional<float> lo,
                                      std::optional<float> hi) noexcept {
  if (!v) return v;
  return clamp_size(*v, lo, hi);
}

inline AvailableSpace shrink_space(AvailableSpace a, float by) noexcept {
  if (a.is_definite()) return AvailableSpace::definite(std::max(0.0f, a.value - by));
  return a;
}

// A node's box properties resolved against its containing block.
struct Box {
  Edges<float> margin;  // auto margins as 0
  Edges<bool> margin_auto;
  Edges<float> padding;
  Edges<float> border;
  Size<std::optional<float>> size;  // border-box, at least padding + border
  Size<std::optional<float>> min_size;
  Size<std::optional<float>> max_size;
  std::optional<float> aspect_ratio;

  float pb_horizontal() const noexcept {
    return padding.left + padding.right + border.left + border.right;
  }
  float pb_vertical() const noexcept {
    return padding.top + padding.bottom + border.top + border.bottom;
  }
  float margin_horizontal() const noexcept { return margin.left + margin.right; }
  float margin_vertical() const noexcept { return margin.top + margin.bottom; }
  float clamp_width(float w) const noexcept {
    return std::max(clamp_size(w, min_size.width, max_size.width), pb_horizontal());
  }
  float clamp_height(float h) const noexcept {
    return std::max(clamp_size(h, min_size.height, max_size.height), pb_vertical());
  }
};

Box resolve_box(const Style& s, Size<std::optional<float>> parent);

// The size a node takes from its own properties and the parent's known sizes: known sizes win,
// then the style's size, clamped; the aspect ratio fills in a missing axis.
Size<std::optional<float>> node_size(const Box& box, const Inputs& in);

// What the container algorithms start from: the box, the border-box sizes the inputs and the
// style fix, and for a block-level box the width it fills.
struct Container {
  Box box;
  Size<std::optional<float>> size;
  bool content_only = false;
  bool sized = false;  // only the size is asked and both are known: no work is left

  Output sized_output() const {
    Output out;
    out.size = {*size.width, *size.height};
    return out;
  }
  std::optional<float> inner_width() const noexcept { return inner(size.width, box.pb_horizontal()); }
  std::optional<float> inner_height() const noexcept { return inner(size.height, box.pb_vertical()); }
  // A border-box size from the content: a content-based size ignores the box's own min/max.
  float width_from_content(float w) const noexcept {
    return content_only ? w : box.clamp_width(w);
  }
  float height_from_content(float h) const noexcept {
    return content_only ? h : box.clamp_height(h);
  }
  static std::optional<float> inner(std::optional<float> v, float pb) noexcept {
    return v ? std::optional<float>(std::max(0.0f, *v - pb)) : v;
  }
};

Container open_container(const Style& style, const Inputs& in);

class Engine {
 public:
  Engine(Tree& tree, MeasureFn measure) : nodes_(tree.nodes_), measure_(measure) {}

  Output compute(NodeId id, const Inputs& in);
  void hide(NodeId id);
  Node& node(NodeId id) { return nodes_[id]; }

  // Width a box takes when it shrinks to fit `available` (for its margin box).
  float fit_content_width(NodeId id, const Box& box, AvailableSpace available,
                          Size<std::optional<float>> parent, std::optional<float> known_height);

  // Where an absolutely positioned box with auto insets sits: its margin-box origin, given
  // its margin-box size.
  using StaticPosition = FunctionRef<Point<float>(NodeId, Size<float>)>;

  // Lays out the absolutely positioned children of `id`, whose border box is `size`.
  void layout_absolute_children(NodeId id, const Box& box, Size<float> size,
                                StaticPosition static_position);
  // Lays out one absolutely positioned box in the containing block at `origin` of `size`.
  void layout_absolute_child(NodeId child, Point<float> origin, Size<float> size,
                             StaticPosition static_position);

  void set_location(NodeId id, float x, float y) {
    nodes_[id].unrounded.location = {x, y};
  }
  // Shift of a relatively positioned box by its insets.
  static Point<float> relative_offset(const Style& s, Size<std::optional<float>> parent);

 private:
  Output dispatch(NodeId id, const Inputs& in);
  Output compute_leaf(NodeId id, const Inputs& in);
  Output compute_block(NodeId id, const Inputs& in);
  Output compute_flex(NodeId id, const Inputs& in);
  Output compute_grid(NodeId id, const Inputs& in);

  std::vector<Node>& nodes_;
  MeasureFn measure_;
};

// Leading offset and spacing for distributing `free` space over `n` boxes (content alignment,
// shared by flex lines and grid tracks).
void distribute(AlignContent mode, float free, std::size_t n, float& leading, float& between);

}  // namespace layout::detail
