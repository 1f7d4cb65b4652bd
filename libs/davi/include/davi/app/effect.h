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
#include "davi/element/arena.h"
#include "davi/window/window_id.h"
#include "xstd/fatal.h"
#include "xstd/unique_function.h"

namespace davi::app {

class App;

// An emitted event as the App's event arena holds it: its type, then the value (an
// EventValue<E>). Emitted events live in that arena (1 MiB chunks) until the end of the flush
// that delivered them; the emit effect carries a checked handle (EventBox), so reading an event
// after that flush's clear stops the program instead of reading freed memory.
struct AnyEvent {
  TypeId type;
  // The value; `type` must be type_id<E>().
  template <typename E>
  const E& as() const;
};

template <typename E>
struct EventValue final : AnyEvent {
  explicit EventValue(E event) : AnyEvent{type_id<E>()}, value(std::move(event)) {}
  E value;
};

template <typename E>
const E& AnyEvent::as() const {
  return static_cast<const EventValue<E>*>(this)->value;
}

using EventBox = element::ArenaBox<AnyEvent>;

// Moves `event` into `arena` (the App's event arena).
template <typename E>
EventBox alloc_event(element::Arena& arena, E event) {
  return EventBox(arena.emplace<EventValue<E>>(std::move(event)));
}

namespace effect {
struct Notify {
  EntityId emitter;
};
struct Emit {
  EntityId emitter;
  TypeId event_type;
  EventBox event;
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
