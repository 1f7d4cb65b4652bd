#pragma once
// SubscriberSet<Key, Callback>: the keyed set behind every callback the App and its windows keep.
//
// - insert(emitter, callback) answers a Subscription and an activation. The subscriber is never
//   called before its activation runs (App::observe/subscribe defer it behind queued effects).
// - retain(emitter, f) walks the emitter's subscribers in registration order, calling f on each
//   active one; f answers whether it stays. The walk takes the emitter's map out of the set, so
//   callbacks may insert, unsubscribe or walk freely: subscribers added meanwhile land in a fresh
//   map that is merged back after the old ones when the walk ends, and are not called by it; a
//   subscriber dropped during the walk is removed without being called (or, if already passed,
//   at the next walk); a walk of an emitter already being walked calls nothing.
// - remove(emitter) takes the emitter's entry out and answers its active callbacks in order;
//   inactive ones are destroyed uncalled.
// - Subscription: destroying it unsubscribes; detach() keeps the callback until its emitter's
//   entry goes away or the callback answers false. A moved-from Subscription does nothing.
//
// Single-threaded. The state's borrow flag guards only each operation's own short section; no
// borrow is held while a callback runs.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "xstd/cell.h"
#include "xstd/unique_function.h"

namespace davi::app {

class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  // `unsubscribe` runs once, when the Subscription is destroyed.
  static Subscription with_action(xstd::UniqueFunction<void()> unsubscribe) {
    Subscription s;
    s.unsubscribe_ = std::move(unsubscribe);
    return s;
  }
  Subscription(Subscription&& other) noexcept : unsubscribe_(std::move(other.unsubscribe_)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Subscription old(std::move(*this));
      unsubscribe_ = std::move(other.unsubscribe_);
    }
    return *this;
  }
  ~Subscription() {
    if (unsubscribe_) {
      auto action = std::move(unsubscribe_);
      action();
    }
  }

  // Keeps the callback registered without this handle.
  void detach() && { unsubscribe_ = nullptr; }

 private:
  xstd::UniqueFunction<void()> unsubscribe_;
};

// The empty emitter key: one entry for the whole set.
struct NoKey {
  friend auto operator<=>(NoKey, NoKey) = default;
};

template <typename Key, typename Callback>
class SubscriberSet {
 public:
  struct Inserted {
    Subscription subscription;
    xstd::UniqueFunction<void()> activate;
  };

  SubscriberSet() : state_(std::make_shared<State>()) {}

  Inserted insert(Key emitter, Callback callback) {
    auto flags = std::make_shared<Flags>();
    std::size_t id;
    {
      auto map = state_->cell.borrow_mut();
      id = map->next_subscriber_id++;
      auto& slot = map->subscribers[emitter];
      if (!slot) slot.emplace();  // fresh, or taken out by a walk under way
      slot->emplace(id, Subscriber{flags, std::move(callback)});
    }
    std::weak_ptr<State> weak = state_;
    Subscription subscription = Subscription::with_action([flags, weak = std::move(weak), emitter, id]() {
      flags->dropped = true;
      auto state = weak.lock();
      if (!state) return;
      std::optional<Subscriber> removed;  // destroyed after the borrow ends
      auto map = state->cell.borrow_mut();
      auto entry = map->subscribers.find(emitter);
      if (entry == map->subscribers.end() || !entry->second) return;  // gone, or being walked
      auto found = entry->second->find(id);
      if (found != entry->second->end()) {
        removed.emplace(std::move(found->second));
        entry->second->erase(found);
      }
      if (entry->second->empty()) map->subscribers.erase(entry);
    });
    return Inserted{std::move(subscription), [flags] { flags->active = true; }};
  }

  // f(Callback&) -> bool (keep).
  template <typename F>
  void retain(const Key& emitter, F&& f) {
    std::shared_ptr<State> keep_alive = state_;
    Subscribers walked;
    {
      auto map = keep_alive->cell.borrow_mut();
      auto entry = map->subscribers.find(emitter);
      if (entry == map->subscribers.end() || !entry->second) return;
      walked = std::move(*entry->second);
      entry->second.reset();
    }
    for (auto it = walked.begin(); it != walked.end();) {
      Subscriber& subscriber = it->second;
      if (!subscriber.flags->active) {
        ++it;
        continue;
      }
      if (subscriber.flags->dropped) {
        it = walked.erase(it);
        continue;
      }
      const bool keep = f(subscriber.callback);
      if (keep && !subscriber.flags->dropped) {
        ++it;
      } else {
        it = walked.erase(it);
      }
    }
    {
      auto map = keep_alive->cell.borrow_mut();
      auto entry = map->subscribers.find(emitter);
      if (entry != map->subscribers.end()) {
        if (entry->second) walked.merge(*entry->second);  // later ids sort after ours
        map->subscribers.erase(entry);
      }
      if (!walked.empty()) map->subscribers.emplace(emitter, std::move(walked));
    }
  }

  std::vector<Callback> remove(const Key& emitter) {
    std::optional<Subscribers> taken;
    {
      auto map = state_->cell.borrow_mut();
      auto entry = map->subscribers.find(emitter);
      if (entry == map->subscribers.end()) return {};
      taken = std::move(entry->second);
      map->subscribers.erase(entry);
    }
    std::vector<Callback> out;
    if (!taken) return out;
    for (auto& [id, subscriber] : *taken)
      if (subscriber.flags->active) out.push_back(std::move(subscriber.callback));
    return out;
  }

  std::size_t emitter_count() const { return state_->cell.borrow()->subscribers.size(); }

 private:
  struct Flags {
    bool active = false;
    bool dropped = false;
  };
  struct Subscriber {
    std::shared_ptr<Flags> flags;
    Callback callback;
  };
  using Subscribers = std::map<std::size_t, Subscriber>;
  struct Map {
    std::map<Key, std::optional<Subscribers>> subscribers;
    std::size_t next_subscriber_id = 0;
  };
  struct State {
    xstd::RefCell<Map> cell;
  };

  std::shared_ptr<State> state_;
};

}  // namespace davi::app
