#pragma once
// Entities: values owned by the App's entity store and reached through counted handles.
//
//   EntityId        generational slot key (index, generation); live generations are odd, a
//                   freed slot's generation goes up by one and the most recently freed slot is
//                   reused first. Text form "EntityId(5v1)"; index u32::MAX prints "null".
//   AnyEntity       one counted reference (id, weak reference to the shared counts, TypeId,
//                   leak-detector HandleId). Copying adds one, destroying removes one.
//   Entity<T>       an AnyEntity whose value type is known.
//   AnyWeakEntity   an uncounted reference; upgrade() fails once the count reached zero.
//   WeakEntity<T>   typed form.
//
// Threads: handles may be copied, upgraded and destroyed on any thread. The counts are atomic
// and change under the store's reader-writer lock; the last drop only queues the id, and the
// value is released by the next App::flush_effects on the main thread. A handle outliving the
// store does nothing when destroyed. A moved-from handle holds nothing and does nothing.

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "davi/app/type_id.h"

namespace davi::app {

class App;
class EntityRefCounts;
template <typename T>
class Context;

struct EntityId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;

  friend bool operator==(const EntityId&, const EntityId&) = default;
  friend auto operator<=>(const EntityId&, const EntityId&) = default;  // index, then generation
};

// "EntityId(5v1)"; an index of u32::MAX prints "EntityId(null)".
std::string to_string(EntityId id);

using HandleId = std::uint64_t;

class AnyWeakEntity;

class AnyEntity {
 public:
  AnyEntity() = default;  // holds nothing
  AnyEntity(const AnyEntity& other);
  AnyEntity(AnyEntity&& other) noexcept;
  AnyEntity& operator=(const AnyEntity& other);
  AnyEntity& operator=(AnyEntity&& other) noexcept;
  ~AnyEntity();

  // The first handle of a reserved id (count already 1, type name given to the reservation).
  static AnyEntity adopt(EntityId id, TypeId type, std::weak_ptr<EntityRefCounts> counts);

  EntityId id() const { return id_; }
  TypeId entity_type() const { return type_; }
  AnyWeakEntity downgrade() const;

  friend bool operator==(const AnyEntity& a, const AnyEntity& b) { return a.id_ == b.id_; }

 private:
  friend class AnyWeakEntity;
  AnyEntity(EntityId id, TypeId type, std::weak_ptr<EntityRefCounts> counts, HandleId handle)
      : id_(id), type_(type), counts_(std::move(counts)), handle_id_(handle) {}
  void release() noexcept;

  EntityId id_;
  TypeId type_;
  std::weak_ptr<EntityRefCounts> counts_;
  HandleId handle_id_ = 0;
};

// "AnyEntity { entity_id: EntityId(5v1) }".
std::string to_string(const AnyEntity& entity);

class AnyWeakEntity {
 public:
  AnyWeakEntity() = default;
  EntityId id() const { return id_; }
  TypeId entity_type() const { return type_; }
  // A counted handle, or none once the entity's count reached zero or the store is gone.
  std::optional<AnyEntity> upgrade() const;

  friend bool operator==(const AnyWeakEntity& a, const AnyWeakEntity& b) { return a.id_ == b.id_; }

 private:
  friend class AnyEntity;
  AnyWeakEntity(EntityId id, TypeId type, std::weak_ptr<EntityRefCounts> counts)
      : id_(id), type_(type), counts_(std::move(counts)) {}

  EntityId id_;
  TypeId type_;
  std::weak_ptr<EntityRefCounts> counts_;
};

template <typename T>
class WeakEntity;

template <typename T>
class Entity {
 public:
  Entity() = default;
  // The caller vouches that `any` names a T.
  static Entity from_any(AnyEntity any) {
    Entity e;
    e.any_ = std::move(any);
    return e;
  }

  EntityId id() const { return any_.id(); }
  const AnyEntity& any() const& { return any_; }
  AnyEntity into_any() && { return std::move(any_); }
  WeakEntity<T> downgrade() const;

  // App operations, spelled on the handle for readability (defined in app.h).
  const T& read(const App& app) const;
  template <typename F>
  decltype(auto) update(App& app, F&& f) const;

  friend bool operator==(const Entity& a, const Entity& b) { return a.any_ == b.any_; }

 private:
  AnyEntity any_;
};

template <typename T>
class WeakEntity {
 public:
  WeakEntity() = default;
  explicit WeakEntity(AnyWeakEntity any) : any_(std::move(any)) {}

  EntityId id() const { return any_.id(); }
  const AnyWeakEntity& any() const { return any_; }
  std::optional<Entity<T>> upgrade() const {
    auto strong = any_.upgrade();
    if (!strong) return std::nullopt;
    return Entity<T>::from_any(std::move(*strong));
  }

  friend bool operator==(const WeakEntity& a, const WeakEntity& b) { return a.any_ == b.any_; }

 private:
  AnyWeakEntity any_;
};

template <typename T>
WeakEntity<T> Entity<T>::downgrade() const {
  return WeakEntity<T>(any_.downgrade());
}

// True when a LEAK_BACKTRACE value asks for stack traces: set and not empty.
bool leak_backtrace_requested(const char* value);

}  // namespace davi::app

template <>
struct std::hash<davi::app::EntityId> {
  std::size_t operator()(const davi::app::EntityId& id) const noexcept {
    // Fibonacci mixing: ids differ mostly in their low index bits.
    return static_cast<std::size_t>(((std::uint64_t{id.index} << 32) | id.generation) *
                                    0x9e3779b97f4a7c15ull);
  }
};
