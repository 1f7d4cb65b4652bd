#pragma once
// EntityMap: the App's store of entity values, by EntityId slot.
//
// - Values sit in slots tagged with the generation of the id that owns them. A lease takes the
//   value out of its slot for the length of an update, so a second lease of the same entity
//   (an update re-entering itself) finds the slot empty and stops the program with
//   "cannot lease <type> while it is already being updated".
// - A Lease must be handed back with end_lease; destroying one that still holds its value stops
//   the program with "Leases must be ended with EntityMap::end_lease" (unless the thread is
//   already unwinding, when the value is simply destroyed).
// - accessed_entities records every id leased, read or put back since the last clear: the window
//   draw uses it to learn which entities a frame depends on (AccessedEntities below).
// Main thread only, except the shared counts (see entity.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "davi/app/entity.h"
#include "davi/app/type_id.h"

namespace davi::app {

// An owned value of any type, with its TypeId.
class AnyBox {
 public:
  AnyBox() = default;
  template <typename T>
  static AnyBox make(T value) {
    AnyBox b;
    b.holder_ = std::make_unique<Holder<T>>(std::move(value));
    b.type_ = type_id<T>();
    return b;
  }

  bool has_value() const { return holder_ != nullptr; }
  TypeId type() const { return type_; }
  // The caller has checked type().
  template <typename T>
  T& get() const {
    return static_cast<Holder<T>*>(holder_.get())->value;
  }
  void* raw() const { return holder_ ? holder_->address() : nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void* address() = 0;
  };
  template <typename T>
  struct Holder final : Base {
    explicit Holder(T v) : value(std::move(v)) {}
    void* address() override { return &value; }
    T value;
  };
  std::unique_ptr<Base> holder_;
  TypeId type_;
};

class Lease {
 public:
  Lease(Lease&& other) noexcept : id_(other.id_), value_(std::move(other.value_)) {
    other.value_.reset();
  }
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  EntityId id() const { return id_; }
  AnyBox& value() { return *value_; }

 private:
  friend class EntityMap;
  Lease(EntityId id, AnyBox value) : id_(id), value_(std::move(value)) {}
  EntityId id_;
  std::optional<AnyBox> value_;
};

// The ids accessed since the last clear. Recorded as a list with repeats (a steady frame records
// its reads without allocating) and compacted to sorted distinct ids when the list is full,
// before it would grow, so it stays within twice the distinct ids. Compaction leaves the ids
// before the floor in place: a position taken by a Mark keeps naming exactly the ids accessed
// after it.
class AccessedEntities {
 public:
  void insert(EntityId id) {
    if (!ids_.empty() && ids_.back() == id) return;  // a lease and its end
    if (ids_.size() == ids_.capacity()) compact_from(floor_);
    ids_.push_back(id);
  }
  // Forgets `dropped` wherever it was recorded. Drops come one at a time while effects flush, so
  // they are gathered and the list is swept once they are a fair share of it (or before a read):
  // sweeping on every drop made releasing n entities cost n² steps.
  void erase(std::span<const EntityId> dropped);
  void clear() {
    ids_.clear();
    dropped_.clear();
    floor_ = 0;
  }
  // The distinct ids, sorted; compacts the whole list (no Mark may be alive).
  std::span<const EntityId> distinct();
  // The ids recorded after `position`, with repeats.
  std::span<const EntityId> since(std::size_t position) {
    sweep_dropped();
    return std::span<const EntityId>(ids_).subspan(position);
  }

  // While alive, position() stays the start of the ids recorded after the mark was made.
  class Mark {
   public:
    explicit Mark(AccessedEntities& list)
        : list_(list), saved_floor_(list.floor_), position_(list.ids_.size()) {
      list_.floor_ = position_;
    }
    ~Mark() { list_.floor_ = saved_floor_; }
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;
    std::size_t position() const { return position_; }

   private:
    AccessedEntities& list_;
    std::size_t saved_floor_;
    std::size_t position_;
  };

 private:
  void compact_from(std::size_t start);
  void sweep_dropped();
  std::vector<EntityId> ids_;
  std::vector<EntityId> dropped_;  // not yet swept out of ids_
  std::size_t floor_ = 0;
};

class EntityMap {
 public:
  EntityMap();
  ~EntityMap();
  EntityMap(const EntityMap&) = delete;
  EntityMap& operator=(const EntityMap&) = delete;

  // Reserves a slot with count 1 and answers its first handle.
  AnyEntity reserve(TypeId type, std::string_view type_name);

  Lease lease(EntityId id, std::string_view type_name);
  void end_lease(Lease lease);
  // Stores a value under `id` (also what end_lease does).
  void insert(EntityId id, AnyBox value);

  // The stored value, or null while it is leased or gone; records the access.
  const AnyBox* read(EntityId id);

  // Drains the ids whose count reached zero, frees their slots and answers (id, value) for each
  // one whose value is stored. Takes the write lock of the counts for the whole drain.
  std::vector<std::pair<EntityId, AnyBox>> take_dropped();

  AccessedEntities& accessed_entities() { return accessed_; }
  const std::shared_ptr<EntityRefCounts>& ref_counts() const { return counts_; }
  // Slots holding a value right now (leased ones excluded).
  std::size_t stored_count() const;

 private:
  struct Slot {
    std::uint32_t generation = 0;
    AnyBox value;  // no value: vacant (or leased)
  };
  std::vector<Slot> slots_;
  std::shared_ptr<EntityRefCounts> counts_;
  AccessedEntities accessed_;
};

}  // namespace davi::app
