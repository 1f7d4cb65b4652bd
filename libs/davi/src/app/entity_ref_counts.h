#pragma once
// The shared reference counts behind every entity handle, and the leak detector.
//
// Lock discipline (the reader-writer lock `lock`):
//   shared    copy and upgrade of a handle (atomic count change), drop until the last one
//   exclusive reserving a slot, queueing a dropped id, the leak detector, take_dropped
// Counts are atomic because many threads change them under the shared lock at once.

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "davi/app/entity.h"

namespace davi::app {

// Entries are kept densely by slot index (ids reuse slots newest first), so registering a
// handle costs no hashing and a reused slot reuses its entry's storage.
class LeakDetector {
 public:
  struct Entry {
    std::uint32_t generation = 0;
    std::string_view type_name;  // static text: a type's name or "<unknown>"
    std::vector<std::pair<HandleId, std::optional<std::string>>> handles;
  };

  // A new HandleId registered for `id`; captures a stack trace when LEAK_BACKTRACE asks for it.
  HandleId handle_created(EntityId id, std::optional<std::string_view> type_name);
  void handle_released(EntityId id, HandleId handle);
  // One paragraph per leaked handle; empty when nothing leaked.
  std::string report() const;

 private:
  HandleId next_handle_ = 1;
  std::vector<Entry> entries_;  // by slot index
};

class EntityRefCounts {
 public:
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;

  struct Slot {
    std::atomic<std::uint64_t> count{0};
    std::uint32_t generation = 0;  // odd while live
    std::uint32_t next_free = kNoSlot;
  };

  ~EntityRefCounts();

  // Under the exclusive lock.
  EntityId insert();
  // Index in range and same generation; under either lock.
  Slot* find(EntityId id) {
    if (id.index >= slots.size()) return nullptr;
    Slot& slot = slots[id.index];
    return slot.generation == id.generation ? &slot : nullptr;
  }
  // Frees the slot of a drained id; under the exclusive lock.
  void free(EntityId id);

  std::shared_mutex lock;
  std::deque<Slot> slots;  // a deque: growing never moves the atomics
  std::uint32_t free_head = kNoSlot;
  std::size_t live = 0;
  std::vector<EntityId> dropped_entity_ids;
  LeakDetector leaks;
};

}  // namespace davi::app
