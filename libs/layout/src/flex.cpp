// Flex layout (css-flexbox-1 §9). Steps follow the CSS algorithm's numbering where they map
// one to one; the intrinsic main size of a container follows the browsers' practice: the sum
// (or for a wrapping container under min-content, the largest) of the items' contributions.
#include <vector>

#include "engine.h"

namespace layout::detail {

namespace {

struct FlexItem {
  NodeId id = 0;
  Box box;
  AlignItems align = AlignItems::Stretch;
  float grow = 0, shrink = 1;
  std::optional<float> size_main, size_cross, min_main, max_main, min_cross, max_cross;
  float margin_main_start = 0, margin_main_end = 0, margin_cross_start = 0, margin_cross_end = 0;
  bool auto_main_start = false, auto_main_end = false;
  bool auto_cross_start = false, auto_cross_end = false;
  float pb_main = 0, pb_cross = 0;
  bool min_resolved = false;  // min_main holds the automatic minimum
  bool scroll_container = false;
  std::optional<float> measure_cross;  // known cross size while measuring the main size
  bool cross_definite = false;          // measure_cross is the style's or a stretched size
  float base = 0, hyp_main = 0, target = 0, violation = 0;
  bool frozen = false;
  bool stretched = false;
  float hyp_cross = 0, cross = 0;
  float main_pos = 0, cross_pos = 0;

  float outer_main_margins() const noexcept { return margin_main_start + margin_main_end; }
  float outer_cross_margins() const noexcept { return margin_cross_start + margin_cross_end; }
};

struct FlexLine {
  std::size_t begin = 0, end = 0;
  float cross = 0;
  float cross_pos = 0;
};

// `start`/`end` name the container's own edges; on a reversed axis they sit at flex-end.
template <typename Align>
Align map_reversed(Align a, bool reversed) noexcept {
  if (!reversed) return a;
  if (a == Align::Start) return Align::FlexEnd;
  if (a == Align::End) return Align::FlexStart;
  return a;
}

// Distributed alignment that overflows falls back (css-align-3 §5.3): space-between to
// flex-start, space-around and space-evenly to safe centre, which overflowing means the
// container's start edge, the far end of a reversed axis.
AlignContent overflow_fallback(AlignContent a, float free, bool reversed) noexcept {
  if (free >= 0) return a;
  switch (a) {
    case AlignContent::SpaceBetween: return AlignContent::FlexStart;
    case AlignContent::SpaceAround:
    case AlignContent::SpaceEvenly: return map_reversed(AlignContent::Start, reversed);
    default: return a;
  }
}

}  // namespace

// Leading offset and spacing for distributing `free` space over `n` boxes.
void distribute(AlignContent mode, float free, std::size_t n, float& leading, float& between) {
  leading = 0;
  between = 0;
  switch (mode) {
    case AlignContent::Start:
    case AlignContent::FlexStart:
    case AlignContent::Stretch: break;
    case AlignContent::End:
    case AlignContent::FlexEnd: leading = free; break;
    case AlignContent::Center: leading = free / 2; break;
    case AlignContent::SpaceBetween:
      if (free > 0 && n > 1) between = free / static_cast<float>(n - 1);
      break;
    // With negative free space these align as start (see overflow_fallback for flex).
    case AlignContent::SpaceAround:
      if (free > 0 && n > 0) between = free / static_cast<float>(n), leading = between / 2;
      break;
    case AlignContent::SpaceEvenly:
      if (free > 0) between = free / static_cast<float>(n + 1), leading = between;
      break;
  }
}

namespace {

// Line breaking compares a sum of fractional item sizes with the container's size: an item
// that fits exactly must not move to the next line over float rounding.
constexpr float kLineFitSlack = 0.01f;

// One run of the flex algorithm over a container: the steps below share the container's axes,
// its items and its lines.
class FlexLayout {
 public:
  FlexLayout(Engine& engine, NodeId id, const Inputs& in, const Container& container);
  Output run();

 private:
  void collect_items();
  void set_measure_cross_sizes();
  void determine_base_sizes();
  void determine_main_size();
  void collect_lines();
  void resolve_flexible_lengths(const FlexLine& line);
  void determine_hypothetical_cross_sizes();
  void determine_cross_sizes();
  void align_lines();
  void align_items(const FlexLine& line, AlignContent justify);
  Size<float> container_size() const;
  void place_items();
  Point<float> static_position(NodeId child, Size<float> outer) const;

  float measure_main(const FlexItem& it, AvailableSpace space, bool content_only);
  float min_main(FlexItem& it);
  float clamp_main(FlexItem& it, float v) {
    if (it.max_main && v > *it.max_main) v = *it.max_main;
    return std::max(v, min_main(it));
  }
  static float clamp_cross(const FlexItem& it, float v) {
    return std::max(clamp_size(v, it.min_cross, it.max_cross), it.pb_cross);
  }
  // The container's own limits on an axis, in content-box terms; a content-based size has none.
  std::optional<float> container_min(bool main_axis) const;
  std::optional<float> container_max(bool main_axis) const;

  Engine& engine_;
  const NodeId id_;
  const Inputs& in_;
  const Style& style_;
  const Container& container_;
  const Box& box_;
  const bool row_, reverse_, wrap_, wrap_reverse_;
  const float pb_main_, pb_cross_;
  const Size<std::optional<float>> child_parent_;  // the content box, for the items' percentages
  std::optional<float> inner_main_, inner_cross_;
  AvailableSpace avail_main_, avail_cross_;
  float gap_main_ = 0, gap_cross_ = 0;
  bool min_content_constraint_ = false;
  float main_space_ = 0, cross_space_ = 0;
  PooledVector<FlexItem> item_list_;
  PooledVector<FlexLine> line_list_;
  std::vector<FlexItem>& items_ = item_list_.get();
  std::vector<FlexLine>& lines_ = line_list_.get();
};

bool is_row(FlexDirection d) noexcept {
  return d == FlexDirection::Row || d == FlexDirection::RowReverse;
}

FlexLayout::FlexLayout(Engine& engine, NodeId id, const Inputs& in, const Container& container)
    : engine_(engine),
      id_(id),
      in_(in),
      style_(engine.node(id).style),
      container_(container),
      box_(container.box),
      row_(is_row(style_.flex_direction)),
      reverse_(style_.flex_direction == FlexDirection::RowReverse ||
               style_.flex_direction == FlexDirection::ColumnReverse),
      wrap_(style_.flex_wrap != FlexWrap::NoWrap),
      wrap_reverse_(style_.flex_wrap == FlexWrap::WrapReverse),
      pb_main_(row_ ? box_.pb_horizontal() : box_.pb_vertical()),
      pb_cross_(row_ ? box_.pb_vertical() : box_.pb_horizontal()),
      child_parent_{container.inner_width(), container.inner_height()} {
  const std::optional<float> inner_w = child_parent_.width, inner_h = child_parent_.height;
  const Size<AvailableSpace> avail_inner{
      inner_w ? AvailableSpace::definite(*inner_w)
              : shrink_space(in.available.width, box_.margin_horizontal() + box_.pb_horizontal()),
      inner_h ? AvailableSpace::definite(*inner_h)
              : shrink_space(in.available.height, box_.margin_vertical() + box_.pb_vertical())};
  inner_main_ = row_ ? inner_w : inner_h;
  inner_cross_ = row_ ? inner_h : inner_w;
  avail_main_ = row_ ? avail_inner.width : avail_inner.height;
  avail_cross_ = row_ ? avail_inner.height : avail_inner.width;
  gap_main_ = row_ ? style_.gap.width.resolve_or_zero(inner_w)
                   : style_.gap.height.resolve_or_zero(inner_h);
  gap_cross_ = row_ ? style_.gap.height.resolve_or_zero(inner_h)
                    : style_.gap.width.resolve_or_zero(inner_w);
  min_content_constraint_ = !inner_main_ && avail_main_.kind == AvailableSpace::Kind::MinContent;
}

std::optional<float> FlexLayout::container_min(bool main_axis) const {
  if (in_.content_only) return std::nullopt;
  return main_axis == row_ ? Container::inner(box_.min_size.width, box_.pb_horizontal())
                           : Container::inner(box_.min_size.height, box_.pb_vertical());
}

std::optional<float> FlexLayout::container_max(bool main_axis) const {
  if (in_.content_only) return std::nullopt;
  return main_axis == row_ ? Container::inner(box_.max_size.width, box_.pb_horizontal())
                           : Container::inner(box_.max_size.height, box_.pb_vertical());
}

Output FlexLayout::run() {
  collect_items();
  set_measure_cross_sizes();
  determine_base_sizes();
  determine_main_size();
  collect_lines();
  for (const FlexLine& line : lines_) resolve_flexible_lengths(line);
  determine_hypothetical_cross_sizes();
  determine_cross_sizes();
  align_lines();
  const AlignContent justify =
      map_reversed(style_.justify_content.value_or(AlignContent::FlexStart), reverse_);
  for (const FlexLine& line : lines_) align_items(line, justify);
  Output out;
  out.size = container_size();
  if (in_.mode != RunMode::PerformLayout) return out;
  place_items();
  engine_.layout_absolute_children(
      id_, box_, out.size, [&](NodeId c, Size<float> outer) { return static_position(c, outer); });
  return out;
}

// Step 1: the flex items, in order.
void FlexLayout::collect_items() {
  const std::vector<NodeId>& children = engine_.node(id_).children;
  items_.reserve(children.size());
  for (NodeId c : children) {
    const Style& cs = engine_.node(c).style;
    if (cs.display == Display::None) {
      engine_.hide(c);
      continue;
    }
    if (cs.position == Position::Absolute) continue;
    FlexItem it;
    it.id = c;
    it.box = resolve_box(cs, child_parent_);
    const Box& b = it.box;
    it.align = cs.align_self.value_or(style_.align_items.value_or(AlignItems::Stretch));
    it.grow = std::max(0.0f, cs.flex_grow);
    it.shrink = std::max(0.0f, cs.flex_shrink);
    it.size_main = row_ ? b.size.width : b.size.height;
    it.size_cross = row_ ? b.size.height : b.size.width;
    it.min_main = row_ ? b.min_size.width : b.min_size.height;
    it.max_main = row_ ? b.max_size.width : b.max_size.height;
    it.min_cross = row_ ? b.min_size.height : b.min_size.width;
    it.max_cross = row_ ? b.max_size.height : b.max_size.width;
    it.pb_main = row_ ? b.pb_horizontal() : b.pb_vertical();
    it.pb_cross = row_ ? b.pb_vertical() : b.pb_horizontal();
    float ms = row_ ? b.margin.left : b.margin.top, me = row_ ? b.margin.right : b.margin.bottom;
    bool ams = row_ ? b.margin_auto.left : b.margin_auto.top;
    bool ame = row_ ? b.margin_auto.right : b.margin_auto.bottom;
    if (reverse_) std::swap(ms, me), std::swap(ams, ame);
    it.margin_main_start = ms, it.margin_main_end = me;
    it.auto_main_start = ams, it.auto_main_end = ame;
    float cs0 = row_ ? b.margin.top : b.margin.left, ce0 = row_ ? b.margin.bottom : b.margin.right;
    bool acs = row_ ? b.margin_auto.top : b.margin_auto.left;
    bool ace = row_ ? b.margin_auto.bottom : b.margin_auto.right;
    if (wrap_reverse_) std::swap(cs0, ce0), std::swap(acs, ace);
    it.margin_cross_start = cs0, it.margin_cross_end = ce0;
    it.auto_cross_start = acs, it.auto_cross_end = ace;
    // Either axis makes a scroll container: next to a hidden or scrolling axis, a visible one
    // behaves as a scrolling one.
    const auto scrolls = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
    it.scroll_container = scrolls(cs.overflow.x) || scrolls(cs.overflow.y);
    if (it.min_main) it.min_resolved = true;
    if (it.size_main) it.size_main = std::max(*it.size_main, it.pb_main);
    if (it.size_cross) it.size_cross = std::max(*it.size_cross, it.pb_cross);
    items_.push_back(it);
  }
}

// The known cross size while the main size is measured (css-flexbox §9.4 note, §9.8).
void FlexLayout::set_measure_cross_sizes() {
  for (FlexItem& it : items_) {
    if (it.size_cross) {
      it.measure_cross = clamp_cross(it, *it.size_cross);
      it.cross_definite = true;
    } else if (it.align == AlignItems::Stretch && !it.auto_cross_start && !it.auto_cross_end &&
               !wrap_ && inner_cross_) {
      it.measure_cross = clamp_cross(it, *inner_cross_ - it.outer_cross_margins());
      it.cross_definite = true;
    } else if (!row_) {
      it.measure_cross = clamp_cross(
          it, engine_.fit_content_width(it.id, it.box, avail_cross_, child_parent_, std::nullopt));
    }
  }
}

float FlexLayout::measure_main(const FlexItem& it, AvailableSpace space, bool content_only) {
  Inputs ci;
  ci.parent_size = child_parent_;
  ci.content_only = content_only;
  // Heights do not constrain widths here, and a block-axis min-content size is its
  // max-content size: requests that differ only there share the item's cache entries.
  if (row_) {
    ci.known = {std::nullopt, it.measure_cross};
    ci.available = {space, AvailableSpace::max_content()};
    return engine_.compute(it.id, ci).size.width;
  }
  ci.known = {it.measure_cross, std::nullopt};
  ci.available = {it.measure_cross ? AvailableSpace::definite(*it.measure_cross) : avail_cross_,
                  AvailableSpace::max_content()};
  return engine_.compute(it.id, ci).size.height;
}

// css-flexbox §4.5: the automatic minimum size of an item that is not a scroll container.
float FlexLayout::min_main(FlexItem& it) {
  if (!it.min_resolved) {
    it.min_resolved = true;
    if (it.scroll_container) {
      it.min_main = 0;
    } else {
      float m = measure_main(it, AvailableSpace::min_content(), true);
      // A preferred aspect ratio and a definite cross size make the min-content size at
      // least the cross size transferred through the ratio.
      if (it.box.aspect_ratio && it.cross_definite)
        m = std::max(m, row_ ? *it.measure_cross * *it.box.aspect_ratio
                             : *it.measure_cross / *it.box.aspect_ratio);
      if (it.size_main) m = std::min(m, *it.size_main);
      if (it.max_main) m = std::min(m, *it.max_main);
      it.min_main = m;
    }
  }
  return std::max(it.min_main.value_or(0), it.pb_main);
}

// Step 3: the flex base size and hypothetical main size of each item.
void FlexLayout::determine_base_sizes() {
  for (FlexItem& it : items_) {
    const Dimension basis = engine_.node(it.id).style.flex_basis;
    std::optional<float> definite = basis.resolve(inner_main_);
    if (basis.is_auto()) definite = it.size_main;
    if (!definite && it.box.aspect_ratio && it.cross_definite) {
      // A definite cross size transfers through the aspect ratio (css-flexbox §9.2 3B).
      definite = row_ ? *it.measure_cross * *it.box.aspect_ratio
                      : *it.measure_cross / *it.box.aspect_ratio;
    }
    if (definite) {
      it.base = std::max(*definite, it.pb_main);
    } else {
      // The content size, not clamped by the item's own min/max sizes.
      const AvailableSpace space = min_content_constraint_ ? AvailableSpace::min_content()
                                                           : AvailableSpace::max_content();
      it.base = measure_main(it, space, true);
    }
    // A content-sized base is at least the min-content size, so the automatic minimum can only
    // matter once the item shrinks below its base; resolve it lazily then.
    if (it.min_resolved || definite) it.hyp_main = clamp_main(it, it.base);
    else it.hyp_main = std::max(it.max_main ? std::min(it.base, *it.max_main) : it.base,
                                it.pb_main);
  }
}

// Step 4: the container's main size when it is not known: the browsers' intrinsic sizes.
void FlexLayout::determine_main_size() {
  if (!inner_main_) {
    float total = 0, largest = 0;
    for (FlexItem& it : items_) {
      float contribution;
      if (!row_) {
        contribution = it.hyp_main;
      } else if (it.size_main) {
        contribution = clamp_main(it, *it.size_main);
      } else {
        const AvailableSpace space = min_content_constraint_ ? AvailableSpace::min_content()
                                                             : AvailableSpace::max_content();
        contribution = clamp_main(it, measure_main(it, space, false));
      }
      contribution += it.outer_main_margins();
      total += contribution;
      largest = std::max(largest, contribution);
    }
    if (!items_.empty()) total += gap_main_ * static_cast<float>(items_.size() - 1);
    const float main = (wrap_ && min_content_constraint_) ? largest : total;
    inner_main_ = std::max(0.0f, clamp_size(main, container_min(true), container_max(true)));
  }
  main_space_ = *inner_main_;
}

// Step 5: collect the items into lines.
void FlexLayout::collect_lines() {
  FlexLine line;
  float used = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const float outer = items_[i].hyp_main + items_[i].outer_main_margins();
    if (wrap_ && i > line.begin && used + gap_main_ + outer > main_space_ + kLineFitSlack) {
      line.end = i;
      lines_.push_back(line);
      line = FlexLine{};
      line.begin = i;
      used = 0;
    }
    used += (i > line.begin ? gap_main_ : 0) + outer;
  }
  line.end = items_.size();
  if (line.end > line.begin || lines_.empty()) lines_.push_back(line);
}

// Step 6: resolve the flexible lengths of a line (§9.7): share the free space from the flex
// base sizes, then freeze the items that violate their limits, until none is left to flex.
void FlexLayout::resolve_flexible_lengths(const FlexLine& line) {
  const std::size_t n = line.end - line.begin;
  if (n == 0) return;
  const float gaps = gap_main_ * static_cast<float>(n - 1);
  float hyp_sum = gaps;
  for (std::size_t i = line.begin; i < line.end; ++i)
    hyp_sum += items_[i].hyp_main + items_[i].outer_main_margins();
  const bool growing = hyp_sum < main_space_;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& it = items_[i];
    it.target = it.hyp_main;
    it.frozen = (growing ? it.grow == 0 : it.shrink == 0) ||
                (growing && it.base > it.hyp_main) || (!growing && it.base < it.hyp_main);
  }
  auto remaining_space = [&] {
    float used = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const FlexItem& it = items_[i];
      used += (it.frozen ? it.target : it.base) + it.outer_main_margins();
    }
    return main_space_ - used;
  };
  const float initial_free = remaining_space();
  for (std::size_t round = 0; round <= n; ++round) {
    bool any = false;
    float factors = 0, scaled = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const FlexItem& it = items_[i];
      if (it.frozen) continue;
      any = true;
      factors += growing ? it.grow : it.shrink;
      scaled += it.shrink * (it.base - it.pb_main);
    }
    if (!any) break;
    float free = remaining_space();
    if (factors < 1 && std::abs(initial_free * factors) < std::abs(free))
      free = initial_free * factors;
    float violation = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items_[i];
      if (it.frozen) continue;
      float t = it.base;
      if (growing && factors > 0) {
        t += free * it.grow / factors;
      } else if (!growing && scaled > 0) {
        t += free * (it.shrink * (it.base - it.pb_main)) / scaled;
      }
      const float clamped = clamp_main(it, t);
      it.violation = clamped - t;
      violation += it.violation;
      it.target = clamped;
    }
    // Freeze the violators of the direction of the total violation, or everything.
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items_[i];
      if (it.frozen) continue;
      if (violation == 0 || (violation > 0 && it.violation > 0) ||
          (violation < 0 && it.violation < 0))
        it.frozen = true;
    }
  }
}

// Step 7: the hypothetical cross size of each item.
void FlexLayout::determine_hypothetical_cross_sizes() {
  for (FlexItem& it : items_) {
    if (it.size_cross) {
      it.hyp_cross = clamp_cross(it, *it.size_cross);
      continue;
    }
    // An item stretched over a definite single line needs no content-based cross size.
    if (!wrap_ && inner_cross_ && it.align == AlignItems::Stretch && !it.auto_cross_start &&
        !it.auto_cross_end) {
      it.hyp_cross = clamp_cross(it, *inner_cross_ - it.outer_cross_margins());
      continue;
    }
    if (row_) {
      Inputs ci;
      ci.parent_size = child_parent_;
      ci.known = {it.target, std::nullopt};
      ci.available = {AvailableSpace::definite(it.target), AvailableSpace::max_content()};
      it.hyp_cross = clamp_cross(it, engine_.compute(it.id, ci).size.height);
    } else {
      // While the container's width is still to be found from its items, an item with a ratio
      // contributes what its own height transfers, not its flexed height: the flexed height
      // is the container's height passed on (say from a row that stretched it), and browsers
      // size a column's width from its items' own contributions (css-flexbox §9.9.2).
      const bool own_height_only = !inner_cross_ && it.box.aspect_ratio && !it.size_main;
      it.hyp_cross = clamp_cross(
          it, engine_.fit_content_width(it.id, it.box, avail_cross_, child_parent_,
                                        own_height_only ? std::nullopt : std::optional(it.target)));
    }
  }
}

// Step 8: the cross size of each line, then of the container.
void FlexLayout::determine_cross_sizes() {
  for (FlexLine& line : lines_) {
    if (!wrap_ && inner_cross_) {
      line.cross = *inner_cross_;
      continue;
    }
    float largest = 0;
    for (std::size_t i = line.begin; i < line.end; ++i)
      largest = std::max(largest, items_[i].hyp_cross + items_[i].outer_cross_margins());
    line.cross = largest;
    if (!wrap_)
      line.cross = std::max(0.0f, clamp_size(line.cross, container_min(false),
                                             container_max(false)));
  }
  if (!inner_cross_) {
    float total = gap_cross_ * static_cast<float>(lines_.size() - 1);
    for (const FlexLine& line : lines_) total += line.cross;
    inner_cross_ = std::max(0.0f, clamp_size(total, container_min(false), container_max(false)));
  }
  cross_space_ = *inner_cross_;
}

// Step 9: align-content: stretch lines, then position them.
void FlexLayout::align_lines() {
  if (!wrap_) {
    lines_[0].cross_pos = 0;
    return;
  }
  const AlignContent align_content =
      map_reversed(style_.align_content.value_or(AlignContent::Stretch), wrap_reverse_);
  float used = gap_cross_ * static_cast<float>(lines_.size() - 1);
  for (const FlexLine& line : lines_) used += line.cross;
  const float free = cross_space_ - used;
  if (align_content == AlignContent::Stretch && free > 0) {
    for (FlexLine& line : lines_) line.cross += free / static_cast<float>(lines_.size());
  }
  float leading, between;
  distribute(overflow_fallback(align_content, free, wrap_reverse_), free, lines_.size(), leading,
             between);
  float pos = leading;
  for (FlexLine& line : lines_) {
    line.cross_pos = pos;
    pos += line.cross + gap_cross_ + between;
  }
}

// Step 10: stretch the items of a line; main-axis alignment; cross-axis alignment.
void FlexLayout::align_items(const FlexLine& line, AlignContent justify) {
  const std::size_t n = line.end - line.begin;
  float used = gap_main_ * static_cast<float>(n > 0 ? n - 1 : 0);
  int auto_margins = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& it = items_[i];
    used += it.target + it.outer_main_margins();
    auto_margins += int(it.auto_main_start) + int(it.auto_main_end);
  }
  const float free = main_space_ - used;
  float leading = 0, between = 0, auto_size = 0;
  if (auto_margins > 0) {
    auto_size = std::max(0.0f, free) / static_cast<float>(auto_margins);
  } else {
    const AlignContent j = justify == AlignContent::Stretch ? AlignContent::FlexStart : justify;
    distribute(overflow_fallback(j, free, reverse_), free, n, leading, between);
  }
  float pos = leading;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    FlexItem& it = items_[i];
    pos += it.margin_main_start + (it.auto_main_start ? auto_size : 0);
    it.main_pos = pos;
    pos += it.target + it.margin_main_end + (it.auto_main_end ? auto_size : 0) + gap_main_ +
           between;

    // Cross axis.
    const bool auto_cross = it.auto_cross_start || it.auto_cross_end;
    if (it.align == AlignItems::Stretch && !it.size_cross && !auto_cross) {
      it.cross = clamp_cross(it, line.cross - it.outer_cross_margins());
      it.stretched = true;
    } else {
      it.cross = it.hyp_cross;
    }
    const float cross_free = line.cross - it.cross - it.outer_cross_margins();
    float offset = 0;
    if (auto_cross) {
      const float f = std::max(0.0f, cross_free);
      if (it.auto_cross_start && it.auto_cross_end) offset = f / 2;
      else if (it.auto_cross_start) offset = f;
    } else {
      switch (map_reversed(it.align, wrap_reverse_)) {
        case AlignItems::End:
        case AlignItems::FlexEnd: offset = cross_free; break;
        case AlignItems::Center: offset = cross_free / 2; break;
        default: break;
      }
    }
    it.cross_pos = line.cross_pos + offset + it.margin_cross_start;
  }
}

Size<float> FlexLayout::container_size() const {
  const Size<std::optional<float>>& size = container_.size;
  const float outer_main = main_space_ + pb_main_, outer_cross = cross_space_ + pb_cross_;
  return row_ ? Size<float>{size.width.value_or(container_.width_from_content(outer_main)),
                            size.height.value_or(container_.height_from_content(outer_cross))}
              : Size<float>{size.width.value_or(container_.width_from_content(outer_cross)),
                            size.height.value_or(container_.height_from_content(outer_main))};
}

// Step 11: lay out each item at its final size and place it.
void FlexLayout::place_items() {
  const float content_x = box_.border.left + box_.padding.left;
  const float content_y = box_.border.top + box_.padding.top;
  for (FlexItem& it : items_) {
    Inputs ci;
    ci.parent_size = child_parent_;
    ci.mode = RunMode::PerformLayout;
    ci.known = row_ ? Size<std::optional<float>>{it.target, it.cross}
                    : Size<std::optional<float>>{it.cross, it.target};
    ci.available = {AvailableSpace::definite(*ci.known.width),
                    AvailableSpace::definite(*ci.known.height)};
    // A content-sized height stays indefinite for the item's percentages: leave it to the
    // item, which arrives at the same size.
    if (row_ && !it.stretched && !it.size_cross) {
      ci.known.height.reset();
      ci.available.height = AvailableSpace::max_content();
    }
    engine_.compute(it.id, ci);
    float main = it.main_pos, cross = it.cross_pos;
    if (reverse_) main = main_space_ - main - it.target;
    if (wrap_reverse_) cross = cross_space_ - cross - it.cross;
    const Point<float> shift = Engine::relative_offset(engine_.node(it.id).style, child_parent_);
    if (row_) engine_.set_location(it.id, content_x + main + shift.x, content_y + cross + shift.y);
    else engine_.set_location(it.id, content_x + cross + shift.x, content_y + main + shift.y);
  }
}

// An absolutely positioned child sits where it would as the only item (css-flexbox §4.1).
Point<float> FlexLayout::static_position(NodeId child, Size<float> outer) const {
  const float content_x = box_.border.left + box_.padding.left;
  const float content_y = box_.border.top + box_.padding.top;
  const float outer_main = row_ ? outer.width : outer.height;
  const float outer_cross = row_ ? outer.height : outer.width;
  float main = 0, cross = 0;
  const float free_main = main_space_ - outer_main;
  switch (map_reversed(style_.justify_content.value_or(AlignContent::FlexStart), reverse_)) {
    case AlignContent::End:
    case AlignContent::FlexEnd: main = free_main; break;
    case AlignContent::Center:
    case AlignContent::SpaceAround:
    case AlignContent::SpaceEvenly: main = free_main / 2; break;
    default: break;
  }
  if (reverse_) main = free_main - main;
  const float free_cross = cross_space_ - outer_cross;
  const AlignItems a = engine_.node(child).style.align_self.value_or(
      style_.align_items.value_or(AlignItems::Stretch));
  switch (map_reversed(a, wrap_reverse_)) {
    case AlignItems::End:
    case AlignItems::FlexEnd: cross = free_cross; break;
    case AlignItems::Center: cross = free_cross / 2; break;
    default: break;
  }
  if (wrap_reverse_) cross = free_cross - cross;
  return row_ ? Point<float>{content_x + main, content_y + cross}
              : Point<float>{content_x + cross, content_y + main};
}

}  // namespace

Output Engine::compute_flex(NodeId id, const Inputs& in) {
  const Container container = open_container(nodes_[id].style, in);
  if (container.sized) return container.sized_output();
  return FlexLayout(*this, id, in, container).run();
}

}  // namespace layout::detail
