#pragma once
// Effects: the queued consequences of an update, applied in order by App::flush_effects.
// Tags, in order: Notify, Emit, EntityCreated, RefreshWindows, NotifyGlobalObservers, Defer.
// Dropping an effect that was never applied releases what it owns (the handle of an
// EntityCreated, the callback of a Defer, destroyed uncalled).

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "davi/app/entity.h"
#include "davi/app/type_id.h"
#include "davi/window/window_id.h"
#include "xstd/fatal.h"
#include "xstd/unique_function.h"

namespace davi::app {

class App;
class EventArena;

// A checked handle on an event in the App's event arena: reading it after the arena was
// cleared stops the program.
class EventRef {
 public:
  const void* get() const;
  TypeId type() const { return type_; }

 private:
  friend class EventArena;
  EventRef(const void* value, TypeId type, const EventArena* arena, std::uint64_t generation)
      : value_(value), type_(type), arena_(arena), generation_(generation) {}
  const void* value_;
  TypeId type_;
  const EventArena* arena_;
  std::uint64_t generation_;
};

// Emitted events live here until the end of the flush that delivered them.
class EventArena {
 public:
  template <typename E>
  EventRef alloc(E event) {
    auto holder = std::make_unique<Holder<E>>(std::move(event));
    const void* address = &holder->value;
    values_.push_back(std::move(holder));
    return EventRef(address, type_id<E>(), this, generation_);
  }
  // Destroys every event; every EventRef made before is invalid from now on.
  void clear() {
    values_.clear();
    ++generation_;
  }
  std::uint64_t generation() const { return generation_; }
  std::size_t size() const { return values_.size(); }

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <typename E>
  struct Holder final : Base {
    explicit Holder(E e) : value(std::move(e)) {}
    E value;
  };
  std::vector<std::unique_ptr<Base>> values_;
  std::uint64_t generation_ = 0;
};

inline const void* EventRef::get() const {
  if (arena_->generation() != generation_) [[unlikely]]
    xstd::fatal("attempted to dereference an ArenaRef after its Arena was cleared");
  return value_;
}

namespace effect {
struct Notify {
  EntityId emitter;
};
struct Emit {
  EntityId emitter;
  TypeId event_type;
  EventRef event;
};
struct EntityCreated {
  AnyEntity entity;
  TypeId entity_type;
  std::optional<window::WindowHandle> window;
};
struct RefreshWindows {};
struct NotifyGlobalObservers {
  TypeId global_type;
};
struct Defer {
  xstd::UniqueFunction<void(App&)> callback;
};
}  // namespace effect

using Effect = std::variant<effect::Notify, effect::Emit, effect::EntityCreated,
                            effect::RefreshWindows, effect::NotifyGlobalObservers, effect::Defer>;

// The queue of pending effects, first in first out. Read entries stay behind the head until the
// queue runs empty, when it rewinds and keeps its storage: a steady flush queues without
// allocating (a deque frees and takes a block every few hundred entries).
class EffectQueue {
 public:
  // An Effect, or one of its alternatives (built in place).
  template <typename E>
  void push_back(E&& effect) {
    entries_.emplace_back(std::forward<E>(effect));
  }
  bool empty() const noexcept { return head_ == entries_.size(); }
  std::size_t size() const noexcept { return entries_.size() - head_; }
  Effect pop_front() {
    Effect effect = std::move(entries_[head_++]);
    if (empty()) clear();
    return effect;
  }
  void clear() {
    entries_.clear();
    head_ = 0;
  }

 private:
  std::vector<Effect> entries_;
  std::size_t head_ = 0;
};

}  // namespace davi::app
