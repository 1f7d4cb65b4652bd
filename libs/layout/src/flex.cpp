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

Output Engine::compute_flex(NodeId id, const Inputs& in) {
  const Style& style = nodes_[id].style;
  const Box box = resolve_box(style, in.parent_size);
  Size<std::optional<float>> size = node_size(box, in);
  Output out;
  if (in.mode == RunMode::ComputeSize && size.width && size.height) {
    out.size = {*size.width, *size.height};
    return out;
  }
  // A block-level box fills the width offered to it.
  if (!size.width && in.available.width.is_definite() && !in.content_only)
    size.width = box.clamp_width(in.available.width.value - box.margin_horizontal());

  const bool row = style.flex_direction == FlexDirection::Row ||
                   style.flex_direction == FlexDirection::RowReverse;
  const bool reverse = style.flex_direction == FlexDirection::RowReverse ||
                       style.flex_direction == FlexDirection::ColumnReverse;
  const bool wrap = style.flex_wrap != FlexWrap::NoWrap;
  const bool wrap_reverse = style.flex_wrap == FlexWrap::WrapReverse;
  const float pbh = box.pb_horizontal(), pbv = box.pb_vertical();
  const float pb_main = row ? pbh : pbv, pb_cross = row ? pbv : pbh;

  auto inner = [](std::optional<float> v, float pb) {
    return v ? std::optional<float>(std::max(0.0f, *v - pb)) : v;
  };
  const std::optional<float> inner_w = inner(size.width, pbh), inner_h = inner(size.height, pbv);
  const Size<std::optional<float>> child_parent{inner_w, inner_h};
  const Size<AvailableSpace> avail_inner{
      inner_w ? AvailableSpace::definite(*inner_w)
              : shrink_space(in.available.width, box.margin_horizontal() + pbh),
      inner_h ? AvailableSpace::definite(*inner_h)
              : shrink_space(in.available.height, box.margin_vertical() + pbv)};
  std::optional<float> inner_main = row ? inner_w : inner_h;
  std::optional<float> inner_cross = row ? inner_h : inner_w;
  const AvailableSpace avail_main = row ? avail_inner.width : avail_inner.height;
  const AvailableSpace avail_cross = row ? avail_inner.height : avail_inner.width;
  const float gap_main = row ? style.gap.width.resolve_or_zero(inner_w)
                             : style.gap.height.resolve_or_zero(inner_h);
  const float gap_cross = row ? style.gap.height.resolve_or_zero(inner_h)
                              : style.gap.width.resolve_or_zero(inner_w);
  // A content-based size ignores the container's own min/max sizes.
  auto container_min = [&](bool main_axis) -> std::optional<float> {
    if (in.content_only) return std::nullopt;
    const bool width = main_axis == row;
    return width ? inner(box.min_size.width, pbh) : inner(box.min_size.height, pbv);
  };
  auto container_max = [&](bool main_axis) -> std::optional<float> {
    if (in.content_only) return std::nullopt;
    const bool width = main_axis == row;
    return width ? inner(box.max_size.width, pbh) : inner(box.max_size.height, pbv);
  };

  // Step 1: the flex items, in order.
  std::vector<FlexItem> items;
  items.reserve(nodes_[id].children.size());
  for (NodeId c : nodes_[id].children) {
    const Style& cs = nodes_[c].style;
    if (cs.display == Display::None) {
      hide(c);
      continue;
    }
    if (cs.position == Position::Absolute) continue;
    FlexItem it;
    it.id = c;
    it.box = resolve_box(cs, child_parent);
    const Box& b = it.box;
    it.align = cs.align_self.value_or(style.align_items.value_or(AlignItems::Stretch));
    it.grow = std::max(0.0f, cs.flex_grow);
    it.shrink = std::max(0.0f, cs.flex_shrink);
    it.size_main = row ? b.size.width : b.size.height;
    it.size_cross = row ? b.size.height : b.size.width;
    it.min_main = row ? b.min_size.width : b.min_size.height;
    it.max_main = row ? b.max_size.width : b.max_size.height;
    it.min_cross = row ? b.min_size.height : b.min_size.width;
    it.max_cross = row ? b.max_size.height : b.max_size.width;
    it.pb_main = row ? b.pb_horizontal() : b.pb_vertical();
    it.pb_cross = row ? b.pb_vertical() : b.pb_horizontal();
    float ms = row ? b.margin.left : b.margin.top, me = row ? b.margin.right : b.margin.bottom;
    bool ams = row ? b.margin_auto.left : b.margin_auto.top;
    bool ame = row ? b.margin_auto.right : b.margin_auto.bottom;
    if (reverse) std::swap(ms, me), std::swap(ams, ame);
    it.margin_main_start = ms, it.margin_main_end = me;
    it.auto_main_start = ams, it.auto_main_end = ame;
    float cs0 = row ? b.margin.top : b.margin.left, ce0 = row ? b.margin.bottom : b.margin.right;
    bool acs = row ? b.margin_auto.top : b.margin_auto.left;
    bool ace = row ? b.margin_auto.bottom : b.margin_auto.right;
    if (wrap_reverse) std::swap(cs0, ce0), std::swap(acs, ace);
    it.margin_cross_start = cs0, it.margin_cross_end = ce0;
    it.auto_cross_start = acs, it.auto_cross_end = ace;
    // Either axis makes a scroll container: next to a hidden or scrolling axis, a visible one
    // behaves as a scrolling one.
    const auto scrolls = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
    it.scroll_container = scrolls(cs.overflow.x) || scrolls(cs.overflow.y);
    if (it.min_main) it.min_resolved = true;
    if (it.size_main) it.size_main = std::max(*it.size_main, it.pb_main);
    if (it.size_cross) it.size_cross = std::max(*it.size_cross, it.pb_cross);
    items.push_back(it);
  }

  auto clamp_cross = [](const FlexItem& it, float v) {
    return std::max(clamp_size(v, it.min_cross, it.max_cross), it.pb_cross);
  };
  // The known cross size while the main size is measured (css-flexbox §9.4 note, §9.8).
  for (FlexItem& it : items) {
    if (it.size_cross) {
      it.measure_cross = clamp_cross(it, *it.size_cross);
      it.cross_definite = true;
    } else if (it.align == AlignItems::Stretch && !it.auto_cross_start && !it.auto_cross_end &&
               !wrap && inner_cross) {
      it.measure_cross = clamp_cross(it, *inner_cross - it.outer_cross_margins());
      it.cross_definite = true;
    } else if (!row) {
      it.measure_cross =
          clamp_cross(it, fit_content_width(it.id, it.box, avail_cross, child_parent, std::nullopt));
    }
  }

  auto measure_main = [&](const FlexItem& it, AvailableSpace space, bool content_only) {
    Inputs ci;
    ci.parent_size = child_parent;
    ci.content_only = content_only;
    // Heights do not constrain widths here, and a block-axis min-content size is its
    // max-content size: requests that differ only there share the item's cache entries.
    if (row) {
      ci.known = {std::nullopt, it.measure_cross};
      ci.available = {space, AvailableSpace::max_content()};
      return compute(it.id, ci).size.width;
    }
    ci.known = {it.measure_cross, std::nullopt};
    ci.available = {it.measure_cross ? AvailableSpace::definite(*it.measure_cross) : avail_cross,
                    AvailableSpace::max_content()};
    return compute(it.id, ci).size.height;
  };
  // css-flexbox §4.5: the automatic minimum size of an item that is not a scroll container.
  auto min_main = [&](FlexItem& it) -> float {
    if (!it.min_resolved) {
      it.min_resolved = true;
      if (it.scroll_container) {
        it.min_main = 0;
      } else {
        float m = measure_main(it, AvailableSpace::min_content(), true);
        // A preferred aspect ratio and a definite cross size make the min-content size at
        // least the cross size transferred through the ratio.
        if (it.box.aspect_ratio && it.cross_definite)
          m = std::max(m, row ? *it.measure_cross * *it.box.aspect_ratio
                              : *it.measure_cross / *it.box.aspect_ratio);
        if (it.size_main) m = std::min(m, *it.size_main);
        if (it.max_main) m = std::min(m, *it.max_main);
        it.min_main = m;
      }
    }
    return std::max(it.min_main.value_or(0), it.pb_main);
  };
  auto clamp_main = [&](FlexItem& it, float v) {
    if (it.max_main && v > *it.max_main) v = *it.max_main;
    return std::max(v, min_main(it));
  };

  // Step 3: the flex base size and hypothetical main size of each item.
  const bool min_content_constraint =
      !inner_main && avail_main.kind == AvailableSpace::Kind::MinContent;
  for (FlexItem& it : items) {
    const Dimension basis = nodes_[it.id].style.flex_basis;
    std::optional<float> definite = basis.resolve(inner_main);
    if (basis.is_auto()) definite = it.size_main;
    if (!definite && it.box.aspect_ratio && it.cross_definite) {
      // A definite cross size transfers through the aspect ratio (css-flexbox §9.2 3B).
      definite = row ? *it.measure_cross * *it.box.aspect_ratio
                     : *it.measure_cross / *it.box.aspect_ratio;
    }
    if (definite) {
      it.base = std::max(*definite, it.pb_main);
    } else {
      // The content size, not clamped by the item's own min/max sizes.
      const AvailableSpace space = min_content_constraint ? AvailableSpace::min_content()
                                                          : AvailableSpace::max_content();
      it.base = measure_main(it, space, true);
    }
    // A content-sized base is at least the min-content size, so the automatic minimum can only
    // matter once the item shrinks below its base; resolve it lazily then.
    if (it.min_resolved || definite) it.hyp_main = clamp_main(it, it.base);
    else it.hyp_main = std::max(it.max_main ? std::min(it.base, *it.max_main) : it.base,
                                it.pb_main);
  }

  // Step 4: the container's main size when it is not known: the browsers' intrinsic sizes.
  if (!inner_main) {
    float total = 0, largest = 0;
    for (FlexItem& it : items) {
      float contribution;
      if (!row) {
        contribution = it.hyp_main;
      } else if (it.size_main) {
        contribution = clamp_main(it, *it.size_main);
      } else {
        const AvailableSpace space = min_content_constraint ? AvailableSpace::min_content()
                                                            : AvailableSpace::max_content();
        contribution = clamp_main(it, measure_main(it, space, false));
      }
      contribution += it.outer_main_margins();
      total += contribution;
      largest = std::max(largest, contribution);
    }
    if (!items.empty()) total += gap_main * static_cast<float>(items.size() - 1);
    float main = (wrap && min_content_constraint) ? largest : total;
    main = std::max(0.0f, clamp_size(main, container_min(true), container_max(true)));
    inner_main = main;
  }
  const float main_space = *inner_main;

  // Step 5: collect the items into lines.
  std::vector<FlexLine> lines;
  {
    FlexLine line;
    float used = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float outer = items[i].hyp_main + items[i].outer_main_margins();
      if (wrap && i > line.begin && used + gap_main + outer > main_space + 0.01f) {
        line.end = i;
        lines.push_back(line);
        line = FlexLine{};
        line.begin = i;
        used = 0;
      }
      used += (i > line.begin ? gap_main : 0) + outer;
    }
    line.end = items.size();
    if (line.end > line.begin || lines.empty()) lines.push_back(line);
  }

  // Step 6: resolve the flexible lengths of each line (§9.7).
  for (const FlexLine& line : lines) {
    const std::size_t n = line.end - line.begin;
    if (n == 0) continue;
    const float gaps = gap_main * static_cast<float>(n - 1);
    float hyp_sum = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i)
      hyp_sum += items[i].hyp_main + items[i].outer_main_margins();
    const bool growing = hyp_sum < main_space;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items[i];
      it.target = it.hyp_main;
      it.frozen = (growing ? it.grow == 0 : it.shrink == 0) ||
                  (growing && it.base > it.hyp_main) || (!growing && it.base < it.hyp_main);
    }
    auto remaining_space = [&] {
      float used = gaps;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const FlexItem& it = items[i];
        used += (it.frozen ? it.target : it.base) + it.outer_main_margins();
      }
      return main_space - used;
    };
    const float initial_free = remaining_space();
    for (std::size_t round = 0; round <= n; ++round) {
      bool any = false;
      float factors = 0, scaled = 0;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const FlexItem& it = items[i];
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
        FlexItem& it = items[i];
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
        FlexItem& it = items[i];
        if (it.frozen) continue;
        if (violation == 0 || (violation > 0 && it.violation > 0) ||
            (violation < 0 && it.violation < 0))
          it.frozen = true;
      }
    }
  }

  // Step 7: the hypothetical cross size of each item.
  for (FlexItem& it : items) {
    if (it.size_cross) {
      it.hyp_cross = clamp_cross(it, *it.size_cross);
      continue;
    }
    // An item stretched over a definite single line needs no content-based cross size.
    if (!wrap && inner_cross && it.align == AlignItems::Stretch && !it.auto_cross_start &&
        !it.auto_cross_end) {
      it.hyp_cross = clamp_cross(it, *inner_cross - it.outer_cross_margins());
      continue;
    }
    Inputs ci;
    ci.parent_size = child_parent;
    if (row) {
      ci.known = {it.target, std::nullopt};
      ci.available = {AvailableSpace::definite(it.target), AvailableSpace::max_content()};
      it.hyp_cross = clamp_cross(it, compute(it.id, ci).size.height);
    } else {
      it.hyp_cross =
          clamp_cross(it, fit_content_width(it.id, it.box, avail_cross, child_parent, it.target));
    }
  }

  // Step 8: the cross size of each line.
  for (FlexLine& line : lines) {
    if (!wrap && inner_cross) {
      line.cross = *inner_cross;
      continue;
    }
    float largest = 0;
    for (std::size_t i = line.begin; i < line.end; ++i)
      largest = std::max(largest, items[i].hyp_cross + items[i].outer_cross_margins());
    line.cross = largest;
    if (!wrap)
      line.cross = std::max(0.0f, clamp_size(line.cross, container_min(false),
                                             container_max(false)));
  }
  // The container's cross size.
  if (!inner_cross) {
    float total = gap_cross * static_cast<float>(lines.size() - 1);
    for (const FlexLine& line : lines) total += line.cross;
    inner_cross = std::max(0.0f, clamp_size(total, container_min(false), container_max(false)));
  }
  const float cross_space = *inner_cross;

  // Step 9: align-content: stretch lines, then position them.
  const AlignContent align_content =
      map_reversed(style.align_content.value_or(AlignContent::Stretch), wrap_reverse);
  if (wrap) {
    float used = gap_cross * static_cast<float>(lines.size() - 1);
    for (const FlexLine& line : lines) used += line.cross;
    const float free = cross_space - used;
    if (align_content == AlignContent::Stretch && free > 0) {
      for (FlexLine& line : lines) line.cross += free / static_cast<float>(lines.size());
    }
    float leading, between;
    distribute(overflow_fallback(align_content, free, wrap_reverse), free, lines.size(), leading,
               between);
    float pos = leading;
    for (FlexLine& line : lines) {
      line.cross_pos = pos;
      pos += line.cross + gap_cross + between;
    }
  } else {
    lines[0].cross_pos = 0;
  }

  // Step 10: stretch items; main-axis alignment; cross-axis alignment.
  const AlignContent justify =
      map_reversed(style.justify_content.value_or(AlignContent::FlexStart), reverse);
  for (const FlexLine& line : lines) {
    const std::size_t n = line.end - line.begin;
    float used = gap_main * static_cast<float>(n > 0 ? n - 1 : 0);
    int auto_margins = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items[i];
      used += it.target + it.outer_main_margins();
      auto_margins += int(it.auto_main_start) + int(it.auto_main_end);
    }
    float free = main_space - used;
    float leading = 0, between = 0, auto_size = 0;
    if (auto_margins > 0) {
      auto_size = std::max(0.0f, free) / static_cast<float>(auto_margins);
    } else {
      AlignContent j = justify;
      if (j == AlignContent::Stretch) j = AlignContent::FlexStart;
      distribute(overflow_fallback(j, free, reverse), free, n, leading, between);
    }
    float pos = leading;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      FlexItem& it = items[i];
      pos += it.margin_main_start + (it.auto_main_start ? auto_size : 0);
      it.main_pos = pos;
      pos += it.target + it.margin_main_end + (it.auto_main_end ? auto_size : 0) + gap_main +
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
        switch (map_reversed(it.align, wrap_reverse)) {
          case AlignItems::End:
          case AlignItems::FlexEnd: offset = cross_free; break;
          case AlignItems::Center: offset = cross_free / 2; break;
          default: break;
        }
      }
      it.cross_pos = line.cross_pos + offset + it.margin_cross_start;
    }
  }

  // The container's size.
  const float outer_main = *inner_main + pb_main, outer_cross = cross_space + pb_cross;
  const auto clamp_w = [&](float w) { return in.content_only ? w : box.clamp_width(w); };
  const auto clamp_h = [&](float h) { return in.content_only ? h : box.clamp_height(h); };
  out.size = row ? Size<float>{size.width.value_or(clamp_w(outer_main)),
                               size.height.value_or(clamp_h(outer_cross))}
                 : Size<float>{size.width.value_or(clamp_w(outer_cross)),
                               size.height.value_or(clamp_h(outer_main))};
  if (in.mode != RunMode::PerformLayout) return out;

  // Step 11: lay out each item at its final size and place it.
  const float content_x = box.border.left + box.padding.left;
  const float content_y = box.border.top + box.padding.top;
  for (FlexItem& it : items) {
    Inputs ci;
    ci.parent_size = child_parent;
    ci.mode = RunMode::PerformLayout;
    ci.known = row ? Size<std::optional<float>>{it.target, it.cross}
                   : Size<std::optional<float>>{it.cross, it.target};
    ci.available = {AvailableSpace::definite(*ci.known.width),
                    AvailableSpace::definite(*ci.known.height)};
    // A content-sized height stays indefinite for the item's percentages: leave it to the
    // item, which arrives at the same size.
    if (row && !it.stretched && !it.size_cross) {
      ci.known.height.reset();
      ci.available.height = AvailableSpace::max_content();
    }
    compute(it.id, ci);
    float main = it.main_pos, cross = it.cross_pos;
    if (reverse) main = main_space - main - it.target;
    if (wrap_reverse) cross = cross_space - cross - it.cross;
    const Point<float> shift = relative_offset(nodes_[it.id].style, child_parent);
    if (row) set_location(it.id, content_x + main + shift.x, content_y + cross + shift.y);
    else set_location(it.id, content_x + cross + shift.x, content_y + main + shift.y);
  }
  // An absolutely positioned child sits where it would as the only item (css-flexbox §4.1).
  const auto static_position = [&](NodeId c, Size<float> outer) -> Point<float> {
    const float outer_main = row ? outer.width : outer.height;
    const float outer_cross = row ? outer.height : outer.width;
    float main = 0, cross = 0;
    const float free_main = main_space - outer_main;
    switch (map_reversed(style.justify_content.value_or(AlignContent::FlexStart), reverse)) {
      case AlignContent::End:
      case AlignContent::FlexEnd: main = free_main; break;
      case AlignContent::Center:
      case AlignContent::SpaceAround:
      case AlignContent::SpaceEvenly: main = free_main / 2; break;
      default: break;
    }
    if (reverse) main = free_main - main;
    const float free_cross = cross_space - outer_cross;
    const AlignItems a =
        nodes_[c].style.align_self.value_or(style.align_items.value_or(AlignItems::Stretch));
    switch (map_reversed(a, wrap_reverse)) {
      case AlignItems::End:
      case AlignItems::FlexEnd: cross = free_cross; break;
      case AlignItems::Center: cross = free_cross / 2; break;
      default: break;
    }
    if (wrap_reverse) cross = free_cross - cross;
    return row ? Point<float>{content_x + main, content_y + cross}
               : Point<float>{content_x + cross, content_y + main};
  };
  layout_absolute_children(id, box, out.size, static_position);
  return out;
}

}  // namespace layout::detail
