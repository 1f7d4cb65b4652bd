/*
 * Hands out reference-counted focus ids and keeps the order in which tab moves between them.
 * FocusMap owns the slots behind a lock; a FocusHandle holds one count on its slot, taken on
 * creation, copy or upgrade and given back by drop(). A count of zero does not free a slot:
 * release_unreferenced does that and reports the ids. TabStopMap logs insertions and groups in a
 * history and keeps sorted lists of positions over its entries, so a stop found by next or prev
 * leads back to a handle through its history index.
 */
#include "davi/window/focus.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include "davi/window/window.h"
#include "xstd/fatal.h"

namespace davi::window {

namespace {
[[noreturn]] void dead_handle() { xstd::fatal("called `Option::unwrap()` on a `None` value"); }
}  // namespace

// [FocusMap]

FocusMap::FocusMap() { slots_.emplace_back(); }  // slot 0 is never handed out

const FocusMap::Slot* FocusMap::find(FocusId id) const {
  // Slot 0 is refused, so an id with index 0 resolves to nothing. The generation check rejects ids
  // whose slot has since been freed or reused.
  if (id.index == 0 || id.index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[id.index];
  if (!slot.occupied || slot.generation != id.generation) return nullptr;
  return &slot;
}

FocusId FocusMap::insert() {
  std::unique_lock guard(lock_);
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    if (slots_.size() >= kMaxSlots) xstd::fatal("FocusMap number of elements overflowed");
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  // Makes the generation odd while the slot is occupied; release_unreferenced adds one and makes
  // it even. A slot handed out at generation 1 is freed at 2 and reused at 3, so the old id no
  // longer matches.
  slot.generation |= 1u;
  slot.occupied = true;
  // This first count belongs to the handle that FocusHandle::create builds, which therefore does
  // not retain again.
  slot.ref_count.store(1, std::memory_order_relaxed);
  slot.tab_index = 0;
  slot.tab_stop = false;
  ++len_;
  return FocusId{index, slot.generation};
}

// Takes one more count unless it is already zero. Such an entry is waiting for
// release_unreferenced and is not revived.
bool FocusMap::try_retain(FocusId id) const {
  std::shared_lock guard(lock_);
  const Slot* slot = find(id);
  if (slot == nullptr) return false;
  auto& count = slot->ref_count;
  // Relaxed: the count orders nothing else; the lock keeps the slot in place.
  std::int64_t current = count.load(std::memory_order_relaxed);
  do {
    if (current == 0) return false;
  } while (!count.compare_exchange_weak(current, current + 1, std::memory_order_relaxed));
  return true;
}

// Lowers the count and leaves the slot occupied, even at zero.
bool FocusMap::release_one(FocusId id) const {
  std::shared_lock guard(lock_);
  const Slot* slot = find(id);
  if (slot == nullptr) return false;
  // Release: the count reaching zero is read under the exclusive lock, which orders it anyway.
  slot->ref_count.fetch_sub(1, std::memory_order_release);
  return true;
}

// True also for an entry whose count has reached zero but which has not been swept yet.
bool FocusMap::is_live(FocusId id) const {
  std::shared_lock guard(lock_);
  return find(id) != nullptr;
}

std::optional<std::pair<std::int64_t, bool>> FocusMap::tab_fields(FocusId id) const {
  std::shared_lock guard(lock_);
  const Slot* slot = find(id);
  if (slot == nullptr) return std::nullopt;
  return std::pair{slot->tab_index, slot->tab_stop};
}

void FocusMap::set_tab_index(FocusId id, std::int64_t index) {
  std::unique_lock guard(lock_);
  if (Slot* slot = find(id)) slot->tab_index = index;
}

void FocusMap::set_tab_stop(FocusId id, bool tab_stop) {
  std::unique_lock guard(lock_);
  if (Slot* slot = find(id)) slot->tab_stop = tab_stop;
}

// Frees the slots with no handles left and returns their ids. The exclusive lock keeps try_retain
// from slipping in between the count check and the freeing.
std::vector<FocusId> FocusMap::release_unreferenced() {
  std::vector<FocusId> released;
  std::unique_lock guard(lock_);
  for (std::uint32_t index = 1; index < slots_.size(); ++index) {
    Slot& slot = slots_[index];
    if (!slot.occupied || slot.ref_count.load(std::memory_order_acquire) != 0) continue;
    // Recorded before the generation moves on, so the returned id equals the one its holders knew.
    released.push_back(FocusId{index, slot.generation});
    slot.occupied = false;
    ++slot.generation;
    free_.push_back(index);
    --len_;
  }
  return released;
}

std::size_t FocusMap::len() const {
  std::shared_lock guard(lock_);
  return len_;
}

// [FocusHandle]

FocusHandle FocusHandle::create(std::shared_ptr<FocusMap> map) {
  // Must come before the return, which moves map away.
  const FocusId id = map->insert();
  return FocusHandle(id, std::move(map), 0, false);
}

std::optional<FocusHandle> FocusHandle::upgrade(FocusId id, const std::weak_ptr<FocusMap>& weak) {
  std::shared_ptr<FocusMap> map = weak.lock();
  // Fails if the map is gone, the id is stale or its count is zero. Once it succeeds, the count
  // taken here is owned by the handle returned below.
  if (!map || !map->try_retain(id)) return std::nullopt;
  auto fields = map->tab_fields(id).value_or(std::pair<std::int64_t, bool>{0, false});
  return FocusHandle(id, std::move(map), fields.first, fields.second);
}

FocusHandle::FocusHandle(const FocusHandle& other) : id_(other.id_), map_(other.map_) {
  // A moved-from handle has no map, so copying one is fatal.
  if (!map_ || !map_->try_retain(id_)) dead_handle();
  // The entry's fields, which a stale copy of the handle may not show.
  auto fields = map_->tab_fields(id_).value_or(std::pair<std::int64_t, bool>{0, false});
  tab_index_ = fields.first;
  tab_stop_ = fields.second;
}

FocusHandle& FocusHandle::operator=(const FocusHandle& other) {
  // The copy retains the new entry before the old one is released, so assigning between two
  // handles of one entry does not let its count touch zero.
  if (this != &other) *this = FocusHandle(other);
  return *this;
}

FocusHandle& FocusHandle::operator=(FocusHandle&& other) noexcept {
  // Without this check, self-assignment would release the handle's own count and lose its map.
  if (this != &other) {
    drop();
    id_ = other.id_;
    // The count moves along with the pointer: other is left without a map and its destructor
    // releases nothing.
    map_ = std::move(other.map_);
    tab_index_ = other.tab_index_;
    tab_stop_ = other.tab_stop_;
  }
  return *this;
}

FocusHandle::~FocusHandle() { drop(); }

void FocusHandle::drop() {
  if (!map_) return;
  if (!map_->release_one(id_)) dead_handle();
  map_.reset();
}

// Updates this handle's copy and the shared entry. Other existing handles keep their old copy,
// while new copies and upgrades read the entry.
void FocusHandle::set_tab_index(std::int64_t index) {
  tab_index_ = index;
  if (map_) map_->set_tab_index(id_, index);
}

void FocusHandle::set_tab_stop(bool tab_stop) {
  tab_stop_ = tab_stop;
  if (map_) map_->set_tab_stop(id_, tab_stop);
}

WeakFocusHandle FocusHandle::downgrade() const { return WeakFocusHandle(id_, map_); }

bool FocusHandle::is_focused(const Window& window) const { return window.focused() == id_; }

// True if the focused element is this one or lies below it in the rendered frame's tree;
// within_focused asks the reverse. Both hold when the handle itself is focused.
bool FocusHandle::contains_focused(const Window& window) const {
  const auto focused = window.focused();
  return focused && window.rendered_frame().dispatch_tree.focus_contains(id_, *focused);
}

bool FocusHandle::within_focused(const Window& window) const {
  const auto focused = window.focused();
  return focused && window.rendered_frame().dispatch_tree.focus_contains(*focused, id_);
}

// [TabStopMap]

bool TabStopOrder::operator()(const TabStopNode& a, const TabStopNode& b) const {
  // Paths compare element by element and a prefix comes first: [0], then [0, 1], then [1]. Equal
  // paths fall back to the insertion index.
  if (std::lexicographical_compare(a.path.begin(), a.path.end(), b.path.begin(), b.path.end()))
    return true;
  if (a.path != b.path) return false;
  return a.index < b.index;
}

void TabStopMap::insert(const FocusHandle& handle) {
  history_.emplace_back(Insert{handle});
  if (count_ == entries_.size()) entries_.emplace_back();
  const std::size_t at = count_++;
  Entry& entry = entries_[at];
  entry.id = handle.id();
  // The key is the path of open groups plus the handle's own tab index: index 5 inside group 2
  // gives [2, 5].
  entry.node.path.assign(current_path_.begin(), current_path_.end());
  entry.node.path.push_back(handle.tab_index());
  // The position of the Insert logged above, which handle_at accepts to get the handle back.
  entry.node.index = history_.size() - 1;
  entry.node.tab_stop = handle.is_tab_stop();
  // A second insertion of an id replaces its node: the earlier one leaves the order.
  auto same_id =
      std::lower_bound(by_id_.begin(), by_id_.end(), entry.id,
                       [&](std::size_t pos, FocusId id) { return entries_[pos].id < id; });
  if (same_id != by_id_.end() && entries_[*same_id].id == entry.id) {
    // Must run before the position is overwritten, as the old node is the key that finds its place
    // in the order.
    order_.erase(order_position(entries_[*same_id].node));
    *same_id = at;
  } else {
    by_id_.insert(same_id, at);
  }
  // Keys are unique (the insertion index is), so the first position not below the new key is
  // its place; equal paths end up in insertion order.
  order_.insert(order_position(entry.node), at);
}

std::vector<std::size_t>::const_iterator TabStopMap::order_position(const TabStopNode& node) const {
  return std::lower_bound(
      order_.begin(), order_.end(), node,
      [&](std::size_t at, const TabStopNode& n) { return TabStopOrder{}(entries_[at].node, n); });
}

void TabStopMap::begin_group(std::int64_t tab_index) {
  history_.emplace_back(Group{tab_index});
  current_path_.push_back(tab_index);
}

void TabStopMap::end_group() {
  history_.emplace_back(GroupEnd{});
  if (!current_path_.empty()) current_path_.pop_back();
}

// Runs a logged operation through the ordinary methods, so it is logged again here and applies
// under the groups open now.
void TabStopMap::replay(const Operation& operation) {
  std::visit(
      [this](const auto& op) {
        using O = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<O, Insert>) {
          insert(op.handle);
        } else if constexpr (std::is_same_v<O, Group>) {
          begin_group(op.tab_index);
        } else {
          end_group();
        }
      },
      operation);
}

std::optional<TabStopNode> TabStopMap::node(FocusId id) const {
  auto found = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                [&](std::size_t at, FocusId key) { return entries_[at].id < key; });
  if (found == by_id_.end() || entries_[*found].id != id) return std::nullopt;
  return entries_[*found].node;
}

// Finds the nearest tab stop strictly after the node, which need not be in the order itself. It
// does not wrap: past the last stop the result is empty.
std::optional<TabStopNode> TabStopMap::next(const TabStopNode& node) const {
  auto it = std::upper_bound(order_.begin(), order_.end(), node, [&](const TabStopNode& n, std::size_t at) {
    return TabStopOrder{}(n, entries_[at].node);
  });
  for (; it != order_.end(); ++it)
    if (entries_[*it].node.tab_stop) return entries_[*it].node;
  return std::nullopt;
}

std::optional<TabStopNode> TabStopMap::prev(const TabStopNode& node) const {
  auto it = order_position(node);
  while (it != order_.begin()) {
    --it;
    if (entries_[*it].node.tab_stop) return entries_[*it].node;
  }
  return std::nullopt;
}

std::optional<TabStopNode> TabStopMap::first() const {
  if (order_.empty()) return std::nullopt;
  const TabStopNode& n = entries_[order_.front()].node;
  return n.tab_stop ? std::optional(n) : next(n);
}

std::optional<TabStopNode> TabStopMap::last() const {
  if (order_.empty()) return std::nullopt;
  const TabStopNode& n = entries_[order_.back()].node;
  return n.tab_stop ? std::optional(n) : prev(n);
}

// Takes a history index, as stored in a node, not a place in the tab order. Group operations hold
// no handle and give an empty result.
std::optional<FocusHandle> TabStopMap::handle_at(std::size_t index) const {
  if (index >= history_.size())
    xstd::fatal("index out of bounds: the len is " + std::to_string(history_.size()) +
                " but the index is " + std::to_string(index));
  if (const auto* insert = std::get_if<Insert>(&history_[index])) return insert->handle;
  return std::nullopt;
}

void TabStopMap::clear() {
  history_.clear();
  // The entries stay allocated so that insert can refill them with their path storage. Clearing
  // the history is what drops the handles and their counts.
  count_ = 0;
  by_id_.clear();
  order_.clear();
  current_path_.clear();
}

}  // namespace davi::window

