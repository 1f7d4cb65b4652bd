/*
 * Entities live in numbered slots, and an id pairs a slot index with a generation so that an id
 * from an earlier use of the slot is recognised as stale. Strong handles share a counting store:
 * copies add to the slot's count, and the release that reaches zero queues the id. EntityMap holds
 * the values separately; take_dropped later frees the queued slots and hands their values to the
 * caller. To change a value, lease moves it out of the map and end_lease puts it back, which makes
 * a nested lease of the same entity detectable.
 */
#include "davi/app/entity.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include <fmt/core.h>

#include "app/entity_ref_counts.h"
#include "davi/app/entity_map.h"
#include "xstd/backtrace.h"
#include "xstd/fatal.h"

namespace davi::app {

std::string to_string(EntityId id) {
  if (id.index == UINT32_MAX) return "EntityId(null)";
  return fmt::format("EntityId({}v{})", id.index, id.generation);
}

std::string to_string(const AnyEntity& entity) {
  return "AnyEntity { entity_id: " + to_string(entity.id()) + " }";
}

// Tests for non-empty text, not for a truthy value: "0" turns traces on, while an empty variable
// counts as unset.
bool leak_backtrace_requested(const char* value) { return value != nullptr && *value != '\0'; }

// [Leak detector]

bool LeakDetector::traces_enabled() {
  static const bool enabled = leak_backtrace_requested(std::getenv("LEAK_BACKTRACE"));
  return enabled;
}

// Not inlined: the trace skips exactly this frame, so it starts at the handle's maker.
[[gnu::noinline]] HandleId LeakDetector::handle_created(EntityId id) {
  if (!traces_enabled()) return 0;
  // relaxed: the serial only has to be unique; the shard's mutex publishes the entry.
  const HandleId handle = next_handle_.fetch_add(1, std::memory_order_relaxed);
  // The trace is captured before the shard is locked, so this slow step does not hold up other
  // handles of the same shard.
  std::string trace = xstd::capture_backtrace(1);
  // Serials spread round-robin: handle 17 goes to shard 1, and handle_released finds it again by
  // the same remainder.
  Shard& shard = shards_[handle % kShards];
  std::lock_guard guard(shard.lock);
  shard.handles.insert_or_assign(handle, Traced{handle, id, std::move(trace)});
  return handle;
}

void LeakDetector::handle_released(HandleId handle) {
  if (handle == 0) return;
  Shard& shard = shards_[handle % kShards];
  std::lock_guard guard(shard.lock);
  shard.handles.erase(handle);
}

std::vector<LeakDetector::Traced> LeakDetector::traced_handles() const {
  std::vector<Traced> out;
  for (const Shard& shard : shards_) {
    std::lock_guard guard(shard.lock);
    for (const auto& [handle, traced] : shard.handles) out.push_back(traced);
  }
  // The hash maps have no useful order; sorting groups the leaks by slot, and the rising serials
  // put the handles of a slot in creation order.
  std::sort(out.begin(), out.end(), [](const Traced& a, const Traced& b) {
    return a.id.index != b.id.index ? a.id.index < b.id.index : a.handle < b.handle;
  });
  return out;
}

// [Counts]

namespace {

void append_leak(std::string& out, EntityId id, std::string_view type_name,
                 const std::string* trace) {
  if (type_name.empty()) type_name = "<unknown>";
  out += "Leaked handle for entity " + to_string(id) + " (" + std::string(type_name) + "):";
  if (trace != nullptr) {
    out += "\n" + *trace + "\n";
  } else {
    out += " (export LEAK_BACKTRACE to find allocation site)\n";
  }
}

}  // namespace

std::string EntityRefCounts::leak_report() const {
  std::string out;
  if (LeakDetector::traces_enabled()) {
    for (const LeakDetector::Traced& traced : leaks.traced_handles()) {
      const Slot& slot = slots[traced.id.index];
      append_leak(out, traced.id, slot.type_name, &traced.trace);
    }
    return out;
  }
  for (std::size_t index = 0; index < slots.size(); ++index) {
    const Slot& slot = slots[index];
    const std::uint64_t count = slot.count.load(std::memory_order_relaxed);  // no other thread
    const EntityId id{static_cast<std::uint32_t>(index), slot.generation};
    // A slot with count 3 yields three identical paragraphs. Vacant slots and dropped ids still
    // waiting in the queue have count 0 and yield none.
    for (std::uint64_t i = 0; i < count; ++i) append_leak(out, id, slot.type_name, nullptr);
  }
  return out;
}

EntityRefCounts::~EntityRefCounts() {
  if (std::uncaught_exceptions() > 0) return;
  const std::string report = leak_report();
  // Standard error: a leak at shutdown is a developer's concern, not the user's log.
  if (!report.empty()) std::fputs(report.c_str(), stderr);
}

EntityId EntityRefCounts::insert(std::string_view type_name) {
  if (free_head != kNoSlot) {
    const std::uint32_t index = free_head;
    Slot& slot = slots[index];
    // Vacant slots form a linked list through next_free, so the slot freed last is reused first.
    free_head = slot.next_free;
    slot.generation |= 1;  // even (vacant) -> odd (live)
    slot.count.store(1, std::memory_order_relaxed);  // published by the lock's release
    slot.type_name = type_name;
    ++live;
    return EntityId{index, slot.generation};
  }
  // Index u32::MAX is the "null" id and never names a slot.
  if (slots.size() >= kNoSlot) xstd::fatal("no further entity id can be made: every slot is live");
  Slot& slot = slots.emplace_back();
  slot.generation = 1;
  slot.count.store(1, std::memory_order_relaxed);
  slot.type_name = type_name;
  ++live;
  return EntityId{static_cast<std::uint32_t>(slots.size() - 1), 1};
}

void EntityRefCounts::free(EntityId id) {
  Slot& slot = slots[id.index];
  // Going from odd to even makes find reject ids handed out earlier. A slot first used as
  // generation 1 becomes 2 here and 3 on reuse, so the old id with generation 1 does not match the
  // new entity.
  slot.generation += 1;
  slot.next_free = free_head;
  free_head = id.index;
  --live;
}

// [Handles]

AnyEntity AnyEntity::adopt(EntityId id, TypeId type, std::weak_ptr<EntityRefCounts> counts) {
  auto store = counts.lock();
  XSTD_VERIFY(store != nullptr, "entity store should exist while an entity is created");
  // The count is not raised here: insert already set it to 1 on behalf of this first handle.
  const HandleId handle = store->leaks.handle_created(id);
  return AnyEntity(id, type, std::move(counts), handle);
}

AnyEntity::AnyEntity(const AnyEntity& other)
    : id_(other.id_), type_(other.type_), counts_(other.counts_) {
  auto store = counts_.lock();
  if (store == nullptr) return;  // the store is gone: a copy that counts nothing
  {
    std::shared_lock guard(store->lock);
    EntityRefCounts::Slot* slot = store->find(id_);
    // No slot means that the generation has moved on and the slot was freed; a previous count of 0
    // means the id was dropped but not yet drained. Either way the source handle was not really
    // counted, so continuing would corrupt the count.
    if (slot == nullptr) xstd::fatal("detected over-release of a entity");
    // relaxed: the count only decides release; the drop that reaches zero synchronises
    // through the lock taken to queue the id.
    const std::uint64_t previous = slot->count.fetch_add(1, std::memory_order_relaxed);
    if (previous == 0) xstd::fatal("Detected over-release of a entity.");
  }
  handle_id_ = store->leaks.handle_created(id_);
}

// A move transfers the existing count and detector serial, so neither the store nor the detector
// is touched. The source is left without a store, which makes its release return at once.
AnyEntity::AnyEntity(AnyEntity&& other) noexcept
    : id_(std::exchange(other.id_, EntityId{})),
      type_(other.type_),
      counts_(std::move(other.counts_)),
      handle_id_(std::exchange(other.handle_id_, 0)) {
  other.counts_.reset();
}

AnyEntity& AnyEntity::operator=(const AnyEntity& other) {
  // The temporary raises the new count before the old one falls. If both handles name one entity
  // with count 2, it goes to 3 and back to 2, without touching zero.
  if (this != &other) *this = AnyEntity(other);
  return *this;
}

AnyEntity& AnyEntity::operator=(AnyEntity&& other) noexcept {
  if (this != &other) {
    release();
    id_ = std::exchange(other.id_, EntityId{});
    type_ = other.type_;
    counts_ = std::move(other.counts_);
    other.counts_.reset();
    handle_id_ = std::exchange(other.handle_id_, 0);
  }
  return *this;
}

AnyEntity::~AnyEntity() { release(); }

void AnyEntity::release() noexcept {
  // The local strong pointer keeps the store alive until this function ends, while resetting
  // counts_ makes a second release do nothing.
  auto store = counts_.lock();
  counts_.reset();
  if (store == nullptr) return;  // moved from, or the store is gone
  bool last = false;
  {
    std::shared_lock guard(store->lock);
    EntityRefCounts::Slot* slot = store->find(id_);
    if (slot == nullptr) xstd::fatal("detected over-release of a handle.");
    // acq_rel: the thread that takes the count to zero must see every earlier change made
    // through other handles before it queues the id.
    const std::uint64_t previous = slot->count.fetch_sub(1, std::memory_order_acq_rel);
    if (previous == 0) xstd::fatal("Detected over-release of a entity.");
    last = previous == 1;
  }
  store->leaks.handle_released(std::exchange(handle_id_, 0));
  if (!last) return;
  // The shared lock has ended by now; asking for the exclusive one while holding it would
  // deadlock. In the gap the count is 0, which upgrade refuses to raise, so the id cannot come
  // back to life and is queued once.
  std::unique_lock guard(store->lock);
  store->dropped_entity_ids.push_back(id_);
}

AnyWeakEntity AnyEntity::downgrade() const { return AnyWeakEntity(id_, type_, counts_); }

std::optional<AnyEntity> AnyWeakEntity::upgrade() const {
  auto store = counts_.lock();
  if (store == nullptr) return std::nullopt;
  {
    std::shared_lock guard(store->lock);
    EntityRefCounts::Slot* slot = store->find(id_);
    if (slot == nullptr) return std::nullopt;
    std::uint64_t count = slot->count.load(std::memory_order_relaxed);
    // A plain increment could lift 0 to 1 and revive an id already queued for release. A failed
    // exchange reloads count, so zero is tested again before the next try.
    do {
      if (count == 0) return std::nullopt;  // dropped, waiting for release
    } while (!slot->count.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));
  }
  return AnyEntity(id_, type_, counts_, store->leaks.handle_created(id_));
}

// [Store]

Lease::~Lease() {
  // A value still present means the lease was abandoned and the entity would be lost from the map.
  // During exception unwinding the value is simply destroyed, as aborting would hide the original
  // error.
  if (value_.has_value() && std::uncaught_exceptions() == 0)
    xstd::fatal("Leases must be ended with EntityMap::end_lease");
}

EntityMap::EntityMap() : counts_(std::make_shared<EntityRefCounts>()) {}

EntityMap::~EntityMap() {
  // Values may hold handles of other entities: destroy them with no lock held.
  std::vector<Slot> slots = std::move(slots_);
  slots.clear();
}

// [Accessed entities]

void AccessedEntities::compact_from(std::size_t start) {
  // Sorts and deduplicates the tail only, leaving earlier positions intact. By index, 7, 3, 5, 5,
  // 2 with start 2 becomes 7, 3, 2, 5.
  const auto first = ids_.begin() + static_cast<std::ptrdiff_t>(start);
  std::sort(first, ids_.end());
  ids_.erase(std::unique(first, ids_.end()), ids_.end());
}

void AccessedEntities::erase(std::span<const EntityId> dropped) {
  dropped_.insert(dropped_.end(), dropped.begin(), dropped.end());
  // Sweeping costs the length of the list, so it waits until the drops are an eighth of it.
  if (dropped_.size() * 8 >= ids_.size() - floor_) sweep_dropped();
}

void AccessedEntities::sweep_dropped() {
  if (dropped_.empty()) return;
  std::sort(dropped_.begin(), dropped_.end());
  // Only past the floor, so that live marks keep their positions; a dropped id left before it
  // costs one stale entry in the next frame's dependencies, which the frame after removes.
  const auto first = ids_.begin() + static_cast<std::ptrdiff_t>(floor_);
  ids_.erase(std::remove_if(first, ids_.end(),
                            [&](EntityId id) {
                              return std::binary_search(dropped_.begin(), dropped_.end(), id);
                            }),
             ids_.end());
  dropped_.clear();
}

// Needs a floor of 0, because compacting from the start would shift the positions that marks rely
// on. The returned span views ids_ itself, so use it before the list next changes.
std::span<const EntityId> AccessedEntities::distinct() {
  if (floor_ != 0) xstd::fatal("accessed entities compacted while a mark is alive");
  sweep_dropped();
  compact_from(0);
  return ids_;
}

AnyEntity EntityMap::reserve(TypeId type, std::string_view type_name) {
  EntityId id;
  {
    std::unique_lock guard(counts_->lock);
    id = counts_->insert(type_name);
  }
  // Adopted after the lock is released. The id now has a counted handle but no value: reading it
  // gives null and leasing it is fatal until insert stores one.
  return AnyEntity::adopt(id, type, counts_);
}

// Moves the value out and leaves the slot empty until end_lease. A second lease meanwhile ends in
// the fatal error, as does a stale id or one with no value yet.
Lease EntityMap::lease(EntityId id, std::string_view type_name) {
  accessed_.insert(id);
  if (id.index < slots_.size()) {
    Slot& slot = slots_[id.index];
    if (slot.generation == id.generation && slot.value.has_value())
      return Lease(id, std::exchange(slot.value, AnyBox{}));
  }
  xstd::fatal("cannot lease " + std::string(type_name) + " while it is already being updated");
}

void EntityMap::end_lease(Lease lease) {
  AnyBox value = std::move(*lease.value_);
  // Moving from the optional's content leaves the optional engaged, so it must be reset or the
  // Lease destructor would report an unfinished lease.
  lease.value_.reset();
  insert(lease.id_, std::move(value));
}

void EntityMap::insert(EntityId id, AnyBox value) {
  accessed_.insert(id);
  if (id.index >= slots_.size()) slots_.resize(std::size_t{id.index} + 1);
  Slot& slot = slots_[id.index];
  if (slot.value.has_value() && slot.generation > id.generation) return;  // newer owner: drop ours
  // The old value is kept until the function returns, so its destructor runs after the slot
  // already holds the new value and generation.
  AnyBox previous = std::exchange(slot.value, std::move(value));
  slot.generation = id.generation;
}

const AnyBox* EntityMap::read(EntityId id) {
  accessed_.insert(id);
  if (id.index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[id.index];
  if (slot.generation != id.generation || !slot.value.has_value()) return nullptr;
  // The pointer goes stale when insert grows slots_, and the box it points to is emptied by a
  // lease, so don't hold it across either.
  return &slot.value;
}

// Values are returned rather than destroyed here, because their destructors may release other
// handles, which lock the same store. Destroying them can queue more ids, which a later call
// collects.
std::vector<std::pair<EntityId, AnyBox>> EntityMap::take_dropped() {
  std::vector<std::pair<EntityId, AnyBox>> out;
  std::unique_lock guard(counts_->lock);
  std::vector<EntityId> dropped = std::move(counts_->dropped_entity_ids);
  counts_->dropped_entity_ids.clear();
  for (EntityId id : dropped) {
    if (counts_->find(id) == nullptr) xstd::fatal("dropped entity id should still own its slot");
    counts_->free(id);
    // An id that was reserved but not given a value frees its slot without adding anything to the
    // result.
    if (id.index < slots_.size()) {
      Slot& slot = slots_[id.index];
      if (slot.generation == id.generation && slot.value.has_value())
        out.emplace_back(id, std::exchange(slot.value, AnyBox{}));
    }
  }
  accessed_.erase(dropped);
  return out;
}

std::size_t EntityMap::stored_count() const {
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.value.has_value(); }));
}

}  // namespace davi::app
