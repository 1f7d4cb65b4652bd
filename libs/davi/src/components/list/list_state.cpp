// ListState: the entry sequence, the anchor operations and scrolling by wheel and scrollbar.
#include "davi/components/list/list_state.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "davi/app/app.h"
#include "davi/window/window.h"

namespace davi::components::list {

using geometry::px;
using geometry::total_compare;

namespace {

bool not_positive(Pixels v) { return total_compare(v, px(0)) <= 0; }

// Fenwick build in O(n) from the values, 1-based.
template <typename T>
void build_fenwick(std::vector<T>& tree) {
  // Expects the raw values in slots 1 to n and an unused slot 0, so the vector must hold at least
  // one element.
  const std::size_t n = tree.size() - 1;
  for (std::size_t i = 1; i <= n; ++i) {
    // i & (~i + 1) is the lowest set bit of i, and adding it gives the next node that covers i.
    // Each node is complete when it is reached, so one push suffices: 3, 5, 2, 4 become 3, 8, 2,
    // 14.
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree[parent] += tree[i];
  }
}

// Sums the first count values by clearing the lowest set bit each round. For the tree 3, 8, 2, 14
// a count of 3 reads slots 3 and 2, which is 2 + 8 = 10. A count of 0 gives zero; a count beyond
// the number of values would read outside the tree, so callers clamp it.
template <typename T>
T fenwick_prefix(const std::vector<T>& tree, std::uint64_t count) {
  T sum{};
  for (std::uint64_t i = count; i > 0; i &= i - 1) sum += tree[i];
  return sum;
}

// ix is zero-based while the tree is one-based, hence the + 1. In a tree of four values a change
// at ix 2 updates slots 3 and 4.
template <typename T>
void fenwick_add(std::vector<T>& tree, std::uint64_t ix, T delta) {
  for (std::uint64_t i = ix + 1; i < tree.size(); i += i & (~i + 1)) tree[i] += delta;
}

}  // namespace

// [Summaries]

void ListItemSummary::add_summary(const ListItemSummary& other) {
  count += other.count;
  measured_count += other.measured_count;
  unmeasured_count += other.unmeasured_count;
  height += other.height;
  has_focusable = has_focusable || other.has_focusable;
}

ListItemSummary ListEntry::summary() const {
  ListItemSummary s;
  s.count = 1;
  s.measured_count = measured_size ? 1 : 0;
  s.unmeasured_count = measured_size ? 0 : 1;
  // An unmeasured entry counts as zero height, so sums over the list grow as entries are measured.
  s.height = measured_size ? measured_size->height : px(0);
  s.has_focusable = focus_handle.has_value();
  return s;
}

bool ListEntry::contains_focused(const window::Window& window) const {
  return focus_handle && focus_handle->contains_focused(window);
}

// [EntrySequence]

void EntrySequence::assign(std::vector<std::optional<Size<Pixels>>> sizes,
                           std::map<std::uint64_t, window::FocusHandle> focus) {
  sizes_ = std::move(sizes);
  focus_ = std::move(focus);
  // One slot more than there are entries, for the unused slot 0. The values go in raw, and the two
  // builds at the end turn both arrays into trees; until then no prefix may be read.
  height_tree_.assign(sizes_.size() + 1, 0.0);
  measured_tree_.assign(sizes_.size() + 1, 0);
  for (std::size_t i = 0; i < sizes_.size(); ++i) {
    if (!sizes_[i]) continue;
    height_tree_[i + 1] = sizes_[i]->height.value;
    measured_tree_[i + 1] = 1;
  }
  build_fenwick(height_tree_);
  build_fenwick(measured_tree_);
}

void EntrySequence::forget_sizes() {
  // With nothing measured the arrays are already clear, and the linear fills are skipped.
  if (fenwick_prefix(measured_tree_, size()) == 0) return;
  std::fill(sizes_.begin(), sizes_.end(), std::nullopt);
  std::fill(height_tree_.begin(), height_tree_.end(), 0.0);
  std::fill(measured_tree_.begin(), measured_tree_.end(), 0);
}

// The index is not checked, so it must be below size(). An entry without a handle in the map gets
// none here.
ListEntry EntrySequence::entry(std::uint64_t ix) const {
  ListEntry e;
  e.measured_size = sizes_[ix];
  if (auto it = focus_.find(ix); it != focus_.end()) e.focus_handle = it->second;
  return e;
}

void EntrySequence::set_measured_size(std::uint64_t ix, std::optional<Size<Pixels>> size) {
  // A reference into sizes_, so both comparisons have to be done before the last line overwrites
  // the old size.
  const std::optional<Size<Pixels>>& old = sizes_[ix];
  const double old_height = old ? old->height.value : 0.0;
  const double new_height = size ? size->height.value : 0.0;
  // The tree stores sums, so it takes the difference: a change from 20 to 50 adds 30. Setting
  // nullopt takes the old height out again.
  if (new_height != old_height) fenwick_add(height_tree_, ix, new_height - old_height);
  // The count changes just when an entry goes from unmeasured to measured or back, not when one
  // size replaces another.
  if (old.has_value() != size.has_value())
    fenwick_add(measured_tree_, ix, size ? std::uint64_t{1} : ~std::uint64_t{0});  // wraps to -1
  sizes_[ix] = size;
}

double EntrySequence::height_before(std::uint64_t ix) const {
  // The index is clamped, so one past the end gives the total height.
  return fenwick_prefix(height_tree_, std::min<std::uint64_t>(ix, size()));
}

ListItemSummary EntrySequence::summary_before(std::uint64_t ix) const {
  ix = std::min<std::uint64_t>(ix, size());
  ListItemSummary s;
  s.count = ix;
  s.measured_count = fenwick_prefix(measured_tree_, ix);
  s.unmeasured_count = ix - s.measured_count;
  s.height = px(static_cast<float>(height_before(ix)));
  // The map is ordered by index, so its first key is the lowest entry with a handle, and comparing
  // that key alone answers the question.
  s.has_focusable = !focus_.empty() && focus_.begin()->first < ix;
  return s;
}

// Finds the entry at height y by descending the tree, and returns size() when y lies past the
// content. For heights 20, 30, 50 and y = 60, step 2 passes 50 and step 1 stops at 100, giving
// index 2. The flag decides ties: at y = 50 the result is 2 with it and 1 without. It relies on
// heights not being negative.
std::uint64_t EntrySequence::index_at_height(double y, bool pass_ending_at_y) const {
  // NaN would fail each comparison below, so its sign picks an end: negative before the first
  // entry, positive after the last.
  if (std::isnan(y)) return std::signbit(y) ? 0 : size();
  const std::uint64_t n = size();
  std::uint64_t pos = 0;
  double acc = 0;
  for (std::uint64_t step = n == 0 ? 0 : std::bit_floor(n); step > 0; step >>= 1) {
    if (pos + step > n) continue;
    const double end = acc + height_tree_[pos + step];
    if (end < y || (pass_ending_at_y && end == y)) {
      pos += step;
      acc += height_tree_[pos];
    }
  }
  return pos;
}

ListOffset offset_at(const EntrySequence& entries, Pixels y) {
  // The inverse of to_pixels. For heights 20, 30, 50, a y of 60 becomes entry 2 with offset 10.
  // Past the end the index is size() and the offset keeps the excess. The subtraction is done in
  // double and narrowed last, which saves precision in long lists.
  const std::uint64_t ix = entries.index_at_height(y.value);
  return {ix, px(static_cast<float>(y.value - entries.height_before(ix)))};
}

// [ListState]

ListState::ListState(std::uint64_t entry_count, ListAnchor anchor_edge, Pixels overscan)
    : state_(std::make_shared<xstd::RefCell<ListStateRecord>>()) {
  {
    // Borrowed in its own scope, because replace_leading takes a mutable borrow of the same
    // record.
    auto s = state_->borrow_mut();
    s->overscan = overscan;
    s->anchor_edge = anchor_edge;
  }
  replace_leading(0, entry_count);
}

std::uint64_t ListState::entry_count() const { return state_->borrow()->entries.size(); }

ListOffset resolved_anchor_of(const ListStateRecord& s) {
  // An empty anchor means resting at the list's own edge. For a bottom-anchored list that is one
  // past the last entry, so the position moves along as entries are added.
  if (s.anchor) return *s.anchor;
  if (s.anchor_edge == ListAnchor::Top) return {0, px(0)};
  return {s.entries.size(), px(0)};
}

ListOffset ListState::resolved_anchor() const { return resolved_anchor_of(*state_->borrow()); }

// Replaces the entries before end by count unmeasured ones and keeps the rest with their sizes and
// focus handles. With 5 entries, end 2 and count 3 there are 6 afterwards, and old entry 4 is now
// entry 5.
void ListState::replace_leading(std::uint64_t end, std::uint64_t count) {
  auto s = state_->borrow_mut();
  EntrySequence& entries = s->entries;
  const std::uint64_t old_count = entries.size();
  // An end beyond the list is cut to its size, so the iterator arithmetic below stays in range.
  const std::uint64_t kept_from = std::min(end, old_count);
  std::vector<std::optional<Size<Pixels>>> sizes;
  sizes.reserve(count + (old_count - kept_from));
  sizes.resize(count);
  sizes.insert(sizes.end(), entries.sizes().begin() + static_cast<std::ptrdiff_t>(kept_from),
               entries.sizes().end());
  std::map<std::uint64_t, window::FocusHandle> focus;
  // Kept handles move with their entries to the shifted index; those of replaced entries are
  // dropped.
  for (auto& [ix, handle] : entries.focus())
    if (ix >= kept_from) focus.emplace(ix - kept_from + count, std::move(handle));
  entries.assign(std::move(sizes), std::move(focus));
  if (s->anchor) {
    if (s->anchor->item_ix < end) {
      // The anchored entry is gone, so the view goes to the start of the list. In the other branch
      // item_ix is at least end, so the unsigned subtraction cannot wrap.
      s->anchor = ListOffset{0, px(0)};
    } else {
      s->anchor->item_ix = s->anchor->item_ix - end + count;
    }
  }
}

void ListState::reset_entries(std::uint64_t entry_count) {
  std::uint64_t old_count = 0;
  {
    auto s = state_->borrow_mut();
    // Stops wheel scrolling until the next prepaint, as positions painted before the reset refer
    // to the old entries.
    s->reset_pending = true;
    // A list that measures all its entries has to do so again for the new ones.
    if (s->measure_mode != ListMeasureMode::Visible) s->measure_mode = ListMeasureMode::AllPending;
    // Cleared before replace_leading, which then has no anchor to adjust, so the list returns to
    // its own edge.
    s->anchor.reset();
    s->drag_base_height.reset();
    old_count = s->entries.size();
  }
  replace_leading(old_count, entry_count);
}

void ListState::jump_to(ListOffset offset) {
  auto s = state_->borrow_mut();
  const std::uint64_t count = s->entries.size();
  if (offset.item_ix < count) {
    // Without this, a Following list would overwrite the new anchor in the next layout pass.
    // Detached lets that pass resume following near the end. A target past the last entry skips
    // this step and so keeps following.
    if (s->tail_follow != TailFollow::Off) s->tail_follow = TailFollow::Detached;
    s->anchor = offset;
  } else {
    s->anchor = ListOffset{count, px(0)};
  }
}

namespace {
Pixels to_pixels(const EntrySequence& entries, ListOffset offset) {
  return px(static_cast<float>(entries.height_before(offset.item_ix) + offset.offset_in_item.value));
}
}  // namespace

Pixels ListState::offset_to_pixels(ListOffset offset) const {
  return to_pixels(state_->borrow()->entries, offset);
}

std::pair<ListItemSummary, std::optional<ListEntry>> ListState::offset_at_pixels(Pixels y) const {
  auto s = state_->borrow();
  const ListOffset o = offset_at(s->entries, y);
  // Past the last entry there is none to return, so the caller gets the summary of the whole list
  // and no entry.
  if (o.item_ix >= s->entries.size()) return {s->entries.total(), std::nullopt};
  return {s->entries.summary_before(o.item_ix), s->entries.entry(o.item_ix)};
}

// [Scrolling]

namespace {
Pixels content_height(const ListStateRecord& s) {
  return px(static_cast<float>(s.entries.total_height()));
}
Pixels scroll_max(const ListStateRecord& s, Pixels viewport) {
  // Before the first prepaint no padding is known and zero is used.
  const Edges<Pixels> padding = s.last_padding.value_or(Edges<Pixels>{});
  // The largest scroll position: 500 of entries with 10 of padding at each end in a viewport of
  // 300 gives 220. Content that fits gives 0.
  const Pixels max = padding.top + content_height(s) + padding.bottom - viewport;
  return not_positive(max) ? px(0) : max;
}
}  // namespace

void ListState::scroll_by_wheel(ListOffset scroll_top, Pixels height, Pixels delta_y,
                                app::EntityId view, window::Window& window, app::App& app) {
  {
    auto s = state_->borrow_mut();
    // scroll_top was captured at paint and belongs to the entries before the reset. The event is
    // dropped without a notification.
    if (s->reset_pending) return;
    const Pixels max = scroll_max(*s, height);
    // A positive delta moves towards the start: from 120, a delta of 30 leads to 90. The result is
    // then held between 0 and max.
    Pixels new_top = to_pixels(s->entries, scroll_top) - delta_y;
    if (not_positive(new_top)) new_top = px(0);
    if (total_compare(max, new_top) < 0) new_top = max;
    if (new_top == max && s->anchor_edge == ListAnchor::Bottom) {
      // At the very end a bottom-anchored list drops its anchor, so that it stays there when
      // entries are added.
      s->anchor.reset();
    } else {
      s->anchor = offset_at(s->entries, new_top);
    }
    // Only a move towards the start leaves the tail. The layout pass restores following when the
    // view comes back to the end.
    if (s->tail_follow != TailFollow::Off && total_compare(delta_y, px(0)) > 0)
      s->tail_follow = TailFollow::Detached;
    if (s->on_scroll) {
      const double h0 = s->entries.height_before(scroll_top.item_ix);
      // The range in the notice is the one painted before this event, while has_anchor and
      // following_tail already reflect the move. The callback runs with the state still borrowed.
      const double target = h0 + scroll_top.offset_in_item.value + height.value;
      // The entry ending exactly at the target is the one stopped at.
      const std::uint64_t end = s->entries.index_at_height(target, false);
      ListScrollNotice notice;
      notice.visible_start = scroll_top.item_ix;
      // An exclusive end. With heights 20, 30, 50 and a viewport of 50 at the top, the target 50
      // stops at entry 1, so the end is 2.
      notice.visible_end = end + 1;
      notice.entry_count = s->entries.size();
      notice.has_anchor = s->anchor.has_value();
      notice.following_tail = s->tail_follow == TailFollow::Following;
      (*s->on_scroll)(notice, window, app);
    }
  }
  // Sent after the scope above has released the borrow.
  app.notify(view);
}

Size<Pixels> ListState::scrollbar_max_offset() const {
  auto s = state_->borrow();
  // During a drag the height from its start is used, so the scrollbar's range holds still while
  // newly measured entries change the total.
  const Pixels base = s->drag_base_height.value_or(content_height(*s));
  const Pixels viewport = s->last_bounds ? s->last_bounds->size.height : px(0);
  const Pixels max = base - viewport;
  return {px(0), not_positive(max) ? px(0) : max};
}

Point<Pixels> ListState::scrollbar_offset() const {
  Pixels d;
  bool at_bottom = false;
  {
    auto s = state_->borrow();
    at_bottom = !s->anchor && s->anchor_edge == ListAnchor::Bottom;
    if (!at_bottom) {
      const ListOffset a = resolved_anchor_of(*s);
      const Pixels total = content_height(*s);
      const Pixels base = s->drag_base_height.value_or(total);
      // Growth since the drag began is taken off to match the frozen range: with a total of 1200,
      // a base of 1000 and the view at 500, the result is 300.
      d = a.offset_in_item + px(static_cast<float>(s->entries.height_before(a.item_ix))) -
          (total - base);
    }
  }
  // Without an anchor the list rests at its end, so the offset is the maximum itself.
  if (at_bottom) d = scrollbar_max_offset().height;
  // Scroll offsets are negative: content moved up by 300 is reported as -300.
  return {px(0), -d};
}

Bounds<Pixels> ListState::scrollbar_viewport() const {
  return state_->borrow()->last_bounds.value_or(Bounds<Pixels>{});
}

void ListState::begin_scrollbar_drag() {
  auto s = state_->borrow_mut();
  // Freezes the height for the scrollbar calculations until end_scrollbar_drag or reset_entries
  // clears it.
  s->drag_base_height = content_height(*s);
}

void ListState::end_scrollbar_drag() { state_->borrow_mut()->drag_base_height.reset(); }

void ListState::scroll_from_scrollbar(Point<Pixels> point) {
  auto s = state_->borrow_mut();
  // Without a viewport from an earlier prepaint there is no range to scroll in, so the call does
  // nothing.
  if (!s->last_bounds) return;
  const Pixels max = scroll_max(*s, s->last_bounds->size.height);
  const Pixels total = content_height(*s);
  // Undoes scrollbar_offset: with 200 of growth during the drag, a point of -300 becomes -500, and
  // the absolute value gives the view position 500.
  Pixels y = point.y - (total - s->drag_base_height.value_or(total));
  y = px(std::fabs(y.value));
  if (total_compare(max, y) < 0) y = max;
  // Unlike the wheel, which detaches, this turns following off, and the layout pass does not turn
  // it on again.
  s->tail_follow = TailFollow::Off;
  if (y == max && s->anchor_edge == ListAnchor::Bottom) {
    s->anchor.reset();
  } else {
    s->anchor = offset_at(s->entries, y);
  }
}

}  // namespace davi::components::list
