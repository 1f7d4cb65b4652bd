// Per-thread task timings: a bounded ring per thread, registered in a process-wide list of weak
// references so that a snapshot can read every live thread's ring.
//
// Locks: the registry's spin lock is always taken before a buffer's. A buffer unregisters itself
// when its thread ends (its last strong reference goes), so snapshots drop the strong references
// they took only after releasing the registry lock.
//
// A thread's buffer and name live in a heap record released by a thread-specific key's
// destructor, never in thread_local objects with destructors: with emulated TLS (the mingw-w64
// build) such a destructor runs after the object's storage has been freed, so a thread ending
// while another allocates wrote into that other thread's memory.

#include <algorithm>
#include <chrono>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include "scheduler/dispatcher.h"
#include "xstd/fatal.h"

namespace scheduler {

namespace detail {
void realtime_priority_dispatched() {
  xstd::fatal("RealtimeAudio priority should use spawn_realtime, not dispatch");
}
void realtime_priority_queued() {
  xstd::fatal(
      "internal error: entered unreachable code: Realtime audio priority runs on a dedicated "
      "thread and is never queued");
}
// Main-thread runnables that will never run (the queue is closed), let go of off the main thread.
// A main-thread task may only be dropped on its own thread — anywhere else stops the program —
// and that thread drains nothing any more: a late wake-up during quit (a reply arriving as the
// window closes) would end the program with a fatal error. They are kept for the rest of the
// process instead; the list stays reachable, so leak checkers do not count it.
void strand(std::vector<Runnable> runnables) {
  if (runnables.empty()) return;
  static auto* mutex = new std::mutex;
  static auto* stranded = new std::vector<Runnable>;
  std::lock_guard lock(*mutex);
  for (Runnable& runnable : runnables) stranded->push_back(std::move(runnable));
}
}  // namespace detail

void run_timed(Runnable runnable) {
  const TaskTiming started{std::nullopt, runnable.location(), std::chrono::steady_clock::now()};
  record_task_timing(started);
  std::move(runnable).run();
  record_task_timing({std::chrono::steady_clock::now(), started.location, started.start});
}

namespace {

// A one-byte test-and-set lock with a pause loop.
class SpinLock {
 public:
  void lock() {
    // acquire: the guarded data's previous writes happen before ours.
    while (flag_.exchange(true, std::memory_order_acquire)) {
      // relaxed: only a hint to retry.
      while (flag_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  // release: our writes happen before the next holder's reads.
  void unlock() { flag_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> flag_{false};
};

// A FIFO ring that grows by doubling up to kTaskTimingCapacity and never shrinks.
class TimingRing {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  TaskTiming& back() { return slots_[(head_ + size_ - 1) % slots_.size()]; }
  void pop_front() {
    head_ = (head_ + 1) % slots_.size();
    --size_;
  }
  void push_back(const TaskTiming& timing) {
    if (size_ == slots_.size()) grow();
    slots_[(head_ + size_) % slots_.size()] = timing;
    ++size_;
  }
  std::vector<TaskTiming> to_vector() const {
    std::vector<TaskTiming> out;
    out.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) out.push_back(slots_[(head_ + i) % slots_.size()]);
    return out;
  }

 private:
  void grow() {
    std::vector<TaskTiming> bigger = to_vector();
    bigger.resize(std::max<std::size_t>(64, slots_.size() * 2));
    slots_ = std::move(bigger);
    head_ = 0;
  }
  std::vector<TaskTiming> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

struct TimingBuffer;

struct Registry {
  SpinLock lock;
  std::vector<std::pair<std::uint64_t, std::weak_ptr<TimingBuffer>>> entries;
};

Registry& registry() {
  // Never destroyed: threads may end (and unregister) during static destruction.
  static Registry* r = new Registry;
  return *r;
}

struct TimingBuffer {
  SpinLock lock;
  TimingRing ring;
  std::optional<std::string> name;
  std::uint64_t thread_id = 0;
  std::uint64_t total = 0;

  ~TimingBuffer() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto& e = r.entries;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (e[i].first == thread_id) {
        std::swap(e[i], e.back());
        e.pop_back();
        break;
      }
    }
  }

  ThreadTaskTimings snapshot() {
    std::lock_guard guard(lock);
    return {ring.to_vector(), name, thread_id, total};
  }
};

struct ThreadRecord {
  std::optional<std::string> name;
  std::shared_ptr<TimingBuffer> buffer;
};

// A cache of the key's value; a plain pointer, so the thread's end destroys nothing here.
thread_local ThreadRecord* t_record = nullptr;

void end_thread_record(void* record) {
  // Whatever runs later in this thread's exit starts a new record rather than use this one.
  t_record = nullptr;
  delete static_cast<ThreadRecord*>(record);
}

pthread_key_t record_key() {
  // Never deleted: threads may still end while the process exits.
  static const pthread_key_t key = [] {
    pthread_key_t k;
    if (pthread_key_create(&k, &end_thread_record) != 0) {
      xstd::fatal("failed to create a thread key");
    }
    return k;
  }();
  return key;
}

ThreadRecord& current_record() {
  if (t_record == nullptr) {
    auto* record = new ThreadRecord;
    if (pthread_setspecific(record_key(), record) != 0) xstd::fatal("failed to set a thread key");
    t_record = record;
  }
  return *t_record;
}

TimingBuffer& current_buffer() {
  ThreadRecord& record = current_record();
  if (!record.buffer) {
    auto b = std::make_shared<TimingBuffer>();
    b->name = record.name;
    b->thread_id = current_thread_id();
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    r.entries.emplace_back(b->thread_id, b);
    record.buffer = std::move(b);
  }
  return *record.buffer;
}

}  // namespace

void set_current_thread_name(std::string name) { current_record().name = std::move(name); }

void record_task_timing(const TaskTiming& timing) {
  TimingBuffer& b = current_buffer();
  std::lock_guard guard(b.lock);
  if (!b.ring.empty()) {
    TaskTiming& last = b.ring.back();
    if (last.location == timing.location && last.start == timing.start) {
      last.end = timing.end;
      return;
    }
  }
  while (b.ring.size() >= kTaskTimingCapacity) b.ring.pop_front();
  b.ring.push_back(timing);
  ++b.total;
}

ThreadTaskTimings thread_task_timings() { return current_buffer().snapshot(); }

std::vector<ThreadTaskTimings> all_task_timings() {
  std::vector<std::shared_ptr<TimingBuffer>> alive;
  std::vector<ThreadTaskTimings> out;
  {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (auto& [id, weak] : r.entries) {
      if (auto buffer = weak.lock()) {
        out.push_back(buffer->snapshot());
        alive.push_back(std::move(buffer));
      }
    }
  }
  return out;  // `alive` is released here, after the registry lock
}

}  // namespace scheduler
