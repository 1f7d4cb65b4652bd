// Grid layout (css-grid-1 §8 placement, §11–12 track sizing) for the supported subset:
// explicit tracks of fixed, intrinsic or flexible sizing, line/span/auto placement with sparse
// auto-placement in row order, implicit `auto` tracks, gaps, and content/self alignment.
#include <vector>

#include "engine.h"

namespace layout::detail {

namespace {

// `base` is the working size during sizing and the used size afterwards. `pos` means nothing until
// place_tracks() has run, which needs final bases.
struct Track {
  TrackSize sizing;
  float base = 0;
  float limit = 0;  // growth limit; infinite until an intrinsic maximum is resolved
  float pos = 0;
  // Only the maximum decides this, so a track with a fixed minimum and an fr maximum counts as
  // flexible. Such tracks are left out of maximizing and grow in the fr step instead.
  bool flexible() const noexcept { return sizing.max.kind == TrackBreadth::Kind::Fraction; }
};

// `row` and `col` are 0-based indices into the track vectors, and index + span must stay within
// them, since the sizing and area loops don't check bounds. `box` is resolved without a containing
// size and serves the width contributions; later steps resolve a new box against the real area.
struct GridItem {
  NodeId id = 0;
  Box box;
  int row = 0, col = 0, row_span = 1, col_span = 1;
  AlignItems align = AlignItems::Stretch;
  bool align_set = false;
  bool scroll_x = false, scroll_y = false;
};

// A placement on one axis: a fixed start line (0-based) or auto, and a span.
struct AxisPlacement {
  std::optional<int> start;
  int span = 1;
};

// Placements beyond this many tracks are pulled back, and auto-placement adds no rows past it:
// an absurd line number or span must not size the occupancy grid (browsers clamp too).
constexpr int kMaxTracks = 1000;

// The span is clamped first so that the upper bound for the start can't drop below 0. Start 998
// with span 5 is pulled back to start 995, which keeps the end at 1000.
AxisPlacement clamp_placement(AxisPlacement p) {
  p.span = std::clamp(p.span, 1, kMaxTracks);
  if (p.start) p.start = std::clamp(*p.start, 0, kMaxTracks - p.span);
  return p;
}

AxisPlacement resolve_placement(const GridLine& line, int explicit_tracks) {
  // A 0-based line index, or -1 for auto (line 0 is invalid and also reads as auto).
  using K = GridPlacement::Kind;
  // Negative lines count back from the end of the explicit grid: with 3 explicit tracks, -1 gives
  // 3 + 1 - 1 = 3, the last line. Lines before the first one stop at 0, because a negative result
  // would read as auto.
  auto index = [&](const GridPlacement& p) -> int {
    if (p.kind != K::Line || p.value == 0) return -1;
    if (p.value > 0) return p.value - 1;
    return std::max(0, explicit_tracks + 1 + p.value);
  };
  auto span_of = [](const GridPlacement& p) { return std::max<int>(1, p.value); };
  const GridPlacement s = line.start, e = line.end;
  const int si = index(s), ei = index(e);
  AxisPlacement p;
  // Lines given in reverse are swapped, so 3 / 1 becomes start 0 with span 2. Two equal lines
  // leave a span of 1, never an empty one.
  if (si >= 0 && ei >= 0) {
    p.start = std::min(si, ei);
    p.span = std::max(1, std::max(si, ei) - std::min(si, ei));
  } else if (si >= 0) {
    // An end that is neither a line nor a span counts as span 1.
    p.start = si;
    p.span = e.kind == K::Span ? span_of(e) : 1;
  } else if (ei >= 0) {
    p.span = s.kind == K::Span ? span_of(s) : 1;
    p.start = std::max(0, ei - p.span);
  } else {
    // With no line on either side only a span remains and the start stays auto. If both sides give
    // a span, the start's wins.
    p.span = s.kind == K::Span ? span_of(s) : (e.kind == K::Span ? span_of(e) : 1);
  }
  return p;
}

// Cells taken by placed items; grows by rows.
class Occupancy {
 public:
  explicit Occupancy(int columns) : columns_(columns) {}
  int columns() const noexcept { return columns_; }
  // Derived from the cell count, so it is the number of rows reached by take(), not the number of
  // explicit rows.
  int rows() const noexcept { return static_cast<int>(cells_.size()) / std::max(1, columns_); }
  // Rows below the current last one count as free, so a false result in a wide enough grid means a
  // real collision. The row limit is the caller's business.
  bool fits(int row, int col, int rs, int cs) const {
    if (col + cs > columns_) return false;
    for (int r = row; r < row + rs && r < rows(); ++r)
      for (int c = col; c < col + cs; ++c)
        if (cells_[r * columns_ + c]) return false;
    return true;
  }
  // Marking cells that are already taken is allowed; callers rely on it when they let items
  // overlap.
  void take(int row, int col, int rs, int cs) {
    // Cells are stored row by row with a fixed column count, so growing at the end keeps the
    // existing cells at their indices. With both axes clamped to kMaxTracks the product stays at
    // or below 1,000,000 and fits an int.
    if (row + rs > rows()) cells_.resize(static_cast<std::size_t>((row + rs) * columns_), false);
    for (int r = row; r < row + rs; ++r)
      for (int c = col; c < col + cs; ++c) cells_[r * columns_ + c] = true;
  }

 private:
  int columns_;
  std::vector<bool> cells_;
};

// Maximizing tracks shares the free space evenly and caps each track at its limit, which
// frees space for the next round; what float rounding leaves over is not worth a round, and
// a few rounds settle any realistic grid.
constexpr float kNegligibleFreeSpace = 0.001f;
constexpr int kMaxMaximizeRounds = 8;

// The item size that track sizing asks its callback for. Minimum can be smaller than MinContent,
// for example for a scroll container, whose content doesn't count towards it.
enum class Contribution { Minimum, MinContent, MaxContent };

// Percentages are stored as fractions: 0.25 of an inner size of 400 gives 100. The 0 returned for
// other kinds is no real size, so callers test fixed_breadth() first.
float resolve_breadth(const TrackBreadth& b, std::optional<float> inner) {
  if (b.kind == TrackBreadth::Kind::Length) return b.value;
  if (b.kind == TrackBreadth::Kind::Percent && inner) return b.value * *inner;
  return 0;
}
// A percentage of an unknown inner size is not fixed, so such a track is sized by its content like
// an intrinsic one.
bool fixed_breadth(const TrackBreadth& b, std::optional<float> inner) {
  return b.kind == TrackBreadth::Kind::Length ||
         (b.kind == TrackBreadth::Kind::Percent && inner.has_value());
}

// Sizes the tracks of one axis in place and leaves the result in each `base`. `columns` picks
// which item fields are read, and `contribute` measures an item on that axis, which may run layout
// on the item. Without `inner` there is no free space to hand out, and `constraint` decides how
// far tracks grow beyond their minimums.
template <typename Contribute>
void size_tracks(std::vector<Track>& tracks, float gap, std::optional<float> inner,
                 AvailableSpace::Kind constraint, std::vector<GridItem>& items, bool columns,
                 Contribute&& contribute) {
  const auto start_of = [&](const GridItem& it) { return columns ? it.col : it.row; };
  const auto span_of = [&](const GridItem& it) { return columns ? it.col_span : it.row_span; };
  using BK = TrackBreadth::Kind;

  // §12.4 Initialize each track's base size and growth limit.
  for (Track& t : tracks) {
    t.base = fixed_breadth(t.sizing.min, inner) ? resolve_breadth(t.sizing.min, inner) : 0;
    // A fixed maximum caps the track; an intrinsic or flexible one starts unbounded.
    t.limit = fixed_breadth(t.sizing.max, inner) ? resolve_breadth(t.sizing.max, inner)
                                                 : kInfinity;
    // The minimum wins over a smaller maximum, so a track from 100 to 50 gets base and limit 100.
    if (t.limit < t.base) t.limit = t.base;
  }
  // Content keywords ask for their own size. Other intrinsic minimums ask for Minimum, except
  // under a min-content constraint, where the item's full min-content size is used.
  auto min_contribution_kind = [&](BK k) {
    if (k == BK::MinContent) return Contribution::MinContent;
    if (k == BK::MaxContent) return Contribution::MaxContent;
    return constraint == AvailableSpace::Kind::MinContent ? Contribution::MinContent
                                                          : Contribution::Minimum;
  };
  // True for flexible minimums too, and for percentages without a definite inner size.
  auto intrinsic_min = [&](const Track& t) { return !fixed_breadth(t.sizing.min, inner); };
  auto intrinsic_max = [&](const Track& t) {
    return !t.flexible() && !fixed_breadth(t.sizing.max, inner);
  };

  // §12.5 Resolve intrinsic track sizes: items spanning one non-flexible track first, then
  // spanning items by growing span, then items crossing flexible tracks.
  int max_span = 1;
  for (const GridItem& it : items) max_span = std::max(max_span, span_of(it));
  // Smaller spans must settle first: a spanning item adds only what the tracks under it still
  // lack, so those bases have to be known. One pass over the items per span length keeps the item
  // order within a span.
  for (int span = 1; span <= max_span; ++span) {
    for (GridItem& it : items) {
      if (span_of(it) != span) continue;
      const int s = start_of(it);
      bool crosses_flexible = false;
      for (int i = s; i < s + span; ++i) crosses_flexible |= tracks[i].flexible();
      // Skipped here so that the space is not put into the non-flexible tracks; the loop after
      // this one handles these items.
      if (crosses_flexible) continue;
      if (span == 1) {
        Track& t = tracks[s];
        if (intrinsic_min(t)) t.base = std::max(t.base, contribute(it, min_contribution_kind(t.sizing.min.kind)));
        if (intrinsic_max(t)) {
          const float c = contribute(it, t.sizing.max.kind == BK::MinContent
                                             ? Contribution::MinContent
                                             : Contribution::MaxContent);
          // The first item replaces the infinite limit and later ones can only raise it. A limit
          // left below the base is lifted once all items are done.
          t.limit = t.limit == kInfinity ? c : std::max(t.limit, c);
        }
        continue;
      }
      // Spanning items: grow the intrinsic tracks they cross by the missing space, evenly.
      const float gaps = gap * static_cast<float>(span - 1);
      float bases = gaps;
      int intrinsic = 0;
      for (int i = s; i < s + span; ++i) {
        bases += tracks[i].base;
        intrinsic += intrinsic_min(tracks[i]);
      }
      if (intrinsic > 0) {
        // Only the shortfall is shared. With bases 30 and 40, a gap of 10 and a contribution of
        // 120, 40 is missing, so two intrinsic tracks get 20 each.
        const float extra = contribute(it, Contribution::Minimum) - bases;
        if (extra > 0)
          for (int i = s; i < s + span; ++i)
            if (intrinsic_min(tracks[i])) tracks[i].base += extra / static_cast<float>(intrinsic);
      }
      float limits = gaps;
      int growable = 0;
      for (int i = s; i < s + span; ++i) {
        const Track& t = tracks[i];
        // A track whose limit is still infinite counts with its base, since infinity would swallow
        // the sum and leave nothing to compare.
        limits += t.limit == kInfinity ? t.base : t.limit;
        growable += intrinsic_max(t);
      }
      if (growable > 0) {
        const float extra = contribute(it, Contribution::MaxContent) - limits;
        for (int i = s; i < s + span; ++i) {
          Track& t = tracks[i];
          if (!intrinsic_max(t)) continue;
          const float current = t.limit == kInfinity ? t.base : t.limit;
          // Written even when nothing is missing, which turns an infinite limit into a finite one.
          // Negative `extra` is cut to 0 so that limits don't shrink.
          t.limit = current + std::max(0.0f, extra) / static_cast<float>(growable);
        }
      }
    }
  }
  // Items crossing flexible tracks feed the intrinsic minimums of those tracks.
  for (GridItem& it : items) {
    const int s = start_of(it), span = span_of(it);
    int flexible_intrinsic = 0;
    bool crosses_flexible = false;
    float bases = gap * static_cast<float>(span - 1);
    for (int i = s; i < s + span; ++i) {
      crosses_flexible |= tracks[i].flexible();
      bases += tracks[i].base;
      flexible_intrinsic += tracks[i].flexible() && intrinsic_min(tracks[i]);
    }
    // Items that cross no flexible track were handled above. Where every flexible track crossed
    // has a fixed minimum, there is nothing to raise.
    if (!crosses_flexible || flexible_intrinsic == 0) continue;
    for (int i = s; i < s + span; ++i) {
      Track& t = tracks[i];
      if (!t.flexible() || !intrinsic_min(t)) continue;
      // `bases` was summed before the loop and is not updated in it, so each track sees the same
      // shortfall and takes an equal part of it.
      const float need = contribute(it, min_contribution_kind(t.sizing.min.kind)) - bases;
      if (need > 0) t.base += need / static_cast<float>(flexible_intrinsic);
    }
  }
  for (Track& t : tracks) {
    // No item has set this limit, so the track stays at its base; an empty auto track therefore
    // ends up with no room to grow until stretching.
    if (t.limit == kInfinity && !t.flexible()) t.limit = t.base;
    if (t.limit < t.base) t.limit = t.base;
  }

  const float gaps = tracks.empty() ? 0 : gap * static_cast<float>(tracks.size() - 1);
  // Dereferences `inner`, so it may be called only where the inner size is known.
  auto free_space = [&] {
    float used = gaps;
    for (const Track& t : tracks) used += t.base;
    return *inner - used;
  };

  // §12.6 Maximize tracks.
  if (inner) {
    // With 100 free and two tracks from 0 with limits 20 and 200, the first share is 50 and gives
    // 20 and 50. The second round gives the remaining 30 to the second track, which ends at 80.
    for (int round = 0; round < kMaxMaximizeRounds; ++round) {
      const float free = free_space();
      int growable = 0;
      for (const Track& t : tracks) growable += !t.flexible() && t.limit > t.base;
      // Also ends the loop when the tracks already overflow, as the free space is then negative.
      if (free <= kNegligibleFreeSpace || growable == 0) break;
      const float share = free / static_cast<float>(growable);
      for (Track& t : tracks)
        if (!t.flexible() && t.limit > t.base) t.base = std::min(t.limit, t.base + share);
    }
  } else if (constraint == AvailableSpace::Kind::MaxContent) {
    // Without a definite size nothing limits the growth, so each non-flexible track takes its full
    // limit.
    for (Track& t : tracks)
      if (!t.flexible()) t.base = t.limit;
  }

  // §12.7 Expand flexible tracks.
  bool any_flexible = false;
  for (const Track& t : tracks) any_flexible |= t.flexible();
  if (any_flexible) {
    float fraction = 0;
    if (inner) {
      // Find the size of an fr: tracks whose base exceeds their share become inflexible.
      std::vector<bool> inflexible(tracks.size(), false);
      // Each further round needs at least one newly inflexible track, so size + 1 rounds are
      // enough. For 1fr 1fr in 300 with bases 200 and 0, the first fraction is 150; the first
      // track is too big for that and drops out, leaving 100 for the second.
      for (std::size_t round = 0; round <= tracks.size(); ++round) {
        float leftover = *inner - gaps, flex = 0;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
          if (tracks[i].flexible() && !inflexible[i]) flex += tracks[i].sizing.max.value;
          else leftover -= tracks[i].base;
        }
        // The divisor is at least 1, so flex factors that add up to less than 1 leave space
        // unused: a lone 0.5fr track takes half of the leftover.
        fraction = leftover / std::max(flex, 1.0f);
        if (flex <= 0) break;
        bool changed = false;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
          if (!tracks[i].flexible() || inflexible[i]) continue;
          if (tracks[i].sizing.max.value * fraction < tracks[i].base) inflexible[i] = changed = true;
        }
        if (!changed) break;
      }
    } else if (constraint != AvailableSpace::Kind::MinContent) {
      // With no definite size, the fr is the largest any track or item asks for. A 2fr track with
      // base 100 asks for 50; factors up to 1 ask for the whole base. Under a min-content
      // constraint this is skipped and the flexible tracks keep their bases.
      for (const Track& t : tracks)
        if (t.flexible())
          fraction = std::max(fraction, t.sizing.max.value > 1 ? t.base / t.sizing.max.value
                                                                : t.base);
      for (GridItem& it : items) {
        const int s = start_of(it), span = span_of(it);
        float flex = 0, fixed = gap * static_cast<float>(span - 1);
        for (int i = s; i < s + span; ++i) {
          if (tracks[i].flexible()) flex += tracks[i].sizing.max.value;
          else fixed += tracks[i].base;
        }
        // An item with max-content size 200 across a 40 wide fixed track, a gap of 10 and a 1fr
        // track needs an fr of 150.
        if (flex > 0)
          fraction = std::max(fraction, (contribute(it, Contribution::MaxContent) - fixed) /
                                            std::max(flex, 1.0f));
      }
    }
    // The base stays the lower bound, which also covers a fraction that came out zero or negative.
    for (Track& t : tracks)
      if (t.flexible()) t.base = std::max(t.base, t.sizing.max.value * fraction);
  }
}

// Stretches `auto` tracks over the free space (§12.8), when content alignment is normal.
void stretch_auto_tracks(std::vector<Track>& tracks, float gap, std::optional<float> inner,
                         std::optional<AlignContent> alignment) {
  // An unset alignment means normal and stretches as well; any other explicit value leaves the
  // free space to place_tracks(). It runs after size_tracks(), so flexible tracks have already had
  // their share.
  if (!inner || (alignment && *alignment != AlignContent::Stretch)) return;
  float used = tracks.empty() ? 0 : gap * static_cast<float>(tracks.size() - 1);
  int autos = 0;
  for (const Track& t : tracks) {
    used += t.base;
    autos += t.sizing.max.kind == TrackBreadth::Kind::Auto;
  }
  const float free = *inner - used;
  // Overflowing tracks are not shrunk, and without auto tracks the division below would be by
  // zero.
  if (free <= 0 || autos == 0) return;
  for (Track& t : tracks)
    if (t.sizing.max.kind == TrackBreadth::Kind::Auto) t.base += free / static_cast<float>(autos);
}

// Positions the tracks inside `inner` with content alignment (§10.5).
void place_tracks(std::vector<Track>& tracks, float gap, float inner, float start,
                  std::optional<AlignContent> alignment) {
  float used = tracks.empty() ? 0 : gap * static_cast<float>(tracks.size() - 1);
  for (const Track& t : tracks) used += t.base;
  // Can be negative when the tracks overflow; it is passed on as it is.
  const float free = inner - used;
  float leading = 0, between = 0;
  distribute(alignment.value_or(AlignContent::Start), free, tracks.size(), leading, between);
  float pos = start + leading;
  for (Track& t : tracks) {
    t.pos = pos;
    // `between` comes on top of the gap here and is not part of any track size. An item spanning
    // several tracks gets its extent from area_width() or area_height(), which add only the gaps.
    pos += t.base + gap + between;
  }
}

// One run of grid layout over a container: placement, track sizing and item positioning share
// the container's tracks and items.
class GridLayout {
 public:
  GridLayout(Engine& engine, NodeId id, const Inputs& in, const Container& container);
  Output run();

 private:
  void place_items();
  void size_columns();
  void size_rows();
  float area_width(const GridItem& it) const;
  float area_height(const GridItem& it) const;
  float item_width(GridItem& it, float area_w, std::optional<float> area_h);
  float width_contribution(GridItem& it, Contribution kind);
  float height_contribution(GridItem& it, Contribution kind);
  void position_items();
  void layout_absolute_children(Size<float> size);

  Engine& engine_;
  const NodeId id_;
  // `in_`, `style_`, `container_` and `box_` refer to data owned elsewhere, which must outlive
  // this object. It is meant to be built, run once and dropped.
  const Inputs& in_;
  const Style& style_;
  const Container& container_;
  const Box& box_;
  // Empty when the container has no definite size on that axis; the tracks are then sized from
  // content.
  const std::optional<float> inner_w_, inner_h_;
  // Must stay declared after `style_` and the inner sizes: members are initialized in declaration
  // order, and the gaps are computed from them.
  const float col_gap_, row_gap_;
  // Kept apart from the track vectors, which also hold implicit tracks, because negative line
  // numbers count from the explicit end.
  const int explicit_cols_, explicit_rows_;
  // In child order, which is also the order of auto-placement.
  std::vector<GridItem> items_;
  std::vector<Track> cols_, rows_;
};

GridLayout::GridLayout(Engine& engine, NodeId id, const Inputs& in, const Container& container)
    : engine_(engine),
      id_(id),
      in_(in),
      style_(engine.node(id).style),
      container_(container),
      box_(container.box),
      inner_w_(container.inner_width()),
      inner_h_(container.inner_height()),
      col_gap_(style_.gap.width.resolve_or_zero(inner_w_)),
      row_gap_(style_.gap.height.resolve_or_zero(inner_h_)),
      explicit_cols_(std::min(kMaxTracks, static_cast<int>(style_.grid_template_columns.size()))),
      explicit_rows_(std::min(kMaxTracks, static_cast<int>(style_.grid_template_rows.size()))) {}

// The order matters: placement fixes the number of tracks, columns must be sized before rows
// because item heights depend on column widths, and positions need all final bases.
Output GridLayout::run() {
  place_items();
  size_columns();
  size_rows();
  auto total = [](const std::vector<Track>& ts, float gap) {
    float s = ts.empty() ? 0 : gap * static_cast<float>(ts.size() - 1);
    for (const Track& t : ts) s += t.base;
    return s;
  };
  const Size<std::optional<float>>& size = container_.size;
  Output out;
  // An axis without a definite size takes the sum of its tracks and gaps plus padding and border,
  // passed through the container's content sizing.
  out.size = {size.width.value_or(
                  container_.width_from_content(total(cols_, col_gap_) + box_.pb_horizontal())),
              size.height.value_or(
                  container_.height_from_content(total(rows_, row_gap_) + box_.pb_vertical()))};
  // A pure measurement ends here, before any child is given a location.
  if (in_.mode != RunMode::PerformLayout) return out;
  const float content_x = box_.border.left + box_.padding.left;
  const float content_y = box_.border.top + box_.padding.top;
  // The inner size is taken from the output size, so alignment also works on an axis that was
  // sized from content.
  place_tracks(cols_, col_gap_, out.size.width - box_.pb_horizontal(), content_x,
               style_.justify_content);
  place_tracks(rows_, row_gap_, out.size.height - box_.pb_vertical(), content_y,
               style_.align_content);
  position_items();
  layout_absolute_children(out.size);
  return out;
}

// §8.5 Placement, then the tracks it needs.
void GridLayout::place_items() {
  // Both run parallel to `items_`: index i means the same item in all three.
  std::vector<AxisPlacement> rows_p, cols_p;
  // At least one column, so that items have somewhere to go when there is no template.
  int columns = std::max(1, explicit_cols_);
  for (NodeId c : engine_.node(id_).children) {
    const Style& cs = engine_.node(c).style;
    if (cs.display == Display::None) {
      engine_.hide(c);
      continue;
    }
    // Absolute children take no cells and create no tracks; they are laid out after the tracks
    // have positions.
    if (cs.position == Position::Absolute) continue;
    GridItem it;
    it.id = c;
    it.align_set = cs.align_self || style_.align_items;
    it.align = cs.align_self.value_or(style_.align_items.value_or(AlignItems::Stretch));
    // Either axis makes a scroll container: next to a hidden or scrolling axis, a visible one
    // behaves as a scrolling one.
    const auto scrolls = [](Overflow o) { return o == Overflow::Hidden || o == Overflow::Scroll; };
    it.scroll_x = it.scroll_y = scrolls(cs.overflow.x) || scrolls(cs.overflow.y);
    const AxisPlacement rp = clamp_placement(resolve_placement(cs.grid_row, explicit_rows_));
    const AxisPlacement cp = clamp_placement(resolve_placement(cs.grid_column, explicit_cols_));
    columns = std::max(columns, cp.start ? *cp.start + cp.span : cp.span);
    items_.push_back(it);
    rows_p.push_back(rp);
    cols_p.push_back(cp);
  }
  Occupancy grid(columns);
  std::vector<bool> placed(items_.size(), false);
  // Fixed rows and columns.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Items fixed on both axes go first and are not tested for collisions, so they may overlap
    // each other; the later passes avoid their cells where they can.
    if (!rows_p[i].start || !cols_p[i].start) continue;
    items_[i].row = *rows_p[i].start, items_[i].col = *cols_p[i].start;
    items_[i].row_span = rows_p[i].span, items_[i].col_span = cols_p[i].span;
    grid.take(items_[i].row, items_[i].col, items_[i].row_span, items_[i].col_span);
    placed[i] = true;
  }
  // Fixed rows, auto columns.
  std::vector<int> row_cursor;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (placed[i] || !rows_p[i].start) continue;
    const int row = *rows_p[i].start, rs = rows_p[i].span, cs = cols_p[i].span;
    if (static_cast<int>(row_cursor.size()) <= row) row_cursor.resize(row + 1, 0);
    // The search resumes behind the last auto-placed item that starts in this row and doesn't
    // return to earlier holes. Cells taken by fixed items, or by items reaching in from other
    // rows, are skipped by fits().
    int col = row_cursor[row];
    while (col + cs <= columns && !grid.fits(row, col, rs, cs)) ++col;
    if (col + cs > columns) col = std::max(0, columns - cs);  // overlaps rather than grows
    items_[i].row = row, items_[i].col = col, items_[i].row_span = rs, items_[i].col_span = cs;
    grid.take(row, col, rs, cs);
    row_cursor[row] = col + cs;
    placed[i] = true;
  }
  // Everything else, with the auto-placement cursor.
  int cursor_row = 0, cursor_col = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (placed[i]) continue;
    const int rs = rows_p[i].span, cs = cols_p[i].span;
    // The implicit rows stop at the track limit too: past it, items overlap in the last rows.
    const int last_row = kMaxTracks - rs;
    // With a fixed column only the row is searched. A column left of the cursor moves to the next
    // row, since the cursor must not go backwards: at column 2, an item fixed to column 1 starts
    // one row down.
    if (cols_p[i].start) {
      const int col = *cols_p[i].start;
      if (col < cursor_col) ++cursor_row;
      cursor_col = col;
      cursor_row = std::min(cursor_row, last_row);
      while (cursor_row < last_row && !grid.fits(cursor_row, col, rs, cs)) ++cursor_row;
    } else {
      cursor_row = std::min(cursor_row, last_row);
      // Walks forward cell by cell and wraps at the last column. It ends because rows below the
      // occupied ones are free and the span fits the column count; at `last_row` it settles for
      // column 0 and overlaps.
      for (;;) {
        if (cursor_col + cs > columns) {
          cursor_col = 0;
          if (cursor_row >= last_row) break;
          ++cursor_row;
          continue;
        }
        if (grid.fits(cursor_row, cursor_col, rs, cs)) break;
        ++cursor_col;
      }
    }
    items_[i].row = cursor_row, items_[i].col = cursor_col;
    items_[i].row_span = rs, items_[i].col_span = cs;
    grid.take(cursor_row, cursor_col, rs, cs);
    // May move the cursor up to the column count, in which case the next auto-column item wraps
    // first. Holes left behind are not filled later.
    cursor_col += cs;
  }
  // Explicit rows exist even when no item reaches them, and items may add implicit ones.
  const int row_count = std::max(explicit_rows_, grid.rows());

  cols_.resize(static_cast<std::size_t>(columns));
  rows_.resize(static_cast<std::size_t>(row_count));
  // Tracks beyond the explicit ones keep their default sizing. The bound is the clamped count, so
  // an oversized template is read only up to kMaxTracks.
  for (int i = 0; i < explicit_cols_; ++i) cols_[i].sizing = style_.grid_template_columns[i];
  for (int i = 0; i < explicit_rows_; ++i) rows_[i].sizing = style_.grid_template_rows[i];
  for (GridItem& it : items_)
    it.box = resolve_box(engine_.node(it.id).style, {std::nullopt, std::nullopt});
}

// Returns the outer width, margins included. Percentages are still unresolved here, because the
// column width they refer to is what is being computed.
float GridLayout::width_contribution(GridItem& it, Contribution kind) {
  const Box& b = it.box;
  if (kind == Contribution::Minimum) {
    // A set minimum width decides alone, even over a larger width, but can't go below padding and
    // border: a minimum of 10 with 16 of padding and border gives 16.
    if (b.min_size.width) return std::max(*b.min_size.width, b.pb_horizontal()) + b.margin_horizontal();
    // A scroll container can shrink below its content, so only its padding, border and margins
    // hold the track open.
    if (it.scroll_x) return b.pb_horizontal() + b.margin_horizontal();
    if (b.size.width) return b.clamp_width(*b.size.width) + b.margin_horizontal();
    kind = Contribution::MinContent;
  }
  if (b.size.width) return b.clamp_width(*b.size.width) + b.margin_horizontal();
  Inputs ci;
  ci.available = {kind == Contribution::MinContent ? AvailableSpace::min_content()
                                                   : AvailableSpace::max_content(),
                  AvailableSpace::max_content()};
  // No known size and no run mode is set, so the content determines the width under the chosen
  // constraint.
  return engine_.compute(it.id, ci).size.width + b.margin_horizontal();
}

// §12.3 Column sizing, from the items' width contributions.
void GridLayout::size_columns() {
  const AvailableSpace::Kind constraint =
      inner_w_ ? AvailableSpace::Kind::Definite : in_.available.width.kind;
  // The callback lays out items only where their styles give no answer, and it doesn't look at the
  // rows, which have no sizes yet.
  size_tracks(cols_, col_gap_, inner_w_, constraint, items_, true,
              [&](GridItem& it, Contribution kind) { return width_contribution(it, kind); });
  stretch_auto_tracks(cols_, col_gap_, inner_w_, style_.justify_content);
}

// Spanned gaps belong to the area: two columns of 100 with a gap of 10 give 210. Valid only once
// the columns are sized.
float GridLayout::area_width(const GridItem& it) const {
  float w = col_gap_ * static_cast<float>(it.col_span - 1);
  for (int i = it.col; i < it.col + it.col_span; ++i) w += cols_[i].base;
  return w;
}

float GridLayout::area_height(const GridItem& it) const {
  float h = row_gap_ * static_cast<float>(it.row_span - 1);
  for (int i = it.row; i < it.row + it.row_span; ++i) h += rows_[i].base;
  return h;
}

// The item's used width in its area: stretched unless it has a size, an aspect ratio or auto
// margins.
float GridLayout::item_width(GridItem& it, float area_w, std::optional<float> area_h) {
  // The box is resolved again because percentages now have an area to refer to. `area_h` is empty
  // while rows are being sized, so a percentage height can't feed the aspect ratio then.
  const Box b = resolve_box(engine_.node(it.id).style, {area_w, area_h});
  if (b.size.width) return b.clamp_width(*b.size.width);
  // The ratio is width over height: a height of 50 with ratio 2 gives a width of 100.
  if (b.aspect_ratio && b.size.height) return b.clamp_width(*b.size.height * *b.aspect_ratio);
  if (b.margin_auto.left || b.margin_auto.right)
    return b.clamp_width(engine_.fit_content_width(it.id, b, AvailableSpace::definite(area_w),
                                                   {area_w, area_h}, std::nullopt));
  // Margins come off the area before clamping, so a maximum width can leave the item narrower than
  // its area.
  return b.clamp_width(area_w - b.margin_horizontal());
}

// Works at the item's final column width, so size_columns() must have finished. Apart from the
// Minimum shortcuts, each kind gives the same height, since the height follows from the width.
float GridLayout::height_contribution(GridItem& it, Contribution kind) {
  const float area_w = area_width(it);
  const Box b = resolve_box(engine_.node(it.id).style, {area_w, std::nullopt});
  if (kind == Contribution::Minimum) {
    if (b.min_size.height) return std::max(*b.min_size.height, b.pb_vertical()) + b.margin_vertical();
    if (it.scroll_y) return b.pb_vertical() + b.margin_vertical();
  }
  Inputs ci;
  ci.parent_size = {area_w, std::nullopt};
  // The width is passed as known so that text wraps as it will in the final layout; the height is
  // left for the engine to find.
  ci.known = {item_width(it, area_w, std::nullopt), std::nullopt};
  ci.available = {AvailableSpace::definite(*ci.known.width), AvailableSpace::max_content()};
  return engine_.compute(it.id, ci).size.height + b.margin_vertical();
}

// Row sizing, from the items' heights at their column widths; §12.1: an auto block size is
// the max-content size.
void GridLayout::size_rows() {
  // Unlike for columns, an indefinite height that is not min-content counts as max-content, so
  // rows without a definite height grow to their limits.
  const AvailableSpace::Kind constraint =
      inner_h_ ? AvailableSpace::Kind::Definite
               : (in_.available.height.kind == AvailableSpace::Kind::MinContent
                      ? AvailableSpace::Kind::MinContent
                      : AvailableSpace::Kind::MaxContent);
  size_tracks(rows_, row_gap_, inner_h_, constraint, items_, false,
              [&](GridItem& it, Contribution kind) { return height_contribution(it, kind); });
  stretch_auto_tracks(rows_, row_gap_, inner_h_, style_.align_content);
}

// Lays out each item in its area with self alignment.
void GridLayout::position_items() {
  for (GridItem& it : items_) {
    const float ax = cols_[it.col].pos, ay = rows_[it.row].pos;
    const float aw = area_width(it), ah = area_height(it);
    const Style& cs = engine_.node(it.id).style;
    const Box b = resolve_box(cs, {aw, ah});
    const float w = item_width(it, aw, ah);
    // Stays empty when neither a size, a ratio nor stretching sets the height; the engine then
    // finds it from the content.
    std::optional<float> h;
    const bool auto_vertical = b.margin_auto.top || b.margin_auto.bottom;
    if (b.size.height) {
      h = b.clamp_height(*b.size.height);
    } else if (b.aspect_ratio) {
      // Uses the width just computed, so the ratio takes precedence over stretching.
      h = b.clamp_height(w / *b.aspect_ratio);
    } else if (it.align == AlignItems::Stretch && !auto_vertical) {
      h = b.clamp_height(ah - b.margin_vertical());
    }
    Inputs ci;
    ci.parent_size = {aw, ah};
    ci.known = {w, h};
    ci.available = {AvailableSpace::definite(aw), AvailableSpace::definite(ah)};
    ci.mode = RunMode::PerformLayout;
    const Output co = engine_.compute(it.id, ci);
    // Alignment uses the height the engine returned, because `h` may be empty.
    const float ih = co.size.height;

    float x = ax + b.margin.left;
    // An auto right margin alone needs no case, as the item already sits at the left. In a 200
    // wide area, an item of 120 with two auto margins moves right by 40.
    const float free_x = aw - w - b.margin_horizontal();
    if (b.margin_auto.left && b.margin_auto.right) x += free_x / 2;
    else if (b.margin_auto.left) x += free_x;
    float y = ay + b.margin.top;
    const float free_y = ah - ih - b.margin_vertical();
    // Auto margins take the free space first, so self alignment applies only without them.
    if (auto_vertical) {
      if (b.margin_auto.top && b.margin_auto.bottom) y += free_y / 2;
      else if (b.margin_auto.top) y += free_y;
    } else {
      switch (it.align) {
        case AlignItems::End:
        case AlignItems::FlexEnd: y += free_y; break;
        case AlignItems::Center: y += free_y / 2; break;
        // Stretch and start alignments stay at the top edge; a stretched height was already set
        // above.
        default: break;
      }
    }
    // A relative offset moves only the item's location; track sizes and other items are not
    // affected.
    const Point<float> shift = Engine::relative_offset(cs, {aw, ah});
    engine_.set_location(it.id, x + shift.x, y + shift.y);
  }
}

// Absolutely positioned children take the grid area of their lines as containing block; an
// auto line is the padding edge.
void GridLayout::layout_absolute_children(Size<float> size) {
  // An end line inside the grid maps to the far edge of the track before it and a start line to
  // the near edge of the track after it, so the gap at either side stays outside the area.
  auto line_pos = [](const std::vector<Track>& ts, int line, bool end, float fallback) {
    const int n = static_cast<int>(ts.size());
    if (n == 0) return fallback;
    // Lines outside the grid snap to its first or last edge, since absolute children don't add
    // tracks.
    line = std::clamp(line, 0, n);
    if (line == n || (end && line > 0)) return ts[line - 1].pos + ts[line - 1].base;
    return ts[line].pos;
  };
  // These are the padding edges, measured from the container's outer corner like the track
  // positions.
  const float pad_left = box_.border.left, pad_right = size.width - box_.border.right;
  const float pad_top = box_.border.top, pad_bottom = size.height - box_.border.bottom;
  for (NodeId c : engine_.node(id_).children) {
    const Style& cs = engine_.node(c).style;
    if (cs.position != Position::Absolute || cs.display == Display::None) continue;
    auto axis = [&](const GridLine& l, int explicit_n, const std::vector<Track>& ts, float lo,
                    float hi) -> std::pair<float, float> {
      auto idx = [&](const GridPlacement& p) -> std::optional<int> {
        if (p.kind != GridPlacement::Kind::Line || p.value == 0) return std::nullopt;
        // May be negative, unlike in resolve_placement(), because auto is an empty optional here
        // and line_pos() clamps.
        return p.value > 0 ? p.value - 1 : explicit_n + 1 + p.value;
      };
      const auto s = idx(l.start), e = idx(l.end);
      const float a = s ? line_pos(ts, *s, false, lo) : lo;
      float b = e ? line_pos(ts, *e, true, hi) : hi;
      if (!e && s && l.end.kind == GridPlacement::Kind::Span)
        b = line_pos(ts, *s + std::max<int>(1, l.end.value), true, hi);
      // Reversed lines are not swapped here; they give an area of zero size at the start line.
      return {a, std::max(a, b)};
    };
    const auto [x0, x1] = axis(cs.grid_column, explicit_cols_, cols_, pad_left, pad_right);
    const auto [y0, y1] = axis(cs.grid_row, explicit_rows_, rows_, pad_top, pad_bottom);
    const Point<float> origin{x0, y0};
    engine_.layout_absolute_child(c, origin, {x1 - x0, y1 - y0},
                                  [&](NodeId, Size<float>) { return origin; });
  }
}

}  // namespace

Output Engine::compute_grid(NodeId id, const Inputs& in) {
  const Container container = open_container(nodes_[id].style, in);
  // If the container's size is already settled, the children are neither placed nor measured here.
  if (container.sized) return container.sized_output();
  // `container` is a local that GridLayout only refers to, so the layout has to finish within this
  // statement.
  return GridLayout(*this, id, in, container).run();
}

}  // namespace layout::detail
