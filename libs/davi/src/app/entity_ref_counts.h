#pragma once
// The shared reference counts behind every entity handle, and the leak detector.
//
// Lock discipline (the reader-writer lock `lock`):
//   shared    copy and upgrade of a handle (atomic count change), drop until the last one
//   exclusive reserving a slot, queueing a dropped id, take_dropped
// Counts are atomic because many threads change them under the shared lock at once. The leak
// detector never takes `lock`: see LeakDetector.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "davi/app/entity.h"

namespace davi::app {

// Every live handle is known to the detector, cheaply:
//   - without LEAK_BACKTRACE (the common case) a handle registers nothing and gets HandleId 0.
//     A slot's count is exactly its number of live handles, so the report is built from the
//     counts when the store goes: one paragraph per count.
//   - with LEAK_BACKTRACE each handle gets a serial HandleId and its stack trace is kept in one
//     of kShards maps (picked by HandleId), each behind its own mutex, so concurrent handles of
//     different shards never wait on each other nor on the store.
// Whether traces are kept is decided once, by the first handle made in the process.
class LeakDetector {
 public:
  // True once LEAK_BACKTRACE asked for stack traces (reads the variable on the first call).
  static bool traces_enabled();

  // Registers a handle of `id` with a stack trace that starts at the caller's caller; 0 when
  // traces are off (nothing registered).
  HandleId handle_created(EntityId id);
  // Forgets a handle registered by handle_created; does nothing for HandleId 0.
  void handle_released(HandleId handle);

  struct Traced {
    HandleId handle;
    EntityId id;
    std::string trace;
  };
  // Every registered handle, ordered by slot index, then creation.
  std::vector<Traced> traced_handles() const;

 private:
  static constexpr std::size_t kShards = 16;
  struct Shard {
    mutable std::mutex lock;
    std::unordered_map<HandleId, Traced> handles;
  };

  std::atomic<HandleId> next_handle_{1};
  std::array<Shard, kShards> shards_;
};

class EntityRefCounts {
 public:
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;

  struct Slot {
    std::atomic<std::uint64_t> count{0};
    std::uint32_t generation = 0;  // odd while live
    std::uint32_t next_free = kNoSlot;
    std::string_view type_name;  // static text, for the leak report
  };

  ~EntityRefCounts();

  // Under the exclusive lock. `type_name` must outlive the store (a type's static name).
  EntityId insert(std::string_view type_name);
  // Index in range and same generation; under either lock.
  Slot* find(EntityId id) {
    if (id.index >= slots.size()) return nullptr;
    Slot& slot = slots[id.index];
    return slot.generation == id.generation ? &slot : nullptr;
  }
  // Frees the slot of a drained id; under the exclusive lock.
  void free(EntityId id);
  // One paragraph per handle still alive; empty when nothing leaked. Only when no other
  // thread can reach the store (its destruction).
  std::string leak_report() const;

  std::shared_mutex lock;
  std::deque<Slot> slots;  // a deque: growing never moves the atomics
  std::uint32_t free_head = kNoSlot;
  std::size_t live = 0;
  std::vector<EntityId> dropped_entity_ids;
  LeakDetector leaks;
};

}  // namespace davi::app
