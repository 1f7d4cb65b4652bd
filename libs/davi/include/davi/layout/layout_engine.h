#pragma once
// The bridge between the framework and the layout engine (libs/layout): node keys, the
// conversion of a Style into the engine's style, scaling between logical pixels and the
// engine's device-scaled units, and the per-frame cache of absolute bounds.
//
// [Keys]        LayoutId (slot + generation), AvailableSpace
// [Styles]      to_layout_style and the length conversions
// [Engine]      BasicLayoutEngine<Cx...>: request, measured leaves, compute, bounds, baselines,
//               clear
//
// The measure callbacks take the window and the application as trailing arguments; the engine
// is a template over those so that it can be exercised without a window
// (`LayoutEngine = BasicLayoutEngine<window::Window&, app::App&>`). The engine recurses once per
// tree level; the window runs each computation under stack growth, and the engine grows the
// stack again at each level where it runs short (xstd/stack.h).
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "davi/geometry.h"
#include "davi/style/style.h"
#include "layout/tree.h"
#include "xstd/fatal.h"
#include "xstd/unique_function.h"

namespace davi::window {
class Window;
}
namespace davi::app {
class App;
}

namespace davi::xlayout {

using geometry::Bounds;
using geometry::Pixels;
using geometry::Point;
using geometry::Size;

// [Keys]

// A node of the window's layout engine; valid until the engine is cleared at the frame's end.
struct LayoutId {
  std::uint32_t slot = 0;
  std::uint32_t generation = 0;
  friend constexpr bool operator==(LayoutId, LayoutId) = default;
};

struct LayoutIdHash {
  std::size_t operator()(LayoutId id) const noexcept {
    return std::hash<std::uint64_t>{}((std::uint64_t{id.generation} << 32) | id.slot);
  }
};

// The space offered to a computation on one axis.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  Pixels value;  // Definite only

  static constexpr AvailableSpace definite(Pixels v) noexcept { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() noexcept { return {Kind::MinContent, {}}; }
  static constexpr AvailableSpace max_content() noexcept { return {Kind::MaxContent, {}}; }
  friend constexpr bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// [Styles]

// A framework length in the engine's units: lengths scaled, fractions as percentages.
::layout::Dimension to_layout(const geometry::Length& length, float rem_size, float scale_factor);
::layout::Dimension to_layout(const geometry::DefiniteLength& length, float rem_size,
                              float scale_factor);
float to_layout(const geometry::AbsoluteLength& length, float rem_size, float scale_factor);

// Style::to_layout_style: the layout properties of `style`, in scaled pixels. Justify items and
// justify self stay unset; grid templates become one repeated track.
::layout::Style to_layout_style(const style::Style& style, Pixels rem_size, float scale_factor);

// [Engine]

namespace detail {
[[noreturn]] void dead_layout_id();
[[noreturn]] void engine_busy();
}

template <class... Cx>
class BasicLayoutEngine {
 public:
  // Known dimensions and available space in logical pixels; returns the content size.
  using MeasureFn =
      xstd::UniqueFunction<Size<Pixels>(Size<std::optional<Pixels>>, Size<AvailableSpace>, Cx...)>;

  // An inner node, or a leaf without children. Every child must be a live node of this
  // engine without a parent.
  LayoutId request_layout(::layout::Style style, std::span<const LayoutId> children) {
    idle();
    ids_.clear();
    for (LayoutId c : children) {
      verify(c);
      ids_.push_back(c.slot);
    }
    const ::layout::NodeId n =
        children.empty() ? tree_.new_leaf(std::move(style)) : tree_.new_node(std::move(style), ids_);
    return {n, generation_};
  }
  LayoutId request_layout(const style::Style& style, Pixels rem_size, float scale_factor,
                          std::span<const LayoutId> children) {
    return request_layout(to_layout_style(style, rem_size, scale_factor), children);
  }

  // A leaf whose content size `measure` gives during computations.
  LayoutId store_measure_fn(::layout::Style style, MeasureFn measure) {
    idle();
    const ::layout::NodeId n = tree_.new_measured_leaf(std::move(style));
    if (measure_fns_.size() <= n) measure_fns_.resize(n + 1);
    measure_fns_[n] = std::move(measure);
    return {n, generation_};
  }

  // Lays out the subtree of `id`. A second computation of the same root since the last clear
  // first drops the subtree's cached absolute bounds.
  void compute_layout(LayoutId id, Size<AvailableSpace> available, float scale_factor, Cx... cx) {
    idle();
    verify(id);
    if (!mark_computed(id.slot)) {
      scratch_.push_back(id);
      while (!scratch_.empty()) {
        const LayoutId at = scratch_.back();
        scratch_.pop_back();
        if (at.slot < absolute_bounds_.size()) absolute_bounds_[at.slot].reset();
        for (::layout::NodeId c : tree_.children(at.slot)) scratch_.push_back({c, generation_});
      }
    }
    const auto to_engine = [scale_factor](AvailableSpace a) {
      switch (a.kind) {
        case AvailableSpace::Kind::Definite:
          return ::layout::AvailableSpace::definite(a.value.value * scale_factor);
        case AvailableSpace::Kind::MinContent: return ::layout::AvailableSpace::min_content();
        case AvailableSpace::Kind::MaxContent: break;
      }
      return ::layout::AvailableSpace::max_content();
    };
    const auto from_engine = [scale_factor](::layout::AvailableSpace a) {
      switch (a.kind) {
        case ::layout::AvailableSpace::Kind::Definite:
          return AvailableSpace::definite(Pixels(a.value / scale_factor));
        case ::layout::AvailableSpace::Kind::MinContent: return AvailableSpace::min_content();
        case ::layout::AvailableSpace::Kind::MaxContent: break;
      }
      return AvailableSpace::max_content();
    };
    const auto measure = [&](::layout::NodeId n, ::layout::Size<std::optional<float>> known,
                             ::layout::Size<::layout::AvailableSpace> space) {
      if (n >= measure_fns_.size() || !measure_fns_[n]) return ::layout::Size<float>{};
      const auto logical = [&](std::optional<float> v) {
        return v ? std::optional<Pixels>(Pixels(*v / scale_factor)) : std::nullopt;
      };
      const Size<Pixels> size = measure_fns_[n](
          {logical(known.width), logical(known.height)},
          {from_engine(space.width), from_engine(space.height)}, cx...);
      return ::layout::Size<float>{size.width.value * scale_factor,
                                   size.height.value * scale_factor};
    };
    struct Busy {
      bool& flag;
      explicit Busy(bool& f) : flag(f) { flag = true; }
      ~Busy() { flag = false; }
    } busy(computing_);
    tree_.compute_layout(id.slot, {to_engine(available.width), to_engine(available.height)},
                         measure);
  }

  // The node's bounds relative to the root of its tree, in logical pixels, plus `offset`.
  Bounds<Pixels> layout_bounds(LayoutId id, float scale_factor, Point<Pixels> offset = {}) {
    idle();
    Bounds<Pixels> b = absolute_bounds(id, scale_factor);
    b.origin = b.origin + offset;
    return b;
  }

  // Where a node's own text sits: its baseline, from its top (a formula, a line of text).
  void set_baseline(LayoutId id, Pixels baseline) {
    idle();
    verify(id);
    if (baselines_.size() <= id.slot) baselines_.resize(std::size_t{id.slot} + 1);
    baselines_[id.slot] = baseline.value;
  }

  // The node's first baseline, from its top, after a computation: its own, else that of the
  // first node of its subtree (in child order) that has one, moved by that node's place.
  std::optional<Pixels> first_baseline(LayoutId id, float scale_factor) {
    idle();
    verify(id);
    if (baselines_.empty()) return std::nullopt;
    scratch_baselines_.clear();
    scratch_baselines_.push_back({id.slot, 0.0f});
    while (!scratch_baselines_.empty()) {
      const auto [n, y] = scratch_baselines_.back();
      scratch_baselines_.pop_back();
      if (n < baselines_.size() && baselines_[n]) return Pixels(y + *baselines_[n]);
      const std::span<const ::layout::NodeId> children = tree_.children(n);
      for (auto c = children.rbegin(); c != children.rend(); ++c)
        scratch_baselines_.push_back({*c, y + tree_.layout(*c).location.y / scale_factor});
    }
    return std::nullopt;
  }

  // Empties the tree, the measure callbacks and both caches; earlier ids become dead.
  void clear() {
    idle();
    tree_.clear();
    measure_fns_.clear();
    baselines_.clear();
    absolute_bounds_.clear();
    computed_layouts_.clear();
    ++generation_;
  }

  std::optional<LayoutId> parent(LayoutId id) const {
    verify(id);
    const auto p = tree_.parent(id.slot);
    return p ? std::optional<LayoutId>(LayoutId{*p, generation_}) : std::nullopt;
  }
  std::size_t children_count(LayoutId id) const {
    verify(id);
    return tree_.children(id.slot).size();
  }
  // The engine's snapped result in scaled pixels, relative to the parent.
  const ::layout::Layout& raw_layout(LayoutId id) const {
    verify(id);
    return tree_.layout(id.slot);
  }

 private:
  // A measure callback must not reach the engine that is computing: the tree would change
  // under the computation.
  void idle() const {
    if (computing_) detail::engine_busy();
  }
  void verify(LayoutId id) const {
    if (id.generation != generation_ || !tree_.contains(id.slot)) detail::dead_layout_id();
  }

  // Answers whether `slot` had not been computed since the last clear.
  bool mark_computed(::layout::NodeId slot) {
    if (computed_layouts_.size() <= slot) computed_layouts_.resize(std::size_t{slot} + 1);
    if (computed_layouts_[slot]) return false;
    computed_layouts_[slot] = true;
    return true;
  }

  // Ancestors first, without recursion: a chain of uncached ancestors can be as deep as the tree.
  Bounds<Pixels> absolute_bounds(LayoutId id, float s) {
    verify(id);
    const auto cached = [&](::layout::NodeId n) {
      return n < absolute_bounds_.size() && absolute_bounds_[n].has_value();
    };
    if (cached(id.slot)) return *absolute_bounds_[id.slot];
    chain_.clear();
    std::optional<::layout::NodeId> above;
    for (::layout::NodeId at = id.slot;;) {
      chain_.push_back(at);
      above = tree_.parent(at);
      if (!above || cached(*above)) break;
      at = *above;
    }
    Point<Pixels> origin = above ? absolute_bounds_[*above]->origin : Point<Pixels>{};
    if (absolute_bounds_.size() <= id.slot) absolute_bounds_.resize(std::size_t{id.slot} + 1);
    Bounds<Pixels> b;
    for (auto n = chain_.rbegin(); n != chain_.rend(); ++n) {
      const ::layout::Layout& l = tree_.layout(*n);
      b = {{Pixels(l.location.x / s), Pixels(l.location.y / s)},
           {Pixels(l.size.width / s), Pixels(l.size.height / s)}};
      b.origin = b.origin + origin;
      origin = b.origin;
      if (absolute_bounds_.size() <= *n) absolute_bounds_.resize(std::size_t{*n} + 1);
      absolute_bounds_[*n] = b;
    }
    return b;
  }

  ::layout::Tree tree_;
  std::uint32_t generation_ = 0;
  bool computing_ = false;
  std::vector<MeasureFn> measure_fns_;  // by slot; empty for unmeasured nodes
  std::vector<::layout::NodeId> ids_;   // children of the request being made
  std::vector<LayoutId> scratch_;
  std::vector<::layout::NodeId> chain_;  // uncached ancestors of a bounds request
  std::vector<std::optional<float>> baselines_;  // by slot, logical pixels
  std::vector<std::pair<::layout::NodeId, float>> scratch_baselines_;
  // Both by slot: slots are dense and the lists keep their storage across frames.
  std::vector<std::optional<Bounds<Pixels>>> absolute_bounds_;
  std::vector<bool> computed_layouts_;
};

using LayoutEngine = BasicLayoutEngine<window::Window&, app::App&>;
extern template class BasicLayoutEngine<window::Window&, app::App&>;

}  // namespace davi::xlayout
