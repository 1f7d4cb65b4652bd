#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "davi/app/app.h"

namespace davi::app {
namespace {

using testing::Headless;

std::atomic<int> g_alive{0};

struct Tracked {
  explicit Tracked(int v) : value(v) { g_alive.fetch_add(1, std::memory_order_relaxed); }
  Tracked(Tracked&& other) noexcept : value(other.value), live(std::exchange(other.live, false)) {}
  ~Tracked() {
    if (live) g_alive.fetch_sub(1, std::memory_order_relaxed);
  }
  int value;
  bool live = true;
};

// Handles handed from the main thread to the droppers.
class Mailbox {
 public:
  void put(Entity<Tracked> handle, WeakEntity<Tracked> weak) {
    std::lock_guard lock(mutex_);
    items_.push_back({std::move(handle), std::move(weak)});
  }
  bool take(Entity<Tracked>& handle, WeakEntity<Tracked>& weak) {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return false;
    handle = std::move(items_.front().first);
    weak = std::move(items_.front().second);
    items_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<Entity<Tracked>, WeakEntity<Tracked>>> items_;
};

TEST(EntityStress, HandlesDroppedOnFourThreadsAreAllReleasedByTheMainThread) {
  constexpr int kEntities = 10'000;
  constexpr int kThreads = 4;
  Headless h;
  Mailbox mailbox;
  std::atomic<bool> producing{true};
  std::atomic<long> upgrades{0};

  std::vector<std::thread> droppers;
  for (int t = 0; t < kThreads; ++t) {
    droppers.emplace_back([&] {
      Entity<Tracked> handle;
      WeakEntity<Tracked> weak;
      for (;;) {
        if (!mailbox.take(handle, weak)) {
          if (!producing.load(std::memory_order_acquire)) {
            if (!mailbox.take(handle, weak)) return;
          } else {
            std::this_thread::yield();
            continue;
          }
        }
        Entity<Tracked> copy = handle;  // clone and drop on this thread
        handle = Entity<Tracked>();
        if (weak.upgrade()) upgrades.fetch_add(1, std::memory_order_relaxed);
        copy = Entity<Tracked>();
        (void)weak.upgrade();  // may race the release: none or a live handle, never a crash
      }
    });
  }

  int observed = 0;
  int renotified = 0;
  std::optional<WeakEntity<Tracked>> previous;  // handed out last time: a dropper may be on it
  std::optional<Entity<Tracked>> held;
  for (int i = 0; i < kEntities; ++i) {
    // The handle reaches the droppers after the flush, so every notify meets a live entity.
    Entity<Tracked> entity = h.app.update([&](App& app) {
      auto entity = app.new_entity_value(Tracked(i));
      app.observe(entity, [&](App&) { return ++observed, true; }).detach();
      app.update(entity, [](Tracked& v, Context<Tracked>& cx) {
        v.value += 1;
        cx.notify();
      });
      // The entity handed out last time: while the main thread holds it, a drop elsewhere
      // must not release it.
      if (previous) {
        if (auto again = previous->upgrade()) {
          app.update(*again, [](Tracked& v, Context<Tracked>& cx) {
            v.value += 1;
            cx.notify();
          });
          ++renotified;
          held = std::move(again);  // alive until its observer ran in this update's flush
        }
      }
      return entity;
    });
    held.reset();
    previous = entity.downgrade();
    mailbox.put(entity, entity.downgrade());
  }
  producing.store(false, std::memory_order_release);
  for (auto& t : droppers) t.join();
  h.app.update([](App&) {});  // the last drops are released by this flush

  EXPECT_EQ(observed, kEntities + renotified);
  EXPECT_EQ(g_alive.load(), 0);
  h.app.update([](App& app) { EXPECT_EQ(app.entities().stored_count(), 0u); });
}

}  // namespace
}  // namespace davi::app
